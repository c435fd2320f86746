// The main window without a network: the top distributor's com handler is a recorder and the
// timer is driven by hand with the settable clock, so scans and writes run in no time and
// nothing reaches a socket.
#include "MainWindowFixture.h"
#include "appinfo/VQelAppInfo.h"
#include "controls/IACheckControl.h"
#include "controls/MFEdit.h"
#include "controls/VSTEditHost.h"
#include "language/VQelLanguage.h"
#include "terminal/VQelTerminal.h"
#include "util/TextHelpers.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace qel;
using namespace qel::app;
using qel::test::DeviceReply;
using qel::test::MainWindowTest;

TEST_F(MainWindowTest, StartShowsTheWelcomePageOnly)
{
    EXPECT_EQ(w.main->windowTitle(), QStringLiteral("QEL IP Configurator"));
    // Three windows, created in this order under the application; only the main window shows.
    ASSERT_EQ(w.application.ComponentCount(), 3);
    EXPECT_EQ(w.application.Components(0), static_cast<util::TComponent *>(w.main));
    EXPECT_EQ(w.application.Components(1), static_cast<util::TComponent *>(w.windows.frmSettings));
    EXPECT_EQ(w.application.Components(2), static_cast<util::TComponent *>(w.dialog));
    EXPECT_TRUE(w.main->isVisible());
    // The main window's components by the names the language texts use.
    for (const char *name : {"VQelUdp1", "VQelUdp2", "VQelTopDistributor1", "Timer1", "term", "VQelLanguage1",
                             "VQelAppInfo1", "VSTEditor1", "MFEdit1", "VSTDevices", "btnStop", "CheckDebug"})
        EXPECT_NE(w.main->FindComponent(name), nullptr) << name;
    EXPECT_EQ(w.main->Timer1->Interval(), 20);
    EXPECT_EQ(w.main->VQelUdp1->ClientHost(), "255.255.255.255:111");
    EXPECT_EQ(w.main->VQelUdp2->ClientHost(), "255.255.255.255b:111");
    EXPECT_FALSE(w.main->VQelUdp1->Connected()) << "nothing is opened before a scan";
    EXPECT_FALSE(w.main->VQelUdp2->Connected());
    EXPECT_EQ(w.main->PageControl1->currentWidget(), w.main->TabSheet1);
    EXPECT_FALSE(w.main->BtnEdit->isEnabled());
    EXPECT_FALSE(w.main->BtnBrowse->isEnabled());
    EXPECT_TRUE(w.main->lblLangEN->font().bold());
    EXPECT_FALSE(w.main->lblLangCZ->font().bold());
    EXPECT_FALSE(w.windows.frmSettings->isVisible());
    EXPECT_FALSE(w.dialog->isVisible());
    EXPECT_FALSE(w.main->term->Visible());
    EXPECT_EQ(w.main->Button1->text(), QStringLiteral("&Scan the network"));
    EXPECT_TRUE(w.main->LabelVerze->text().startsWith(QStringLiteral("Version "))) << w.main->LabelVerze->text().toStdString();
    EXPECT_EQ(w.main->size(), QSize(913, 640));
    const QHeaderView *h = w.main->VSTDevices->horizontalHeader();
    EXPECT_GE(h->sectionSize(0), 80) << "wide enough for any address, see the text fitting test";
    EXPECT_EQ(h->sectionSize(1), 130);
    EXPECT_EQ(h->sectionSize(2), 100);
    EXPECT_TRUE(h->sectionsMovable());
    EXPECT_TRUE(h->stretchLastSection());
    EXPECT_EQ(w.main->VSTDevices->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(w.main->VSTDevices->showGrid());
    EXPECT_FALSE(w.main->MFEdit1->isVisible());
}

TEST_F(MainWindowTest, TerminalOpensBesideTheMainWindow)
{
    // Placed at creation beside the main window's right edge, level with its top.
    EXPECT_EQ(w.main->term->FormTop(), createdFrame.top());
    EXPECT_EQ(w.main->term->FormLeft(), createdFrame.left() + createdFrame.width());
    EXPECT_GT(w.main->term->FormLeft(), w.main->frameGeometry().left());
    QTest::mouseClick(w.main->CheckDebug, Qt::LeftButton, {}, QPoint(w.main->CheckDebug->width() - 6, w.main->CheckDebug->height() / 2));
    EXPECT_TRUE(w.main->CheckDebug->Checked());
    EXPECT_TRUE(w.main->term->Visible());
    QTest::mouseClick(w.main->CheckDebug, Qt::LeftButton, {}, QPoint(w.main->CheckDebug->width() - 6, w.main->CheckDebug->height() / 2));
    EXPECT_FALSE(w.main->CheckDebug->Checked());
    EXPECT_FALSE(w.main->term->Visible());
}

// Four replies arrive in this order; the fourth repeats the first MAC from another address, so
// only three rows are listed, in arrival order.
TEST_F(MainWindowTest, ScanListsDevicesWithTheirColumnTexts)
{
    scan({{"10.0.0.2", DeviceReply("AA:00:00:00:00:01", "R980001", "scale-1", "hall")},
          {"10.0.0.3", DeviceReply("AA:00:00:00:00:02", "r99abc", "web-1", "office")},
          {"10.0.0.4", DeviceReply("AA:00:00:00:00:03", "X1", "other", "")},
          {"10.0.0.9", DeviceReply("AA:00:00:00:00:01", "R980001", "again", "dup")}});
    // Finishing a scan switches from the welcome page to the page that holds the device list.
    EXPECT_EQ(w.main->PageControl1->currentWidget(), w.main->TabSheet2);
    ASSERT_EQ(w.Rows(), 3);
    EXPECT_EQ(w.Cell(0, 0), QStringLiteral("10.0.0.2"));
    // The serial column puts a prefix before serials that begin as R98… or r99…, with a different
    // prefix for each. A serial that starts with neither, such as X1, is shown unchanged.
    EXPECT_EQ(w.Cell(0, 1), QStringLiteral("SULVOR R980001"));
    EXPECT_EQ(w.Cell(0, 2), QStringLiteral("scale-1"));
    EXPECT_EQ(w.Cell(0, 3), QStringLiteral("hall"));
    EXPECT_EQ(w.Cell(1, 1), QStringLiteral("ORBEL r99abc"));
    EXPECT_EQ(w.Cell(2, 1), QStringLiteral("X1"));
    // Once the scan ends, the stop button shows its start caption again and the progress bar
    // stands at its maximum.
    EXPECT_EQ(w.main->btnStop->text(), QStringLiteral("&Start Scan"));
    EXPECT_EQ(w.main->prgScanning->value(), w.main->prgScanning->maximum());
    // One found notice per device, the repeated reply owing one more.
    ticksFor(200);
    EXPECT_EQ(sentWithPrefix('1'), (std::vector<std::string>{"1AA:00:00:00:00:01", "1AA:00:00:00:00:02",
                                                             "1AA:00:00:00:00:03", "1AA:00:00:00:00:01"}));
    // A scan leaves no current row. focusCell(1, 0) makes one, and both row buttons then enable.
    EXPECT_FALSE(w.main->BtnEdit->isEnabled()) << "no row is focused yet";
    focusCell(1, 0);
    EXPECT_TRUE(w.main->BtnEdit->isEnabled());
    EXPECT_TRUE(w.main->BtnBrowse->isEnabled());
}

TEST_F(MainWindowTest, StartCancelButtonTogglesScanning)
{
    // Button1 starts a scan, and while the scan runs btnStop offers Cancel instead of Start.
    QTest::mouseClick(w.main->Button1, Qt::LeftButton);
    EXPECT_EQ(w.main->btnStop->text(), QStringLiteral("&Cancel"));
    // Replies are injected only once the sequencer reaches state 7. Every test below that feeds
    // replies by hand first waits for that state in the same way.
    while (w.main->Sequencer().ScanState() != 7)
        tick();
    w.Receive("10.0.0.2", 111, DeviceReply("AA", "R98", "a"));
    // Cancelling mid-scan puts the sequencer in state 1 and restores the start caption, and the
    // one device received so far keeps its row.
    QTest::mouseClick(w.main->btnStop, Qt::LeftButton);
    EXPECT_EQ(w.main->Sequencer().ScanState(), 1);
    EXPECT_EQ(w.main->btnStop->text(), QStringLiteral("&Start Scan"));
    EXPECT_EQ(w.Rows(), 1) << "cancel keeps the devices found so far";
    // A second press starts a fresh scan in state 2. The list is emptied on the following tick,
    // which is why the row count is read only after tick().
    QTest::mouseClick(w.main->btnStop, Qt::LeftButton);
    EXPECT_EQ(w.main->Sequencer().ScanState(), 2);
    EXPECT_EQ(w.main->btnStop->text(), QStringLiteral("&Cancel"));
    tick();
    EXPECT_EQ(w.Rows(), 0) << "a new scan starts from an empty list";
    EXPECT_FALSE(w.main->BtnEdit->isEnabled());
}

TEST_F(MainWindowTest, LanguageLinksSwitchEveryCaptionAndBack)
{
    // The scan comes first so that a row exists, which lets the test confirm that device texts
    // stay untranslated.
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "a")}});
    // processEvents runs the events the click queued, so the captions below are read after the
    // language change has been applied.
    QTest::mouseClick(w.main->lblLangCZ, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(w.main->lblLangCZ->font().bold());
    EXPECT_FALSE(w.main->lblLangEN->font().bold());
    // 1029 is the id the Czech link selects. The version label test at the end of this file also
    // pairs 1029 with the word Verze.
    EXPECT_EQ(w.main->VQelLanguage1->GetLanguageId(), 1029);
    EXPECT_EQ(w.main->Button1->text(), QString::fromUtf8("&Prohledat s\u00ed\u0165"));
    EXPECT_EQ(w.main->Button1->toolTip(), QString::fromUtf8("Spust\u00ed prohled\u00e1v\u00e1n\u00ed lok\u00e1ln\u00ed s\u00edt\u011b"));
    EXPECT_EQ(w.main->BtnEdit->text(), QStringLiteral("&Upravit"));
    EXPECT_EQ(w.main->BtnBrowse->text(), QStringLiteral("Na &webu"));
    EXPECT_EQ(w.main->CheckDebug->Text(), QString::fromUtf8("Ladění"));
    EXPECT_EQ(w.main->mdURLLabel1->text(), QString::fromUtf8("Stránky QEL spol. s r.o."));
    EXPECT_EQ(w.main->lblQuickStartCfg->text(), QString::fromUtf8("Základní konfigurace"));
    EXPECT_EQ(w.main->btnStop->text(), QStringLiteral("&Spustit scan"));
    EXPECT_TRUE(w.main->LabelVerze->text().startsWith(QStringLiteral("Verze "))) << w.main->LabelVerze->text().toStdString();
    // Column captions are read through the model's headerData, because that is where the
    // translated texts are set, not on the header view.
    const QAbstractItemModel *m = w.main->VSTDevices->model();
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("IP adresa"));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("Sériové číslo"));
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("Jméno"));
    EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), QString::fromUtf8("Komentář"));
    // The edit dialog is translated as well, even though it is hidden.
    EXPECT_EQ(w.dialog->windowTitle(), QString::fromUtf8("Upravit nastavení"));
    EXPECT_EQ(w.dialog->btnCancel->text(), QStringLiteral("Storn&o"));
    EXPECT_EQ(w.dialog->RadioStatic->text(), QString::fromUtf8("&Statická"));
    EXPECT_EQ(w.Cell(0, 2), QStringLiteral("a")) << "device texts are not translated";

    // Switching back to English must restore every caption that changed, including the tooltip and
    // the idle caption of btnStop.
    QTest::mouseClick(w.main->lblLangEN, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(w.main->lblLangCZ->font().bold());
    EXPECT_TRUE(w.main->lblLangEN->font().bold());
    EXPECT_EQ(w.main->Button1->text(), QStringLiteral("&Scan the network"));
    EXPECT_EQ(w.main->Button1->toolTip(), QStringLiteral("Start scanning local network"));
    EXPECT_EQ(w.main->BtnEdit->text(), QStringLiteral("&Edit"));
    EXPECT_EQ(w.main->BtnBrowse->text(), QStringLiteral("On the &Web"));
    EXPECT_EQ(w.main->CheckDebug->Text(), QStringLiteral("Debug"));
    EXPECT_EQ(w.main->mdURLLabel1->text(), QStringLiteral("QEL Ltd. web pages"));
    EXPECT_EQ(w.main->btnStop->text(), QStringLiteral("&Start Scan"));
    EXPECT_TRUE(w.main->LabelVerze->text().startsWith(QStringLiteral("Version ")));
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("IP Address"));
    EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Comment"));
    EXPECT_EQ(w.dialog->windowTitle(), QStringLiteral("Edit Settings"));
    EXPECT_EQ(w.dialog->btnCancel->text(), QStringLiteral("&Cancel"));
}

