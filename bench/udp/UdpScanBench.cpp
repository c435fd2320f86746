// The UDP transport's rate beside a plain recvmmsg receiver, measured side by side in the same run:
// N simulated devices answer R scan requests sent at once (R x N replies of about 150 bytes, sent
// as fast as the simulator can), first to a plain socket that reads in batches with recvmmsg and
// does nothing else, then to the transport whose receive event only counts, and then to the
// transport with the top distributor's cycle run on the main thread for each datagram as in the
// configurator ("+cycle").
//
// Run without arguments (as `make bench` does) it starts itself once per case inside the network
// namespace harness (tests/netns/run-in-netns.sh, root needed; otherwise it says why it skipped)
// and prints per receiver: replies sent by the simulator, replies delivered, replies the kernel
// dropped for want of buffer room (RcvbufErrors), the rate from the first to the last delivered,
// the process's CPU time per datagram, and the transport's rate as a ratio of the plain receiver's.
#include "NetnsBenchDriver.h"
#include "NetnsTestSupport.h"
#include "ProcessFigures.h"

#include "comm/VQelTopDistributor.h"
#include "comm/udp/VQelUdp.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace qel::comm;

namespace {

using Clock = std::chrono::steady_clock;

using qel::bench::ProcessCpuMs;
using qel::bench::UdpCounter;

struct Figures
{
    long sent = -1;
    long delivered = 0;
    long dropped = 0;
    double firstToLastMs = 0;
    double cpuMs = 0;
    int granted = 0;
    [[nodiscard]] double Rate() const { return firstToLastMs > 0 ? delivered / firstToLastMs * 1000.0 : 0.0; }
    [[nodiscard]] double CpuPerDatagramUs() const { return delivered > 0 ? cpuMs * 1000.0 / delivered : 0.0; }
};

// The replies the simulator reports sent for the scans since the log's mark, or -1 while it has
// not answered all of them.
long SimSent(qel::test::SimLog &log, int requests)
{
    const auto lines = log.Lines("scan-answered");
    if (static_cast<int>(lines.size()) < requests)
        return -1;
    long sent = 0;
    for (const auto &line : lines)
        sent += std::stol(qel::test::SimLog::Field(line, "sent"));
    return sent;
}

const std::string kScan("3\0\0\0\0\0\0\0", 8);

// The floor: a socket that reads in batches and counts, nothing more.
// Backlog mode: the receiver starts reading only once the simulator has sent every reply, so the
// rate is the receiver's own (live, the simulator's sending paces both).
bool WaitUntilSent(qel::test::SimLog &log, int requests, long &sent)
{
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(60)) {
        if ((sent = SimSent(log, requests)) >= 0)
            return true;
        ::usleep(20000);
    }
    return false;
}

Figures PlainReceiver(int requests, int receiveBuffer, bool backlog)
{
    Figures f;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    socklen_t length = sizeof f.granted;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &f.granted, &length);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, qel::test::Env("QEL_NETNS_HOST_IP").c_str(), &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        return f;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    to.sin_port = htons(111);
    qel::test::SimLog log;
    const long dropsBefore = UdpCounter("RcvbufErrors");
    for (int r = 0; r < requests; ++r)
        ::sendto(fd, kScan.data(), kScan.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    const double cpuStart = ProcessCpuMs();
    constexpr unsigned kBatch = 32;
    std::vector<char> buffers(kBatch * 8192);
    std::vector<iovec> ios(kBatch);
    std::vector<mmsghdr> messages(kBatch);
    std::vector<sockaddr_in> froms(kBatch);
    Clock::time_point first{}, last{};
    if (backlog && !WaitUntilSent(log, requests, f.sent))
        return f;
    const auto start = Clock::now();
    if (backlog)
        first = start;
    while (Clock::now() - start < std::chrono::seconds(60)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) {
            if ((f.sent = SimSent(log, requests)) >= 0)
                break; // all sent and nothing for a second
            continue;
        }
        for (unsigned k = 0; k < kBatch; ++k) {
            ios[k] = {buffers.data() + k * 8192, 8192};
            messages[k] = {};
            messages[k].msg_hdr.msg_name = &froms[k];
            messages[k].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            messages[k].msg_hdr.msg_iov = &ios[k];
            messages[k].msg_hdr.msg_iovlen = 1;
        }
        const int n = ::recvmmsg(fd, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (n > 0) {
            last = Clock::now();
            if (f.delivered == 0 && !backlog)
                first = last;
            f.delivered += n;
        }
    }
    f.cpuMs = ProcessCpuMs() - cpuStart;
    f.dropped = UdpCounter("RcvbufErrors") - dropsBefore;
    f.firstToLastMs = std::chrono::duration<double, std::milli>(last - first).count();
    ::close(fd);
    return f;
}

