// The device settings dialog: loading, validation as the user types, storing.
#include "app/frmEditFws1.h"
#include "app/frmSettings.h"
#include "app/DeviceListModel.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace qel::app;

namespace {

// A static record with one DNS server, so the second DNS field loads empty. Every address is
// valid, so the dialog opens with OK enabled.
TDeviceInfo sample()
{
    TDeviceInfo d;
    d.RealIp = "10.201.1.7";
    d.Mac = "02:51:45:00:00:07";
    d.Hml = "HML2";
    d.Serial = "R9810007";
    d.Version = "1.4.7";
    d.IsStatic = true;
    d.Ip = "10.201.1.7";
    d.Mask = "255.255.0.0";
    d.Gateway = "10.201.1.1";
    d.Dns = "10.201.1.1";
    d.HostName = "sim-device-7";
    d.Comment = "Simulated device 7";
    return d;
}

// An invalid field is marked by the exact base colour FFC0C0; any other shade counts as not red.
bool isRed(QLineEdit *e)
{
    return e->palette().color(QPalette::Base) == QColor(0xFF, 0xC0, 0xC0);
}

} // namespace

// The reply's own values load into read-only fields with a grey base. A static record checks the
// static radio button and enables the address fields. The dialog has its design size of 358 by 440
// before it is shown.
TEST(EditDialog, LoadsTheRecordWithGreyReadOnlyFields)
{
    TfrmEditFws1 dlg;
    dlg.LoadDevice(sample());
    EXPECT_EQ(dlg.EditRealip->text(), QStringLiteral("10.201.1.7"));
    EXPECT_EQ(dlg.EditMac->text(), QStringLiteral("02:51:45:00:00:07"));
    EXPECT_EQ(dlg.EditSerial->text(), QStringLiteral("R9810007"));
    EXPECT_EQ(dlg.EditHML->text(), QStringLiteral("HML2"));
    EXPECT_EQ(dlg.EditVersion->text(), QStringLiteral("1.4.7"));
    for (QLineEdit *e : {dlg.EditMac, dlg.EditSerial, dlg.EditRealip, dlg.EditHML, dlg.EditVersion}) {
        EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
        EXPECT_EQ(e->palette().color(QPalette::Base), QColor(0xE0, 0xE0, 0xE0)) << e->objectName().toStdString();
    }
    EXPECT_TRUE(dlg.RadioStatic->isChecked());
    EXPECT_FALSE(dlg.RadioDHCP->isChecked());
    EXPECT_TRUE(dlg.EditIpIP->isEnabled());
    EXPECT_EQ(dlg.EditIpDns1->text(), QStringLiteral("10.201.1.1"));
    // The DNS value has no comma, so everything goes to the first field.
    EXPECT_EQ(dlg.EditIpDns2->text(), QString());
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    EXPECT_EQ(dlg.size(), QSize(358, 440));
}