TEST_F(MainWindowTest, InPlaceEditingOfNameAndComment)
{
    // Only row 0 is edited. Row 1 is checked at the end to prove that no case touched it.
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "dev", "note")}, {"10.0.0.3", DeviceReply("BB", "R99", "two", "x")}});
    // Each case sends a start keystroke to the list. It expects either the editor's opening text
    // or no editor (empty), then presses a finishing key on the editor and checks the stored name
    // and comment.
    struct Case
    {
        const char *what;
        int column;
        std::function<void(QWidget *)> start;
        QString editorText; // empty: no editor expected
        std::function<void(QWidget *)> finish;
        std::string hostName, comment;
    };
    auto typeKey = [](Qt::Key key, char c = 0) {
        return [key, c](QWidget *target) { QTest::keyClick(target, key, Qt::NoModifier, c ? c : -1); };
    };
    // The editor opens with the cell text plus the typed character (dev becomes deva), and
    // Backspace opens it with the last character removed (dev becomes de). Plus, minus, and any
    // key on the address or serial column open nothing.
    const std::vector<Case> cases = {
        {"letter appends", 2, [](QWidget *t) { QTest::keyClicks(t, QStringLiteral("a")); }, QStringLiteral("deva"),
         typeKey(Qt::Key_Return), "deva", "note"},
        {"backspace takes one off", 2, typeKey(Qt::Key_Backspace), QStringLiteral("de"), typeKey(Qt::Key_Return),
         "de", "note"},
        {"escape discards", 2, [](QWidget *t) { QTest::keyClicks(t, QStringLiteral("z")); }, QStringLiteral("devz"),
         typeKey(Qt::Key_Escape), "dev", "note"},
        {"digit on the comment", 3, [](QWidget *t) { QTest::keyClicks(t, QStringLiteral("7")); },
         QStringLiteral("note7"), typeKey(Qt::Key_Return), "dev", "note7"},
        {"underscore", 3, [](QWidget *t) { QTest::keyClicks(t, QStringLiteral("_")); }, QStringLiteral("note_"),
         typeKey(Qt::Key_Return), "dev", "note_"},
        {"plus sign opens nothing", 2, [](QWidget *t) { QTest::keyClicks(t, QStringLiteral("+")); }, QString(),
         nullptr, "dev", "note"},
        {"minus sign opens nothing", 2, [](QWidget *t) { QTest::keyClicks(t, QStringLiteral("-")); }, QString(),
         nullptr, "dev", "note"},
        {"letter on the address column", 0, [](QWidget *t) { QTest::keyClicks(t, QStringLiteral("a")); }, QString(),
         nullptr, "dev", "note"},
        {"letter on the serial column", 1, [](QWidget *t) { QTest::keyClicks(t, QStringLiteral("a")); }, QString(),
         nullptr, "dev", "note"},
    };
    for (const auto &c : cases) {
        // Each case resets row 0 to dev/note first, so it does not see what the previous case
        // stored.
        w.main->Devices()[0].HostName = "dev";
        w.main->Devices()[0].Comment = "note";
        // The starting key goes to the list view, not to the editor, because that key is what
        // opens the editor on the focused column.
        focusCell(0, c.column);
        c.start(w.main->VSTDevices);
        if (c.editorText.isEmpty()) {
            EXPECT_FALSE(w.main->EditHost().IsEditing()) << c.what;
            EXPECT_FALSE(w.main->MFEdit1->isVisible()) << c.what;
        } else {
            ASSERT_TRUE(w.main->EditHost().IsEditing()) << c.what;
            EXPECT_TRUE(w.main->MFEdit1->isVisible()) << c.what;
            EXPECT_EQ(w.main->MFEdit1->text(), c.editorText) << c.what;
            c.finish(w.main->MFEdit1);
            EXPECT_FALSE(w.main->EditHost().IsEditing()) << c.what;
            EXPECT_FALSE(w.main->MFEdit1->isVisible()) << c.what;
            // After an edit ends, the editor stays parented to the list page, ready for the next
            // edit.
            EXPECT_EQ(w.main->MFEdit1->parentWidget(), w.main->TabSheet2) << c.what;
        }
        EXPECT_EQ(w.main->Devices()[0].HostName, c.hostName) << c.what;
        EXPECT_EQ(w.main->Devices()[0].Comment, c.comment) << c.what;
        // EditStartKey must be back to 0 after every case, whether or not an editor opened.
        EXPECT_EQ(w.main->EditStartKey(), 0) << c.what;
    }
    EXPECT_EQ(w.main->Devices()[1].HostName, "two");
    // Writes go out as messages beginning with '+', as the dialog test shows, so none here means
    // an in-place edit is only stored locally.
    EXPECT_TRUE(sentWithPrefix('+').empty()) << "in-place edits send nothing";
}