// The transport, with the configurator's distributor handlers, on the real event loop.
Figures Transport(int requests, int receiveBuffer, bool backlog, bool distributor)
{
    Figures f;
    VQelTopDistributor top;
    top.SetAutomaticCreate(false);
    VQelUdp udp;
    udp.SetDistributor(&top);
    top.SetComHandler(&udp);
    udp.SetReceiveBufferRequest(receiveBuffer);

    // The configurator's handlers: every datagram is one message, the poll handler looks at it.
    size_t messages = 0;
    top.OnAdvancedRecvDecode = [](VQelGeneralDistributor *sender, TChannel channel, uint32_t &) {
        sender->SetComLength(channel, 0, static_cast<int>(sender->GetComBuffer(channel, 0)->size()));
        sender->SetComFailed(channel, 0, false);
    };
    top.OnAdvancedRecvPoll = [&](VQelGeneralDistributor *, TChannel, uint32_t &, const std::string &data,
                                 bool &) {
        if (!data.empty() && data[0] == '*')
            ++messages;
    };
    udp.SetOnAdvancedStateChange([&](VQelCommunicationComponent *, TChannel channel, TCommState state) {
        if (channel && state == CommStateDisconnected)
            (void)top.DeleteChannel(channel);
    });
    Clock::time_point first{}, last{};
    udp.SetOnAdvancedReceiveData(
        [&](VQelCommunicationComponent *sender, TChannel channel, const char *buffer, uint16_t length) {
            last = Clock::now();
            if (f.delivered++ == 0 && !backlog)
                first = last;
            if (distributor)
                top.ReceiveHandler(sender, channel, buffer, length);
            else if (length > 0 && buffer[0] == '*')
                ++messages;
        });

    udp.SetClientHost("255.255.255.255:111");
    udp.StartClient();
    qel::test::SimLog log;
    const long dropsBefore = UdpCounter("RcvbufErrors");
    for (int r = 0; r < requests; ++r) {
        if (!udp.SendData(kScan.data(), 8) || !udp.Connected()) {
            std::fprintf(stderr, "bench_udp: the scan request could not be sent\n");
            return f;
        }
    }
    f.granted = udp.GrantedReceiveBuffer();
    // (Meanwhile the listener fills its queue and stops; the rest waits in the socket.)
    if (backlog && !WaitUntilSent(log, requests, f.sent))
        return f;
    const double cpuStart = ProcessCpuMs();
    if (backlog)
        first = Clock::now();
    // The event loop runs until the simulator has sent everything and nothing arrives for a second.
    QEventLoop loop;
    QTimer check;
    long seen = -1;
    auto quiet = Clock::now();
    const auto start = Clock::now();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (f.delivered != seen) {
            seen = f.delivered;
            quiet = Clock::now();
        }
        if (Clock::now() - quiet > std::chrono::seconds(1) && (f.sent = SimSent(log, requests)) >= 0)
            loop.quit();
        if (Clock::now() - start > std::chrono::seconds(60))
            loop.quit();
    });
    check.start(50);
    loop.exec();
    f.cpuMs = ProcessCpuMs() - cpuStart;
    f.dropped = UdpCounter("RcvbufErrors") - dropsBefore;
    f.firstToLastMs = std::chrono::duration<double, std::milli>(last - first).count();
    if (messages != static_cast<size_t>(f.delivered))
        std::fprintf(stderr, "bench_udp: %zu messages for %ld datagrams\n", messages, f.delivered);
    udp.StopComm();
    (void)top.DeleteChannel(nullptr);
    return f;
}

void Print(const char *receiver, const Figures &f)
{
    std::printf("  %-9s replies_sent=%-6ld delivered=%-6ld kernel_dropped=%-6ld rcvbuf_granted=%-9d "
                "first_to_last_ms=%-7.1f rate=%.0f/s cpu_ms=%.0f cpu_per_datagram_us=%.2f\n",
                receiver, f.sent, f.delivered, f.dropped, f.granted, f.firstToLastMs, f.Rate(), f.cpuMs,
                f.CpuPerDatagramUs());
}

int RunCase(int devices, int requests, bool backlog)
{
    if (!qel::test::InPrivateNetworkNamespace()) {
        std::fprintf(stderr, "bench_udp: --inner runs inside tests/netns/run-in-netns.sh only\n");
        return 1;
    }
    const int buffer = TUdpSocketSet::kDefaultReceiveBuffer;
    const Figures plain = PlainReceiver(requests, buffer, backlog);
    const Figures transport = Transport(requests, buffer, backlog, false);
    const Figures withCycle = Transport(requests, buffer, backlog, true);
    std::printf("devices=%d scan_requests=%d (%d replies) %s\n", devices, requests, devices * requests,
                backlog ? "backlog: reading starts once all are sent, the rate is the receiver's own"
                        : "live: the simulator's sending paces both");
    Print("recvmmsg", plain);
    Print("transport", transport);
    Print("+cycle", withCycle);
    auto ratios = [&plain](const char *what, const Figures &f) {
        std::printf("  %s/recvmmsg: rate_ratio=%.2f cpu_per_datagram_ratio=%.1f\n", what,
                    plain.Rate() > 0 ? f.Rate() / plain.Rate() : 0.0,
                    plain.CpuPerDatagramUs() > 0 ? f.CpuPerDatagramUs() / plain.CpuPerDatagramUs() : 0.0);
    };
    ratios("transport", transport);
    ratios("transport+cycle", withCycle);
    std::fflush(stdout);
    return 0;
}

// Starts this program once per case inside the harness.
int Drive(const char *self)
{
    struct Case
    {
        int devices;
        int requests;
        bool backlog;
    };
    const Case cases[] = {{1000, 1, false}, {5000, 1, false}, {5000, 20, false}, {5000, 2, true}};
    std::printf("UDP receive rate: the transport beside a plain recvmmsg receiver in the same run "
                "(harness: host <-> lan veth, 8 MiB receive buffers)\n");
    std::fflush(stdout);
    std::vector<qel::bench::TNetnsRun> runs;
    for (const Case &c : cases) {
        std::string command = self;
        command += " --inner ";
        command += std::to_string(c.devices);
        command += ' ';
        command += std::to_string(c.requests);
        command += c.backlog ? " backlog" : " live";
        runs.push_back({"--devices " + std::to_string(c.devices), command});
    }
    return qel::bench::RunInNetns("bench_udp", runs);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::string(argv[1]) == "--inner") {
        QCoreApplication app(argc, argv);
        return RunCase(std::atoi(argv[2]), std::atoi(argv[3]), std::string(argv[4]) == "backlog");
    }
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return Drive(n > 0 ? self : argv[0]);
}
