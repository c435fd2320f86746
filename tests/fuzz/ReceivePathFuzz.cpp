// The configurator's receive path: datagrams from any sender, timer ticks, clock jumps, scans
// and confirmed writes, interleaved through the top distributor as the main window wires them.
// Nothing touches a socket: the com handler records what would be sent.
#include "FuzzSupport.h"
#include "RecordingTransport.h"
#include "TestClock.h"
#include "app/SequencerComm.h"
#include "comm/VQelTopDistributor.h"
#include "comm/udp/VQelUdp.h"
#include "comm/udp/VQelUdpClient.h"
#include "util/Component.h"
#include "util/TextHelpers.h"

#include <QCoreApplication>
#include <memory>
#include <set>

using namespace qel;

namespace {

class View : public app::TSequencerView
{
public:
    void SetRowCount(int count) override { rows = count; }
    void UpdateButtons() override {}
    void RepaintList() override {}
    void ProgressChanged(const app::TProgress &progress) override
    {
        FUZZ_CHECK(progress.Minimum <= progress.Maximum);
    }
    void SetStartButtonCaption(const QString &) override {}
    void ShowWriteError(const QString &, const QString &) override {}
    int rows = 0;
};

// A device reply the sequencer knows, so that inputs reach the list quickly.
std::string reply(uint8_t mac, std::string_view rest)
{
    std::string text = "*PRODUCT=02:00:00:00:00:";
    text += util::HexDigit(mac >> 4);
    text += util::HexDigit(mac & 15);
    text += ";HML;R9900001;1.0\rIP=static;10.0.0.2;255.0.0.0;;\r";
    text += rest;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_receive_path";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    test::TestClock clock;
    util::TComponent window{nullptr, "frmMain"};
    auto *recorder = new test::RecordingTransport(&window, "Recorder");
    auto *udp1 = new comm::VQelUdp(&window, "VQelUdp1");
    auto *udp2 = new comm::VQelUdp(&window, "VQelUdp2");
    auto *top = new comm::VQelTopDistributor(&window, "VQelTopDistributor1");
    top->SetAutomaticCreate(false);
    udp1->SetDistributor(top);
    udp2->SetDistributor(top);
    top->SetComHandler(recorder);
    app::TSequencerComm link(*top, *udp1, *udp2);
    link.OnTerminalAddString = [](const std::string &, int) {};
    link.OnTerminalAddLine = [](const std::string &, int) {};
    link.OnTerminalEndLine = [] {};
    link.OnGetText = [](const std::string &key) { return QString::fromStdString(key); };
    View view;
    app::TScanSequencer sequencer(link, view);
    link.Attach(sequencer);
    std::vector<std::unique_ptr<comm::VQelUdpClient>> peers;

    qel::fuzz::TInput in(data, size);
    for (int step = 0; step < 64 && !in.Empty(); ++step) {
        const uint8_t op = in.Byte();
        switch (op % 8) {
        case 0:
        case 1: {
            // A datagram from one of a few senders, on either transport or the main channel.
            const uint8_t who = in.Byte();
            comm::VQelUdpClient *peer = nullptr;
            if (who % 5 != 0) {
                peers.push_back(std::make_unique<comm::VQelUdpClient>(udp1, "10.0.0." + std::to_string(who % 7),
                                                                      111 + who % 3));
                peer = peers.back().get();
            }
            const std::string datagram = op % 8 == 0 ? reply(in.Byte() % 6, in.Text(40)) : in.Text(120);
            comm::VQelCommunicationComponent *from = who & 0x80 ? static_cast<comm::VQelCommunicationComponent *>(udp2)
                                                                : udp1;
            top->ReceiveHandler(from, peer, datagram.data(), static_cast<uint16_t>(datagram.size()));
            break;
        }
        case 2:
        case 3:
            top->TimerTick(nullptr);
            break;
        case 4:
            clock.advance(static_cast<uint32_t>(in.Byte()) * (op & 0x80 ? 200u : 10u));
            break;
        case 5:
            sequencer.RequestWrite(static_cast<int>(in.Byte() % 8) - 1);
            break;
        case 6:
            if (op & 0x80)
                sequencer.ToggleScan();
            else
                sequencer.StartScan();
            break;
        default:
            // A stretch of ticks long enough for every wait of the protocol to run out.
            for (int tick = 0; tick < 40; ++tick) {
                clock.advance(100);
                top->TimerTick(nullptr);
            }
            break;
        }
        // Whatever arrived, the list holds each device once and the view shows the list.
        std::set<std::string> macs;
        for (const auto &device : sequencer.Devices())
            FUZZ_CHECK(macs.insert(device.Mac).second);
        FUZZ_CHECK(view.rows <= static_cast<int>(sequencer.Devices().size()));
    }
    link.Detach();
    for (auto &peer : peers)
        top->DeleteChannel(peer.get());
    top->DeleteChannel(nullptr);
    return 0;
}
