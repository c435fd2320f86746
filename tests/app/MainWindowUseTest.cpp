// The main window as a user meets it: the keyboard, the selected row and the buttons, the list's
// order and columns, in-place edits that wait for a write, texts the device cannot hold, what is
// remembered between runs, and where the windows open.
#include "EventLoopWait.h"
#include "MainWindowFixture.h"

#include "app/ConfiguratorSettings.h"
#include "app/DeviceText.h"
#include "controls/IACheckControl.h"
#include "controls/MFEdit.h"
#include "controls/VSTEditHost.h"
#include "language/VQelLanguage.h"
#include "terminal/VQelTerminal.h"
#include "util/SettingsStore.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QAbstractItemDelegate>

using namespace qel;
using namespace qel::app;
using qel::test::DeviceReply;
using qel::test::MainWindowTest;

namespace {

// The view's column texts, top to bottom.
std::vector<std::string> column(const test::AppWindows &w, int c)
{
    // Each row's text in the given column is collected as a std::string, so whole columns can be
    // compared with one vector.
    std::vector<std::string> out;
    for (int r = 0; r < w.Rows(); ++r)
        out.push_back(w.Cell(r, c).toStdString());
    return out;
}

// Sets the device code page for one test and puts the host's back afterwards.
struct DeviceCodePageScope
{
    // As a scope object, it makes the reset run even when an ASSERT leaves a loop body early.
    explicit DeviceCodePageScope(int codePage) { SetDeviceCodePage(codePage); }
    ~DeviceCodePageScope() { SetDeviceCodePage(0); }
};

} // namespace

TEST_F(MainWindowTest, TabLeavesTheListArrowsMoveEnterOpensTheRow)
{
    // Three rows are used, so that Down and Enter visibly act on the middle row.
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "a")}, {"10.0.0.3", DeviceReply("BB", "R99", "b")},
          {"10.0.0.4", DeviceReply("CC", "R97", "c")}});
    // The main window is made active so that the key clicks reach the list the way a user's keys
    // would.
    QApplication::setActiveWindow(w.main);
    focusCell(0, 0);
    // Down moves to row 1 and keeps column 0 as the current column.
    QTest::keyClick(w.main->VSTDevices, Qt::Key_Down);
    EXPECT_EQ(w.main->VSTDevices->currentIndex().row(), 1);
    EXPECT_EQ(w.main->VSTDevices->currentIndex().column(), 0);
    QString shownMac;
    w.answerDialog = [&](TfrmEditFws1 &d) {
        shownMac = d.EditMac->text();
        return int(QDialog::Rejected);
    };
    // Enter opens the dialog for the current row, which is why the dialog shows BB.
    QTest::keyClick(w.main->VSTDevices, Qt::Key_Return);
    EXPECT_EQ(w.dialogRuns, 1);
    EXPECT_EQ(shownMac, QStringLiteral("BB"));
    // Tab moves on to the next control instead of walking the cells.
    QTest::keyClick(w.main->VSTDevices, Qt::Key_Tab);
    EXPECT_FALSE(w.main->VSTDevices->hasFocus());
    // Leaving the list with Tab must not scroll the current cell sideways.
    EXPECT_EQ(w.main->VSTDevices->currentIndex().column(), 0) << "the address column stays in view";
    // Every button has a mnemonic, and the mnemonic presses it.
    for (QPushButton *b : {w.main->Button1, w.main->BtnEdit, w.main->BtnBrowse, w.main->btnStop, w.dialog->btnOK,
                           w.dialog->btnCancel})
        EXPECT_TRUE(b->text().contains(QLatin1Char('&'))) << b->objectName().toStdString();
    // The window is activated again and the test waits until it is active, because the Alt
    // shortcuts only work in the active window.
    QApplication::setActiveWindow(w.main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.main));
    // A mnemonic presses its button visibly, so the click follows a moment later.
    QTest::keyClick(w.main, Qt::Key_E, Qt::AltModifier);
    // WaitUntil lets the event loop run until the condition holds. Alt+E reopens the dialog for
    // row 1, and Alt+W then opens row 1's address.
    EXPECT_TRUE(test::WaitUntil([&] { return w.dialogRuns == 2; }));
    EXPECT_EQ(shownMac, QStringLiteral("BB"));
    QTest::keyClick(w.main, Qt::Key_W, Qt::AltModifier);
    ASSERT_TRUE(test::WaitUntil([&] { return w.openedUrls.size() == 1u; }));
    EXPECT_EQ(w.openedUrls[0], QStringLiteral("http://10.0.0.3/"));
}