// Each caption stands on the line of its field, before it; no two controls share a pixel and all
// lie within the dialog; the fields beside the address and the firmware end where the MAC ends.
TEST(EditDialog, EachCaptionStandsBeforeItsFieldAndNoControlsOverlap)
{
    TfrmEditFws1 dlg;
    TDeviceInfo d = sample();
    // Setting Reach gives the field beside the address a text, so it takes part in the layout.
    d.Reach = {"eth1", "10.201.0.1", "255.255.0.0"};
    dlg.LoadDevice(d);
    dlg.show();
    // The dialog is shown and events are processed so the layout has placed every widget before
    // geometries are read.
    QApplication::processEvents();
    // Geometry is read relative to the dialog. A missing child records a failure and gives an
    // empty rectangle, so the other checks still run.
    auto at = [&](const char *name) {
        auto *w = dlg.findChild<QWidget *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w ? w->geometry() : QRect();
    };
    // Each pair is a caption and its field, except the last two pairs, which are fields standing
    // side by side.
    const std::pair<const char *, const char *> captions[] = {
        {"LabelMac", "EditMac"},        {"LabelSerial", "EditSerial"},   {"LabelRealIp", "EditRealip"},
        {"LabelFirmware", "EditHML"},   {"LabelIpIp", "EditIpIP"},       {"LabelIpMask", "EditIpMask"},
        {"LabelIpGw", "EditIpGate"},    {"LabelDns1", "EditIpDns1"},     {"LabelDns2", "EditIpDns2"},
        {"LabelNetHost", "EditHostname"}, {"LabelCmtCmt", "EditComment"},
        {"EditRealip", "EditReach"},    {"EditHML", "EditVersion"}, // side by side
    };
    for (const auto &[before, field] : captions) {
        const QRect c = at(before);
        const QRect f = at(field);
        EXPECT_LE(c.right(), f.left()) << before << " stands before " << field;
        // The caption's vertical centre lies within the field's rows, so the two share a line even
        // when their heights differ.
        EXPECT_TRUE(c.center().y() >= f.top() && c.center().y() <= f.bottom()) << before << " is on the line of " << field;
    }
    // The fields of the right-hand side share one right edge, and OK and Cancel, at their natural
    // width, stand at the bottom right.
    for (const char *field : {"EditSerial", "EditReach", "EditVersion", "EditIpDns1", "EditIpDns2", "EditHostname",
                              "EditComment", "btnCancel"})
        EXPECT_EQ(at(field).right(), at("EditMac").right()) << field << " ends where the MAC field ends";
    // OK and Cancel keep their size-hint width rather than being stretched across the dialog.
    for (QPushButton *button : {dlg.btnOK, dlg.btnCancel})
        EXPECT_EQ(button->width(), button->sizeHint().width()) << button->objectName().toStdString();
    EXPECT_LT(at("btnOK").right(), at("btnCancel").left());
    // The groups under their headings, top to bottom, then the note and the buttons.
    const char *const downwards[] = {"LabelCapDev", "LabelMac",     "LabelFirmware", "LabelCapIP",
                                     "RadioStatic", "LabelIpIp",    "LabelIpGw",     "LabelCapNet",
                                     "LabelNetHost", "LabelCapCmt", "LabelCmtCmt",   "LabelInstructions",
                                     "btnOK"};
    // Each control's top lies below the bottom of the one before, which fixes the order of the
    // groups and the place of the note and the buttons.
    for (std::size_t i = 1; i < std::size(downwards); ++i)
        EXPECT_GT(at(downwards[i]).top(), at(downwards[i - 1]).bottom()) << downwards[i] << " below " << downwards[i - 1];

    // Only direct children are compared, and hidden ones are skipped because they take no room.
    // Starting j at i + 1 compares each pair once.
    const QList<QWidget *> controls = dlg.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        if (!controls[i]->isVisible())
            continue;
        const std::string name = controls[i]->objectName().toStdString();
        EXPECT_TRUE(dlg.rect().contains(controls[i]->geometry())) << name << " lies within the dialog";
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            if (controls[j]->isVisible()) {
                EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                    << name << " overlaps " << controls[j]->objectName().toStdString();
            }
        }
    }
}

