// The configurator end to end: its real windows on the offscreen platform, its real UDP transport,
// and the device simulator on the other side of a private network. Run only by
// tests/netns/run-in-netns.sh, in the "host" namespace (10.201.0.1/16); the simulator serves in
// "lan", its devices answering from 10.201.1.1 upward. Outside a private namespace the global
// set-up refuses and no test sends anything.
//
// The CTest entries start the simulator with different options (see CMakeLists.txt) and pick the
// tests that go with them by a filter:
//   AppScan.*   --devices 6 --duplicate-macs 1 --malformed 5 --oversized 1
//   AppNoAck.*  --devices 3 --drop-acks -1
//   AppLans.*   two LANs (--second-lan): "lan" --devices 3 (10.201.1.1 to .3), "lan2" --devices 3
//               --first-number 101, all answering from the lan2 address 10.202.0.2 (an address
//               conflict); the host, 10.201.0.1/16 and 10.202.0.1/16, has no default route
#include "AppTestSupport.h"
#include "EventLoopWait.h"
#include "NetnsGuard.h"
#include "NetnsTestSupport.h"
#include "ShiftedClock.h"
#include "app/DeviceInfo.h"
#include "app/DeviceReach.h"
#include "util/Clock.h"
#include "util/TextHelpers.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::app;
using qel::test::Env;
using qel::test::Settle;
using qel::test::ShiftedClock;
using qel::test::SimLog;
using qel::test::WaitUntil;

namespace {

const auto *const g_guard = ::testing::AddGlobalTestEnvironment(new test::NetnsGuard);

using SteadyClock = std::chrono::steady_clock;

std::string SimMac(int n)
{
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:51:45:%02X:%02X:%02X", (n >> 16) & 255, (n >> 8) & 255, n & 255);
    return mac;
}

class AppOnTheWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::InPrivateNetworkNamespace());
        w = std::make_unique<test::AppWindows>(false);
        w->main->show();
        log.Mark();
    }
    void TearDown() override { w.reset(); }

    // Presses "Scan the network" and waits for the end of the scan; returns its length in ms.
    double Scan()
    {
        const auto start = SteadyClock::now();
        QTest::mouseClick(w->main->Button1, Qt::LeftButton);
        // Deadlines with room for a loaded machine: the spacing itself is checked on the wire.
        EXPECT_TRUE(WaitUntil([this] { return w->main->Sequencer().ScanState() != 1; }, 5000));
        EXPECT_TRUE(WaitUntil([this] { return w->main->Sequencer().ScanState() == 1; }, 20000));
        return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    }
    // The scan requests and probes sent since the log was last marked: twice the request, more
    // than 300 ms apart, then the probe four times, more than 800 ms apart, as the simulator
    // stamped their arrival.
    void ExpectScanSpacingOnTheWire() const
    {
        const auto scans = Kind("scan");
        const auto probes = Kind("probe");
        ASSERT_EQ(scans.size(), 2u);
        ASSERT_EQ(probes.size(), 4u);
        // The simulator notes when a datagram arrived, some delivery jitter after it was sent:
        // under a loaded machine (tests run in parallel under the sanitizers) one late receipt
        // followed by an on-time one shortens the measured gap by tens of milliseconds. The exact
        // gaps by the tick counter are checked in the sequencer's own tests; here the wire shows
        // the spacing.
        constexpr double kJitter = 0.100;
        EXPECT_GT(SimLog::Seconds(scans[1]) - SimLog::Seconds(scans[0]), 0.300 - kJitter);
        EXPECT_GT(SimLog::Seconds(probes[0]) - SimLog::Seconds(scans[1]), 0.300 - kJitter);
        for (std::size_t i = 1; i < probes.size(); ++i)
            EXPECT_GT(SimLog::Seconds(probes[i]) - SimLog::Seconds(probes[i - 1]), 0.800 - kJitter) << "probe " << i;
        // About 3 s on an idle machine; each late timer tick on a loaded one adds its delay.
        EXPECT_LT(SimLog::Seconds(probes.back()) - SimLog::Seconds(scans[0]), 8.0) << "all sent within a few seconds";
    }
    [[nodiscard]] int RowOf(const std::string &mac) const
    {
        const TDeviceList &devices = w->main->Devices();
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].Mac == mac)
                return static_cast<int>(i);
        return -1;
    }
    [[nodiscard]] std::vector<std::string> Kind(const std::string &kind) const
    {
        return log.Lines(" kind=" + kind + " ");
    }

    ShiftedClock clock;
    SimLog log;
    std::unique_ptr<test::AppWindows> w;
};

