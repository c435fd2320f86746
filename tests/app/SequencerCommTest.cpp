// The sequencer on the real top distributor: received datagrams go through the poll cycle to the
// sequencer, sent messages leave through the com handler and reach the terminal. The com handler
// here is a recorder, so nothing touches a socket; the UDP transports are configured but their
// sockets are never opened.
#include "app/SequencerComm.h"

#include "RecordingTransport.h"
#include "TestClock.h"
#include "comm/VQelTopDistributor.h"
#include "comm/udp/VQelUdp.h"
#include "comm/udp/VQelUdpClient.h"
#include "util/Component.h"
#include "util/TextHelpers.h"

#include <gtest/gtest.h>

using namespace qel;
using namespace qel::app;

namespace {

using qel::test::RecordingTransport;

class NullView : public TSequencerView
{
public:
    void SetRowCount(int rows) override { this->rows = rows; }
    void UpdateButtons() override {}
    void RepaintList() override {}
    void ProgressChanged(const TProgress &) override {}
    void SetStartButtonCaption(const QString &) override {}
    void ShowWriteError(const QString &, const QString &) override { ++errors; }
    int rows = 0;
    int errors = 0;
};

class SequencerCommTest : public ::testing::Test
{
protected:
    SequencerCommTest()
    {
        udp1 = new comm::VQelUdp(&window, "VQelUdp1");
        udp2 = new comm::VQelUdp(&window, "VQelUdp2");
        top = new comm::VQelTopDistributor(&window, "VQelTopDistributor1");
        // Automatic creation is switched off, so in these tests the peer channels come from the
        // clients that peer() makes.
        top->SetAutomaticCreate(false);
        udp1->SetDistributor(top);
        udp2->SetDistributor(top);
        // Every outgoing message goes to the recorder instead of a socket, so transport->sent
        // holds each message in the order it was sent.
        top->SetComHandler(transport);
        link = std::make_unique<TSequencerComm>(*top, *udp1, *udp2);
        // Terminal strings are recorded as "type:text", and terminal lines as "type|" plus their
        // bytes in hex, so tests can check both the type code and the exact bytes in the order
        // they arrived.
        link->OnTerminalAddString = [this](const std::string &t, int type) {
            terminal.push_back(std::to_string(type) + ":" + t);
        };
        link->OnTerminalAddLine = [this](const std::string &t, int type) {
            terminal.push_back(std::to_string(type) + "|" + util::BytesToHexText(t));
        };
        // The marker "end" is recorded for each end-of-line event, which shows where a received
        // message's terminal output stops.
        link->OnTerminalEndLine = [this] { terminal.push_back("end"); };
        // Text lookups return the key unchanged, so any text the link asks for shows up in the
        // terminal as its key.
        link->OnGetText = [](const std::string &key) { return QString::fromStdString(key); };
        sequencer = std::make_unique<TScanSequencer>(*link, view);
        // Attach comes after the sequencer is built, because the link and the sequencer each hold
        // a reference to the other.
        link->Attach(*sequencer);
    }
    ~SequencerCommTest() override
    {
        // Detach runs first so no callback reaches the sequencer during teardown. Each peer's
        // channel is then removed from the top distributor, and the main channel through nullptr,
        // before the peer clients are freed with the fixture's members.
        link->Detach();
        for (int i = 0; i < static_cast<int>(peers.size()); ++i)
            top->DeleteChannel(peers[static_cast<size_t>(i)].get());
        top->DeleteChannel(nullptr);
    }
    // Feeds one datagram straight into the top distributor's receive handler, as a transport does,
    // with a null peer meaning the main channel. The length is passed as uint16_t, so data must
    // stay within 65535 bytes.
    void receive(comm::VQelCommunicationComponent *from, comm::VQelUdpClient *peer, const std::string &data)
    {
        top->ReceiveHandler(from, peer, data.data(), static_cast<uint16_t>(data.size()));
    }
    // The fixture owns each client until it is destroyed, so the returned pointer stays valid for
    // the whole test and the destructor can delete its channel.
    comm::VQelUdpClient *peer(const std::string &address, int port)
    {
        peers.push_back(std::make_unique<comm::VQelUdpClient>(udp1, address, port));
        return peers.back().get();
    }

    test::TestClock clock;
    // The window is declared before the components that take it as parent, so it is built first
    // and destroyed last.
    util::TComponent window{nullptr, "frmMain"};
    // Built in its member initializer, which runs before the constructor body, so the recorder
    // exists when SetComHandler is called.
    RecordingTransport *transport = new RecordingTransport(&window, "Recorder");
    comm::VQelUdp *udp1 = nullptr;
    comm::VQelUdp *udp2 = nullptr;
    comm::VQelTopDistributor *top = nullptr;
    std::unique_ptr<TSequencerComm> link;
    NullView view;
    // Declared after link and view, so the sequencer is destroyed before the objects it refers to.
    std::unique_ptr<TScanSequencer> sequencer;
    std::vector<std::unique_ptr<comm::VQelUdpClient>> peers;
    std::vector<std::string> terminal;
};

} // namespace

