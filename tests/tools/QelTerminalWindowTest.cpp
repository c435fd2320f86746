// qel-terminal's window driven as a user drives it, against real peers: a TCP server and client
// on 127.0.0.1, a pseudo-terminal standing for a serial device, the stand-in bridge library. Lines
// typed in the send line reach the peer; what the peer sends appears in the output area.
#include "EventLoopWait.h"
#include "LoopbackPeers.h"
#include "TfrmQelTerminal.h"

#include "comm/vuruzi/TQelVuruziZure.h"
#include "terminal/TTerminalOutput.h"
#include "terminal/VQelTerminal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using qel::qelterminal::TfrmQelTerminal;
using qel::test::TFd;
using qel::test::WaitUntil;

namespace {

// The bridge library the transports load (once per process): the stand-in, with one bridge.
const bool kBridgeLibraryChosen = [] {
    ::setenv("QEL_HIDSMBUS_LIBRARY", QEL_BRIDGE_LIBRARY, 1);
    ::setenv("HIDSMBUS_STANDIN_DEVICES", "STANDIN01", 1);
    ::setenv("HIDSMBUS_STANDIN_SLAVE", "echo", 1);
    // The lambda runs during static initialisation, before main and so before any SetUp, which
    // means every transport a window creates later already sees these variables; the third setenv
    // argument overwrites values inherited from the shell.
    return true;
}();

// Default limit for each wait in these tests.
constexpr int kPatience = 20000; // ms: the machine may be loaded

// Each test gets a new, shown window owned by application; TearDown frees it through the owner, so
// no test deletes the window itself.
class QelTerminalWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reading the flag makes each test depend on the environment prepared above, and an ASSERT
        // in SetUp stops the test body from running at all.
        ASSERT_TRUE(kBridgeLibraryChosen);
        window = new TfrmQelTerminal(&application);
        window->show();
    }
    // Frees every component application owns, the window included; the history test calls this
    // itself mid-test and then creates a second window, which this call frees in turn.
    void TearDown() override { application.DestroyComponents(); }

    // The output area as plain text, lines separated by '\n', which is what exchangeBothWays
    // splits on.
    [[nodiscard]] QString output() const { return window->Terminal()->RichEdit()->toPlainText(); }
    [[nodiscard]] bool outputShows(const QString &text, int ms = kPatience) const
    {
        // Polled rather than checked once because data from the peer reaches the window
        // asynchronously.
        return WaitUntil([&] { return output().contains(text); }, ms);
    }
    void open(const std::string &port, const std::string &config = {})
    {
        QString error;
        // A failed ASSERT inside a helper returns only from the helper, so the calling test goes
        // on and usually fails at its next wait.
        ASSERT_TRUE(window->OpenPort(port, config, error)) << error.toStdString();
    }
    // Types into the send line as a user does and presses the Send button.
    void typeAndSend(const QString &line)
    {
        // Keys go into the editable combo's line edit one by one, so the window's own key handling
        // runs as it would for a user.
        QTest::keyClicks(window->Terminal()->ManualLine()->lineEdit(), line);
        QTest::mouseClick(window->Terminal()->SendLinebutton(), Qt::LeftButton);
    }
    // Types hexadecimal bytes into the hex line and presses Enter there (sent without a CR).
    void typeHexAndEnter(const QString &hex)
    {
        QLineEdit *line = window->Terminal()->HexManualLine();
        QTest::keyClicks(line, hex);
        // Return in the hex line sends at once; exchangeBothWays checks that the bytes arrive with
        // no CR appended.
        QTest::keyClick(line, Qt::Key_Return);
    }
    [[nodiscard]] static bool receives(const TFd &peer, std::string &got, const std::string &expected)
    {
        // Drain appends to got, and the condition compares only sizes; callers check the content
        // afterwards, e.g. "hello 1\r" needs 8 bytes, and more bytes would pass here but fail
        // their EXPECT_EQ.
        return WaitUntil(
            [&] {
                peer.Drain(got);
                return got.size() >= expected.size();
            },
            kPatience);
    }
    // Both directions over one connected peer: a sent line with its CR, a hex line without, and
    // received bytes shown as lines (control bytes as groups, a line ending after each line feed).
    void exchangeBothWays(const TFd &peer)
    {
        std::string got;
        typeAndSend(QStringLiteral("hello 1"));
        ASSERT_TRUE(receives(peer, got, "hello 1\r")) << got;
        EXPECT_EQ(got, "hello 1\r");
        // Sent lines are shown with a " - " prefix, and the CR appended on sending appears as
        // <#0D>.
        EXPECT_TRUE(outputShows(QStringLiteral(" - hello 1<#0D>"))) << "the sent line is shown";

        got.clear();
        typeHexAndEnter(QStringLiteral("41 42 0A"));
        ASSERT_TRUE(receives(peer, got, "AB\n")) << got;
        EXPECT_EQ(got, "AB\n");

        ASSERT_TRUE(peer.WriteAll("ab\x01\r\nline 2\nrest"));
        // Waiting for the last piece means the earlier lines are already in the output area.
        ASSERT_TRUE(outputShows(QStringLiteral("+ rest")));
        const QStringList lines = output().split(QLatin1Char('\n'));
        // The first received line is found by exact match, and the next two must follow it
        // directly; ASSERT_LT keeps at() inside the list.
        const qsizetype first = lines.indexOf(QStringLiteral("+ ab<#01><#0D><#0A>"));
        ASSERT_GE(first, 0) << output().toStdString();
        ASSERT_LT(first + 2, lines.size());
        EXPECT_EQ(lines.at(first + 1), QStringLiteral("+ line 2<#0A>"));
        EXPECT_EQ(lines.at(first + 2), QStringLiteral("+ rest"));
    }
    [[nodiscard]] bool connected() const
    {
        // OpenPort returning true does not mean connected: the refused-connection test shows an
        // open that succeeds and fails later, so the state is polled.
        return WaitUntil([&] { return window->Transport()->GetState() == qel::comm::CommStateConnected; }, kPatience);
    }

    qel::util::TComponent application{nullptr, "Application"};
    TfrmQelTerminal *window = nullptr;
};

} // namespace