using AppScan = AppOnTheWire;
using AppNoAck = AppOnTheWire;

// Runs a command of the harness's host namespace (the fixture checked that it is one); 0 when
// it succeeded.
int Host(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

class AppLans : public AppOnTheWire
{
protected:
    void SetUp() override
    {
        AppOnTheWire::SetUp();
        log2.Mark();
    }
    [[nodiscard]] std::vector<std::string> Kind2(const std::string &kind) const
    {
        return log2.Lines(" kind=" + kind + " ");
    }
    // The simulator's log lines of one kind: the scan requests twice, then the probes four times,
    // limited broadcasts from `from` only, spaced as the sequence wants.
    static void ExpectOneScanFrom(const SimLog &sim, const std::string &from, const std::string &what)
    {
        const auto scans = sim.Lines(" kind=scan ");
        const auto probes = sim.Lines(" kind=probe ");
        ASSERT_EQ(scans.size(), 2u) << what;
        ASSERT_EQ(probes.size(), 4u) << what;
        for (const auto *lines : {&scans, &probes}) {
            for (const auto &l : *lines) {
                EXPECT_EQ(SimLog::Field(l, "to"), "255.255.255.255") << what;
                const std::string source = SimLog::Field(l, "from");
                EXPECT_EQ(source.substr(0, source.find(':')), from) << what;
            }
        }
        constexpr double kJitter = 0.100; // receipt jitter of a loaded machine, as above
        EXPECT_GT(SimLog::Seconds(scans[1]) - SimLog::Seconds(scans[0]), 0.300 - kJitter) << what;
        for (std::size_t i = 1; i < probes.size(); ++i)
            EXPECT_GT(SimLog::Seconds(probes[i]) - SimLog::Seconds(probes[i - 1]), 0.800 - kJitter) << what << " probe " << i;
    }
    [[nodiscard]] std::set<std::string> Macs() const
    {
        std::set<std::string> macs;
        for (const auto &d : w->main->Devices())
            macs.insert(d.Mac);
        return macs;
    }
    [[nodiscard]] QVariant AddressCell(int row, int role) const
    {
        return w->main->VSTDevices->model()->index(row, 0).data(role);
    }

    SimLog log2{Env("QEL_SIM_LOG2")};
};

} // namespace