TEST_F(MainWindowTest, OnTheWebOpensTheDevicePageEvenWhileWriting)
{
    // The second device has an address unlike the first, so the opened URL shows which row was
    // used.
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "a")}, {"192.168.7.33", DeviceReply("BB", "R99", "b")}});
    // Column 2 is focused on purpose: the URL takes the row's address whichever column holds the
    // focus.
    focusCell(1, 2);
    QTest::mouseClick(w.main->BtnBrowse, Qt::LeftButton);
    ASSERT_EQ(w.openedUrls.size(), 1u);
    EXPECT_EQ(w.openedUrls[0], QStringLiteral("http://192.168.7.33/"));
    // While a write is in progress, the list shows ?.?.?.? after a repaint. The On the Web button
    // must still open the device's real address.
    w.main->Devices()[1].WriteInProgress = true;
    w.main->RepaintList();
    EXPECT_EQ(w.Cell(1, 0), QStringLiteral("?.?.?.?"));
    QTest::mouseClick(w.main->BtnBrowse, Qt::LeftButton);
    ASSERT_EQ(w.openedUrls.size(), 2u);
    EXPECT_EQ(w.openedUrls[1], QStringLiteral("http://192.168.7.33/"));
    // This label opens the maker's site, and only its scheme is checked.
    QTest::mouseClick(w.main->mdURLLabel1, Qt::LeftButton);
    ASSERT_EQ(w.openedUrls.size(), 3u);
    EXPECT_TRUE(w.openedUrls[2].startsWith(QStringLiteral("http"))) << "the maker's web site";
}