TEST_F(MainWindowTest, DialogFocusStartsInTheFirstFieldTheUserCanChange)
{
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "a")}});
    // A static device and a DHCP device are each opened once, and the focused field is compared.
    for (const bool isStatic : {true, false}) {
        w.main->Devices()[0].IsStatic = isStatic;
        QWidget *focused = nullptr;
        w.answerDialog = [&](TfrmEditFws1 &d) {
            // The dialog is shown just long enough to read which field holds the focus, then
            // hidden before it returns.
            d.show();
            focused = d.focusWidget();
            d.hide();
            return int(QDialog::Rejected);
        };
        w.main->EditDevice(0);
        // With a static address the first field the user can change is the IP field. With DHCP the
        // address fields are skipped and the focus starts on the host name.
        EXPECT_EQ(focused, isStatic ? static_cast<QWidget *>(w.dialog->EditIpIP) : w.dialog->EditHostname)
            << (focused ? focused->objectName().toStdString() : "nothing");
    }
    // The MAC field's focus policy lacks Tab focus, so Tab passes over it.
    EXPECT_NE(w.dialog->EditMac->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << "Tab passes over read-only fields";
}

TEST_F(MainWindowTest, ButtonsFollowTheSelectedRowAndTheFocusedRowIsSelected)
{
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "a")}, {"10.0.0.3", DeviceReply("BB", "R99", "b")}});
    // Row 1 is focused before the rescan, so the test also covers a current row that disappears.
    focusCell(1, 2);
    QTest::mouseClick(w.main->btnStop, Qt::LeftButton); // a rescan
    tick();
    // After one tick the list is empty, so the Edit button must be off.
    EXPECT_FALSE(w.main->BtnEdit->isEnabled());
    while (w.main->Sequencer().ScanState() != 7)
        tick();
    // The replies arrive in the reverse order, so row positions differ from the previous scan.
    w.Receive("10.0.0.3", 111, DeviceReply("BB", "R99", "b"));
    w.Receive("10.0.0.2", 111, DeviceReply("AA", "R98", "a"));
    // Back from another window: the list takes the focus and some row becomes current.
    w.main->btnStop->setFocus();
    QApplication::setActiveWindow(w.main);
    w.main->VSTDevices->setFocus(Qt::ActiveWindowFocusReason);
    QApplication::processEvents();
    QItemSelectionModel *selection = w.main->VSTDevices->selectionModel();
    const QModelIndex current = w.main->VSTDevices->currentIndex();
    // Whether a row becomes current depends on the view. Either way, the buttons must match: if a
    // row is current it is selected and Edit opens it, otherwise Edit stays off.
    if (current.isValid()) {
        EXPECT_TRUE(selection->isRowSelected(current.row())) << "the focused row is shown selected";
        EXPECT_TRUE(w.main->BtnEdit->isEnabled());
        QString shownMac;
        w.answerDialog = [&](TfrmEditFws1 &d) {
            shownMac = d.EditMac->text();
            return int(QDialog::Rejected);
        };
        QTest::mouseClick(w.main->BtnEdit, Qt::LeftButton);
        EXPECT_EQ(shownMac, w.Cell(current.row(), TDeviceListModel::colMac)) << "Edit opens the row shown";
    } else {
        EXPECT_FALSE(w.main->BtnEdit->isEnabled());
    }
    // Clearing the selection disables both row buttons even if a current index remains.
    selection->clearSelection();
    EXPECT_FALSE(w.main->BtnEdit->isEnabled()) << "no selected row, nothing to edit";
    EXPECT_FALSE(w.main->BtnBrowse->isEnabled());
    // Focusing a cell also selects its row and enables the buttons again.
    focusCell(0, 1);
    EXPECT_TRUE(selection->isRowSelected(0));
    EXPECT_TRUE(w.main->BtnBrowse->isEnabled());
}