TEST_F(AppScan, ScanListsTheDevicesOnceEachWithTheirTexts)
{
    const double ms = Scan();
    EXPECT_GT(ms, 3700.0) << "a scan ends about 4 s after it began, never sooner";

    // Six simulated devices, the sixth with the first one's MAC, and three malformed replies that
    // still parse: one without any known line (empty MAC) and two with product lines.
    std::set<std::string> macs;
    for (const auto &d : w->main->Devices())
        EXPECT_TRUE(macs.insert(d.Mac).second) << "MAC listed twice: " << d.Mac;
    const std::set<std::string> expected = {SimMac(1), SimMac(2), SimMac(3), SimMac(4), SimMac(5), "",
                                            "02:51:45:FF:FF:01", "02:51:45:FF:FF:02"};
    EXPECT_EQ(macs, expected);
    EXPECT_EQ(w->Rows(), static_cast<int>(expected.size()));
    for (int n = 1; n <= 5; ++n) {
        const int row = RowOf(SimMac(n));
        ASSERT_GE(row, 0) << n;
        EXPECT_EQ(w->Cell(row, 0), QStringLiteral("10.201.1.%1").arg(n)) << n;
        const QString family = n % 2 == 1 ? QStringLiteral("SULVOR R98") : QStringLiteral("ORBEL R99");
        EXPECT_EQ(w->Cell(row, 1), family + QStringLiteral("%1").arg(10000 + n, 5, 10, QLatin1Char('0'))) << n;
        EXPECT_EQ(w->Cell(row, 2), QStringLiteral("sim-device-%1").arg(n)) << n;
        EXPECT_EQ(w->Cell(row, 3), QStringLiteral("Simulated device %1").arg(n)) << n;
    }
    EXPECT_EQ(w->main->prgScanning->value(), w->main->prgScanning->maximum());
    EXPECT_EQ(w->main->btnStop->text(), QStringLiteral("&Start Scan"));

    // On the wire: all limited broadcasts from one source port, spaced as the protocol says.
    ExpectScanSpacingOnTheWire();
    const auto scans = Kind("scan");
    const auto probes = Kind("probe");
    for (const auto &l : scans) {
        EXPECT_EQ(SimLog::Field(l, "hex"), "3300000000000000");
        EXPECT_EQ(SimLog::Field(l, "to"), "255.255.255.255");
        EXPECT_EQ(SimLog::Field(l, "len"), "8");
    }
    for (const auto &l : probes) {
        EXPECT_EQ(SimLog::Field(l, "hex"), "295083344521002100");
        EXPECT_EQ(SimLog::Field(l, "to"), "255.255.255.255");
    }
    ASSERT_FALSE(scans.empty());
    const std::string from = SimLog::Field(scans[0], "from");
    EXPECT_EQ(from.substr(0, from.find(':')), "10.201.0.1");
    for (const auto &l : probes)
        EXPECT_EQ(SimLog::Field(l, "from"), from);

    // One found notice per listed device (the replies to both scan requests came before the
    // probes, so each device's notices merge into one).
    Settle(400);
    std::map<std::string, int> notices;
    for (const auto &l : log.Lines("note found-notice"))
        ++notices[SimLog::Field(l, "mac")];
    for (const auto &mac : expected)
        EXPECT_EQ(notices[mac], 1) << "found notices for '" << mac << "'";
    EXPECT_EQ(notices.size(), expected.size());
    for (const auto &l : Kind("found"))
        EXPECT_EQ(SimLog::Field(l, "to"), "255.255.255.255");

    // On the Web opens the device's own page.
    const int row = RowOf(SimMac(4));
    w->main->VSTDevices->setCurrentIndex(w->main->VSTDevices->model()->index(row, 0));
    QTest::mouseClick(w->main->BtnBrowse, Qt::LeftButton);
    ASSERT_EQ(w->openedUrls.size(), 1u);
    EXPECT_EQ(w->openedUrls[0], QStringLiteral("http://10.201.1.4/"));
}

TEST_F(AppScan, CancelDuringTheScanKeepsTheDevicesFound)
{
    QTest::mouseClick(w->main->Button1, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([this] { return w->Rows() >= 8 && w->main->Sequencer().ScanState() >= 5; }, 3000));
    QTest::mouseClick(w->main->btnStop, Qt::LeftButton);
    EXPECT_EQ(w->main->Sequencer().ScanState(), 1);
    EXPECT_EQ(w->main->btnStop->text(), QStringLiteral("&Start Scan"));
    // A probe sent just before the cancel may reach the simulator's log a little later.
    Settle(200);
    const auto probesAtCancel = Kind("probe").size();
    Settle(2000);
    EXPECT_EQ(Kind("probe").size(), probesAtCancel) << "no probe after the cancel";
    EXPECT_LT(probesAtCancel, 4u);
    EXPECT_EQ(w->Rows(), 8);
}