TEST_F(QelTerminalWindow, ConnectsToATcpServerAndTalksBothWays)
{
    uint16_t port = 0;
    TFd listener = qel::test::ListenOnLoopback(port);
    ASSERT_NE(port, 0);
    const std::string name = "tcp://127.0.0.1:" + std::to_string(port);
    open(name);
    TFd peer;
    // Accept is retried inside the wait because the window's connect may not have reached the
    // listener yet; the assignment in the lambda keeps the accepted socket in peer.
    ASSERT_TRUE(WaitUntil([&] { return (peer = qel::test::AcceptNow(listener)).valid(); }, kPatience));
    ASSERT_TRUE(connected());
    // The title starts with the port name; the language test pins its full form as "name - title".
    EXPECT_TRUE(window->windowTitle().startsWith(QString::fromStdString(name))) << window->windowTitle().toStdString();
    EXPECT_TRUE(outputShows(QStringLiteral("Connected: ") + QString::fromStdString(name)));
    EXPECT_EQ(window->StateLabel()->text(), QStringLiteral("Connected"));

    exchangeBothWays(peer);

    // The server goes away: the window says so and sending is refused with a visible note.
    peer.reset();
    // With the listener closed as well, no new connection can be accepted on that port.
    listener.reset();
    EXPECT_TRUE(outputShows(QStringLiteral("Disconnected: ") + QString::fromStdString(name)));
    EXPECT_TRUE(WaitUntil([&] { return window->StateLabel()->text() != QStringLiteral("Connected"); }, kPatience));
    typeAndSend(QStringLiteral("lost"));
    EXPECT_TRUE(outputShows(QStringLiteral("Not sent: the port is not connected")));
    // A refused line is not shown as sent.
    EXPECT_FALSE(output().contains(QStringLiteral(" - lost")));
}