TEST_F(MainWindowTest, ProgressBarAndButtonsPaintEveryFrameWhileRepliesPourIn)
{
    QTest::mouseClick(w.main->Button1, Qt::LeftButton);
    int replies = 0;
    // The loop runs until the scan ends in state 1. While the scan is in state 7, each tick adds
    // one reply, up to 40.
    while (w.main->Sequencer().ScanState() != 1) {
        tick();
        if (w.main->Sequencer().ScanState() == 7 && replies < 40) {
            const std::string n = std::to_string(++replies);
            w.Receive("10.0.1." + n, 111, DeviceReply("MAC" + n, "R98" + n, "d" + n));
        }
        // After every tick, the progress bar, the buttons and the list page must accept repaints,
        // so none is left frozen while replies pour in.
        for (QWidget *painted : {static_cast<QWidget *>(w.main->prgScanning), static_cast<QWidget *>(w.main->btnStop),
                                 static_cast<QWidget *>(w.main->BtnEdit), w.main->TabSheet2})
            ASSERT_TRUE(painted->updatesEnabled()) << painted->objectName().toStdString() << " held after "
                                                   << replies << " replies";
    }
    EXPECT_EQ(replies, 40);
    // Forty distinct replies give forty rows.
    EXPECT_EQ(w.Rows(), 40);
}

TEST_F(MainWindowTest, TerminalOpensBesideTheMainWindowButOnTheScreen)
{
    // The available area is the part of the primary screen a window may use.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget *form = w.main->term->Form();
    ASSERT_NE(form, nullptr);
    // The main window is wider than the offscreen screen's right half: the placement rule alone
    // would put the terminal beyond the right edge.
    ASSERT_GT(w.main->frameGeometry().right() + form->frameGeometry().width(), area.right());
    // The handler is called after the state is set, as a click on the check box would do.
    w.main->CheckDebug->SetChecked(true);
    w.main->CheckDebugClick();
    ASSERT_TRUE(form->isVisible());
    EXPECT_TRUE(area.contains(form->frameGeometry())) << "terminal at " << form->frameGeometry().x() << ","
                                                      << form->frameGeometry().y();
    // FormLeft follows the position the terminal actually got after being kept on screen.
    EXPECT_EQ(w.main->term->FormLeft(), form->x());
    // The terminal's top stays within 2 pixels of the main window's top, or of the area's top if
    // the main window starts above it.
    EXPECT_LE(std::abs(form->frameGeometry().top() - std::max(area.top(), w.main->frameGeometry().top())), 2)
        << "still level with the main window";
}

TEST_F(MainWindowTest, InPlaceEditsAreMarkedAndSurviveRescansUntilReverted)
{
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "dev", "note")}, {"10.0.0.3", DeviceReply("BB", "R99", "two", "x")}});
    const QAbstractItemModel *m = w.main->VSTDevices->model();
    focusCell(0, 2);
    // Typing x opens the editor with devx, and Return stores it.
    QTest::keyClicks(w.main->VSTDevices, QStringLiteral("x"));
    QTest::keyClick(w.main->MFEdit1, Qt::Key_Return);
    ASSERT_EQ(w.Cell(0, 2), QStringLiteral("devx"));
    // A stored but unwritten value is shown in italics with a tooltip, on the edited cell only.
    EXPECT_TRUE(m->index(0, 2).data(Qt::FontRole).value<QFont>().italic());
    EXPECT_EQ(m->index(0, 2).data(Qt::ToolTipRole).toString(), QStringLiteral("not written yet"));
    EXPECT_FALSE(m->index(0, 3).data(Qt::FontRole).value<QFont>().italic()) << "only the edited cell";
    EXPECT_FALSE(m->index(1, 2).data(Qt::FontRole).value<QFont>().italic());

    // The same replies are scanned again, so the device texts are unchanged, and the user's edit
    // must still win over the reply's name.
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "dev", "note")}, {"10.0.0.3", DeviceReply("BB", "R99", "two", "x")}});
    ASSERT_EQ(w.Rows(), 2);
    EXPECT_EQ(w.Cell(0, 2), QStringLiteral("devx")) << "the rescan keeps the user's edit";
    EXPECT_TRUE(m->index(0, 2).data(Qt::FontRole).value<QFont>().italic());

    focusCell(0, 0);
    // Reverting the focused row brings back the reply's name and removes both the italics and the
    // tooltip.
    w.main->RevertEditsOfFocusedRow();
    EXPECT_EQ(w.Cell(0, 2), QStringLiteral("dev"));
    EXPECT_FALSE(m->index(0, 2).data(Qt::FontRole).value<QFont>().italic());
    EXPECT_TRUE(m->index(0, 2).data(Qt::ToolTipRole).isNull());
}