// The group headings stand out: bold, in the highlight colour. The first-login note, maroon,
// wraps within the dialog.
TEST(EditDialog, BoldHighlightedHeadingsAndAWrappedNote)
{
    TfrmEditFws1 dlg;
    dlg.LoadDevice(sample());
    dlg.show();
    QApplication::processEvents();
    for (const char *name : {"LabelCapDev", "LabelCapIP", "LabelCapNet", "LabelCapCmt"}) {
        auto *heading = dlg.findChild<QLabel *>(QString::fromLatin1(name));
        ASSERT_NE(heading, nullptr) << name;
        EXPECT_TRUE(heading->font().bold()) << name;
        // A heading's text colour must equal the palette's highlight colour and differ from the
        // dialog's normal text colour.
        EXPECT_EQ(heading->palette().color(QPalette::WindowText), heading->palette().color(QPalette::Highlight)) << name;
        EXPECT_NE(heading->palette().color(QPalette::WindowText), dlg.palette().color(QPalette::WindowText)) << name;
    }
    ASSERT_NE(dlg.LabelInstructions, nullptr);
    EXPECT_EQ(dlg.LabelInstructions->palette().color(QPalette::WindowText), QColor(0x80, 0x00, 0x00));
    // A label taller than one line of its font shows that the note wraps.
    EXPECT_GT(dlg.LabelInstructions->height(), dlg.LabelInstructions->fontMetrics().height()) << "the note takes more than one line";
    EXPECT_LT(dlg.width(), dlg.LabelInstructions->fontMetrics().horizontalAdvance(dlg.LabelInstructions->text()))
        << "the dialog does not grow to hold the note on one line";
}

// Enter anywhere in the dialog is OK while the settings are valid and does nothing while they
// are not; Escape is Cancel.
TEST(EditDialog, EnterConfirmsValidSettingsEscapeCancels)
{
    struct Case
    {
        QString hostName;
        int key;
        bool closed;
        QDialog::DialogCode result;
    };
    // A host name with a blank is invalid, so Return leaves the dialog open. Escape closes it
    // whether or not the settings are valid.
    const Case cases[] = {
        {QStringLiteral("new-name"), Qt::Key_Return, true, QDialog::Accepted},
        {QStringLiteral("new-name"), Qt::Key_Enter, true, QDialog::Accepted},
        {QStringLiteral("new name"), Qt::Key_Return, false, QDialog::Rejected},
        {QStringLiteral("new-name"), Qt::Key_Escape, true, QDialog::Rejected},
        {QStringLiteral("new name"), Qt::Key_Escape, true, QDialog::Rejected},
    };
    for (const Case &c : cases) {
        const std::string what = c.hostName.toStdString() + " key " + std::to_string(c.key);
        TfrmEditFws1 dlg;
        dlg.LoadDevice(sample());
        dlg.show();
        QApplication::processEvents();
        dlg.EditHostname->setFocus();
        dlg.EditHostname->setText(c.hostName);
        // The result is set to Rejected first, so Accepted can only come from the key press.
        dlg.setResult(QDialog::Rejected);
        // The key goes to the focused host-name field, so Enter must reach the dialog from inside
        // a line edit.
        QTest::keyClick(dlg.EditHostname, Qt::Key(c.key));
        EXPECT_EQ(dlg.isVisible(), !c.closed) << what;
        EXPECT_EQ(dlg.result(), c.result) << what;
    }
}

// A dialog that grows beyond its design size (large captions) opens where it was placed when it
// fits there, and is moved only as far as needed to lie whole, frame and all, on the work area.
TEST(EditDialog, AGrownDialogStaysWhereItWasPlacedUnlessItWouldLeaveTheWorkArea)
{
    // The available geometry excludes task bars and docks, so it is the area the frame must stay
    // within.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case
    {
        QPoint placed;
        QPoint opens;
    };
    // The second placement is near the bottom-right corner, where the grown dialog would not fit.
    // A null expected point marks a case that must be moved.
    const Case cases[] = {
        {area.topLeft() + QPoint(20, 10), area.topLeft() + QPoint(20, 10)},
        {area.topLeft() + QPoint(area.width() - 40, area.height() - 30), QPoint()}, // moved in
    };
    for (const Case &c : cases) {
        TfrmEditFws1 dlg;
        QFont large = dlg.font();
        // A font half again as large makes the captions need more than the design width of 358.
        large.setPointSizeF(large.pointSizeF() * 1.5);
        dlg.setFont(large);
        dlg.LoadDevice(sample());
        // The position is set before show, so it is the placement the dialog must keep if it fits.
        dlg.move(c.placed);
        dlg.show();
        QApplication::processEvents();
        ASSERT_GT(dlg.width(), 358) << "the large captions need more room";
        const std::string what = "placed at " + std::to_string(c.placed.x()) + "," + std::to_string(c.placed.y());
        const QRect frame = dlg.frameGeometry();
        // When moved, the frame's right and bottom edges must meet the work area's edges exactly,
        // which means it moved no further than needed. Both sides use left plus width, so the
        // comparison is exact.
        if (!c.opens.isNull()) {
            EXPECT_EQ(frame.topLeft(), c.opens) << what;
        } else {
            EXPECT_EQ(frame.left() + frame.width(), area.left() + area.width()) << what << ": at the right edge";
            EXPECT_EQ(frame.top() + frame.height(), area.top() + area.height()) << what << ": at the bottom edge";
        }
    }
}

