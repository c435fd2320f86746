// Datagrams through the top distributor's receive handler: 150-byte datagrams from 10,000
// distinct peers, with the handler set the configurator installs (the receive decode claims the
// whole buffer; transfer, poll and timer handlers are there but do little), a timer tick after
// every datagram, and the two transports' internal distributors below the top. The figure excludes
// the transport: no socket, no listener thread, no hand-over to the main thread (bench_udp measures
// those) and no configurator (bench_app).
#include "comm/VQelDistributor.h"
#include "comm/VQelTopDistributor.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace qel::comm;

class Peer : public TChannelObject
{
};

// A transport that sends nowhere; only its receive event matters here.
class NullTransport : public VQelCommunicationComponent
{
public:
    using VQelCommunicationComponent::VQelCommunicationComponent;
    bool StartComm() override { return true; }
    void StopComm() override {}
    bool SendData(const char *, int) override { return true; }
    bool Connected() override { return true; }
    TCommState GetState() override { return CommStateConnected; }
};

void BM_ReceiveDatagrams(benchmark::State &state)
{
    constexpr int kPeers = 10000;
    constexpr int kDatagram = 150;
    qel::util::TComponent window;
    auto *top = new VQelTopDistributor(&window, "VQelTopDistributor1");
    top->SetAutomaticCreate(false);
    auto *udp1 = new NullTransport(&window, "VQelUdp1");
    top->SetComHandler(udp1);
    // The UDP transports' internal distributors, ticking for their retry check.
    uint64_t retryChecks = 0;
    for (const char *name : {"VQelUdp1_FDistributor", "VQelUdp2_FDistributor"}) {
        auto *internal = new VQelDistributor(&window, name);
        internal->SetDistributor(top);
        internal->OnTimerPoll = [&retryChecks](VQelGeneralDistributor *, uint32_t &) { ++retryChecks; };
    }

    uint64_t steps = 0, shownBytes = 0, replies = 0;
    top->OnTimerPoll = [&steps](VQelGeneralDistributor *, uint32_t &) { ++steps; };
    top->OnAdvancedRecvDecode = [](VQelGeneralDistributor *Sender, TChannel Channel, uint32_t &) {
        Sender->SetComLength(Channel, 0, static_cast<int>(Sender->GetComBuffer(Channel, 0)->size()));
        Sender->SetComFailed(Channel, 0, false);
    };
    top->OnAdvancedRecvTransfer = [&shownBytes](VQelGeneralDistributor *, TChannel, uint32_t &,
                                                const std::string &Data, VQelGeneralDistributor *,
                                                bool) { shownBytes += Data.size(); };
    top->OnAdvancedSendTransfer = [&shownBytes](VQelGeneralDistributor *, TChannel, uint32_t &,
                                                const std::string &Data, VQelGeneralDistributor *,
                                                bool) { shownBytes += Data.size(); };
    top->OnAdvancedRecvPoll = [&replies](VQelGeneralDistributor *, TChannel Channel, uint32_t &,
                                         const std::string &Data, bool &processed) {
        if (!processed && Channel && !Data.empty() && Data[0] == '*')
            ++replies;
    };

    std::vector<std::unique_ptr<Peer>> peers;
    peers.reserve(kPeers);
    for (int k = 0; k < kPeers; ++k)
        peers.push_back(std::make_unique<Peer>());
    std::string datagram(kDatagram, 'x');
    datagram[0] = '*';

    size_t next = 0;
    for (auto _ : state) {
        top->ReceiveHandler(udp1, peers[next].get(), datagram.data(), static_cast<uint16_t>(datagram.size()));
        if (++next == peers.size())
            next = 0;
    }
    state.counters["datagrams/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["channels"] = static_cast<double>(top->ChannelCount() - 1);
    benchmark::DoNotOptimize(steps + shownBytes + replies + retryChecks);
    if (replies != static_cast<uint64_t>(state.iterations()) ||
        shownBytes != static_cast<uint64_t>(state.iterations()) * kDatagram)
        state.SkipWithError("a datagram was not processed as one message");

    for (auto &peer : peers)
        (void)top->DeleteChannel(peer.get());
    (void)top->DeleteChannel(nullptr);
}
BENCHMARK(BM_ReceiveDatagrams)->MinTime(1.0)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    std::printf("Top distributor's receive cycle alone, datagrams handed in directly: excludes the UDP "
                "transport (sockets, listener thread, hand-over; see bench_udp) and the configurator "
                "(see bench_app)\n");
    std::fflush(stdout);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