TEST_F(MainWindowTest, StartButtonCancelsAWriteAndTheWriteIsReported)
{
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "a")}});
    // During the write, btnStop reads Cancel, and pressing it aborts the write.
    writeRow(0);
    ASSERT_EQ(sentWithPrefix('+').size(), 1u);
    EXPECT_EQ(w.main->btnStop->text(), QStringLiteral("&Cancel"));
    QTest::mouseClick(w.main->btnStop, Qt::LeftButton);
    // A cancelled write is reported with the same error as a missing acknowledgement, and the
    // address is shown again.
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_EQ(w.errors[0], QStringLiteral("Failed to write settings|Error"));
    EXPECT_EQ(w.main->btnStop->text(), QStringLiteral("&Start Scan"));
    EXPECT_EQ(w.Cell(0, 0), QStringLiteral("10.0.0.2"));
}

TEST_F(MainWindowTest, TextTheDeviceCannotHoldIsRefused)
{
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "dev", "note")}});
    // The last character, U+0148, sits at index 5 of this text.
    const QString czech = QString::fromUtf8("Kuchy\u0148");
    struct Case
    {
        int codePage;
        bool storable;
    };
    // Code page 1252 cannot hold U+0148 and 1250 can, so each case expects the opposite outcome.
    for (const Case c : {Case{1252, false}, Case{1250, true}}) {
        SCOPED_TRACE(c.codePage);
        DeviceCodePageScope scope(c.codePage);
        // The dialog: the field turns red, OK is disabled and the hint names the character.
        w.answerDialog = [&](TfrmEditFws1 &d) {
            d.EditComment->setText(czech);
            EXPECT_EQ(d.btnOK->isEnabled(), c.storable);
            // Where the text cannot be stored, the comment field's base colour is the dialog's
            // invalid colour and its tooltip names the character.
            EXPECT_EQ(d.EditComment->palette().color(QPalette::Base) == QColor(TfrmEditFws1::kInvalidColor), !c.storable);
            EXPECT_EQ(d.EditComment->toolTip().contains(QString(QChar(0x148))), !c.storable) << d.EditComment->toolTip().toStdString();
            return int(QDialog::Accepted);
        };
        w.main->EditDevice(0);
        // Accepting only requests a write when the text can be stored. The flag and the comment
        // are reset afterwards for the in-place part.
        EXPECT_EQ(w.main->Devices()[0].WriteRequested, c.storable);
        w.main->Devices()[0].WriteRequested = false;
        w.main->Devices()[0].Comment = "note";

        // The in-place editor does not take the character.
        focusCell(0, 3);
        // Typing k opens the comment editor with notek.
        QTest::keyClicks(w.main->VSTDevices, QStringLiteral("k"));
        ASSERT_TRUE(w.main->EditHost().IsEditing());
        // U+0148 is sent as a key event that carries the text with an unknown key code, since no
        // key constant exists for it.
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x148)));
        QApplication::sendEvent(w.main->MFEdit1, &typed);
        EXPECT_EQ(w.main->MFEdit1->text(), c.storable ? QString::fromUtf8("notek\u0148") : QStringLiteral("notek"));
        // Escape discards the edit, so the next case starts again from note.
        QTest::keyClick(w.main->MFEdit1, Qt::Key_Escape);
    }
}