TEST_F(QelTerminalWindow, ListensOnATcpPortAndTalksToTheClientThatConnects)
{
    // The port is free when chosen; the window then listens on it itself.
    const uint16_t port = qel::test::UnusedLoopbackPort();
    ASSERT_NE(port, 0);
    const std::string name = "tcp://" + std::to_string(port);
    open(name);
    // Right after opening, before any client arrives, the state already reads "Waiting for a
    // connection", and sending then is refused.
    EXPECT_EQ(window->StateLabel()->text(), QStringLiteral("Waiting for a connection"));
    typeAndSend(QStringLiteral("nobody"));
    EXPECT_TRUE(outputShows(QStringLiteral("Not sent")));

    TFd client;
    ASSERT_TRUE(WaitUntil([&] { return (client = qel::test::ConnectToLoopback(port)).valid(); }, kPatience));
    ASSERT_TRUE(connected());
    // The output names the client by its loopback address and its own port.
    EXPECT_TRUE(outputShows(QStringLiteral("127.0.0.1:")));
    EXPECT_TRUE(WaitUntil([&] { return window->StateLabel()->text() == QStringLiteral("Connected"); }, kPatience));

    exchangeBothWays(client);

    client.reset();
    // After the client leaves, the window returns to waiting, so a listening port outlives its
    // clients.
    EXPECT_TRUE(outputShows(QStringLiteral(" disconnected")));
    EXPECT_TRUE(
        WaitUntil([&] { return window->StateLabel()->text() == QStringLiteral("Waiting for a connection"); }, kPatience));
}

TEST_F(QelTerminalWindow, OpensAPseudoTerminalAsASerialPortWithItsLineSettings)
{
    qel::test::TPtyPair pty = qel::test::TPtyPair::Open();
    ASSERT_TRUE(pty.master.valid());
    // "*" keeps the port name as given, as checked against CommPort below, and 115200 is checked
    // as the baud rate.
    open(pty.slavePath, "*,115200,8,1,None");
    ASSERT_TRUE(connected());
    EXPECT_EQ(window->Transport()->Kind(), qel::comm::vzkSerial);
    EXPECT_EQ(window->Transport()->CommPort(), pty.slavePath) << "\"*\" keeps the port";
    EXPECT_EQ(window->Transport()->BaudRateInt(), 115200u);
    EXPECT_TRUE(window->windowTitle().startsWith(QString::fromStdString(pty.slavePath)));

    // The master end plays the device: what the window writes to the slave path comes out of the
    // master, and the reverse.
    exchangeBothWays(pty.master);
}

TEST_F(QelTerminalWindow, OpensABridgeByItsSerialStringAndShowsWhatItsSlaveAnswers)
{
    // Neither a path nor a tcp name: it matches the serial string listed in
    // HIDSMBUS_STANDIN_DEVICES at start-up.
    open("STANDIN01");
    ASSERT_TRUE(connected());
    EXPECT_EQ(window->Transport()->Kind(), qel::comm::vzkBridge);
    // The stand-in's slave echoes each block written: the line comes back as received data.
    typeAndSend(QStringLiteral("ping"));
    EXPECT_TRUE(outputShows(QStringLiteral(" - ping<#0D>")));
    // The same line appears twice: once as sent (" - ") and once as received ("+ ").
    EXPECT_TRUE(outputShows(QStringLiteral("+ ping<#0D>")));
}

TEST_F(QelTerminalWindow, PortsThatCannotBeOpenedAreRefusedWithTheirReason)
{
    uint16_t taken = 0;
    // The listener holds the port, so the window's own listen on it fails with a reason containing
    // "listen".
    TFd holder = qel::test::ListenOnLoopback(taken);
    ASSERT_NE(taken, 0);
    struct Case
    {
        std::string port;
        const char *standInFailure; // HIDSMBUS_STANDIN_FAIL meanwhile
        QString reason;
    } cases[] = {
        {"/dev/qel-terminal-no-such-device", "", QStringLiteral("No such file")},
        {"tcp://" + std::to_string(taken), "", QStringLiteral("listen")},
        {"QEL-1", "", QStringLiteral("reserved")},
        // A bare name that names no device and no attached bridge.
        {"STANDIN02", "",
         QStringLiteral("No such file or directory (no serial device of that name, and no attached USB "
                        "bridge has that serial string)")},
        // The bridge is attached but does not open: its own words.
        {"STANDIN01", "open", QStringLiteral("Cannot open \"STANDIN01\"")},
    };
    QStringList failures;
    // OnOpenFailed collects failures reported later; a refusal at once must come only through the
    // error text.
    window->OnOpenFailed = [&](const QString &reason) { failures.push_back(reason); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        ::setenv("HIDSMBUS_STANDIN_FAIL", c.standInFailure, 1);
        QString error;
        EXPECT_FALSE(window->OpenPort(c.port, {}, error));
        ::setenv("HIDSMBUS_STANDIN_FAIL", "", 1);
        // A case-insensitive substring match pins only the key part of each message.
        EXPECT_TRUE(error.contains(c.reason, Qt::CaseInsensitive)) << error.toStdString();
    }
    // Lets queued events run for 200 ms so that any late report would land in failures.
    qel::test::Settle(200);
    EXPECT_TRUE(failures.isEmpty()) << "refused at once, not reported again later: "
                                    << failures.join(QLatin1Char('|')).toStdString();
}