TEST(EditDialog, DnsSplitsAtTheFirstComma)
{
    TfrmEditFws1 dlg;
    TDeviceInfo d = sample();
    // The DNS text is split at its first comma only: the first server goes to the first field and
    // the rest, later commas included, goes to the second.
    d.Dns = "1.1.1.1,8.8.4.4,1.1.1.1";
    dlg.LoadDevice(d);
    EXPECT_EQ(dlg.EditIpDns1->text(), QStringLiteral("1.1.1.1"));
    EXPECT_EQ(dlg.EditIpDns2->text(), QStringLiteral("8.8.4.4,1.1.1.1"));
    EXPECT_FALSE(isRed(dlg.EditIpDns2)) << "the rest after the fourth number is not looked at";
    EXPECT_TRUE(dlg.btnOK->isEnabled());
}

TEST(EditDialog, RadioButtonsEnableTheAddressFields)
{
    TfrmEditFws1 dlg;
    TDeviceInfo d = sample();
    d.IsStatic = false;
    dlg.LoadDevice(d);
    // A DHCP record disables every address field but leaves the host name editable.
    for (QLineEdit *e : {dlg.EditIpIP, dlg.EditIpMask, dlg.EditIpGate, dlg.EditIpDns1, dlg.EditIpDns2})
        EXPECT_FALSE(e->isEnabled()) << e->objectName().toStdString();
    EXPECT_TRUE(dlg.EditHostname->isEnabled());
    QTest::mouseClick(dlg.RadioStatic, Qt::LeftButton);
    for (QLineEdit *e : {dlg.EditIpIP, dlg.EditIpMask, dlg.EditIpGate, dlg.EditIpDns1, dlg.EditIpDns2})
        EXPECT_TRUE(e->isEnabled()) << e->objectName().toStdString();
    // Enabling a field does not reload it, so the text loaded while it was disabled is still
    // there.
    EXPECT_EQ(dlg.EditIpIP->text(), QStringLiteral("10.201.1.7")) << "disabling keeps the text";
}

