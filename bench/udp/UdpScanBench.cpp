// How many replies to one scan request the UDP transport takes in when N simulated devices answer
// as fast as the simulator can send (N = 100, 1000, 5000), with the top distributor's cycle run
// on the main thread for each datagram as in the configurator.
//
// Run without arguments (as `make bench` does) it starts itself once per case inside the network
// namespace harness (tests/netns/run-in-netns.sh, root needed; otherwise it says why it skipped)
// and prints one line per case: replies sent by the simulator, replies delivered to
// OnAdvancedReceiveData, the receive buffer the kernel granted, the time from the first to the
// last reply delivered and the simulator's own time from its first to its last send.
#include "NetnsBenchDriver.h"
#include "NetnsTestSupport.h"

#include "comm/VQelTopDistributor.h"
#include "comm/udp/VQelUdp.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

using namespace qel::comm;

namespace {

using Clock = std::chrono::steady_clock;

int RunCase(int devices, int receiveBuffer)
{
    if (!qel::test::InPrivateNetworkNamespace()) {
        std::fprintf(stderr, "bench_udp: --inner runs inside tests/netns/run-in-netns.sh only\n");
        return 1;
    }
    VQelTopDistributor top;
    top.SetAutomaticCreate(false);
    VQelUdp udp;
    udp.SetDistributor(&top);
    top.SetComHandler(&udp);
    if (receiveBuffer >= 0)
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
    // Count at the transport's receive event, then hand on to the distributor.
    size_t delivered = 0;
    Clock::time_point first{};
    Clock::time_point last{};
    udp.SetOnAdvancedReceiveData(
        [&](VQelCommunicationComponent *sender, TChannel channel, const char *buffer, uint16_t length) {
            last = Clock::now();
            if (delivered++ == 0)
                first = last;
            top.ReceiveHandler(sender, channel, buffer, length);
        });

    udp.SetClientHost("255.255.255.255:111");
    udp.StartClient();
    qel::test::SimLog log;
    const std::string scan("3\0\0\0\0\0\0\0", 8);
    if (!udp.SendData(scan.data(), 8) || !udp.Connected()) {
        std::fprintf(stderr, "bench_udp: the scan request could not be sent\n");
        return 1;
    }
    // Until the simulator has sent everything and nothing more arrives for a second.
    const auto start = Clock::now();
    size_t seen = 0;
    auto quiet = Clock::now();
    std::string answered;
    while (Clock::now() - start < std::chrono::seconds(60)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (delivered != seen) {
            seen = delivered;
            quiet = Clock::now();
        }
        if (answered.empty()) {
            const auto lines = log.Lines("scan-answered");
            if (!lines.empty())
                answered = lines.front();
        }
        if (!answered.empty() &&
            (delivered >= static_cast<size_t>(devices) || Clock::now() - quiet > std::chrono::seconds(1)))
            break;
    }
    const std::string sent = qel::test::SimLog::Field(answered, "sent");
    const std::string span = qel::test::SimLog::Field(answered, "span_us");
    const double spanMs = span.empty() ? 0.0 : std::stod(span) / 1000.0;
    const double deliveredMs = std::chrono::duration<double, std::milli>(last - first).count();
    const long sentCount = sent.empty() ? -1 : std::stol(sent);
    std::printf("devices=%-5d rcvbuf_requested=%-9s rcvbuf_granted=%-9d replies_sent=%-5ld delivered=%-5zu "
                "lost=%-5ld distributor_messages=%-5zu first_to_last_ms=%.1f sim_send_span_ms=%.1f\n",
                devices,
                receiveBuffer < 0 ? std::to_string(TUdpSocketSet::kDefaultReceiveBuffer).c_str()
                                  : (receiveBuffer == 0 ? "none" : std::to_string(receiveBuffer).c_str()),
                udp.GrantedReceiveBuffer(), sentCount, delivered, sentCount - static_cast<long>(delivered),
                messages, deliveredMs, spanMs);
    std::fflush(stdout);
    udp.StopComm();
    (void)top.DeleteChannel(nullptr);
    return 0;
}

// Starts this program once per case inside the harness.
int Drive(const char *self)
{
    struct Case
    {
        int devices;
        int receiveBuffer; // -1: the transport's default request
    };
    const Case cases[] = {{100, -1}, {1000, -1}, {5000, -1}, {1000, 0}, {5000, 0}};
    std::printf("UDP scan burst: N devices answer one scan request (harness: host <-> lan veth)\n"
                "rcvbuf_requested=none: the kernel's default receive buffer, for comparison\n");
    std::fflush(stdout);
    std::vector<qel::bench::TNetnsRun> runs;
    for (const Case &c : cases) {
        std::string simArgs = "--devices ";
        simArgs += std::to_string(c.devices);
        std::string command = self;
        command += " --inner ";
        command += std::to_string(c.devices);
        command += ' ';
        command += std::to_string(c.receiveBuffer);
        runs.push_back({simArgs, command});
    }
    return qel::bench::RunInNetns("bench_udp", runs);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--inner") {
        QCoreApplication app(argc, argv);
        return RunCase(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return Drive(n > 0 ? self : argv[0]);
}