TEST_F(QelTerminalWindow, AConnectionRefusedAtTheStartIsReportedOnce)
{
    QStringList failures;
    window->OnOpenFailed = [&](const QString &reason) { failures.push_back(reason); };
    // Nothing listens on the port, so the connect is refused; OpenPort itself still succeeds, and
    // the refusal arrives through OnOpenFailed.
    open("tcp://127.0.0.1:" + std::to_string(qel::test::UnusedLoopbackPort()));
    ASSERT_TRUE(WaitUntil([&] { return !failures.isEmpty(); }, kPatience));
    EXPECT_TRUE(failures.front().contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << failures.front().toStdString();
    EXPECT_EQ(window->StateLabel()->text(), QStringLiteral("Connection failed"));
    EXPECT_TRUE(output().contains(QStringLiteral("Connection failed: tcp://127.0.0.1:")));
    // Another 1.5 s of events; any further report in that time makes the count exceed one.
    qel::test::Settle(1500);
    EXPECT_EQ(failures.size(), 1);
}

TEST_F(QelTerminalWindow, LanguageLinksSwitchEveryTextAtRunTime)
{
    uint16_t port = 0;
    TFd listener = qel::test::ListenOnLoopback(port);
    open("tcp://127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(connected());
    qel::terminal::VQelTerminal *term = window->Terminal();
    struct Expected
    {
        QPushButton *link;
        QString send, raw, state, title, hex;
    } steps[] = {
        {window->CzechLink(), QStringLiteral("Odeslat"), QStringLiteral("Přímo"), QStringLiteral("Připojeno"),
         QStringLiteral("QEL Terminál"), QStringLiteral("Hex řádek")},
        {window->EnglishLink(), QStringLiteral("Send"), QStringLiteral("Raw"), QStringLiteral("Connected"),
         QStringLiteral("QEL Terminal"), QStringLiteral("Hex line")},
    };
    for (const Expected &e : steps) {
        SCOPED_TRACE(e.send.toStdString());
        QTest::mouseClick(e.link, Qt::LeftButton);
        EXPECT_EQ(term->SendLinebutton()->text(), e.send);
        EXPECT_EQ(term->BtnDirect()->text(), e.raw);
        EXPECT_EQ(window->StateLabel()->text(), e.state);
        EXPECT_EQ(window->HexLineSwitch()->text(), e.hex);
        // arg() fills the lowest-numbered marker first, so the port goes into %1 and the title
        // into %2.
        EXPECT_EQ(window->windowTitle(), QStringLiteral("tcp://127.0.0.1:%1 - %2").arg(port).arg(e.title));
        // A bold font marks the chosen link.
        EXPECT_TRUE(e.link->font().bold()) << "the chosen language is marked";
    }
}

TEST_F(QelTerminalWindow, TheLogFileHoldsWhatTheOutputAreaShows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("session.log"));
    // ChooseLogFile stands in for the file dialog; here it always answers with the temporary path.
    window->ChooseLogFile = [&](const QString &) { return log; };
    QTest::mouseClick(window->LogFileButton(), Qt::LeftButton);
    EXPECT_TRUE(window->LogLabel()->text().contains(log));

    uint16_t port = 0;
    TFd listener = qel::test::ListenOnLoopback(port);
    open("tcp://127.0.0.1:" + std::to_string(port));
    TFd peer;
    ASSERT_TRUE(WaitUntil([&] { return (peer = qel::test::AcceptNow(listener)).valid(); }, kPatience));
    ASSERT_TRUE(peer.WriteAll("logged line\n"));
    ASSERT_TRUE(outputShows(QStringLiteral("+ logged line<#0A>")));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is read as soon as the line shows, so the test needs the log to hold each line by
    // the time it is displayed.
    EXPECT_TRUE(file.readAll().contains("+ logged line<#0A>"));

    // A cancelled choice keeps the file.
    window->ChooseLogFile = [](const QString &) { return QString(); };
    QTest::mouseClick(window->LogFileButton(), Qt::LeftButton);
    // The log name set by the first choice is still in force.
    EXPECT_EQ(window->Terminal()->LogFileName(), log.toStdString());
}

TEST_F(QelTerminalWindow, TheHexLineSwitchShowsAndHidesTheHexLine)
{
    qel::terminal::VQelTerminal *term = window->Terminal();
    // isVisible is true only if the window itself is shown, which SetUp does; the switch starts
    // checked with the hex line shown, and each click toggles both.
    EXPECT_TRUE(window->HexLineSwitch()->isChecked());
    EXPECT_TRUE(term->HexManualLine()->isVisible());
    window->HexLineSwitch()->click();
    EXPECT_FALSE(term->ShowHexEdit());
    EXPECT_FALSE(term->HexManualLine()->isVisible());
    window->HexLineSwitch()->click();
    EXPECT_TRUE(term->HexManualLine()->isVisible());
}

TEST_F(QelTerminalWindow, TheTerminalIsThePageOfTheWindowAndItsHistoryOutlivesTheWindow)
{
    qel::terminal::VQelTerminal *term = window->Terminal();
    EXPECT_TRUE(term->Docked());
    EXPECT_TRUE(term->Visible());
    QTabWidget *pages = term->ParentPageControl();
    ASSERT_NE(pages, nullptr);
    // The tab widget belongs to this window, and the terminal's form is its current page.
    EXPECT_EQ(pages->window(), window);
    EXPECT_EQ(pages->currentWidget(), term->Form());

    uint16_t port = 0;
    TFd listener = qel::test::ListenOnLoopback(port);
    open("tcp://127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(connected());
    typeAndSend(QStringLiteral("remember me"));
    ASSERT_TRUE(outputShows(QStringLiteral(" - remember me")));
    // Kept under the program's own name, apart from the histories of other programs' terminals.
    EXPECT_TRUE(QString::fromStdString(term->HistoryRegistryKey())
                    .endsWith(QStringLiteral("\\QEL Terminal\\QelTerminalHistory")))
        << term->HistoryRegistryKey();
    window->close();
    // The first window is freed here; the new one below is owned by the same application, so
    // TearDown frees it.
    application.DestroyComponents();

    window = new TfrmQelTerminal(&application);
    // The history is read back by a window that was never shown, so it survives the old window
    // being freed.
    ASSERT_FALSE(window->Terminal()->History().isEmpty());
    EXPECT_EQ(window->Terminal()->History().front(), QStringLiteral("remember me"));
    // Item 0 of the send-line combo is the newest history entry.
    EXPECT_EQ(window->Terminal()->ManualLine()->itemText(0), QStringLiteral("remember me"));
}

TEST_F(QelTerminalWindow, TheTerminalPageFillsTheWindowBelowItsBarAndFollowsItsSize)
{
    QTabWidget *pages = window->Terminal()->ParentPageControl();
    ASSERT_NE(pages, nullptr);
    window->resize(800, 600);
    // Gives the layout time to process the resize before geometry is read.
    qel::test::Settle(50);
    const QRect page = pages->geometry();
    // The page top lies at or below the state label's bottom edge.
    EXPECT_GE(page.top(), window->StateLabel()->geometry().bottom()) << "below the bar";
    // 10 pixels allowed for frames and margins.
    EXPECT_GE(page.width(), 800 - 10);
    EXPECT_GE(page.bottom(), 600 - 10);
    window->resize(900, 700);
    qel::test::Settle(50);
    // Growing the window by 100 by 100 grows the page by exactly that, so the page keeps fixed
    // margins and follows the window's size.
    EXPECT_EQ(pages->geometry().size(), page.size() + QSize(100, 100));
}

TEST_F(QelTerminalWindow, TheConfigTextAloneDecidesWhatIsOpened)
{
    // A TCP port name with a configuration text that names another server: only that one is
    // connected to, the name's own address is never tried.
    uint16_t named = 0, configured = 0;
    TFd namedListener = qel::test::ListenOnLoopback(named);
    TFd configuredListener = qel::test::ListenOnLoopback(configured);
    ASSERT_NE(named, 0);
    ASSERT_NE(configured, 0);
    const std::string configuredName = "tcp://127.0.0.1:" + std::to_string(configured);
    // The config text is a full tcp name that points at the second listener.
    open("tcp://127.0.0.1:" + std::to_string(named), configuredName);
    TFd peer;
    ASSERT_TRUE(
        WaitUntil([&] { return (peer = qel::test::AcceptNow(configuredListener)).valid(); }, kPatience));
    ASSERT_TRUE(connected());
    EXPECT_EQ(window->Transport()->CommPort(), configuredName);
    EXPECT_TRUE(window->windowTitle().startsWith(QString::fromStdString(configuredName)));
    // After 200 ms the first listener has no pending connection, so that address was never tried.
    qel::test::Settle(200);
    EXPECT_FALSE(qel::test::AcceptNow(namedListener).valid());
}

// Not a check: makes the README's screenshot when QEL_SCREENSHOT names the file to write.
//   env QEL_SCREENSHOT=docs/qel-terminal.png <test_qel_terminal_window> --gtest_filter=*Screenshot*
TEST_F(QelTerminalWindow, Screenshot)
{
    const char *path = std::getenv("QEL_SCREENSHOT");
    // Skipped unless the variable names a non-empty path.
    if (!path || !*path)
        GTEST_SKIP() << "set QEL_SCREENSHOT to the file to write";
    // English is chosen explicitly, whatever language the window started in.
    window->SelectLanguage(TfrmQelTerminal::kLanguageEnglish);
    window->resize(760, 520);
    uint16_t port = 0;
    TFd listener = qel::test::ListenOnLoopback(port);
    open("tcp://127.0.0.1:" + std::to_string(port));
    TFd peer;
    ASSERT_TRUE(WaitUntil([&] { return (peer = qel::test::AcceptNow(listener)).valid(); }, kPatience));
    ASSERT_TRUE(connected());
    std::string got;
    const std::pair<QString, std::string> exchanges[] = {
        {QStringLiteral("VER?"), "QEL ORBEL 1.3.0 SN 24A0117\r\n"},
        {QStringLiteral("TEMP?"), "T1=21.4 T2=21.9 T3=--.-\r\n"},
        {QStringLiteral("LOG 3"), "12:00:01 start\r\n12:00:02 link up\r\n12:00:05 \x1b[1mready\x1b[0m\r\n"},
    };
    for (const auto &[line, answer] : exchanges) {
        typeAndSend(line);
        // got is cleared after each exchange so the size check in receives counts only that
        // exchange's bytes.
        ASSERT_TRUE(receives(peer, got, line.toStdString() + "\r"));
        got.clear();
        ASSERT_TRUE(peer.WriteAll(answer));
        ASSERT_TRUE(outputShows(QStringLiteral("<#0A>")));
        qel::test::Settle(100);
    }
    typeHexAndEnter(QStringLiteral("02 10 00 01 03"));
    // An explicit length keeps the zero byte inside the literal, where the const char* constructor
    // would stop.
    ASSERT_TRUE(receives(peer, got, std::string("\x02\x10\x00\x01\x03", 5)));
    ASSERT_TRUE(peer.WriteAll(std::string("\x06\x02OK\x03", 5)));
    ASSERT_TRUE(outputShows(QStringLiteral("+ <#06>")));
    // Typed but not sent, so the picture shows a command waiting in the send line.
    QTest::keyClicks(window->Terminal()->ManualLine()->lineEdit(), QStringLiteral("STATUS?"));
    qel::test::Settle(300);
    // grab() renders the window into a pixmap; save() returns false if the file cannot be written.
    ASSERT_TRUE(window->grab().save(QString::fromLocal8Bit(path)));
}