TEST_F(AppScan, WriteFromTheDialogIsAcknowledgedAndTheRescanShowsIt)
{
    Scan();
    const std::string mac = SimMac(3);
    const int row = RowOf(mac);
    ASSERT_GE(row, 0);
    w->answerDialog = [](TfrmEditFws1 &d) {
        d.EditHostname->setText(QStringLiteral("renamed-3"));
        d.EditComment->setText(QStringLiteral("written; by test"));
        d.EditIpDns2->setText(QStringLiteral("10.201.0.9"));
        return d.btnOK->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    log.Mark();
    w->main->EditDevice(row);
    ASSERT_TRUE(w->main->Devices()[static_cast<std::size_t>(row)].WriteRequested);
    ASSERT_TRUE(WaitUntil([&] { return w->Cell(row, 0) == QStringLiteral("?.?.?.?"); }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return !Kind("write").empty(); }, 10000));
    const auto writes = Kind("write");
    ASSERT_EQ(writes.size(), 1u);
    const std::string expectedText = "+" + BuildWriteRequest(w->main->Devices()[static_cast<std::size_t>(row)]);
    EXPECT_NE(expectedText.find("NAME=renamed-3\rCOMMENT=written; by test\r"), std::string::npos);
    EXPECT_NE(expectedText.find(";10.201.1.1,10.201.0.9\r"), std::string::npos) << "both DNS servers";
    std::string hex = util::BytesToHexText(expectedText);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    EXPECT_EQ(SimLog::Field(writes[0], "hex"), hex);
    EXPECT_EQ(SimLog::Field(writes[0], "to"), "255.255.255.255");
    ASSERT_TRUE(log.WaitFor("note write mac=" + mac, 1, 10000));

    // The acknowledgement ends the wait; the address stays hidden until the rescan.
    ASSERT_TRUE(WaitUntil([this] { return w->main->Sequencer().ScanState() == 1; }, 3500));
    EXPECT_TRUE(w->errors.empty());
    Settle(300);
    EXPECT_EQ(w->Cell(row, 0), QStringLiteral("?.?.?.?"));
    EXPECT_EQ(w->main->prgScanning->maximum(), 20000) << "the countdown to the rescan";
    EXPECT_GT(w->main->prgScanning->value(), 18000);

    // 19 s later the list is scanned again and shows the device's new settings.
    log.Mark();
    clock.Skip(19000);
    ASSERT_TRUE(WaitUntil([this] { return w->main->Sequencer().ScanState() != 1; }, 5000));
    ASSERT_TRUE(WaitUntil([this] { return w->main->Sequencer().ScanState() == 1; }, 20000));
    EXPECT_EQ(Kind("scan").size(), 2u);
    const int again = RowOf(mac);
    ASSERT_GE(again, 0);
    EXPECT_EQ(w->Cell(again, 0), QStringLiteral("10.201.1.3"));
    EXPECT_EQ(w->Cell(again, 2), QStringLiteral("renamed-3"));
    EXPECT_EQ(w->Cell(again, 3), QStringLiteral("written; by test"));
    EXPECT_EQ(w->main->Devices()[static_cast<std::size_t>(again)].Dns, "10.201.1.1,10.201.0.9");
}

TEST_F(AppScan, DatagramsFromAnywhereLeaveTheListIntactAndTheWindowResponsive)
{
    Scan();
    const int rows = w->Rows();
    const std::string before = w->main->Devices()[0].Mac + "|" + w->main->Devices()[0].HostName;
    // From the host's own address to the configurator's socket: garbage, a reply that repeats a
    // listed MAC with other texts, acknowledgements nobody waits for, and a large datagram.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(w->main->VQelUdp1->LocalPort(0));
    ASSERT_EQ(inet_pton(AF_INET, Env("QEL_NETNS_HOST_IP").c_str(), &to.sin_addr), 1);
    const std::vector<std::string> datagrams = {
        std::string("\0\1\2", 3),
        "*PRODUCT=" + SimMac(1) + ";evil;X;Y\rNAME=evil\r",
        "," + SimMac(2),
        ",02:51:45:00:00:09",
        "*" + std::string(8000, '\n'),
        std::string(8192, '*'),
        "*PRODUCT=\"unterminated",
    };
    for (const auto &d : datagrams)
        ASSERT_EQ(::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
                  static_cast<ssize_t>(d.size()));
    ::close(fd);
    Settle(500);
    EXPECT_EQ(w->main->Sequencer().ScanState(), 1) << "acknowledgements for nobody change nothing";
    std::set<std::string> macs;
    for (const auto &d : w->main->Devices())
        EXPECT_TRUE(macs.insert(d.Mac).second) << "MAC listed twice: " << d.Mac;
    EXPECT_EQ(w->Rows(), static_cast<int>(w->main->Devices().size()));
    EXPECT_GE(w->Rows(), rows);
    EXPECT_EQ(w->main->Devices()[0].Mac + "|" + w->main->Devices()[0].HostName, before);
    EXPECT_EQ(w->main->Devices()[static_cast<std::size_t>(RowOf(SimMac(1)))].HostName, "sim-device-1");
    // The window still answers: a new scan runs to its end, its datagrams spaced as ever.
    log.Mark();
    Scan();
    ExpectScanSpacingOnTheWire();
}