// Typing into a field checks the whole dialog at once: the field turns light red and OK is
// disabled while anything is invalid.
TEST(EditDialog, ValidationAsTheUserTypes)
{
    struct Case
    {
        const char *field;
        QString text;
        bool valid;
    };
    // An address must start with four dot-separated numbers from 0 to 255. Text after the fourth
    // number is not checked, a leading blank fails, and an empty field passes. A host name may
    // have up to 63 characters from letters, digits and hyphens; a blank, a dot, an underscore or
    // a non-ASCII letter fails it, and empty passes. A comment accepts any storable text.
    const std::vector<Case> cases = {
        {"EditIpIP", QStringLiteral("192.168.1.10"), true},
        {"EditIpIP", QStringLiteral("192.168.1"), false},
        {"EditIpIP", QStringLiteral("256.1.1.1"), false},
        {"EditIpIP", QStringLiteral("1.2.3.4.5"), true},
        {"EditIpIP", QStringLiteral("1.2.3.4x"), true},
        {"EditIpIP", QStringLiteral(" 1.2.3.4"), false},
        {"EditIpIP", QStringLiteral("-0.1.2.3"), true},
        {"EditIpIP", QString(), true},
        {"EditIpMask", QStringLiteral("255.255.255.0"), true},
        {"EditIpMask", QStringLiteral("255.255.255"), false},
        {"EditIpGate", QStringLiteral("10.0.0.1"), true},
        {"EditIpGate", QStringLiteral("10.0.0.1000"), false},
        {"EditIpDns1", QStringLiteral("x"), false},
        {"EditIpDns2", QStringLiteral("8.8.4.4,1.1.1.1"), true},
        {"EditIpDns2", QStringLiteral("\u00e1.1.1.1"), false},
        {"EditHostname", QString(63, QLatin1Char('a')), true},
        {"EditHostname", QString(64, QLatin1Char('a')), false},
        {"EditHostname", QStringLiteral("my dev"), false},
        {"EditHostname", QStringLiteral("dev.local"), false},
        {"EditHostname", QStringLiteral("dev_1"), false},
        {"EditHostname", QStringLiteral("za\u0159\u00edzen\u00ed"), false},
        {"EditHostname", QString(), true},
        {"EditComment", QStringLiteral("any text; at all, 256.1.1.1"), true},
    };
    for (const auto &c : cases) {
        TfrmEditFws1 dlg;
        dlg.LoadDevice(sample());
        auto *edit = dlg.findChild<QLineEdit *>(QString::fromLatin1(c.field));
        ASSERT_NE(edit, nullptr) << c.field;
        // Selecting everything first makes the typed text replace what was loaded. The empty case
        // clears the selection with Delete, so every change arrives through editing as a user's
        // would.
        edit->selectAll();
        if (c.text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else if (c.text.toLatin1() == c.text.toUtf8())
            QTest::keyClicks(edit, c.text);
        else
            edit->insert(c.text); // the test library types ASCII only; this is a paste

        EXPECT_EQ(edit->text(), c.text) << c.field;
        const std::string what = std::string(c.field) + " = '" + c.text.toStdString() + "'";
        EXPECT_EQ(dlg.btnOK->isEnabled(), c.valid) << what;
        // A comment never turns red in these cases; unstorable characters are covered by their own
        // test.
        if (std::string(c.field) != "EditComment") {
            EXPECT_EQ(isRed(edit), !c.valid) << what;
        } else {
            EXPECT_FALSE(isRed(edit)) << what;
        }
        // StoreDevice returns whether the dialog is valid. The host name is preset so that any
        // write by an invalid dialog would show.
        TDeviceInfo stored;
        stored.HostName = "untouched";
        EXPECT_EQ(dlg.StoreDevice(stored), c.valid) << what;
        if (!c.valid) {
            EXPECT_EQ(stored.HostName, "untouched") << "an invalid dialog stores nothing: " << what;
        }
    }
}

// A character the device cannot store is named in the field's hint, wherever it stands; the hint
// goes again when the text can be stored.
TEST(EditDialog, TheHintNamesTheFirstCharacterTheDeviceCannotStore)
{
    struct Case
    {
        QString text;
        QString named; // empty: storable, no hint
    };
    // The first unstorable character is named whether it stands at the start or later, and only
    // that one, even when more follow.
    const Case cases[] = {
        {QStringLiteral("\u4e2d rack"), QStringLiteral("\u4e2d")},
        {QStringLiteral("rack \u4e2d\u6587"), QStringLiteral("\u4e2d")},
        {QString::fromUtf8("\U0001F600 rack"), QString::fromUtf8("\U0001F600")}, // two UTF-16 units
        {QStringLiteral("rack 2"), QString()},
    };
    // One dialog serves every case, so the last, storable text also shows that the hint, the red
    // base and the disabled OK are removed again.
    TfrmEditFws1 dlg;
    dlg.LoadDevice(sample());
    for (const Case &c : cases) {
        const std::string what = c.text.toStdString();
        dlg.EditComment->setText(c.text);
        EXPECT_EQ(dlg.EditComment->toolTip(), c.named.isEmpty() ? QString() : dlg.UnstorableCharHint.arg(c.named)) << what;
        EXPECT_EQ(isRed(dlg.EditComment), !c.named.isEmpty()) << what;
        EXPECT_EQ(dlg.btnOK->isEnabled(), c.named.isEmpty()) << what;
    }
}

TEST(EditDialog, DisabledFieldsAreStillValidated)
{
    TfrmEditFws1 dlg;
    TDeviceInfo d = sample();
    d.IsStatic = false;
    d.Gateway = "300.1.1.1";
    dlg.LoadDevice(d);
    EXPECT_FALSE(dlg.EditIpGate->isEnabled());
    EXPECT_TRUE(isRed(dlg.EditIpGate));
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    QTest::mouseClick(dlg.RadioStatic, Qt::LeftButton);
    dlg.EditIpGate->selectAll();
    QTest::keyClicks(dlg.EditIpGate, QStringLiteral("10.0.0.1"));
    EXPECT_FALSE(isRed(dlg.EditIpGate));
    EXPECT_TRUE(dlg.btnOK->isEnabled());
}

TEST(EditDialog, StoreCopiesTheFieldsAndJoinsDns)
{
    struct Case
    {
        QString dns1, dns2;
        std::string dns;
    };
    // Two non-empty DNS fields are joined by a comma. One empty field gives the other alone, and
    // two empty fields give an empty value.
    const std::vector<Case> cases = {
        {QStringLiteral("8.8.8.8"), QString(), "8.8.8.8"},
        {QString(), QStringLiteral("8.8.4.4"), "8.8.4.4"},
        {QString(), QString(), ""},
        {QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4"), "8.8.8.8,8.8.4.4"},
    };
    for (const auto &c : cases) {
        TfrmEditFws1 dlg;
        TDeviceList devices{sample()};
        // With a list set, LoadDevice(0) reads row 0 and StoreDevice(0) writes back into the same
        // list.
        dlg.SetDevices(&devices);
        dlg.LoadDevice(0);
        dlg.EditIpDns1->setText(c.dns1);
        dlg.EditIpDns2->setText(c.dns2);
        // Switching to DHCP after the DNS fields are filled still stores them, together with
        // IsStatic set to false.
        QTest::mouseClick(dlg.RadioDHCP, Qt::LeftButton);
        dlg.EditHostname->setText(QStringLiteral("new-name"));
        dlg.EditComment->setText(QStringLiteral("hall; rack 2"));
        // RealIp is changed after loading, so an unchanged "kept" shows that storing does not
        // write it.
        devices[0].RealIp = "kept";
        ASSERT_TRUE(dlg.StoreDevice(0));
        EXPECT_EQ(devices[0].Dns, c.dns);
        EXPECT_FALSE(devices[0].IsStatic);
        EXPECT_EQ(devices[0].HostName, "new-name");
        EXPECT_EQ(devices[0].Comment, "hall; rack 2");
        EXPECT_EQ(devices[0].Mac, "02:51:45:00:00:07");
        EXPECT_EQ(devices[0].RealIp, "kept") << "the reply's address is not part of the settings";
        EXPECT_FALSE(dlg.StoreDevice(1)) << "a row beyond the list stores nothing";
    }
}

TEST(EditDialog, OkAcceptsAndCancelRejects)
{
    TfrmEditFws1 dlg;
    dlg.LoadDevice(sample());
    dlg.show();
    QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Accepting hides the dialog, so it is shown again before Cancel can be clicked.
    dlg.show();
    QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// The report window opens hidden at 671 by 560, and its memo starts with the single line "Memo1".
// Each click of Button1 appends a block of lines that begin with "IP=".
TEST(InterfaceReportWindow, EveryClickAppendsABlock)
{
    qel::app::TfrmSettings form;
    EXPECT_EQ(form.Memo1->toPlainText(), QStringLiteral("Memo1"));
    EXPECT_EQ(form.size(), QSize(671, 560));
    EXPECT_FALSE(form.isVisible());
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    const QStringList first = form.Memo1->toPlainText().split(QLatin1Char('\n'));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    const QStringList second = form.Memo1->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(first.size(), 1);
    EXPECT_EQ(first[0], QStringLiteral("Memo1"));
    // The "Memo1" line appears once, and each click adds the same number of lines. So two clicks
    // give twice the first count, minus the one line they share.
    EXPECT_EQ(second.size(), 2 * first.size() - 1) << "the second click appends the same block again";
    for (qsizetype i = 1; i < second.size(); ++i)
        EXPECT_TRUE(second[i].startsWith(QStringLiteral("IP="))) << second[i].toStdString();
}

// Beside the address: how the device is reached, its hints as the tooltip, the list's mark.
TEST(EditDialog, ShowsHowTheDeviceIsReachedAndItsMark)
{
    // One dialog is reloaded for every case, so each load must replace the previous colour,
    // tooltip and mark; the last case checks that a mark is removed.
    TfrmEditFws1 dlg;
    struct Case
    {
        bool outside, duplicate;
        QRgb base;
        const char *markAction; // object name of the icon's action, or null
        int tooltipLines;
    };
    // With both hints the conflict's colour wins and the tooltip has three lines: how the device
    // is reached, then one line per hint.
    const Case cases[] = {
        {false, false, TfrmEditFws1::kReadOnlyColor, nullptr, 1},
        {true, false, TDeviceListModel::kOutsideSubnetColor, "MarkOutsideSubnet", 2},
        {false, true, TDeviceListModel::kDuplicateIpColor, "MarkDuplicateIp", 2},
        {true, true, TDeviceListModel::kDuplicateIpColor, "MarkDuplicateIp", 3},
        {false, false, TfrmEditFws1::kReadOnlyColor, nullptr, 1}, // a mark goes again
    };
    for (const Case &c : cases) {
        TDeviceInfo d = sample();
        d.Reach = {"eth1", c.outside ? "10.202.0.1" : "10.201.0.1", "255.255.0.0"};
        d.OutsideSubnet = c.outside;
        d.DuplicateIp = c.duplicate;
        dlg.LoadDevice(d);
        const std::string what = std::string(c.outside ? "outside" : "inside") + (c.duplicate ? " duplicate" : "");
        EXPECT_EQ(dlg.EditReach->text(), c.outside ? QStringLiteral("eth1, 10.202.0.1/16") : QStringLiteral("eth1, 10.201.0.1/16"))
            << what;
        EXPECT_TRUE(dlg.EditReach->isReadOnly());
        EXPECT_EQ(dlg.EditReach->palette().color(QPalette::Base), QColor(c.base)) << what;
        EXPECT_EQ(dlg.EditReach->toolTip().split(QLatin1Char('\n')).size(), c.tooltipLines) << what;
        if (c.outside) {
            EXPECT_TRUE(dlg.EditReach->toolTip().contains(QStringLiteral("sudo ip addr add 10.201.255.254/16 dev eth1")))
                << dlg.EditReach->toolTip().toStdString();
        }
        // Every action on the reach field is counted; one action with an icon is the mark, and
        // none means no mark.
        int marks = 0;
        for (QAction *a : dlg.EditReach->actions()) {
            ++marks;
            EXPECT_EQ(a->objectName(), QString::fromLatin1(c.markAction ? c.markAction : "")) << what;
            EXPECT_FALSE(a->icon().isNull());
        }
        EXPECT_EQ(marks, c.markAction ? 1 : 0) << what;
    }
    // Loading hints and marks never resizes the dialog from its design size.
    EXPECT_EQ(dlg.size(), QSize(358, 440)) << "the dialog keeps its size";
}
