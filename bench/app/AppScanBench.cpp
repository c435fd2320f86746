// A scan of 1,000 to 50,000 devices in the real configurator window, on the real event loop: how
// many devices the list shows when the scan ends, how many replies the kernel dropped for want of
// room in the socket's receive buffer, the longest single event of the user-interface thread (every
// event the application delivers is timed: timer ticks, the UDP listener's hand-overs, repaints) in
// CPU time and in wall time, and the CPU time per device listed, beside a floor measured in the same
// run: the CPU time of parsing the same configuration texts alone.
//
// Run without arguments (as `make bench` does) it starts itself inside the network namespace
// harness once per size, with the device simulator serving that many devices whose replies are
// spread over two seconds (root needed; otherwise it says why it skipped), and prints one line per
// run and a summary with each size's CPU per device against that at 1,000 devices, and the marginal
// CPU per device beyond the 1,000 (the scan's fixed cost left out).
#include "AppTestSupport.h"
#include "NetnsBenchDriver.h"
#include "NetnsTestSupport.h"
#include "ProcessFigures.h"
#include "terminal/VQelTerminal.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Times every event delivered from the event loop (nested deliveries count with the outer one).
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth++ > 0 || !m_measuring) {
            const bool r = QApplication::notify(receiver, event);
            --m_depth;
            return r;
        }
        const auto start = Clock::now();
        const double cpuStart = qel::bench::ThreadCpuMs();
        const bool r = QApplication::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const double cpuMs = qel::bench::ThreadCpuMs() - cpuStart;
        m_longestCpuMs = std::max(m_longestCpuMs, cpuMs);
        --m_depth;
        ++m_events;
        if (ms > m_longestMs) {
            m_longestMs = ms;
            m_longestType = event->type();
            m_longestOwnCpuMs = cpuMs;
            m_longestReceiver = receiver->metaObject()->className();
        }
        m_durations.push_back(ms);
        return r;
    }

    void Measure(bool on) { m_measuring = on; }
    [[nodiscard]] double LongestMs() const { return m_longestMs; }
    [[nodiscard]] int LongestType() const { return m_longestType; }
    [[nodiscard]] long Events() const { return m_events; }
    // CPU time the user-interface thread itself spent in the longest event, and the most it spent
    // in any one event: when the wall time is far above these, the thread was waiting for a core.
    [[nodiscard]] double LongestOwnCpuMs() const { return m_longestOwnCpuMs; }
    [[nodiscard]] double LongestCpuMs() const { return m_longestCpuMs; }
    [[nodiscard]] const char *LongestReceiver() const { return m_longestReceiver; }
    // The duration below which the given share of the events stayed.
    [[nodiscard]] double Percentile(double share) const
    {
        if (m_durations.empty())
            return 0;
        std::vector<double> sorted = m_durations;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1,
                               static_cast<std::size_t>(share * static_cast<double>(sorted.size())))];
    }
    [[nodiscard]] long Over(double ms) const
    {
        return std::count_if(m_durations.begin(), m_durations.end(), [ms](double d) { return d > ms; });
    }

private:
    int m_depth = 0;
    bool m_measuring = false;
    double m_longestMs = 0;
    int m_longestType = 0;
    long m_events = 0;
    std::vector<double> m_durations;
    double m_longestOwnCpuMs = 0;
    double m_longestCpuMs = 0;

    const char *m_longestReceiver = "";
};

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

using qel::bench::ProcessCpuMs;
using qel::bench::ThreadCpuMs;
using qel::bench::UdpCounter;