TEST_F(AppNoAck, DroppedAcknowledgementShowsTheErrorAndTheAddressAgain)
{
    Scan();
    ASSERT_EQ(w->Rows(), 3);
    const int row = RowOf(SimMac(2));
    ASSERT_GE(row, 0);
    w->answerDialog = [](TfrmEditFws1 &d) {
        d.EditHostname->setText(QStringLiteral("never-acked"));
        return int(QDialog::Accepted);
    };
    bool placeholderWhileWaiting = false;
    w->whileErrorShown = [&] {
        // The message is up; the timer keeps running and the address shows again.
        EXPECT_EQ(w->main->Sequencer().ScanState(), 11);
        EXPECT_EQ(w->Cell(row, 0), QStringLiteral("10.201.1.2"));
        Settle(100);
        EXPECT_EQ(w->main->Sequencer().ScanState(), 11);
    };
    const auto start = SteadyClock::now();
    w->main->EditDevice(row);
    // Deadlines with room for a loaded machine: the 3 s wait itself is checked from below.
    ASSERT_TRUE(WaitUntil([&] { return !Kind("write").empty(); }, 10000));
    placeholderWhileWaiting = w->Cell(row, 0) == QStringLiteral("?.?.?.?");
    EXPECT_TRUE(placeholderWhileWaiting);
    ASSERT_TRUE(log.WaitFor("note ack-dropped", 1, 10000));
    ASSERT_TRUE(WaitUntil([this] { return !w->errors.empty(); }, 15000));
    const double waited = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    EXPECT_GT(waited, 3000.0);
    ASSERT_EQ(w->errors.size(), 1u);
    EXPECT_EQ(w->errors[0], QStringLiteral("Failed to write settings|Error"));
    EXPECT_EQ(w->main->Sequencer().ScanState(), 1);
    EXPECT_EQ(w->Cell(row, 0), QStringLiteral("10.201.1.2"));
    // No rescan follows a failed write.
    log.Mark();
    clock.Skip(25000);
    Settle(300);
    EXPECT_TRUE(Kind("scan").empty());
    EXPECT_EQ(w->Rows(), 3);
}

// Not a check: makes the README's screenshots of the scan page and the settings dialog when
// QEL_SCREENSHOT (and QEL_SCREENSHOT_DIALOG) name files.
//   tests/netns/run-in-netns.sh --sim <qel-device-sim> --sim-args "--devices 200"
//       -- env QEL_SCREENSHOT=docs/screenshot.png QEL_SCREENSHOT_DIALOG=docs/dialog.png
//          <test_app_netns> --gtest_filter=AppScreenshot.*
using AppScreenshot = AppOnTheWire;
TEST_F(AppScreenshot, ScanPage)
{
    const std::string path = Env("QEL_SCREENSHOT");
    if (path.empty())
        GTEST_SKIP() << "set QEL_SCREENSHOT to the file to write";
    if (const std::string welcome = Env("QEL_SCREENSHOT_WELCOME"); !welcome.empty()) {
        Settle(200);
        ASSERT_TRUE(w->main->grab().save(QString::fromStdString(welcome)));
    }
    Scan();
    ASSERT_GT(w->Rows(), 0);
    w->main->VSTDevices->setCurrentIndex(w->main->VSTDevices->model()->index(2, 0));
    Settle(300);
    ASSERT_TRUE(w->main->grab().save(QString::fromStdString(path)));
    if (const std::string dialog = Env("QEL_SCREENSHOT_DIALOG"); !dialog.empty()) {
        // The longest addresses a field can hold, each shown whole.
        w->main->Devices()[2].RealIp = "192.168.100.200";
        w->main->Devices()[2].IsStatic = true;
        w->main->Devices()[2].Ip = "192.168.100.200";
        w->main->Devices()[2].Mask = "255.255.255.255";
        w->main->Devices()[2].Gateway = "192.168.100.254";
        w->main->Devices()[2].Dns = "192.168.100.253,255.255.255.255";
        w->dialog->LoadDevice(2);
        w->dialog->show();
        Settle(200);
        ASSERT_TRUE(w->dialog->grab().save(QString::fromStdString(dialog)));
        w->dialog->hide();
    }
}