TEST_F(MainWindowTest, DialogOkWritesCancelDoesNot)
{
    // Full MACs are used so the dialog's MAC field and the write text can be compared exactly.
    scan({{"10.0.0.2", DeviceReply("AA:BB:CC:DD:EE:01", "R98", "a")}, {"10.0.0.3", DeviceReply("AA:BB:CC:DD:EE:02", "R99", "b")}});
    // Letting the found notices go out first keeps them apart from the write checked later.
    ticksFor(100); // found notices
    // A rejected dialog drops the name typed into it, and no write is requested.
    w.answerDialog = [](TfrmEditFws1 &d) {
        d.EditHostname->setText(QStringLiteral("renamed"));
        return int(QDialog::Rejected);
    };
    focusCell(1, 0);
    QTest::mouseClick(w.main->BtnEdit, Qt::LeftButton);
    EXPECT_EQ(w.dialogRuns, 1);
    EXPECT_EQ(w.main->Devices()[1].HostName, "b");
    EXPECT_FALSE(w.main->Devices()[1].WriteRequested);

    w.answerDialog = [](TfrmEditFws1 &d) {
        EXPECT_EQ(d.EditMac->text(), QStringLiteral("AA:BB:CC:DD:EE:02"));
        d.EditHostname->setText(QStringLiteral("renamed"));
        QTest::mouseClick(d.RadioDHCP, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    // The dialog is opened from the list itself this time. A single click makes the row-1 cell
    // current, then the double click opens it.
    const QRect cell = w.main->VSTDevices->visualRect(w.main->VSTDevices->model()->index(1, 1));
    QTest::mouseClick(w.main->VSTDevices->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(w.main->VSTDevices->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(w.dialogRuns, 2);
    EXPECT_EQ(w.main->Devices()[1].HostName, "renamed");
    EXPECT_TRUE(w.main->Devices()[1].WriteRequested);
    // A write takes two ticks: the first starts it and hides the address, and the second sends the
    // '+' message.
    tick(); // the write starts
    EXPECT_EQ(w.Cell(1, 0), QStringLiteral("?.?.?.?"));
    tick(); // and is sent
    const auto writes = sentWithPrefix('+');
    ASSERT_EQ(writes.size(), 1u);
    // The message carries the MAC, product fields and serial from the reply, the DHCP choice and
    // the new name from the dialog, and the comment the reply gave.
    EXPECT_EQ(writes[0], "+PRODUCT=AA:BB:CC:DD:EE:02;HML2;R99;1.0\rIP=DHCP;10.0.0.2;255.255.255.0;10.0.0.1;10.0.0.1\r"
                         "NAME=renamed\rCOMMENT=c\r");
    // Acknowledged: the address stays hidden until the rescan 19 s later shows fresh replies.
    w.Receive("10.0.0.3", 111, ",AA:BB:CC:DD:EE:02");
    EXPECT_EQ(w.main->Sequencer().ScanState(), 1);
    // Waits here are in milliseconds. 18900 stays just under the 19 s, so both rows remain with
    // the address hidden, and the next 200 crosses it, so the rescan empties the list without an
    // error.
    ticksFor(18900);
    EXPECT_EQ(w.Rows(), 2);
    EXPECT_EQ(w.Cell(1, 0), QStringLiteral("?.?.?.?"));
    ticksFor(200);
    EXPECT_EQ(w.Rows(), 0);
    EXPECT_TRUE(w.errors.empty());
}

TEST_F(MainWindowTest, InvalidDialogInputIsNeverWritten)
{
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "a")}});
    w.answerDialog = [](TfrmEditFws1 &d) {
        d.EditIpIP->setText(QStringLiteral("300.1.1.1"));
        EXPECT_FALSE(d.btnOK->isEnabled());
        return int(QDialog::Accepted); // as if OK could be pressed anyway
    };
    // EditDevice opens the dialog for a row directly, without going through the buttons.
    w.main->EditDevice(0);
    EXPECT_FALSE(w.main->Devices()[0].WriteRequested);
    EXPECT_EQ(w.main->Devices()[0].Ip, "10.0.0.2");
    ticksFor(200);
    EXPECT_TRUE(sentWithPrefix('+').empty());
}