TEST_F(MainWindowTest, OnTheWebWithoutABrowserShowsTheAddress)
{
    scan({{"192.168.7.33", DeviceReply("AA", "R98", "a")}});
    // With no browser, the open is still attempted and recorded, and an error message names the
    // address so the user can open it by hand.
    w.browserAvailable = false;
    focusCell(0, 0);
    QTest::mouseClick(w.main->BtnBrowse, Qt::LeftButton);
    ASSERT_EQ(w.openedUrls.size(), 1u);
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_TRUE(w.errors[0].contains(QStringLiteral("http://192.168.7.33/"))) << w.errors[0].toStdString();
    w.browserAvailable = true;
    // Once a page opens, no further error is recorded.
    QTest::mouseClick(w.main->BtnBrowse, Qt::LeftButton);
    EXPECT_EQ(w.errors.size(), 1u) << "an opened page needs no message";
}

TEST_F(MainWindowTest, HeaderClicksSortTheViewAndTheThirdReturnsToArrivalOrder)
{
    // The addresses and names are chosen so that numeric order, text order and arrival order all
    // differ, and the names mix upper and lower case.
    scan({{"10.0.0.10", DeviceReply("M1", "R1", "delta")}, {"10.0.0.9", DeviceReply("M2", "R2", "Alpha")},
          {"10.0.0.100", DeviceReply("M3", "R3", "charlie")}, {"9.1.1.1", DeviceReply("M4", "R4", "bravo")}});
    const std::vector<std::string> arrival = {"10.0.0.10", "10.0.0.9", "10.0.0.100", "9.1.1.1"};
    QHeaderView *h = w.main->VSTDevices->horizontalHeader();
    // Each click lands in the middle of the header section for that column.
    auto clickHeader = [&](int c) {
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2));
    };
    struct Step
    {
        int column;
        std::vector<std::string> addresses;
    };
    const std::vector<Step> steps = {
        {0, {"9.1.1.1", "10.0.0.9", "10.0.0.10", "10.0.0.100"}}, // numerically, not as text
        {0, {"10.0.0.100", "10.0.0.10", "10.0.0.9", "9.1.1.1"}},
        {0, arrival},
        {2, {"10.0.0.9", "9.1.1.1", "10.0.0.100", "10.0.0.10"}}, // names without regard to case
    };
    for (const Step &step : steps) {
        clickHeader(step.column);
        EXPECT_EQ(column(w, 0), step.addresses) << "after a click on column " << step.column;
        // Sorting reorders only the view, and the records in Devices() stay in arrival order.
        std::vector<std::string> records;
        for (const TDeviceInfo &d : w.main->Devices())
            records.push_back(d.RealIp);
        EXPECT_EQ(records, arrival) << "the records keep their order";
    }
    // The buttons and Enter act on the row the user sees.
    focusCell(0, 0);
    QString shownMac;
    w.answerDialog = [&](TfrmEditFws1 &d) {
        shownMac = d.EditMac->text();
        return int(QDialog::Rejected);
    };
    QTest::keyClick(w.main->VSTDevices, Qt::Key_Return);
    EXPECT_EQ(shownMac, QStringLiteral("M2"));
    QTest::mouseClick(w.main->BtnBrowse, Qt::LeftButton);
    ASSERT_FALSE(w.openedUrls.empty());
    EXPECT_EQ(w.openedUrls.back(), QStringLiteral("http://10.0.0.9/"));
    // An in-place edit goes into the record of the row shown.
    focusCell(0, 3);
    QTest::keyClicks(w.main->VSTDevices, QStringLiteral("z"));
    QTest::keyClick(w.main->MFEdit1, Qt::Key_Return);
    // Record 1, M2, receives the edit: its comment c plus the typed z.
    EXPECT_EQ(w.main->Devices()[1].Comment, "cz");
    // A device found while sorted takes its place in the order.
    w.main->btnStopClick();
    tick();
    while (w.main->Sequencer().ScanState() != 7)
        tick();
    w.Receive("10.0.0.5", 111, DeviceReply("M5", "R5", "zulu"));
    w.Receive("10.0.0.6", 111, DeviceReply("M6", "R6", "able"));
    EXPECT_EQ(column(w, 2), (std::vector<std::string>{"able", "zulu"}));
}