TEST_F(SequencerCommTest, ReplyThroughThePollCycleBecomesADevice)
{
    comm::VQelUdpClient *p = peer("10.201.1.5", 111);
    // One datagram holds a product line, a name line and the unknown line "X". It yields one
    // device and a type 7 terminal line for the unknown line.
    receive(udp1, p, "*PRODUCT=02:51:45:00:00:05;HML2;R9910005;1.4.5\rNAME=sim\rX\r");
    ASSERT_EQ(sequencer->Devices().size(), 1u);
    EXPECT_EQ(sequencer->Devices()[0].RealIp, "10.201.1.5");
    EXPECT_EQ(sequencer->Devices()[0].HostName, "sim");
    EXPECT_EQ(view.rows, 1);
    // The transfer event comes first, then the poll event that parses the reply.
    ASSERT_EQ(terminal.size(), 3u);
    EXPECT_TRUE(terminal[0].starts_with("0:Received message: 2A 50 52 "));
    EXPECT_TRUE(terminal[0].ends_with("0D  from (\"10.201.1.5\", 111)")) << terminal[0];
    EXPECT_EQ(terminal[1], "end");
    EXPECT_EQ(terminal[2], "7|" + util::BytesToHexText("Unknown config line X"));
    EXPECT_TRUE(top->GetComBuffer(p, 0)->empty()) << "the whole datagram was taken as one message";
}

TEST_F(SequencerCommTest, EachDatagramIsOneMessage)
{
    comm::VQelUdpClient *p = peer("10.201.1.5", 111);
    // Three datagrams yield two devices, and the second device has the second datagram's MAC, so
    // each datagram is parsed as a message of its own.
    receive(udp1, p, "*PRODUCT=AA\r");
    receive(udp1, p, "*PRODUCT=BB\r");
    receive(udp1, peer("10.201.1.6", 111), "*PRODUCT=AA\r");
    ASSERT_EQ(sequencer->Devices().size(), 2u);
    EXPECT_EQ(sequencer->Devices()[1].Mac, "BB");
}

TEST_F(SequencerCommTest, MainChannelDataIsIgnored)
{
    // Data on the main channel is still shown on the terminal, without a sender suffix, but it
    // creates no device.
    receive(udp1, nullptr, "*PRODUCT=AA\r");
    EXPECT_TRUE(sequencer->Devices().empty());
    ASSERT_FALSE(terminal.empty());
    EXPECT_EQ(terminal[0], "0:Received message: 2A 50 52 4F 44 55 43 54 3D 41 41 0D ") << "no sender for the main channel";
}

TEST_F(SequencerCommTest, SecondTransportIsForwardedToTheTopDistributor)
{
    comm::VQelUdpClient *p = peer("10.202.1.1", 111);
    const std::string reply = "*PRODUCT=CC\r";
    // Attach installs the second transport's advanced receive event. Calling it here shows that
    // data arriving on udp2 reaches the same sequencer.
    ASSERT_TRUE(udp2->OnAdvancedReceiveData());
    udp2->OnAdvancedReceiveData()(udp2, p, reply.data(), static_cast<uint16_t>(reply.size()));
    ASSERT_EQ(sequencer->Devices().size(), 1u);
    EXPECT_EQ(sequencer->Devices()[0].Mac, "CC");
    EXPECT_FALSE(udp2->Connected()) << "the second transport is never started";
}

TEST_F(SequencerCommTest, ScanRequestLeavesThroughTheComHandlerAndReachesTheTerminal)
{
    // The same tick value serves all three polls, and the trailing comments give the scan state
    // after each poll.
    uint32_t t = clock.tick();
    sequencer->TimerPoll(t); // 0 -> 1
    sequencer->StartScan();
    sequencer->TimerPoll(t); // 2
    sequencer->TimerPoll(t); // 3: the scan request
    // Once the request is sent, both transports have been pointed at the broadcast address on port
    // 111, each in its own form.
    EXPECT_EQ(udp1->ClientHost(), "255.255.255.255:111");
    EXPECT_EQ(udp2->ClientHost(), "255.255.255.255b:111");
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(util::BytesToHexText(transport->sent[0]), "33 00 00 00 00 00 00 00 ");
    ASSERT_FALSE(terminal.empty());
    // The request is sent once through the recorder and echoed to the terminal as a type 3 line
    // with the same bytes.
    EXPECT_EQ(terminal.back(), "3|33 00 00 00 00 00 00 00 ");
    EXPECT_FALSE(udp1->Connected()) << "the recorder sent it; no socket was opened";
}