TEST_F(AppLans, EveryDeviceOnBothLansIsFoundAndEachLanHearsOnlyWhatIsMeantForIt)
{
    ASSERT_FALSE(Env("QEL_SIM_LOG2").empty()) << "run with --second-lan";
    FILE *routes = ::popen("ip -4 route show default", "r");
    ASSERT_NE(routes, nullptr);
    char line[256] = {};
    EXPECT_EQ(std::fgets(line, sizeof line, routes), nullptr) << "no default route, but: " << line;
    ::pclose(routes);

    Scan();
    const std::set<std::string> lan1 = {SimMac(1), SimMac(2), SimMac(3)};
    const std::set<std::string> lan2 = {SimMac(101), SimMac(102), SimMac(103)};
    std::set<std::string> all = lan1;
    all.insert(lan2.begin(), lan2.end());
    EXPECT_EQ(Macs(), all);
    ExpectOneScanFrom(log, Env("QEL_NETNS_HOST_IP"), "first LAN");
    ExpectOneScanFrom(log2, Env("QEL_NETNS_HOST_IP2"), "second LAN");

    // Each device is told once that it was found, on its own LAN only.
    Settle(400);
    auto notices = [](const SimLog &sim) {
        std::map<std::string, int> n;
        for (const auto &l : sim.Lines("note found-notice"))
            ++n[SimLog::Field(l, "mac")];
        return n;
    };
    std::map<std::string, int> once1, once2;
    for (const auto &m : lan1)
        once1[m] = 1;
    for (const auto &m : lan2)
        once2[m] = 1;
    EXPECT_EQ(notices(log), once1);
    EXPECT_EQ(notices(log2), once2);

    // How each is reached; the second LAN's devices all answer from one address: marked.
    for (const auto &d : w->main->Devices()) {
        const bool second = lan2.count(d.Mac) > 0;
        const int row = RowOf(d.Mac);
        EXPECT_EQ(d.Reach.Interface, Env(second ? "QEL_NETNS_HOST_IF2" : "QEL_NETNS_HOST_IF")) << d.Mac;
        EXPECT_EQ(d.Reach.LocalAddress, Env(second ? "QEL_NETNS_HOST_IP2" : "QEL_NETNS_HOST_IP")) << d.Mac;
        EXPECT_EQ(d.Reach.LocalMask, "255.255.0.0") << d.Mac;
        EXPECT_EQ(d.DuplicateIp, second) << d.Mac;
        EXPECT_FALSE(d.OutsideSubnet) << d.Mac;
        EXPECT_EQ(AddressCell(row, Qt::BackgroundRole).isValid(), second) << d.Mac;
        EXPECT_EQ(AddressCell(row, Qt::DecorationRole).isValid(), second) << d.Mac;
        const QString tip = AddressCell(row, Qt::ToolTipRole).toString();
        EXPECT_TRUE(tip.startsWith(QStringLiteral("Reached through ") +
                                   QString::fromStdString(Env(second ? "QEL_NETNS_HOST_IF2" : "QEL_NETNS_HOST_IF"))))
            << tip.toStdString();
        EXPECT_EQ(tip.contains(QStringLiteral("same address 10.202.0.2")), second) << tip.toStdString();
    }

    // A write to a device of the second LAN goes out there only.
    const int row = RowOf(SimMac(102));
    ASSERT_GE(row, 0);
    w->answerDialog = [](TfrmEditFws1 &d) {
        d.EditHostname->setText(QStringLiteral("second-lan"));
        return int(QDialog::Accepted);
    };
    log.Mark();
    log2.Mark();
    w->main->EditDevice(row);
    ASSERT_TRUE(WaitUntil([&] { return !log2.Lines("note write mac=" + SimMac(102)).empty(); }, 10000));
    ASSERT_TRUE(WaitUntil([this] { return w->main->Sequencer().ScanState() == 1; }, 3500));
    Settle(200);
    EXPECT_EQ(Kind2("write").size(), 1u);
    EXPECT_TRUE(Kind("write").empty()) << "nothing of it on the first LAN";
    EXPECT_TRUE(w->errors.empty()) << "acknowledged";
}