TEST_F(MainWindowTest, ListChangingUnderTheOpenDialog)
{
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "a")}, {"10.0.0.3", DeviceReply("BB", "R99", "b")}});
    // A rescan empties the list while the dialog is open: the result is discarded.
    w.answerDialog = [this](TfrmEditFws1 &d) {
        d.EditHostname->setText(QStringLiteral("lost"));
        // Started from idle, the scan empties the list on the tick that follows. When the dialog
        // returns, the row it was opened for is gone, so its result has nowhere to go.
        w.main->btnStopClick(); // idle -> scan
        tick();
        return int(QDialog::Accepted);
    };
    w.main->EditDevice(1);
    EXPECT_EQ(w.Rows(), 0);
    while (w.main->Sequencer().ScanState() != 7)
        tick();
    // The rescan lists the devices in another order: the settings go to the device the dialog
    // showed, not to whatever now sits on its row.
    w.Receive("10.0.0.3", 111, DeviceReply("BB", "R99", "b"));
    w.Receive("10.0.0.2", 111, DeviceReply("AA", "R98", "a"));
    // Row 0 now holds BB, because BB arrived first. The dialog is opened for BB, and inside it the
    // list is rebuilt so that AA sits on row 0 and BB on row 1.
    w.answerDialog = [this](TfrmEditFws1 &d) {
        EXPECT_EQ(d.EditMac->text(), QStringLiteral("BB"));
        d.EditHostname->setText(QStringLiteral("moved"));
        // The first click cancels the running scan, and the second starts a new one, which empties
        // the list on the next tick.
        w.main->btnStopClick(); // cancel the scan, then a new one lists AA first
        w.main->btnStopClick();
        tick();
        while (w.main->Sequencer().ScanState() != 7)
            tick();
        w.Receive("10.0.0.2", 111, DeviceReply("AA", "R98", "a"));
        w.Receive("10.0.0.3", 111, DeviceReply("BB", "R99", "b"));
        return int(QDialog::Accepted);
    };
    w.main->EditDevice(0);
    ASSERT_EQ(w.main->Devices().size(), 2u);
    EXPECT_EQ(w.main->Devices()[0].HostName, "a");
    // The accepted name lands on BB, now at row 1, while AA on row 0 keeps its own name.
    EXPECT_EQ(w.main->Devices()[1].HostName, "moved");
    EXPECT_TRUE(w.main->Devices()[1].WriteRequested);
}

