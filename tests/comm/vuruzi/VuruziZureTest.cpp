// The port-name transport: the kind each name picks, the TCP client and server kinds over
// 127.0.0.1, a serial port on a pseudo-terminal, the stand-in bridge, the reserved names, and the
// state relays between them.
#include "../serial/SerialTestSupport.h"
#include "../tcp/TcpTestSupport.h"
#include "VuruziTestSupport.h"

#include "comm/tcp/VQelTcp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qel::comm;
using qel::test::ClosedPort;
using qel::test::kStandInBridge;
using qel::test::NoConnectedTwiceInARow;
using qel::test::PtyPair;
using qel::test::RawListener;
using qel::test::RawPeer;
using qel::test::Settle;
using qel::test::TVuruziRecorder;
using qel::test::VuruziTest;
using qel::test::WaitUntil;

namespace {

// A component that listens on 127.0.0.1:port (never on every interface) once started.
void PrepareLoopbackServer(TQelVuruziZure &vz, uint16_t port)
{
    // With AutoReconnect off, SetCommPort only takes the name, so the local address is narrowed
    // before anything listens. The caller then calls StartComm.
    vz.SetAutoReconnect(false);
    vz.SetCommPort("tcp://" + std::to_string(port));
    // ASSERT_NE returns from this helper on failure, and the calling test then goes on.
    ASSERT_NE(vz.TcpTransport(), nullptr);
    vz.TcpTransport()->SetServerLocalAddress("127.0.0.1");
}

TEST_F(VuruziTest, ThePortNamePicksTheKind)
{
    struct Case
    {
        std::string name;
        TVuruziKind kind;
    } cases[] = {
        {"tcp://5000", vzkTcpServer},
        {"tcp://1", vzkTcpServer},
        {"tcp://65535", vzkTcpServer},
        {"tcp://65536", vzkTcpClient},
        {"tcp://0", vzkTcpClient},
        {"tcp://-5", vzkTcpClient},
        {"tcp://127.0.0.1:502", vzkTcpClient},
        {"tcp://device.local", vzkTcpClient},
        {"tcp://", vzkTcpClient},
        {"tcp:/5000", vzkSerial},
        {kStandInBridge, vzkBridge},
        {kStandInBridge + "0", vzkSerial},
        {"QEL-", vzkReserved},
        {"QEL-x", vzkReserved},
        {"xQEL-", vzkSerial},
        {"COM3", vzkSerial},
        {"/dev/ttyUSB0", vzkSerial},
        {"", vzkSerial},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("\"" + c.name + "\"");
        // KindOfPortName is static, so the kind is decided without any component or transport.
        EXPECT_EQ(TQelVuruziZure::KindOfPortName(c.name), c.kind);
    }
}

TEST_F(VuruziTest, EachNameMakesOnlyItsOwnTransportWithTheNamedPortOrAddress)
{
    // AutoReconnect off: the names are taken, nothing is opened (COM3 would be a real port).
    struct Case
    {
        std::string name;
        TVuruziKind kind;
        const char *transport; // the one inner transport made
        std::string configText;
    } cases[] = {
        {"tcp://5000", vzkTcpServer, "tcp", "tcp://5000"},
        {"tcp://127.0.0.1:502", vzkTcpClient, "tcp", "tcp://127.0.0.1:502"},
        {"COM3", vzkSerial, "serial", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TQelVuruziZure vz;
        vz.SetAutoReconnect(false);
        vz.SetCommPort(c.name);
        EXPECT_EQ(vz.Kind(), c.kind);
        EXPECT_EQ(vz.CommPort(), c.name);
        EXPECT_EQ(vz.SerialTransport() != nullptr, std::string(c.transport) == "serial");
        EXPECT_EQ(vz.TcpTransport() != nullptr, std::string(c.transport) == "tcp");
        EXPECT_EQ(vz.BridgeTransport(), nullptr);
        EXPECT_FALSE(vz.Connected());
        EXPECT_EQ(vz.GetState(), CommStateDisconnected);
        if (VQelTcp *tcp = vz.TcpTransport()) {
            EXPECT_EQ(vz.ConfigAsString(), c.configText);
            EXPECT_FALSE(tcp->Listening());
            EXPECT_EQ(tcp->MainClient(), nullptr) << "no connection is tried";
            if (c.kind == vzkTcpServer) {
                // The listening kind takes the number as its server port.
                EXPECT_EQ(tcp->ServerPort(), 5000);
            } else {
                EXPECT_EQ(tcp->ClientHost(), "127.0.0.1");
                EXPECT_EQ(tcp->ClientPort(), 502);
                // The client kind leaves the server port at -1.
                EXPECT_EQ(tcp->ServerPort(), -1);
            }
        }
        if (TVQSComm32 *serial = vz.SerialTransport()) {
            EXPECT_EQ(serial->CommPort(), "COM3");
            EXPECT_FALSE(serial->Connected());
        }
    }
}

TEST_F(VuruziTest, ListeningKindAcceptsAndSendsToEveryConnection)
{
    const uint16_t port = ClosedPort();
    TQelVuruziZure vz;
    TVuruziRecorder rec;
    rec.Attach(vz);
    PrepareLoopbackServer(vz, port);
    EXPECT_EQ(vz.Kind(), vzkTcpServer);
    EXPECT_EQ(vz.SerialTransport(), nullptr);
    EXPECT_EQ(vz.BridgeTransport(), nullptr);
    EXPECT_FALSE(vz.TcpTransport()->Listening()) << "AutoReconnect off: not started yet";
    // Nobody connected: nothing to send to, which counts as sent.
    EXPECT_TRUE(vz.SendData("x", 1));

    ASSERT_TRUE(vz.StartComm());
    EXPECT_EQ(vz.TcpTransport()->ServerPort(), port);
    EXPECT_EQ(vz.ConfigAsString(), "tcp://" + std::to_string(port));
    // Listening alone does not count as connected; the first peer makes the component connected.
    EXPECT_FALSE(vz.Connected());
    EXPECT_EQ(vz.GetState(), CommStateDisconnected);

    auto first = RawPeer::ConnectTo(port);
    ASSERT_TRUE(WaitUntil([&] { return vz.Connected(); }));
    EXPECT_EQ(vz.GetState(), CommStateConnected);
    auto second = RawPeer::ConnectTo(port);
    ASSERT_TRUE(WaitUntil([&] { return vz.TcpTransport()->ClientCount() == 2; }));

    EXPECT_TRUE(vz.SendData("hello", 5));
    EXPECT_EQ(first->ReadAtLeast(5), "hello");
    EXPECT_EQ(second->ReadAtLeast(5), "hello");

    // Data of a peer comes on that peer's channel, with the component as sender; the main
    // channel's plain event stays silent.
    ASSERT_TRUE(second->Send("abc"));
    // GetClient(1) is the second peer accepted, and that pointer is the channel its data and
    // states arrive on.
    VQelTcpClient *secondClient = vz.TcpTransport()->GetClient(1);
    ASSERT_TRUE(WaitUntil([&] { return rec.AdvancedData(secondClient) == "abc"; }));
    for (const auto &a : rec.advanced)
        EXPECT_EQ(a.sender, &vz);
    // Peer data comes only through the advanced event, so the plain data string stays empty.
    EXPECT_EQ(rec.data, "");

    // Each peer's arrival is relayed on its channel, as it is: the second is no disconnection.
    VQelTcpClient *firstClient = vz.TcpTransport()->GetClient(0);
    EXPECT_EQ(rec.AdvancedStates(firstClient), std::vector<TCommState>{CommStateConnected});
    EXPECT_EQ(rec.AdvancedStates(secondClient), std::vector<TCommState>{CommStateConnected});

    first.reset();
    second.reset();
    ASSERT_TRUE(WaitUntil([&] { return vz.TcpTransport()->ClientCount() == 0; }));
    // Each peer's channel gets its own disconnection, and the component disconnects only once no
    // peer is left.
    EXPECT_EQ(rec.AdvancedStates(firstClient), (std::vector<TCommState>{CommStateConnected, CommStateDisconnected}));
    EXPECT_EQ(rec.AdvancedStates(secondClient), (std::vector<TCommState>{CommStateConnected, CommStateDisconnected}));
    EXPECT_FALSE(vz.Connected());
    EXPECT_EQ(vz.GetState(), CommStateDisconnected);
    vz.StopComm();
    EXPECT_FALSE(vz.TcpTransport()->Listening());
}

TEST_F(VuruziTest, ClientKindConnectsAndCarriesTheMainChannel)
{
    RawListener server;
    TQelVuruziZure vz;
    TVuruziRecorder rec;
    rec.Attach(vz);
    vz.SetCommPort("tcp://127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(vz.Kind(), vzkTcpClient);
    ASSERT_NE(vz.TcpTransport(), nullptr);
    EXPECT_EQ(vz.TcpTransport()->ClientHost(), "127.0.0.1");
    EXPECT_EQ(vz.TcpTransport()->ClientPort(), server.Port());
    // A host:port name does not ask the TCP transport for a server.
    EXPECT_FALSE(vz.TcpTransport()->ServerWanted());
    auto peer = server.Accept();
    ASSERT_NE(peer, nullptr) << "AutoReconnect on: the client starts at once";
    ASSERT_TRUE(WaitUntil([&] { return vz.GetState() == CommStateConnected; }));
    EXPECT_TRUE(vz.Connected());
    // Exactly one state, Connected, is relayed, with the component as sender.
    EXPECT_EQ(rec.states, std::vector<TCommState>{CommStateConnected});
    ASSERT_EQ(rec.stateSenders.size(), 1u);
    EXPECT_EQ(rec.stateSenders[0], &vz);

    EXPECT_TRUE(vz.SendData("ping", 4));
    EXPECT_EQ(peer->ReadAtLeast(4), "ping");
    ASSERT_TRUE(peer->Send("pong"));
    ASSERT_TRUE(WaitUntil([&] { return rec.data == "pong"; }));
    EXPECT_EQ(rec.dataSenders.front(), &vz);
    // The same main-channel data also arrives through the advanced event on the null channel.
    EXPECT_EQ(rec.AdvancedData(nullptr), "pong");

    EXPECT_EQ(vz.ConfigAsString(), "tcp://127.0.0.1:" + std::to_string(server.Port()));

    // The same name again while connected changes nothing.
    vz.SetCommPort("tcp://127.0.0.1:" + std::to_string(server.Port()));
    // Repeating the name while connected makes no second connection and keeps the first one.
    EXPECT_EQ(server.Accept(200), nullptr);
    EXPECT_TRUE(vz.Connected());

    vz.StopComm();
    EXPECT_FALSE(vz.Connected());
    EXPECT_TRUE(peer->WaitForEof());
    EXPECT_EQ(rec.states.back(), CommStateDisconnected);
}

TEST_F(VuruziTest, TcpZeroIsAClientAddressNotAListeningPort)
{
    TQelVuruziZure vz;
    vz.SetCommPort("tcp://0");
    EXPECT_EQ(vz.Kind(), vzkTcpClient);
    ASSERT_NE(vz.TcpTransport(), nullptr);
    // The number is taken as a client host "0" with port 0, so nothing listens and starting fails.
    EXPECT_EQ(vz.TcpTransport()->ClientHost(), "0");
    EXPECT_EQ(vz.TcpTransport()->ClientPort(), 0);
    EXPECT_EQ(vz.TcpTransport()->ServerPort(), -1);
    EXPECT_FALSE(vz.TcpTransport()->Listening());
    EXPECT_FALSE(vz.StartComm());
    EXPECT_FALSE(vz.Connected());
    EXPECT_EQ(vz.GetState(), CommStateDisconnected);
    // With no connection, SendData returns false, unlike the listening kind with no peer.
    EXPECT_FALSE(vz.SendData("x", 1));
}

TEST_F(VuruziTest, SerialNameMakesOnlyTheSerialTransportAndABridgeNameSwitchesOver)
{
    PtyPair pty;
    TQelVuruziZure vz;
    TVuruziRecorder rec;
    rec.Attach(vz);
    vz.SetCommPort(pty.Path());
    EXPECT_EQ(vz.Kind(), vzkSerial);
    ASSERT_NE(vz.SerialTransport(), nullptr);
    EXPECT_EQ(vz.BridgeTransport(), nullptr);
    EXPECT_EQ(vz.TcpTransport(), nullptr);
    EXPECT_EQ(vz.SerialTransport()->CommPort(), pty.Path());
    EXPECT_TRUE(vz.Connected());
    EXPECT_EQ(vz.GetState(), CommStateConnected);

    EXPECT_TRUE(vz.SendData("to device", 9));
    EXPECT_EQ(pty.Receive(9), "to device");
    pty.Send("from device");
    ASSERT_TRUE(WaitUntil([&] { return rec.data == "from device"; }));
    EXPECT_EQ(rec.AdvancedData(nullptr), "from device");
    ASSERT_TRUE(WaitUntil([&] { return !rec.states.empty(); }));
    EXPECT_EQ(rec.states, std::vector<TCommState>{CommStateConnected});

    // To the bridge: the serial port closes, the bridge opens.
    vz.SetCommPort(kStandInBridge);
    EXPECT_EQ(vz.Kind(), vzkBridge);
    ASSERT_NE(vz.BridgeTransport(), nullptr);
    EXPECT_FALSE(vz.SerialTransport()->Connected());
    EXPECT_EQ(vz.BridgeTransport()->DeviceName(), kStandInBridge);
    EXPECT_TRUE(vz.Connected());
    EXPECT_EQ(vz.GetState(), CommStateConnected);
    // Waits for the third state, then Settle gives any late close event from the serial port time
    // to arrive before the exact list is compared.
    ASSERT_TRUE(WaitUntil([&] { return rec.states.size() >= 3; }));
    // The serial port's own closing is not relayed (it is no longer the kind); the relay puts a
    // disconnection between the two connections instead.
    Settle(100);
    EXPECT_EQ(rec.states, (std::vector<TCommState>{CommStateConnected, CommStateDisconnected, CommStateConnected}));

    // The stand-in's slave echoes what is written.
    rec.data.clear();
    EXPECT_TRUE(vz.SendData("abc", 3));
    ASSERT_TRUE(WaitUntil([&] { return rec.data == "abc"; }, 5000));

    // A line setting passed on to the stopped serial transport does not reopen its port.
    vz.SetBaudRate(TBaudRate::_115200);
    EXPECT_EQ(vz.SerialTransport()->BaudRate(), TBaudRate::_115200);
    EXPECT_FALSE(vz.SerialTransport()->Connected());
    vz.SetAutoReconnect(true);
    EXPECT_FALSE(vz.SerialTransport()->Connected());
}

TEST_F(VuruziTest, AnOpenSerialPortMovesToTheNewName)
{
    PtyPair before, after;
    TQelVuruziZure vz;
    TVuruziRecorder rec;
    rec.Attach(vz);
    vz.SetAutoReconnect(false);
    vz.SetCommPort(before.Path());
    ASSERT_TRUE(vz.StartComm());
    ASSERT_TRUE(WaitUntil([&] { return !rec.states.empty(); }));

    // The port was open, so after the rename it is reopened under the new path, giving Connected,
    // Disconnected, Connected.
    vz.SetCommPort(after.Path());
    EXPECT_EQ(vz.SerialTransport()->CommPort(), after.Path());
    EXPECT_TRUE(vz.Connected()) << "it was open: it opens again under the new name";
    EXPECT_TRUE(vz.SendData("moved", 5));
    EXPECT_EQ(after.Receive(5), "moved");
    ASSERT_TRUE(WaitUntil([&] { return rec.states.size() >= 3; }));
    EXPECT_EQ(rec.states, (std::vector<TCommState>{CommStateConnected, CommStateDisconnected, CommStateConnected}));
}

TEST_F(VuruziTest, ReservedNameMakesNoTransport)
{
    PtyPair pty;
    TQelVuruziZure vz;
    TVuruziRecorder rec;
    rec.Attach(vz);
    vz.SetCommPort("QEL-x");
    EXPECT_EQ(vz.Kind(), vzkReserved);
    EXPECT_EQ(vz.SerialTransport(), nullptr);
    EXPECT_EQ(vz.BridgeTransport(), nullptr);
    EXPECT_EQ(vz.TcpTransport(), nullptr);
    // A reserved name has no transport, so StartComm fails and SendData returns false; StopComm
    // does nothing.
    EXPECT_FALSE(vz.StartComm());
    EXPECT_FALSE(vz.Connected());
    EXPECT_EQ(vz.GetState(), CommStateDisconnected);
    EXPECT_FALSE(vz.SendData("x", 1));
    vz.StopComm();

    // From an open serial port to a reserved name: the port closes.
    vz.SetCommPort(pty.Path());
    ASSERT_TRUE(vz.Connected());
    // Moving from an open serial port to a reserved name closes the port, and StartComm still
    // fails afterwards.
    vz.SetCommPort("QEL-y");
    EXPECT_EQ(vz.Kind(), vzkReserved);
    EXPECT_FALSE(vz.SerialTransport()->Connected());
    EXPECT_FALSE(vz.Connected());
    EXPECT_EQ(vz.GetState(), CommStateDisconnected);
    EXPECT_FALSE(vz.StartComm());
}

TEST_F(VuruziTest, StateRelayNeverShowsConnectedTwiceInARow)
{
    // From a connected TCP client to a listening port with a connection: the TCP transport's
    // own states pass (same transport), and the plain relay never repeats a connection.
    RawListener server;
    const uint16_t listenPort = ClosedPort();
    TQelVuruziZure vz;
    TVuruziRecorder rec;
    rec.Attach(vz);
    vz.SetCommPort("tcp://127.0.0.1:" + std::to_string(server.Port()));
    auto peer = server.Accept();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !rec.states.empty(); }));
    ASSERT_EQ(rec.states.back(), CommStateConnected);