TEST_F(MainWindowTest, OptionalColumnsFromTheHeaderMenuAndTheDeviceCount)
{
    // The count label reads Devices: 0 before any scan.
    EXPECT_EQ(w.main->lblDeviceCount->text(), QStringLiteral("Devices: 0"));
    scan({{"10.0.0.2", DeviceReply("AA:BB:CC:DD:EE:01", "R98", "a")}, {"10.0.0.3", DeviceReply("AA:BB:CC:DD:EE:02", "R99", "b")}});
    EXPECT_EQ(w.main->lblDeviceCount->text(), QStringLiteral("Devices: 2"));
    // Record 1 is made DHCP. The mode column shows it only after the repaint further down.
    w.main->Devices()[1].IsStatic = false;
    const QHeaderView *h = w.main->VSTDevices->horizontalHeader();
    // Every optional column starts hidden.
    for (int c = TDeviceListModel::colFirstOptional; c < TDeviceListModel::colCount; ++c)
        EXPECT_TRUE(h->isSectionHidden(c)) << "optional column " << c << " is hidden at first";
    // The menu is created without a parent and owned here, so it is freed when the test ends.
    std::unique_ptr<QMenu> menu(w.main->CreateHeaderMenu(nullptr));
    const QList<QAction *> actions = menu->actions();
    // Each of the three actions is checkable, starts unchecked, and shows its optional column when
    // triggered, in column order.
    ASSERT_EQ(actions.size(), 3);
    const QStringList captions = {QStringLiteral("MAC Address"), QStringLiteral("Firmware"), QStringLiteral("DHCP/Static")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(actions[i]->text(), captions[i]);
        EXPECT_TRUE(actions[i]->isCheckable());
        EXPECT_FALSE(actions[i]->isChecked());
        actions[i]->trigger();
        EXPECT_FALSE(h->isSectionHidden(TDeviceListModel::colFirstOptional + i));
    }
    EXPECT_EQ(column(w, TDeviceListModel::colMac), (std::vector<std::string>{"AA:BB:CC:DD:EE:01", "AA:BB:CC:DD:EE:02"}));
    // The firmware column joins two product fields with a blank.
    EXPECT_EQ(column(w, TDeviceListModel::colFirmware), (std::vector<std::string>{"HML2 1.0", "HML2 1.0"}));
    w.main->RepaintList();
    EXPECT_EQ(column(w, TDeviceListModel::colAddressMode), (std::vector<std::string>{"Static", "DHCP"}));
    // Triggering an action a second time hides its column again.
    actions[0]->trigger();
    EXPECT_TRUE(h->isSectionHidden(TDeviceListModel::colMac));

    // Switching to Czech translates both the count label and the address-mode texts.
    w.main->SelectLanguage(true);
    QApplication::processEvents();
    EXPECT_EQ(w.main->lblDeviceCount->text(), QString::fromUtf8("Za\u0159\u00edzen\u00ed: 2"));
    EXPECT_EQ(w.Cell(0, TDeviceListModel::colAddressMode).toStdString(), "Statick\u00e1");
    // A rescan empties the list after one tick, and the count drops to zero.
    QTest::mouseClick(w.main->btnStop, Qt::LeftButton);
    tick();
    EXPECT_EQ(w.main->lblDeviceCount->text(), QString::fromUtf8("Za\u0159\u00edzen\u00ed: 0"));
}