TEST_F(MainWindowTest, MissingAcknowledgementShowsTheErrorWhileTheTimerRuns)
{
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "a")}});
    // writeRow drives a write for row 0 until it is sent, which leaves the address hidden and
    // waiting for the acknowledgement.
    writeRow(0);
    ASSERT_EQ(sentWithPrefix('+').size(), 1u);
    EXPECT_EQ(w.Cell(0, 0), QStringLiteral("?.?.?.?"));
    int nested = 0;
    // whileErrorShown runs while the error message is open. The sequencer sits in state 11 with
    // the address shown again. A hundred ticks inside it prove the timer still fires without
    // moving the state, and a reply taken then is still listed.
    w.whileErrorShown = [&] {
        EXPECT_EQ(w.main->Sequencer().ScanState(), 11);
        EXPECT_EQ(w.Cell(0, 0), QStringLiteral("10.0.0.2")) << "the address shows again";
        for (; nested < 100; ++nested)
            tick(); // the timer keeps running; nothing moves
        w.Receive("10.0.0.5", 111, DeviceReply("CC", "R98", "late")); // replies still arrive
    };
    // With no acknowledgement, 3100 ms of ticks is enough to raise the write error exactly once.
    ticksFor(3100);
    ASSERT_EQ(w.errors.size(), 1u);
    // Each recorded error holds the message text and the caption, joined by '|'.
    EXPECT_EQ(w.errors[0], QStringLiteral("Failed to write settings|Error"));
    EXPECT_EQ(nested, 100);
    EXPECT_EQ(w.main->Sequencer().ScanState(), 1);
    EXPECT_EQ(w.Rows(), 2);
}