// Runs the application's event loop (no sleeping in its place) until `done` holds or `ms` pass.
bool RunLoopUntil(const std::function<bool()> &done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

int RunCase(TimedApplication &app, int devices, bool terminalShown, const char *results)
{
    if (!qel::test::InPrivateNetworkNamespace()) {
        std::fprintf(stderr, "bench_app: --inner runs inside tests/netns/run-in-netns.sh only\n");
        return 1;
    }
    qel::test::AppWindows w(false);
    w.main->show();
    if (terminalShown)
        w.main->term->SetVisible(true);
    QApplication::processEvents();
    const long rssBefore = ResidentKiB();

    // Count what the transport hands over, then pass it on as before.
    long datagrams = 0;
    auto handler = w.main->VQelUdp1->OnAdvancedReceiveData();
    w.main->VQelUdp1->SetOnAdvancedReceiveData([&datagrams, handler](qel::comm::VQelCommunicationComponent *s,
                                                                     qel::comm::TChannel c, const char *b,
                                                                     uint16_t n) {
        ++datagrams;
        handler(s, c, b, n);
    });
    qel::test::SimLog log;
    const long dropsBefore = UdpCounter("RcvbufErrors");
    app.Measure(true);
    const auto start = Clock::now();
    const double cpuStart = ProcessCpuMs();
    const double uiCpuStart = ThreadCpuMs();
    QTest::mouseClick(w.main->Button1, Qt::LeftButton);
    RunLoopUntil([&] { return w.main->Sequencer().ScanState() != 1; }, 1000);
    const bool ended = RunLoopUntil([&] { return w.main->Sequencer().ScanState() == 1; }, 60000);
    const double scanMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double cpuMs = ProcessCpuMs() - cpuStart;
    const double uiCpuMs = ThreadCpuMs() - uiCpuStart;
    const int listed = w.Rows();
    const long datagramsInScan = datagrams;
    app.Measure(false);
    const long drops = UdpCounter("RcvbufErrors") - dropsBefore;
    // Replies still queued when the scan ended are taken in afterwards.
    RunLoopUntil([] { return false; }, 1000);
    const int listedLater = w.Rows();
    const long rssAfter = ResidentKiB();

    // The floor: parsing the same configuration texts, nothing else.
    std::vector<std::string> texts;
    for (const auto &d : w.main->Devices())
        texts.push_back(qel::app::BuildWriteRequest(d));
    const double floorStart = ThreadCpuMs();
    std::size_t parsed = 0;
    for (const std::string &t : texts) {
        qel::app::TDeviceInfo d;
        parsed += qel::app::ParseDeviceConfig(d, t).size() + d.Mac.size();
    }
    const double floorMs = ThreadCpuMs() - floorStart;

    std::string simSent;
    for (const auto &l : log.Lines("scan-answered")) {
        if (!simSent.empty())
            simSent += '+';
        simSent += qel::test::SimLog::Field(l, "sent");
    }
    const double perDeviceUs = listed > 0 ? cpuMs * 1000.0 / listed : 0.0;
    const double floorUs = texts.empty() ? 0.0 : floorMs * 1000.0 / static_cast<double>(texts.size());
    std::printf(
        "devices=%d terminal=%s scan_ended=%s scan_ms=%.0f listed_at_scan_end=%d listed_1s_later=%d "
        "kernel_dropped_replies=%ld sim_replies_sent=%s datagrams_handled_in_scan=%ld ui_events=%ld "
        "longest_ui_event_cpu_ms=%.1f longest_ui_event_wall_ms=%.1f (%s, event type %d, %.1f ms on the "
        "CPU) p99_ui_event_ms=%.2f cpu_ms=%.0f ui_thread_cpu_ms=%.0f cpu_per_device_us=%.1f "
        "floor_parse_per_device_us=%.2f ratio_to_floor=%.1f rss_kib_before=%ld rss_kib_after=%ld%s\n",
        devices, terminalShown ? "shown" : "hidden", ended ? "yes" : "NO", scanMs, listed, listedLater, drops,
        simSent.c_str(), datagramsInScan, app.Events(), app.LongestCpuMs(), app.LongestMs(),
        app.LongestReceiver(), app.LongestType(), app.LongestOwnCpuMs(), app.Percentile(0.99), cpuMs, uiCpuMs,
        perDeviceUs, floorUs, floorUs > 0 ? perDeviceUs / floorUs : 0.0, rssBefore, rssAfter,
        parsed == 0 ? " (nothing parsed)" : "");
    std::fflush(stdout);
    if (results) {
        std::ofstream out(results, std::ios::app);
        out << devices << ' ' << (terminalShown ? "shown" : "hidden") << ' ' << perDeviceUs << ' ' << listed
            << ' ' << drops << ' ' << app.LongestCpuMs() << '\n';
    }
    return ended ? 0 : 1;
}

int Drive(const char *self)
{
    std::printf("Configurator scan on the real event loop: simulated devices answer each scan request within "
                "2 s (harness: host <-> lan veth, offscreen window); CPU figures are the whole process's\n");
    std::fflush(stdout);
    char results[] = "/tmp/qel-bench-app-results.XXXXXX";
    const int fd = ::mkstemp(results);
    if (fd >= 0)
        ::close(fd);
    struct Size
    {
        int devices;
        const char *terminal;
    };
    const Size sizes[] = {{1000, "hidden"},  {1000, "shown"},  {10000, "hidden"},
                          {20000, "hidden"}, {20000, "shown"}, {50000, "hidden"}};
    std::vector<qel::bench::TNetnsRun> runs;
    for (const Size &size : sizes) {
        std::string command = "env QT_QPA_PLATFORM=offscreen ";
        command += self;
        command += " --inner " + std::to_string(size.devices) + ' ' + size.terminal + ' ' + results;
        runs.push_back({"--devices " + std::to_string(size.devices) + " --jitter 2000", command});
    }
    const int status = qel::bench::RunInNetns("bench_app", runs);
    // Per size: CPU per device listed, its ratio to that at 1,000 devices, and the marginal CPU per
    // device beyond the 1,000 (what each further device cost, the scan's fixed cost left out).
    std::ifstream in(results);
    std::map<std::string, std::pair<double, long>> base; // terminal -> CPU ms and listed at 1,000
    int n = 0;
    std::string terminal;
    double perDevice = 0, longestCpu = 0;
    long listed = 0, drops = 0;
    bool header = false;
    while (in >> n >> terminal >> perDevice >> listed >> drops >> longestCpu) {
        if (!header) {
            std::printf("summary: devices terminal listed kernel_drops cpu_per_device_us ratio_to_1000 "
                        "marginal_cpu_per_device_beyond_1000_us longest_ui_event_cpu_ms\n");
            header = true;
        }
        const double cpuMs = perDevice * static_cast<double>(listed) / 1000.0;
        if (n == 1000)
            base[terminal] = {cpuMs, listed};
        const auto b = base.find(terminal);
        const bool known = b != base.end() && b->second.second > 0;
        const double ratio =
            known ? perDevice / (b->second.first * 1000.0 / static_cast<double>(b->second.second)) : 0.0;
        const long more = known ? listed - b->second.second : 0;
        const double marginal =
            more > 0 ? (cpuMs - b->second.first) * 1000.0 / static_cast<double>(more) : 0.0;
        std::printf("summary: %d %s %ld %ld %.1f %.2f %.1f %.1f\n", n, terminal.c_str(), listed, drops,
                    perDevice, ratio, marginal, longestCpu);
    }
    std::remove(results);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--inner") {
        char settings[] = "/tmp/qel-bench-app.XXXXXX";
        if (::mkdtemp(settings))
            ::setenv("QEL_SETTINGS_DIR", settings, 1);
        TimedApplication app(argc, argv);
        const int rc =
            RunCase(app, std::atoi(argv[2]), std::string(argv[3]) == "shown", argc == 5 ? argv[4] : nullptr);
        std::string cleanup = std::string("rm -rf ") + settings;
        (void)std::system(cleanup.c_str());
        return rc;
    }
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "bench_app: cannot find its own executable\n");
        return 1;
    }
    return Drive(self);
}