TEST_F(SequencerCommTest, TimerTickDrivesTheSequencer)
{
    // A tick on the distributor alone moves the sequencer from state 0 to 1. After Detach, the
    // same tick leaves the state 2 set by StartScan unchanged.
    top->TimerTick(nullptr);
    EXPECT_EQ(sequencer->ScanState(), 1);
    link->Detach();
    sequencer->StartScan();
    top->TimerTick(nullptr);
    EXPECT_EQ(sequencer->ScanState(), 2) << "detached: the tick no longer reaches it";
}

// Once detached, nothing of the sequencer stays on the components: the second transport no
// longer forwards what it receives, and the first broadcasts where it did before it was attached,
// even when detached while narrowed to a device's interface.
TEST_F(SequencerCommTest, DetachLeavesTheTransportsAsAttachFoundThem)
{
    link->SetSendInterface("lan2");
    ASSERT_EQ(udp1->BroadcastInterface(), "lan2");
    ASSERT_TRUE(udp2->OnAdvancedReceiveData());
    link->Detach();
    EXPECT_EQ(udp1->BroadcastInterface(), "");
    EXPECT_FALSE(udp2->OnAdvancedReceiveData()) << "the second transport's receive event is free again";
    // Detach also clears the first transport's error event.
    EXPECT_FALSE(udp1->OnError);
    receive(udp1, peer("10.201.1.5", 111), "*PRODUCT=AA\r");
    EXPECT_TRUE(sequencer->Devices().empty()) << "replies no longer reach the sequencer";
    EXPECT_TRUE(terminal.empty());
}

TEST_F(SequencerCommTest, APeersWayInReachesTheDeviceAndNoticesUseIt)
{
    comm::VQelUdpClient *p = peer("192.168.7.5", 111);
    p->SetPath({7, "lan2", 0x0ACA0001u, 0xFFFF0000u});
    receive(udp1, p, "*PRODUCT=02:51:45:00:00:05;HML2;R9910005;1.4.5\rIP=static;192.168.7.5;255.255.255.0;;\r");
    ASSERT_EQ(sequencer->Devices().size(), 1u);
    const TDeviceInfo &d = sequencer->Devices()[0];
    EXPECT_EQ(d.Reach.Interface, "lan2");
    EXPECT_EQ(d.Reach.LocalAddress, "10.202.0.1");
    EXPECT_EQ(d.Reach.LocalMask, "255.255.0.0");
    EXPECT_TRUE(d.OutsideSubnet);
    // The notice's interface is the transport's while it is sent, and none afterwards.
    std::vector<std::string> interfaces;
    // Captures the first transport's broadcast interface at the moment of each send, not after the
    // tick returns.
    transport->OnSend = [&](const std::string &) { interfaces.push_back(udp1->BroadcastInterface()); };
    clock.advance(20);
    top->TimerTick(nullptr); // state 0 -> 1
    clock.advance(20);
    top->TimerTick(nullptr); // the found notice
    ASSERT_EQ(interfaces, std::vector<std::string>{"lan2"});
    EXPECT_EQ(udp1->BroadcastInterface(), "");
}

TEST_F(SequencerCommTest, ATransportNarrowedToOneInterfaceStaysSoBetweenNotices)
{
    link->Detach();
    // The first transport is narrowed before Attach, so "only" is the state that Attach finds and
    // that must come back.
    udp1->SetBroadcastInterface("only");
    link->Attach(*sequencer);
    comm::VQelUdpClient *p = peer("10.201.1.5", 111);
    p->SetPath({7, "lan2", 0x0AC90001u, 0xFFFF0000u});
    receive(udp1, p, "*PRODUCT=02:51:45:00:00:05;HML2;R9910005;1.4.5\r");
    std::vector<std::string> interfaces;
    transport->OnSend = [&](const std::string &) { interfaces.push_back(udp1->BroadcastInterface()); };
    clock.advance(20);
    top->TimerTick(nullptr); // state 0 -> 1
    clock.advance(20);
    top->TimerTick(nullptr); // the found notice
    // The device's interface replaces "only" just for the notice, then "only" returns and survives
    // Detach.
    EXPECT_EQ(interfaces, std::vector<std::string>{"lan2"});
    EXPECT_EQ(udp1->BroadcastInterface(), "only");
    link->Detach();
    EXPECT_EQ(udp1->BroadcastInterface(), "only");
}

TEST_F(SequencerCommTest, AnInterfaceThatFailsASendIsNotedOnTheTerminal)
{
    ASSERT_TRUE(udp1->OnError);
    // Only the type 2 report reaches the terminal, as a type 7 line; the type 1 status report
    // leaves nothing.
    udp1->OnError(udp1, 2, "UdpSend: lan2 (10.202.0.1): Operation not permitted");
    udp1->OnError(udp1, 1, "UdpStatus: a status report");
    ASSERT_EQ(terminal.size(), 1u);
    EXPECT_EQ(terminal[0], "7|" + util::BytesToHexText("UdpSend: lan2 (10.202.0.1): Operation not permitted"));
    link->Detach();
    EXPECT_FALSE(udp1->OnError);
}