TEST_F(MainWindowTest, HostileDatagramsNeitherCrashNorCorruptTheList)
{
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "a")}});
    // The datagrams cover empty, NUL-filled, very long, separator-only and line-break-only
    // payloads, bare acknowledgements, a product line that reuses AA's MAC with other fields, and
    // unbalanced quotes or brackets.
    const std::vector<std::string> hostile = {
        std::string(),
        std::string("\0\0\0", 3),
        "*",
        "*" + std::string(8000, 'x'),
        "*PRODUCT=" + std::string(5000, ';'),
        "*NAME=\r\n\r\n\r\n",
        ",",
        ",AA",
        ",BB",
        "?x",
        std::string("*\xFF\xFE\r\x01", 5),
        "*PRODUCT=AA;changed;X;Y\rNAME=evil\r",
        "*\"unterminated",
        "*(bracket",
    };
    // Each datagram comes from its own address and port, so none of them can be matched to the
    // listed device by its source.
    for (std::size_t i = 0; i < hostile.size(); ++i)
        w.Receive("10.9.0." + std::to_string(i + 1), 1000 + static_cast<int>(i), hostile[i]);
    ticksFor(400);
    std::set<std::string> macs;
    // The check is that no MAC is listed twice, every record has exactly one row, and the first
    // device keeps its name and address.
    for (const auto &d : w.main->Devices())
        EXPECT_TRUE(macs.insert(d.Mac).second) << "MAC listed twice: " << d.Mac;
    EXPECT_EQ(w.Rows(), static_cast<int>(w.main->Devices().size()));
    EXPECT_EQ(w.main->Devices()[0].HostName, "a") << "a repeated MAC does not overwrite the listed device";
    EXPECT_EQ(w.Cell(0, 0), QStringLiteral("10.0.0.2"));
}