TEST(MainWindowRuns, GeometryLanguageColumnsAndDebugAreRemembered)
{
    QRect geometry;
    {
        // The first run changes the geometry, language, a column and the debug state. Closing it
        // stores all of them.
        test::AppWindows first{true};
        first.main->Timer1->SetEnabled(false);
        first.main->show();
        QApplication::processEvents();
        first.main->setGeometry(QRect(40, 50, 700, 500));
        geometry = first.main->geometry();
        first.main->SelectLanguage(true);
        first.main->SetOptionalColumnShown(TDeviceListModel::colMac, true);
        first.main->CheckDebug->SetChecked(true);
        first.main->CheckDebugClick();
        first.main->close();
    }
    test::AppWindows second{true, false};
    second.main->Timer1->SetEnabled(false);
    // The debug state is remembered, but the terminal waits for the main window to show.
    EXPECT_FALSE(second.main->term->Visible()) << "the terminal shows with the main window, not before";
    second.main->show();
    QApplication::processEvents();
    // The stored geometry comes back exactly.
    EXPECT_EQ(second.main->geometry(), geometry);
    EXPECT_EQ(second.main->VQelLanguage1->GetLanguageId(), 1029);
    EXPECT_TRUE(second.main->lblLangCZ->font().bold());
    EXPECT_EQ(second.main->BtnEdit->text(), QStringLiteral("&Upravit"));
    EXPECT_FALSE(second.main->VSTDevices->horizontalHeader()->isSectionHidden(TDeviceListModel::colMac));
    EXPECT_TRUE(second.main->VSTDevices->horizontalHeader()->isSectionHidden(TDeviceListModel::colFirmware));
    EXPECT_TRUE(second.main->CheckDebug->Checked());
    EXPECT_TRUE(second.main->term->Visible());
}

TEST(MainWindowRuns, DeviceCodePageComesFromTheSettingsStore)
{
    for (const int codePage : {1250, 1252}) {
        {
            // Building and destroying windows this way clears what earlier runs stored, before the
            // store is written.
            test::AppWindows clean{true}; // clears what earlier runs left
        }
        // The code page is written straight into the store, so the windows built next must read it
        // at start.
        util::TSettingsStore().WriteInteger(TConfiguratorSettings::kKey, TConfiguratorSettings::kDeviceCodePage, codePage);
        test::AppWindows w{true, false};
        EXPECT_EQ(DeviceCodePage(), codePage);
        // Under 1250 every character fits, giving -1. Under 1252 the first character that does not
        // fit is at index 5.
        EXPECT_EQ(FirstUnstorableChar(QString::fromUtf8("Kuchy\u0148")), codePage == 1250 ? -1 : 5);
        // Resetting the code page keeps the next loop pass and later tests independent of this
        // one.
        SetDeviceCodePage(0);
    }
}

TEST(MainWindowRuns, TerminalHistoryIsStoredWhenTheMainWindowCloses)
{
    {
        test::AppWindows first{true};
        first.main->show();
        first.main->CheckDebug->SetChecked(true);
        first.main->CheckDebugClick();
        // A line typed into the terminal's manual field and sent with Return becomes its history.
        QTest::keyClicks(first.main->term->ManualLine(), QStringLiteral("hello"));
        QTest::keyClick(first.main->term->ManualLine(), Qt::Key_Return);
        ASSERT_EQ(first.main->term->History(), QStringList{QStringLiteral("hello")});
        // Closing the main window hides the terminal window too.
        first.main->close();
        EXPECT_FALSE(first.main->term->Form()->isVisible()) << "the terminal window goes with the main window";
    }
    test::AppWindows second{true, false};
    // The second run reads the stored history back.
    EXPECT_EQ(second.main->term->History(), QStringList{QStringLiteral("hello")});
}

TEST(MainWindowRuns, ASecondInstanceOpensCascaded)
{
    test::AppWindows first{true};
    test::AppWindows second{true, false};
    // The second window opens offset from the first by the same positive amount in x and y.
    const QPoint step = second.main->pos() - first.main->pos();
    EXPECT_GT(step.x(), 0);
    EXPECT_GT(step.y(), 0);
    EXPECT_EQ(step.x(), step.y());
    test::AppWindows third{true, false};
    // A third window is offset again by that same step.
    EXPECT_EQ(third.main->pos() - second.main->pos(), step);
}

