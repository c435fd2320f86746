// A scan of 1,000 devices in the real configurator window: how many of them the list shows when
// the scan ends, how long the longest single event of the user-interface thread took meanwhile
// (every event the application delivers is timed: timer ticks, the UDP listener's hand-overs,
// repaints), and the window's resident memory afterwards.
//
// Run without arguments (as `make bench` does) it starts itself inside the network namespace
// harness with the device simulator serving 1,000 devices (root needed; otherwise it says why it
// skipped), once with the Debug terminal hidden and once with it shown, and prints one line each.
#include "AppTestSupport.h"
#include "EventLoopWait.h"
#include "NetnsBenchDriver.h"
#include "NetnsTestSupport.h"
#include "terminal/VQelTerminal.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <vector>
#include <map>
#include <string>
#include <ctime>
#include <unistd.h>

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
        const double cpuStart = threadCpuMs();
        const bool r = QApplication::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const double cpuMs = threadCpuMs() - cpuStart;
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
        return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(share * static_cast<double>(sorted.size())))];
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

    static double threadCpuMs()
    {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
    }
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

int RunCase(TimedApplication &app, int devices, bool terminalShown)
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
    w.main->VQelUdp1->SetOnAdvancedReceiveData(
        [&datagrams, handler](qel::comm::VQelCommunicationComponent *s, qel::comm::TChannel c, const char *b,
                              uint16_t n) {
            ++datagrams;
            handler(s, c, b, n);
        });
    qel::test::SimLog log;
    app.Measure(true);
    const auto start = Clock::now();
    QTest::mouseClick(w.main->Button1, Qt::LeftButton);
    qel::test::WaitUntil([&] { return w.main->Sequencer().ScanState() != 1; }, 1000, 500);
    const bool ended = qel::test::WaitUntil([&] { return w.main->Sequencer().ScanState() == 1; }, 30000, 500);
    const double scanMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const int listed = w.Rows();
    app.Measure(false);
    const long rssAfter = ResidentKiB();

    std::string simSent;
    for (const auto &l : log.Lines("scan-answered"))
    {
        if (!simSent.empty())
            simSent += '+';
        simSent += qel::test::SimLog::Field(l, "sent");
    }
    std::printf("devices=%d terminal=%s scan_ended=%s scan_ms=%.0f listed=%d lost=%d sim_replies_sent=%s "
                "datagrams_handled_in_scan=%ld ui_events=%ld longest_ui_event_ms=%.1f (%s, event type %d, %.1f ms on the CPU) "
                "most_cpu_in_one_ui_event_ms=%.1f p99_ui_event_ms=%.1f ui_events_over_50ms=%ld rss_kib_before=%ld "
                "rss_kib_after=%ld\n",
                devices, terminalShown ? "shown" : "hidden", ended ? "yes" : "NO", scanMs, listed, devices - listed,
                simSent.c_str(), datagrams, app.Events(), app.LongestMs(), app.LongestReceiver(), app.LongestType(),
                app.LongestOwnCpuMs(), app.LongestCpuMs(), app.Percentile(0.99), app.Over(50.0), rssBefore, rssAfter);
    std::fflush(stdout);
    return ended && listed == devices ? 0 : 1;
}

int Drive(const char *self)
{
    std::printf("Configurator scan: 1000 simulated devices answer (harness: host <-> lan veth, offscreen window)\n");
    std::fflush(stdout);
    std::vector<qel::bench::TNetnsRun> runs;
    for (const char *terminal : {"hidden", "shown"}) {
        std::string command = "env QT_QPA_PLATFORM=offscreen ";
        command += self;
        command += " --inner 1000 ";
        command += terminal;
        runs.push_back({"--devices 1000", command});
    }
    return qel::bench::RunInNetns("bench_app", runs);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--inner") {
        char settings[] = "/tmp/qel-bench-app.XXXXXX";
        if (::mkdtemp(settings))
            ::setenv("QEL_SETTINGS_DIR", settings, 1);
        TimedApplication app(argc, argv);
        const int rc = RunCase(app, std::atoi(argv[2]), std::string(argv[3]) == "shown");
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