TEST_F(AppLans, AddressesThatChangeBetweenScansAreFollowedAndDevicesOutsideTheSubnetMarked)
{
    Scan();
    ASSERT_EQ(w->Rows(), 6);
    // The first interface gets another address in a narrower subnet: its devices (10.201.1.x)
    // are now outside it, and only a broadcast still reaches them.
    const std::string interface = Env("QEL_NETNS_HOST_IF");
    ASSERT_EQ(Host("ip addr del " + Env("QEL_NETNS_HOST_IP") + "/16 dev " + interface), 0);
    ASSERT_EQ(Host("ip addr add 10.201.0.7/24 dev " + interface), 0);
    log.Mark();
    log2.Mark();
    Scan();
    const auto devices = w->main->Devices();
    const int rows = w->Rows();
    const std::string fixOf1 = RowOf(SimMac(1)) >= 0 ? SubnetFixCommand(devices[static_cast<std::size_t>(RowOf(SimMac(1)))]) : "";
    const QString tipOf1 = RowOf(SimMac(1)) >= 0 ? AddressCell(RowOf(SimMac(1)), Qt::ToolTipRole).toString() : QString();
    EXPECT_EQ(Host("ip addr del 10.201.0.7/24 dev " + interface), 0);
    EXPECT_EQ(Host("ip addr add " + Env("QEL_NETNS_HOST_IP") + "/16 dev " + interface), 0);

    EXPECT_EQ(rows, 6) << "the second scan finds every device again";
    ExpectOneScanFrom(log, "10.201.0.7", "first LAN after the change");
    ExpectOneScanFrom(log2, Env("QEL_NETNS_HOST_IP2"), "second LAN");
    for (const auto &d : devices) {
        const bool first = d.Mac == SimMac(1) || d.Mac == SimMac(2) || d.Mac == SimMac(3);
        EXPECT_EQ(d.OutsideSubnet, first) << d.Mac;
        EXPECT_EQ(d.DuplicateIp, !first) << d.Mac;
        if (first) {
            EXPECT_EQ(d.Reach.LocalAddress, "10.201.0.7");
            EXPECT_EQ(d.Reach.LocalMask, "255.255.255.0");
        }
    }
    // The device's own mask is /16: an address of that subnet on the interface reaches it.
    EXPECT_EQ(fixOf1, "sudo ip addr add 10.201.255.254/16 dev " + interface);
    EXPECT_TRUE(tipOf1.contains(QString::fromStdString(fixOf1))) << tipOf1.toStdString();
    EXPECT_EQ(AddressCell(RowOf(SimMac(1)), Qt::BackgroundRole).value<QColor>(),
              QColor(TDeviceListModel::kOutsideSubnetColor));
}

TEST_F(AppLans, AnInterfaceAddedWhileRunningIsScannedFromTheNextScanOn)
{
    // The second LAN's interface leaves this host (as if unplugged) ...
    const std::string interface = Env("QEL_NETNS_HOST_IF2");
    ASSERT_EQ(Host("ip link set dev " + interface + " netns " + Env("QEL_NETNS_LAN2")), 0);
    Scan();
    const std::set<std::string> without = Macs();
    const auto probesWithout = Kind2("probe").size();
    // ... and comes back while the configurator runs.
    const bool back = Host("ip -n " + Env("QEL_NETNS_LAN2") + " link set dev " + interface + " netns " +
                           Env("QEL_NETNS_HOST")) == 0 &&
                      Host("ip addr add " + Env("QEL_NETNS_HOST_IP2") + "/16 dev " + interface) == 0 &&
                      Host("ip link set dev " + interface + " up") == 0;
    ASSERT_TRUE(back) << "the harness's interface could not be put back";
    EXPECT_EQ(without, (std::set<std::string>{SimMac(1), SimMac(2), SimMac(3)}));
    EXPECT_EQ(probesWithout, 0u);
    log.Mark();
    log2.Mark();
    // A veth that comes up may take a moment before it passes anything.
    ASSERT_TRUE(WaitUntil([&] { return Host("ip -br link show dev " + interface + " | grep -q ' UP '") == 0; }, 3000));
    Scan();
    EXPECT_EQ(w->Rows(), 6);
    ExpectOneScanFrom(log2, Env("QEL_NETNS_HOST_IP2"), "second LAN, back");
}

TEST_F(AppLans, DatagramsFromTheLanAndFromLoopbackDoNotChangeWhereTheScanGoes)
{
    Scan();
    const std::string port = std::to_string(w->main->VQelUdp1->LocalPort(0));
    // From a process on the first LAN to the host's address there, and from loopback.
    ASSERT_EQ(Host("ip netns exec " + Env("QEL_NETNS_LAN") + " bash -c 'echo lan >/dev/udp/" + Env("QEL_NETNS_HOST_IP") +
                   '/' + port + "'"),
              0);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(w->main->VQelUdp1->LocalPort(0));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::sendto(fd, "loop", 4, 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 4);
    ::close(fd);
    Settle(200);
    log.Mark();
    log2.Mark();
    Scan();
    EXPECT_EQ(w->Rows(), 6);
    ExpectOneScanFrom(log, Env("QEL_NETNS_HOST_IP"), "first LAN");
    ExpectOneScanFrom(log2, Env("QEL_NETNS_HOST_IP2"), "second LAN");
}