TEST(MainWindowTexts, CaptionsAndTheLongestAddressFitInBothLanguagesAtNormalAndDoubleSize)
{
    const QFont normal = QApplication::font();
    struct Case
    {
        bool czech;
        double scale;
    };
    // Every visible label that does not wrap, and every button, must be at least as wide as its
    // size hint, or its caption is cut.
    auto captionsFit = [](QWidget *window) {
        for (QWidget *child : window->findChildren<QWidget *>()) {
            if (!child->isVisible())
                continue;
            const auto *label = qobject_cast<QLabel *>(child);
            if ((label && !label->wordWrap()) || qobject_cast<QAbstractButton *>(child)) {
                EXPECT_GE(child->width(), child->sizeHint().width())
                    << child->objectName().toStdString() << " cuts its caption";
            }
        }
    };
    // The text must fit the line edit's contents rectangle minus 4 pixels, or the field scrolls.
    auto addressFits = [](QLineEdit *edit) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        // The line edit keeps 2 pixels on each side of the text.
        EXPECT_GE(contents.width() - 4, edit->fontMetrics().horizontalAdvance(edit->text()))
            << edit->objectName().toStdString() << " scrolls \"" << edit->text().toStdString() << "\"";
    };
    // Both languages are checked at the normal font size and at double size.
    for (const Case c : {Case{false, 1.0}, Case{true, 1.0}, Case{false, 2.0}, Case{true, 2.0}}) {
        SCOPED_TRACE(std::string(c.czech ? "Czech" : "English") + " at " + std::to_string(c.scale));
        QFont font = normal;
        font.setPointSizeF(normal.pointSizeF() * c.scale);
        // The application font is set before the windows are built, so every widget is laid out
        // with it.
        QApplication::setFont(font);
        {
            test::AppWindows w{true};
            w.main->Timer1->SetEnabled(false);
            w.main->show();
            QApplication::processEvents();
            w.main->SelectLanguage(c.czech);
            QApplication::processEvents();
            w.main->PageControl1->setCurrentWidget(w.main->TabSheet2);
            // The longest dotted address is added as a device, so the address column is measured
            // with its widest content.
            ASSERT_TRUE(w.main->Sequencer().AddDevice("255.255.255.255", 111,
                                                      DeviceReply("AA:BB:CC:DD:EE:FF", "R98", "n").substr(1)));
            // All optional columns are shown, so that their captions and MAC cells are measured
            // too.
            for (int col = TDeviceListModel::colFirstOptional; col < TDeviceListModel::colCount; ++col)
                w.main->SetOptionalColumnShown(col, true);
            QApplication::processEvents();

            const QHeaderView *h = w.main->VSTDevices->horizontalHeader();
            // Each header section must be at least as wide as its caption needs.
            for (int col = 0; col < TDeviceListModel::colCount; ++col)
                EXPECT_GE(h->sectionSize(col), h->sectionSizeHint(col)) << "caption of column " << col;
            QTableView *view = w.main->VSTDevices;
            QStyleOptionViewItem cell;
            cell.initFrom(view);
            cell.font = view->font();
            cell.fontMetrics = view->fontMetrics();
            // The address and MAC cells must fit the width the item delegate asks for.
            for (int col : {int(TDeviceListModel::colAddress), int(TDeviceListModel::colMac)}) {
                const int needed = view->itemDelegate()->sizeHint(cell, view->model()->index(0, col)).width();
                EXPECT_GE(h->sectionSize(col), needed) << "cells of column " << col;
            }
            captionsFit(w.main);

            // All address fields are filled with the longest address, then the dialog's size,
            // fields and captions are checked while it is shown.
            w.answerDialog = [&](TfrmEditFws1 &d) {
                for (QLineEdit *e : {d.EditIpIP, d.EditIpMask, d.EditIpGate, d.EditIpDns1, d.EditIpDns2})
                    e->setText(QStringLiteral("255.255.255.255"));
                d.show();
                QApplication::processEvents();
                EXPECT_GE(d.width(), 358);
                EXPECT_GE(d.height(), 440);
                for (QLineEdit *e : {d.EditRealip, d.EditIpIP, d.EditIpMask, d.EditIpGate, d.EditIpDns1, d.EditIpDns2})
                    addressFits(e);
                captionsFit(&d);
                d.hide();
                return int(QDialog::Rejected);
            };
            w.main->EditDevice(0);
            EXPECT_EQ(w.dialogRuns, 1);
        }
        // The normal font is restored after each case's windows are gone.
        QApplication::setFont(normal);
    }
}