TEST_F(MainWindowTest, CloseForgetsTheMainChannel)
{
    scan({{"10.0.0.2", DeviceReply("AA", "R98", "a")}});
    bool closed = false;
    // Closing emits closed. After that, channel 0 of the top distributor is empty and its record
    // is marked deleted.
    QObject::connect(w.main, &TfrmMain::closed, [&] { closed = true; });
    w.main->close();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(w.main->VQelTopDistributor1->GetComBuffer(0)->empty());
    EXPECT_TRUE(w.main->VQelTopDistributor1->TopRecord(0).Deleted);
}

TEST(MainWindowStart, CzechUserGetsCzechCaptionsAndBoldCzechLink)
{
    // LANG is set before the windows are built, and reset to en_US at the end, so the other tests
    // start in English.
    qputenv("LANG", "cs_CZ.UTF-8");
    {
        test::AppWindows w{true};
        // With the timer off, nothing runs between the steps.
        w.main->Timer1->SetEnabled(false);
        w.main->show();
        QApplication::processEvents();
        // Branching on the id makes a wrong language report the id it got, instead of failing on
        // each caption.
        if (w.main->VQelLanguage1->GetLanguageId() == 1029) {
            EXPECT_TRUE(w.main->lblLangCZ->font().bold());
            EXPECT_FALSE(w.main->lblLangEN->font().bold());
            EXPECT_EQ(w.main->Button1->text(), QString::fromUtf8("&Prohledat s\u00ed\u0165"));
        } else {
            ADD_FAILURE() << "a Czech user's default language should be Czech, got "
                          << w.main->VQelLanguage1->GetLanguageId();
        }
    }
    qputenv("LANG", "en_US.UTF-8");
}

// The version label: the word for version in the current language, a blank and the version; a
// language whose texts lack the word shows "V".
TEST(MainWindowStart, VersionLabelNamesTheVersionInTheCurrentLanguage)
{
    // A temporary directory becomes the current one, so the German.lng written there supplies
    // language 0x0407. Its texts hold StartScan but no word for the version.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        QFile file(QStringLiteral("German.lng"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\r\nLanguageId=\"0x0407\"\r\n\r\n[Texts]\r\nStartScan=\"Suchen\"\r\n");
    }
    {
        test::AppWindows w{true};
        w.main->Timer1->SetEnabled(false);
        const QString version = QString::fromStdString(w.main->VQelAppInfo1->GetVersionText());
        struct Case
        {
            int id;
            const char *word;
        };
        // The label is the word, a blank and the version text. 0x0407 lacks the word, so it falls
        // back to V, while 1029 and 1033 give Verze and Version.
        for (const Case &c : {Case{0x0407, "V"}, Case{1029, "Verze"}, Case{1033, "Version"}}) {
            w.main->VQelLanguage1->SetLanguageId(c.id);
            ASSERT_EQ(w.main->VQelLanguage1->GetLanguageId(), c.id);
            EXPECT_EQ(w.main->LabelVerze->text(), QString::fromUtf8(c.word) + QLatin1Char(' ') + version) << c.id;
        }
    }
    // The previous directory is restored only after the windows have been destroyed.
    QDir::setCurrent(previous);
}