    PtyPair pty;
    vz.SetCommPort(pty.Path());
    ASSERT_TRUE(vz.Connected());
    // Waits until the switch to the serial port has produced at least three states and ended on
    // Connected.
    ASSERT_TRUE(WaitUntil([&] { return rec.states.back() == CommStateConnected && rec.states.size() >= 3; }));
    EXPECT_TRUE(NoConnectedTwiceInARow(rec.states)) << ::testing::PrintToString(rec.states);
    // The switch away from TCP stopped its client, so no main client is left.
    EXPECT_EQ(vz.TcpTransport()->MainClient(), nullptr) << "the TCP client stopped";

    vz.SetAutoReconnect(false);
    // PrepareLoopbackServer turns AutoReconnect off first, so the server starts only at StartComm.
    PrepareLoopbackServer(vz, listenPort);
    ASSERT_TRUE(vz.StartComm());
    auto remote = RawPeer::ConnectTo(listenPort);
    ASSERT_TRUE(WaitUntil([&] { return vz.Connected(); }));
    // Settle gives the state events from the new connection time to arrive before the checks.
    Settle(50);
    EXPECT_TRUE(NoConnectedTwiceInARow(rec.states)) << ::testing::PrintToString(rec.states);
    std::vector<TCommState> mainChannel;
    // Main-channel states arrive under null from the TCP transport and under the component from
    // the serial relay, so both count as one channel.
    for (const auto &a : rec.advancedStates)
        if (a.channel == nullptr || a.channel == &vz)
            mainChannel.push_back(a.state);
    EXPECT_TRUE(NoConnectedTwiceInARow(mainChannel)) << ::testing::PrintToString(mainChannel);
    // Every advanced state, whichever inner transport raised it, carries the component as sender.
    for (const auto &a : rec.advancedStates)
        EXPECT_EQ(a.sender, &vz);
}

} // namespace
