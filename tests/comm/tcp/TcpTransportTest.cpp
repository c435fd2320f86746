// The TCP transport over a scripted socket layer: settings and configuration texts, the client
// list and its events, how writes are cut and what waits, reconnecting, the queue of notices that
// arrive inside a handler, Release from inside a handler, and the end of a transport.
#include "NoticeCapture.h"
#include "ScriptedSockets.h"
#include "TcpTestSupport.h"
#include "TestClock.h"

#include "comm/VQelDistributor.h"
#include "comm/VQelTopDistributor.h"
#include "util/SystemHelpers.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace qel::comm;
using qel::test::NoticeCapture;
using qel::test::ScriptedSockets;
using qel::test::TcpRecorder;

namespace {

// A transport on a scripted socket layer. The transport is on the heap: some tests free it
// through Release.
struct Scripted
{
    // Points at the scripted layer after the transport has taken it as a unique_ptr, so this
    // struct does not own it; it is only usable while tcp is alive.
    ScriptedSockets *sockets = nullptr;
    // Owned here and deleted by the destructor. Tests that free the transport through Release set
    // this to nullptr, and deleting nullptr does nothing.
    VQelTcp *tcp = nullptr;

    explicit Scripted(const char *name = "Tcp1")
    {
        // The raw pointer is taken before the move on the next lines, because a moved-from
        // unique_ptr no longer holds the layer.
        auto layer = std::make_unique<ScriptedSockets>();
        sockets = layer.get();
        tcp = new VQelTcp(nullptr, name, std::move(layer));
    }
    // A nullptr left by a Release test makes this a no-op, so the transport is never freed twice.
    ~Scripted() { delete tcp; }
    Scripted(const Scripted &) = delete;
    Scripted &operator=(const Scripted &) = delete;

    // Starts the client to dev:502 and lets the connection stand; returns its socket.
    TTcpSocketId Connected()
    {
        // "dev:502" splits into host "dev" and port 502 by the rule the first settings test walks
        // through.
        tcp->SetClientHost("dev:502");
        EXPECT_TRUE(tcp->StartClient());
        // The socket id has to be read before Establish. Until then the scripted connect is still
        // pending and MainClient exists but is not connected.
        const TTcpSocketId socket = tcp->MainClient()->Socket();
        // Establish delivers the connect notice. The transport then reports "Connected to", adds
        // the main client and enters state 2, as TheOutgoingConnectionIsAnnouncedWhenItStands
        // shows.
        sockets->Establish(socket);
        return socket;
    }
    // Starts the server and lets a peer connect; returns its socket.
    TTcpSocketId Accepted(const char *host = "10.0.0.9", int port = 4000)
    {
        // The server is started only on the first call, so a second Accepted adds another peer
        // behind the same listener rather than restarting it.
        if (!tcp->Listening()) {
            tcp->SetServerPort(6000);
            EXPECT_TRUE(tcp->StartServer());
        }
        // The layer plays an incoming connection from host:port and returns that socket's id. The
        // transport lists it as the next entry of GetClient.
        return sockets->Accept(host, port);
    }
};

// Tells when a component is freed.
struct FreeWatch : qel::util::TComponent
{
    // Registers the watcher, so the watched component's removal arrives through Notification
    // below.
    explicit FreeWatch(qel::util::TComponent *watched) { watched->FreeNotification(this); }
    void Notification(qel::util::TComponent *component, qel::util::TOperation operation) override
    {
        // Only the removal of another component sets the flag. A notice naming the watcher itself
        // is ignored.
        if (operation == qel::util::TOperation::opRemove && component != this)
            freed = true;
    }
    bool freed = false;
};

std::string Pattern(size_t n, int seed = 0)
{
    // Byte i is (7*i + seed) mod 251. For example, i = 36 gives 252 mod 251 = 1. Pieces that are
    // lost or moved therefore show up as mismatches when whole strings are compared.
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) % 251);
    return s;
}

// ------------------------------------------------------------------ settings

TEST(TcpSettings, ClientHostSplitsAtTheLastInnerColonFollowedByAPort)
{
    struct Case
    {
        const char *written;
        const char *host;
        int32_t port; // the port was 77 before
    };
    // The port is split off only when the text after the last colon is plain unsigned digits that
    // fit: "a:b:80" gives host "a:b" and port 80. A sign, a trailing letter, an empty port or an
    // overflowing number leaves the whole text as the host and keeps port 77. An empty text sets
    // port 0.
    const Case cases[] = {
        {"device.local:502", "device.local", 502},
        {"10.0.0.5", "10.0.0.5", 77},
        {"name:", "name:", 77},
        {":5000", ":5000", 77},
        {"a:b:80", "a:b", 80},
        {"a:80:", "a:80:", 77},
        {"a:-1", "a:-1", 77},
        {"a:+5", "a:+5", 77},
        {"a:12x", "a:12x", 77},
        {"a:99999999999", "a:99999999999", 77},
        {"a:0", "a", 0},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        // A fresh transport for each case, so no host or port carries over from the case before.
        Scripted s;
        s.tcp->SetClientPort(77);
        s.tcp->SetClientHost(c.written);
        EXPECT_EQ(s.tcp->ClientHost(), c.host) << "written: \"" << c.written << '"';
        EXPECT_EQ(s.tcp->ClientPort(), c.port) << "written: \"" << c.written << '"';
    }
}

TEST(TcpSettings, ConfigTextIsWrittenAndReadInBothForms)
{
    struct Case
    {
        const char *text;
        const char *host;
        int32_t port; // 77 before
        const char *local;
        int32_t serverPort;
        const char *written; // GetConfigAsString afterwards
    };
    // The first word is the client's host:port. The optional second word is the server's
    // address:port or a bare port, and it is always written back as ":port". A server port of -1
    // means no second word. Reading stops at a client port that is not a number, so "7000" is
    // never applied.
    const Case cases[] = {
        {"dev:502 10.0.0.1:6000", "dev", 502, "10.0.0.1", 6000, "dev:502 10.0.0.1:6000"},
        {"dev:502 :6000", "dev", 502, "", 6000, "dev:502 :6000"},
        {"dev:502 6000", "dev", 502, "", 6000, "dev:502 :6000"},
        {"dev:502", "dev", 502, "", -1, "dev:502"},
        {"dev:abc 7000", "dev", 77, "", -1, "dev:77"}, // the rest is read from the bad port on
        {"dev:502 x", "dev", 502, "", -1, "dev:502"},
        {"dev", "dev", 77, "", -1, "dev:77"},
    };
    for (const Case &c : cases) {
        Scripted s;
        s.tcp->SetClientPort(77);
        s.tcp->SetConfigAsString(c.text);
        EXPECT_EQ(s.tcp->ClientHost(), c.host) << c.text;
        EXPECT_EQ(s.tcp->ClientPort(), c.port) << c.text;
        EXPECT_EQ(s.tcp->ServerLocalAddress(), c.local) << c.text;
        EXPECT_EQ(s.tcp->ServerPort(), c.serverPort) << c.text;
        EXPECT_EQ(s.tcp->ConfigAsString(), c.written) << c.text;
        std::string viaReference;
        // The reference form must give exactly the same text as ConfigAsString.
        s.tcp->GetConfigAsString(viaReference);
        EXPECT_EQ(viaReference, c.written) << c.text;
    }
}

TEST(TcpSettings, ConfigTextRestartsAStartedClientOnceWithTheNewHostAndPort)
{
    Scripted s;
    s.tcp->SetClientHost("old:100");
    ASSERT_TRUE(s.tcp->StartClient());
    // The client is already running, so the new text stops it and connects once to new:200 instead
    // of leaving it on old:100.
    s.tcp->SetConfigAsString("new:200");
    ASSERT_NE(s.tcp->MainClient(), nullptr);
    const auto &socket = s.sockets->sockets.at(s.tcp->MainClient()->Socket());
    EXPECT_EQ(socket.host, "new");
    EXPECT_EQ(socket.port, 200);
    // The scripted layer keeps a record of every socket it opened, so two entries mean exactly two
    // connects.
    EXPECT_EQ(s.sockets->sockets.size(), 2u) << "one connection to the old place, one to the new";
}

TEST(TcpSettings, ServerPortReadsTheListenedPortAndSettersStopAConnectedServer)
{
    Scripted s;
    // Port 0 asks the system to choose. The scripted layer answers 45000, and ServerPort then
    // reports the port actually in use.
    s.tcp->SetServerPort(0);
    ASSERT_TRUE(s.tcp->StartServer());
    EXPECT_EQ(s.tcp->ServerPort(), 45000) << "the port the system chose";
    // The client part ":0" is the empty host with port 0 of a fresh transport. The server part
    // shows the chosen port, not the 0 that was asked for.
    EXPECT_EQ(s.tcp->ConfigAsString(), ":0 :45000");
    // Connected needs the outgoing connection.
    (void)s.Connected();
    ASSERT_TRUE(s.tcp->Connected());
    // Changing the port of a running server stops listening and keeps the new value for the next
    // StartServer.
    s.tcp->SetServerPort(7000);
    EXPECT_FALSE(s.tcp->Listening());
    EXPECT_EQ(s.tcp->ServerPort(), 7000);
    ASSERT_TRUE(s.tcp->StartServer());
    // A new local address likewise stops the server.
    s.tcp->SetServerLocalAddress("127.0.0.1");
    EXPECT_FALSE(s.tcp->Listening());
}

TEST(TcpSettings, ANewTransportIsClosedAndEmpty)
{
    NoticeCapture notices;
    Scripted s;
    // -1 marks "no server port". StartServer below refuses because of it.
    EXPECT_EQ(s.tcp->ServerPort(), -1);
    EXPECT_EQ(s.tcp->ClientPort(), 0);
    EXPECT_EQ(s.tcp->State(), CommStateDisconnected);
    EXPECT_FALSE(s.tcp->Connected());
    EXPECT_EQ(s.tcp->ClientCount(), 0);
    EXPECT_EQ(s.tcp->MainClient(), nullptr);
    EXPECT_EQ(s.tcp->ReconnectInterval(), 20000u);
    EXPECT_EQ(s.tcp->ReceiveBufferSize(), 8192);
    // The internal distributor's name here is the fixed text, not one built from "Tcp1". Only
    // after SetName does it take the "<name>_FDistributor" form.
    EXPECT_EQ(s.tcp->InternalDistributor()->Name(), "VQelTcp_Distributor");
    EXPECT_FALSE(s.tcp->SendData("x", 1)) << "no outgoing connection";
    EXPECT_FALSE(s.tcp->StartClient()) << "no client port";
    EXPECT_FALSE(s.tcp->StartServer()) << "no server port";
    EXPECT_FALSE(s.tcp->StartComm());
    EXPECT_EQ(s.tcp->GetClient(-1), nullptr);
    // GetClient with an index out of range returns nullptr and raises this notice through the
    // notice hook that NoticeCapture catches.
    EXPECT_TRUE(notices.Has("VQelTcp.GetClient: index je za rohem"));
    s.tcp->SetName("Tcp7");
    EXPECT_EQ(s.tcp->InternalDistributor()->Name(), "Tcp7_FDistributor");

    (void)s.Connected();
    // A null buffer is refused for any nonzero count, including a negative one. Only a zero count
    // succeeds, because it has nothing to read.
    for (int count : {1, 2, -1})
        EXPECT_FALSE(s.tcp->SendData(nullptr, count)) << count << " bytes from nowhere";
    EXPECT_TRUE(s.tcp->SendData(nullptr, 0));
    s.tcp->StopComm();
}

TEST(TcpSettings, TheDialogAppliesPortThenHostOnOkOnly)
{
    struct Case
    {
        bool ok;
        const char *host;
        const char *port;
        bool result;
        const char *endHost;
        int32_t endPort;
    };
    // The port field is applied before the host field. "dev:600" therefore overrides the port
    // "502" with 600, an unreadable port leaves 77, and an empty host resets the port to 0.
    // Cancelling changes nothing and ShowConfigDialog returns false.
    const Case cases[] = {
        {true, "dev", "502", true, "dev", 502},
        {true, "dev", "x", true, "dev", 77},
        {true, "dev:600", "502", true, "dev", 600},
        {true, "", "502", true, "", 0},
        {false, "dev", "502", false, "old", 77},
    };
    for (const Case &c : cases) {
        Scripted s;
        s.tcp->SetClientHost("old:77");
        TTcpConfigDialogValues shown;
        // The dialog hook is static and shared by all transports. It is cleared after the loop so
        // that later tests see no dialog.
        VQelTcp::SetConfigDialog([&](TTcpConfigDialogValues &values) {
            shown = values;
            values.Host = c.host;
            values.Port = c.port;
            return c.ok;
        });
        EXPECT_EQ(s.tcp->ShowConfigDialog(), c.result) << c.host << ' ' << c.port;
        // The dialog is filled with the current host and the port as text before the user edits
        // them.
        EXPECT_EQ(shown.Host, "old");
        EXPECT_EQ(shown.Port, "77");
        EXPECT_EQ(s.tcp->ClientHost(), c.endHost) << c.host << ' ' << c.port;
        EXPECT_EQ(s.tcp->ClientPort(), c.endPort) << c.host << ' ' << c.port;
    }
    VQelTcp::SetConfigDialog(nullptr);
    Scripted s;
    EXPECT_FALSE(s.tcp->ShowConfigDialog()) << "no dialog installed";
}

// ------------------------------------------------------------------ the client list and events

TEST(TcpClients, TheOutgoingConnectionIsAnnouncedWhenItStands)
{
    Scripted s;
    TcpRecorder rec(*s.tcp);
    s.tcp->SetClientHost("dev:502");
    ASSERT_TRUE(s.tcp->StartClient());
    VQelTcpClient *main = s.tcp->MainClient();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->AsClient());
    // The outgoing connection writes at most 4096 bytes at a time. Accepted connections use 2048,
    // as the next test shows.
    EXPECT_EQ(main->WriteLimit(), 4096);
    EXPECT_FALSE(main->IsConnected());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 3 Connecting to dev:502"}));
    // A larger buffer is set on purpose, to show that establishing the connection replaces it with
    // the transport's 8192.
    s.sockets->sockets.at(main->Socket()).receiveBuffer = 65536;
    s.sockets->Establish(main->Socket());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 3 Connecting to dev:502",
                                                    "error 1 Connected to 127.0.0.1:502", "client add main",
                                                    "state nil 2"}));
    EXPECT_TRUE(s.tcp->Connected());
    EXPECT_EQ(s.sockets->sockets.at(main->Socket()).receiveBuffer, 8192);
    // ClientCount counts only accepted connections. The outgoing connection is held apart as
    // MainClient.
    EXPECT_EQ(s.tcp->ClientCount(), 0) << "entry 0 is not an accepted connection";

    s.sockets->Arrive(main->Socket(), "hello");
    EXPECT_EQ(rec.events.back(), "data nil 5");
    EXPECT_EQ(rec.received["nil"], "hello");

    // One notice takes everything that is ready, in events of at most 60000 bytes.
    rec.events.clear();
    s.sockets->Arrive(main->Socket(), Pattern(150000));
    // 150000 bytes split at the 60000 cap give 60000 + 60000 + 30000, all from a single readable
    // notice.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"data nil 60000", "data nil 60000", "data nil 30000"}));
    EXPECT_EQ(rec.received["nil"], "hello" + Pattern(150000));
}

TEST(TcpClients, AcceptedConnectionsAreListedInOrderAndAnnounced)
{
    Scripted s;
    TcpRecorder rec(*s.tcp);
    s.tcp->SetServerPort(6000);
    ASSERT_TRUE(s.tcp->StartServer());
    // Listening with no peer is reported as state 1 on the nil channel.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"state nil 1"})) << "listening without a client";
    const TTcpSocketId a = s.sockets->Accept("10.0.0.9", 4000);
    const TTcpSocketId b = s.sockets->Accept("10.0.0.8", 4001);
    ASSERT_EQ(s.tcp->ClientCount(), 2);
    EXPECT_EQ(s.tcp->GetClient(0)->Socket(), a);
    EXPECT_EQ(s.tcp->GetClient(1)->Socket(), b);
    EXPECT_EQ(s.tcp->GetClient(0)->WriteLimit(), 2048);
    EXPECT_FALSE(s.tcp->GetClient(0)->AsClient());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"state nil 1", "error 1 Connected from 10.0.0.9:4000",
                                                    "client add 10.0.0.9:4000", "state 10.0.0.9:4000 2",
                                                    "error 1 Connected from 10.0.0.8:4001",
                                                    "client add 10.0.0.8:4001", "state 10.0.0.8:4001 2"}));
    // A second connect notice for a socket already in the list is reported with code 0 and adds
    // nothing.
    s.sockets->Notices.Connect(a);
    EXPECT_EQ(rec.events.back(), "error 0 Client connecting twice");
    EXPECT_EQ(s.tcp->ClientCount(), 2);

    s.sockets->Arrive(b, "xyz");
    EXPECT_EQ(rec.events.back(), "data 10.0.0.8:4001 3");

    rec.events.clear();
    s.sockets->PeerCloses(a);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"client remove 10.0.0.9:4000", "state 10.0.0.9:4000 1"}));
    ASSERT_EQ(s.tcp->ClientCount(), 1);
    // Removing entry 0 moves b from index 1 down to 0.
    EXPECT_EQ(s.tcp->GetClient(0)->Socket(), b) << "later entries move down";

    rec.events.clear();
    s.tcp->StopServer();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"client remove 10.0.0.8:4001", "state 10.0.0.8:4001 1",
                                                    "state nil 1"}));
    EXPECT_EQ(s.tcp->ClientCount(), 0);
    EXPECT_FALSE(s.tcp->Listening());
    // StopServer also clears the wish to listen, so the tick will not restart the server.
    EXPECT_FALSE(s.tcp->ServerWanted());
}

TEST(TcpClients, DataOnAnUnlistedSocketAndWritesToUnknownChannelsAreReported)
{
    Scripted s;
    TcpRecorder rec(*s.tcp);
    const TTcpSocketId a = s.Accepted();
    VQelTcpClient *gone = s.tcp->GetClient(0);
    // A socket the transport never listed (its connect notice never came).
    const TTcpSocketId stray = s.sockets->NextId();
    s.sockets->sockets[stray] = ScriptedSockets::Socket{};
    s.sockets->sockets[stray].connected = true;
    s.sockets->Arrive(stray, "abc");
    EXPECT_EQ(rec.events.back(), "error 2 Data came from unconnected socket");
    EXPECT_TRUE(s.sockets->sockets[stray].toRead.empty()) << "the data is read and dropped";

    // Inside a handler the connection goes away; writing to it afterwards is refused.
    bool result = true;
    s.tcp->SetOnAdvancedReceiveData([&](VQelCommunicationComponent *, TChannel channel, const char *, uint16_t) {
        // Stopping the server inside the handler removes the very connection whose data is being
        // delivered. The write on the next line then finds no client for the channel.
        s.tcp->StopServer();
        result = s.tcp->SendChannelData(channel, "x", 1);
    });
    s.sockets->Arrive(a, "1");
    EXPECT_FALSE(result);
    EXPECT_EQ(rec.events.back(), "error 4 Writing to non-existing Client");
    (void)gone;
    EXPECT_FALSE(s.tcp->SendData("x", 1)) << "the main channel without an outgoing connection";
    // A channel object that is neither a transport client nor the transport itself. It gets code
    // 5, where a client that has gone gets code 4.
    struct OtherChannel : TChannelObject
    {
    } otherChannel;
    EXPECT_FALSE(s.tcp->SendChannelData(&otherChannel, "x", 1));
    EXPECT_EQ(rec.events.back(), "error 5 Writing to non-existing Client");
}

TEST(TcpClients, TheMainChannelNamedByTheTransportItselfSendsAndReceives)
{
    Scripted s;
    // With this off, the outgoing connection's channel is the transport object itself. The
    // recorder names it "self" instead of "nil".
    s.tcp->SetTreatMainChannelAsNil(false);
    TcpRecorder rec(*s.tcp);
    const TTcpSocketId socket = s.Connected();
    EXPECT_TRUE(s.tcp->SendChannelData(s.tcp, "abc", 3));
    EXPECT_EQ(s.sockets->sockets.at(socket).written, "abc");
    s.sockets->Arrive(socket, "zz");
    EXPECT_EQ(rec.events.back(), "data self 2");
    EXPECT_TRUE(rec.Has("state self 2"));
}

TEST(TcpClients, AnApplicationMayBringItsOwnConnectionObjects)
{
    struct MyClient : VQelTcpClient
    {
        explicit MyClient(VQelTcp *owner, int *alive) : VQelTcpClient(owner), m_alive(alive) { ++*m_alive; }
        ~MyClient() override { --*m_alive; }
        int *m_alive;
    };
    int alive = 0;
    std::vector<bool> asked;
    {
        Scripted s;
        // The factory is asked with asClient true for the outgoing connection and false for an
        // accepted one. The object it returns is used in place of a plain VQelTcpClient.
        s.tcp->OnCreateClient = [&](VQelTcp *sender, VQelTcpClient *&client, bool asClient) {
            asked.push_back(asClient);
            client = new MyClient(sender, &alive);
        };
        (void)s.Connected();
        (void)s.Accepted();
        EXPECT_NE(dynamic_cast<MyClient *>(s.tcp->MainClient()), nullptr);
        EXPECT_NE(dynamic_cast<MyClient *>(s.tcp->GetClient(0)), nullptr);
        // The transport still sets the write limit on a client it did not create.
        EXPECT_EQ(s.tcp->GetClient(0)->WriteLimit(), 2048);
        EXPECT_EQ(alive, 2);
    }
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    // The counter drops to 0 only if the transport deletes both objects when it is destroyed at
    // the end of the block.
    EXPECT_EQ(alive, 0) << "the transport frees them";
}

// ------------------------------------------------------------------ writing

TEST(TcpWriting, ALargeSendIsWrittenInPiecesOfTheWriteLimitOnePiecePerNotice)
{
    struct Case
    {
        bool outgoing;
        size_t piece;
    };
    // The pieces are 2038 and 4086, ten bytes below the write limits 2048 and 4096. For 10000
    // bytes the accepted side writes 2038 four times and then 1848, and the outgoing side writes
    // 4086 twice and then 1828.
    for (const Case &c : {Case{false, 2038}, Case{true, 4086}}) {
        Scripted s;
        const TTcpSocketId socket = c.outgoing ? s.Connected() : s.Accepted();
        VQelTcpClient *client = c.outgoing ? s.tcp->MainClient() : s.tcp->GetClient(0);
        const std::string data = Pattern(10000);
        ASSERT_TRUE(s.tcp->SendChannelData(c.outgoing ? nullptr : client, data.data(), 10000));
        const ScriptedSockets::Socket &wire = s.sockets->sockets.at(socket);
        EXPECT_EQ(wire.writes, std::vector<size_t>{c.piece}) << "one piece at once";
        EXPECT_EQ(client->PendingOutput().Size(), 10000 - c.piece);
        EXPECT_TRUE(wire.watchWrite) << "the rest waits for writable notices";
        size_t notices = 0;
        // The cap of 20 notices ends the loop even if the transport never stops watching for
        // writability.
        while (wire.watchWrite && notices < 20) {
            const size_t before = wire.writes.size();
            s.sockets->Writable(socket);
            EXPECT_EQ(wire.writes.size(), before + 1) << "one write per notice";
            ++notices;
        }
        std::vector<size_t> expected;
        // Builds the expected piece sizes: full pieces until fewer bytes than a piece are left,
        // then the remainder.
        for (size_t left = 10000; left > 0; left -= std::min(left, c.piece))
            expected.push_back(std::min(left, c.piece));
        EXPECT_EQ(wire.writes, expected) << (c.outgoing ? "outgoing" : "accepted");
        EXPECT_EQ(wire.written, data);
        EXPECT_TRUE(client->PendingOutput().Empty());
    }
}

TEST(TcpWriting, LaterSendsQueueBehindPendingOutputAndTheTickWritesToo)
{
    qel::test::TestClock clock;
    Scripted s;
    const TTcpSocketId socket = s.Accepted();
    ScriptedSockets::Socket &wire = s.sockets->sockets.at(socket);
    // The scripted socket accepts at most 1000 bytes per write, so 500 of the 1500 stay pending.
    wire.room = 1000;
    VQelTcpClient *client = s.tcp->GetClient(0);
    ASSERT_TRUE(s.tcp->SendChannelData(client, Pattern(1500).data(), 1500));
    EXPECT_EQ(wire.written.size(), 1000u);
    ASSERT_TRUE(s.tcp->SendChannelData(client, "tail", 4));
    // "tail" is queued behind the pending 500 bytes instead of being written ahead of them, which
    // keeps the byte order.
    EXPECT_EQ(wire.writes.size(), 1u) << "nothing is written past pending output";
    wire.room = SIZE_MAX;
    // Once there is room, the tick flushes the pending output without any writable notice, and
    // stops watching for writability when nothing is left.
    s.tcp->Tick(clock.tick());
    EXPECT_EQ(wire.written, Pattern(1500) + "tail");
    EXPECT_FALSE(wire.watchWrite);
}

TEST(TcpWriting, APeerThatNeverReadsIsDroppedAtThePendingOutputLimit)
{
    Scripted s;
    TcpRecorder rec(*s.tcp);
    const TTcpSocketId socket = s.Accepted();
    // A peer that takes nothing: every byte sent stays pending.
    s.sockets->sockets.at(socket).room = 0;
    s.tcp->SetPendingOutputLimit(10000);
    VQelTcpClient *client = s.tcp->GetClient(0);
    const std::string block = Pattern(4000);
    EXPECT_TRUE(s.tcp->SendChannelData(client, block.data(), 4000));
    EXPECT_TRUE(s.tcp->SendChannelData(client, block.data(), 4000));
    rec.events.clear();
    // 8000 bytes pending plus 4000 more would exceed the limit of 10000. The send is refused, the
    // peer is dropped and its socket is closed.
    EXPECT_FALSE(s.tcp->SendChannelData(client, block.data(), 4000));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 1 No buffer space is available for the socket",
                                                    "client remove 10.0.0.9:4000", "state 10.0.0.9:4000 1"}));
    EXPECT_EQ(s.tcp->ClientCount(), 0);
    EXPECT_FALSE(s.sockets->IsOpen(socket));
}

// ------------------------------------------------------------------ reconnecting

TEST(TcpReconnect, BytesSentMeanwhileSurviveFailedAttemptsAndGoOutOnceConnected)
{
    qel::test::TestClock clock;
    Scripted s;
    TcpRecorder rec(*s.tcp);
    s.tcp->SetClientHost("dev:502");
    ASSERT_TRUE(s.tcp->StartClient());
    TTcpSocketId first = s.tcp->MainClient()->Socket();
    // While the connect is still pending, sent bytes are kept in the main client's pending output.
    EXPECT_TRUE(s.tcp->SendData("abc", 3)) << "waits while connecting";
    // A failed connect (refused) sets the failed state (0), yet later sends are still accepted and
    // kept.
    s.sockets->Fail(first, TTcpErrorEvent::Connect, 10061);
    EXPECT_EQ(rec.events.back(), "state nil 0");
    EXPECT_TRUE(rec.Has("error 1 The connection was refused by the remote host"));
    EXPECT_EQ(s.tcp->State(), CommStateFailed);
    EXPECT_TRUE(s.tcp->SendData("def", 3));

    clock.advance(20000);
    s.tcp->Tick(clock.tick());
    // At exactly 20000 ms nothing is retried. The interval must be exceeded, which 1 ms more does.
    EXPECT_EQ(s.tcp->MainClient()->Socket(), first) << "not before 20000 ms have passed";
    clock.advance(1);
    s.tcp->Tick(clock.tick());
    const TTcpSocketId second = s.tcp->MainClient()->Socket();
    ASSERT_NE(second, first);
    // The new attempt carries over everything sent so far, "abc" and "def".
    EXPECT_EQ(std::string(s.tcp->MainClient()->PendingOutput().View()), "abcdef");
    s.sockets->Fail(second, TTcpErrorEvent::Connect, 10060);
    EXPECT_TRUE(s.tcp->SendData("gh", 2));

    clock.advance(20001);
    s.tcp->Tick(clock.tick());
    const TTcpSocketId third = s.tcp->MainClient()->Socket();
    ASSERT_NE(third, second);
    s.sockets->Establish(third);
    // Once the third attempt connects, all eight kept bytes go out in order.
    EXPECT_EQ(s.sockets->sockets.at(third).written, "abcdefgh");
    EXPECT_TRUE(s.tcp->Connected());

    // A lost connection takes entry 0 with it; sends fail until the tick starts again.
    rec.events.clear();
    s.sockets->PeerCloses(third);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"client remove main", "state nil 1"}));
    EXPECT_EQ(s.tcp->MainClient(), nullptr);
    // With the main client gone, sends are refused rather than kept, until the next retry creates
    // a new one.
    EXPECT_FALSE(s.tcp->SendData("x", 1));
    clock.advance(20001);
    s.tcp->Tick(clock.tick());
    ASSERT_NE(s.tcp->MainClient(), nullptr);
    EXPECT_TRUE(s.tcp->SendData("y", 1));
}

TEST(TcpReconnect, AServerThatCouldNotListenIsTriedAtTheFirstTickThenEvery20Seconds)
{
    qel::test::TestClock clock;
    Scripted s;
    TcpRecorder rec(*s.tcp);
    // The scripted layer refuses listen with this code until it is reset to 0.
    s.sockets->listenResult = 10048;
    s.tcp->SetServerPort(6000);
    EXPECT_FALSE(s.tcp->StartServer());
    EXPECT_FALSE(s.tcp->Listening());
    EXPECT_TRUE(s.tcp->ServerWanted());
    // A refused StartServer leaves the wish to listen set but reports no state change.
    EXPECT_TRUE(rec.events.empty()) << "a refused listen reports no state";
    s.tcp->Tick(clock.tick());
    // The counter includes the StartServer attempt. The first tick retries at once, and a second
    // tick at the same time does not.
    EXPECT_EQ(s.sockets->listens, 2) << "the first tick tries at once";
    s.tcp->Tick(clock.tick());
    EXPECT_EQ(s.sockets->listens, 2);
    s.sockets->listenResult = 0;
    clock.advance(20001);
    s.tcp->Tick(clock.tick());
    EXPECT_EQ(s.sockets->listens, 3);
    EXPECT_TRUE(s.tcp->Listening());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"state nil 1"}));

    // Any refusal leaves the server closed, not only a port in use or a bad argument.
    s.tcp->StopServer();
    s.tcp->SetServerPort(6000);
    s.sockets->listenResult = 10049;
    EXPECT_FALSE(s.tcp->StartServer());
    EXPECT_FALSE(s.tcp->Listening());
    // A refused StartServer with another code also counts as an attempt and leaves the server
    // closed.
    EXPECT_EQ(s.sockets->listens, 4);

    s.tcp->SetReconnectInterval(0);
    s.tcp->StopServer();
    s.tcp->SetServerPort(6000);
    s.sockets->listenResult = 10022;
    EXPECT_FALSE(s.tcp->StartServer());
    clock.advance(60000);
    s.tcp->Tick(clock.tick());
    // With an interval of 0, no tick retries, even after 60000 ms. The count stays at the 5
    // explicit attempts.
    EXPECT_EQ(s.sockets->listens, 5) << "an interval of 0 turns the retry off";
}

TEST(TcpReconnect, TheInternalDistributorsTickDrivesIt)
{
    qel::test::TestClock clock;
    VQelTopDistributor top;
    Scripted s;
    s.tcp->SetDistributor(&top);
    EXPECT_EQ(s.tcp->InternalDistributor()->Distributor(), &top);
    s.sockets->listenResult = 10048;
    s.tcp->SetServerPort(6000);
    EXPECT_FALSE(s.tcp->StartServer());
    s.sockets->listenResult = 0;
    // The top distributor's timer reaches the transport's tick through its internal distributor.
    // That tick performs the first-tick listen retry.
    top.TimerTick(nullptr);
    EXPECT_TRUE(s.tcp->Listening());
    s.tcp->SetDistributor(nullptr);
    // Setting no distributor detaches the internal one from top's children.
    EXPECT_TRUE(top.Children().empty());
}

TEST(TcpReconnect, ARemovedDistributorIsForgotten)
{
    Scripted s;
    auto top = std::make_unique<VQelTopDistributor>();
    top->SetAutomaticCreate(false);
    s.tcp->SetDistributor(top.get());
    EXPECT_EQ(s.tcp->Distributor(), top.get());
    // Destroying the top distributor has to clear both the transport's pointer and its internal
    // distributor's pointer.
    top.reset();
    EXPECT_EQ(s.tcp->Distributor(), nullptr);
    EXPECT_EQ(s.tcp->InternalDistributor()->Distributor(), nullptr);

    // Also when the top distributor used the transport as its ComHandler and let it go first
    // (which drops the removal notices between the two).
    top = std::make_unique<VQelTopDistributor>();
    top->SetAutomaticCreate(false);
    s.tcp->SetDistributor(top.get());
    top->SetComHandler(s.tcp);
    top->SetComHandler(nullptr);
    top.reset();
    EXPECT_EQ(s.tcp->Distributor(), nullptr);
    EXPECT_EQ(s.tcp->InternalDistributor()->Distributor(), nullptr);
    // The transport (and its internal distributor) go later without calling into the freed one.
}

TEST(TcpReconnect, LoadingHangsTheInternalDistributorNowhereByItself)
{
    qel::util::TComponent window;
    // Components created while the owner is loading are only connected at EndLoading.
    window.BeginLoading();
    auto *top = new VQelTopDistributor(&window, "Top");
    top->SetAutomaticCreate(false);
    auto *tcp = new VQelTcp(&window, "Tcp1", std::make_unique<ScriptedSockets>());
    window.EndLoading();
    // Both components share one owner, yet the internal distributor stays unattached until
    // Distributor is set.
    EXPECT_EQ(tcp->InternalDistributor()->Distributor(), nullptr) << "only the Distributor property places it";
    EXPECT_TRUE(top->Children().empty());
    EXPECT_EQ(tcp->InternalDistributor()->Name(), "Tcp1_FDistributor");
}

// ------------------------------------------------------------------ errors

TEST(TcpErrors, ADisconnectErrorOnTheOutgoingConnectionClosesItAsExpected)
{
    Scripted s;
    const TTcpSocketId socket = s.Connected();
    TcpRecorder rec(*s.tcp);
    int code = 10053;
    // A disconnect-type error on the outgoing connection closes its socket and marks the
    // disconnect as expected. The error is reported with state 0.
    s.sockets->Notices.Error(socket, TTcpErrorEvent::Disconnect, code);
    EXPECT_FALSE(s.sockets->IsOpen(socket));
    EXPECT_TRUE(s.tcp->MainClient()->DisconnectExpected());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 1 The connection was aborted on this computer", "state nil 0"}));
    // The end the layer reports next takes entry 0 away without another state report.
    s.sockets->Notices.Disconnect(socket);
    EXPECT_EQ(rec.events.back(), "client remove main");
    EXPECT_EQ(s.tcp->MainClient(), nullptr);
}

TEST(TcpErrors, SocketErrorsOnAListedConnectionAreReportedWithTheirText)
{
    struct Case
    {
        TTcpErrorEvent event;
        int code;
        std::vector<std::string> events; // <p> stands for the peer
        bool stays;
    };
    const std::string p = "10.0.0.9:4000";
    // Reset, shutdown and abort drop the peer after the failed state. A timeout reports the failed
    // state but keeps the peer. A general error with code 0 reports only its text and leaves the
    // state disconnected.
    const Case cases[] = {
        {TTcpErrorEvent::Receive,
         10054,
         {"error 1 The connection was reset by the remote host", "state " + p + " 0", "client remove " + p,
          "state " + p + " 1"},
         false},
        {TTcpErrorEvent::Send,
         10058,
         {"error 1 The socket has been shut down", "state " + p + " 0", "client remove " + p, "state " + p + " 1"},
         false},
        {TTcpErrorEvent::Receive,
         10053,
         {"error 1 The connection was aborted on this computer", "state " + p + " 0", "client remove " + p,
          "state " + p + " 1"},
         false},
        {TTcpErrorEvent::Receive, 10060, {"error 1 The connection attempt timed out", "state " + p + " 0"}, true},
        {TTcpErrorEvent::General, 0, {"error 1 " + qel::util::SysErrorText(0)}, true},
    };
    for (const Case &c : cases) {
        Scripted s;
        const TTcpSocketId socket = s.Accepted();
        TcpRecorder rec(*s.tcp);
        int code = c.code;
        s.sockets->Notices.Error(socket, c.event, code);
        // The handler writes 0 back through the reference, so the layer does not handle the error
        // again.
        EXPECT_EQ(code, 0) << "the error is always dealt with";
        EXPECT_EQ(rec.events, c.events) << c.code;
        EXPECT_EQ(s.tcp->ClientCount(), c.stays ? 1 : 0) << c.code;
        EXPECT_EQ(s.tcp->State(), c.code != 0 ? CommStateFailed : CommStateDisconnected) << c.code;
    }
}

// ------------------------------------------------------------------ queue and replay

TEST(TcpQueue, NoticesInsideAHandlerWaitAndAreReplayedInOrder)
{
    Scripted s;
    TcpRecorder rec(*s.tcp, false);
    const TTcpSocketId a = s.Accepted("10.0.0.9", 4000);
    const TTcpSocketId b = s.Accepted("10.0.0.8", 4001);
    std::string got;
    int depth = 0;
    int nested = 0;
    size_t queuedInside = 0;
    // This handler replaces the recorder's data handler, while the recorder still logs lifecycle
    // events.
    s.tcp->SetOnAdvancedReceiveData([&](VQelCommunicationComponent *, TChannel channel, const char *data,
                                        uint16_t length) {
        if (depth > 0)
            ++nested;
        ++depth;
        got += rec.Name(channel) + '=' + std::string(data, length) + ';';
        // Only the first call (got is shorter than 20 characters) plays the inner events. The
        // replayed calls add nothing more.
        if (got.size() < 20) {
            // What the event loop would deliver while this handler pumps it.
            s.sockets->Arrive(b, "b1");
            s.sockets->Accept("10.0.0.7", 4002);
            s.sockets->Arrive(a, "a2");
            s.sockets->PeerCloses(a);
            queuedInside = s.tcp->PendingEvents().size();
            // A lock count of 1 inside the handler is what turns notices into queue entries
            // instead of immediate calls.
            EXPECT_EQ(s.tcp->LockCount(), 1);
        }
        --depth;
    });
    rec.events.clear();
    s.sockets->Arrive(a, "a1");
    EXPECT_EQ(nested, 0) << "no handler runs inside another";
    EXPECT_EQ(queuedInside, 5u) << "readable b, connect c, readable a, data a2 (read at the disconnect), "
                                   "disconnect a; a's readable notice is skipped while its disconnect waits";
    // Replay order: b1 from b's readable notice, then a2, which was read when a's disconnect was
    // queued.
    EXPECT_EQ(got, "10.0.0.9:4000=a1;10.0.0.8:4001=b1;10.0.0.9:4000=a2;");
    EXPECT_TRUE(s.tcp->PendingEvents().empty());
    EXPECT_EQ(rec.Lifecycle(),
              (std::vector<std::string>{"error 1 Connected from 10.0.0.7:4002", "client add 10.0.0.7:4002",
                                        "state 10.0.0.7:4002 2", "client remove 10.0.0.9:4000",
                                        "state 10.0.0.9:4000 1"}));
    EXPECT_EQ(s.tcp->ClientCount(), 2);
    // Reading from b stops while its notice waits in the queue and resumes after the replay.
    EXPECT_TRUE(s.sockets->sockets.at(b).watchRead) << "watching again after the replay";
}

TEST(TcpQueue, DataQueuedForAConnectionClosedMeanwhileIsReportedAndEndsTheReplay)
{
    Scripted s;
    TcpRecorder rec(*s.tcp, false);
    const TTcpSocketId main = s.Connected();
    int calls = 0;
    s.tcp->SetOnAdvancedReceiveData([&](VQelCommunicationComponent *, TChannel, const char *, uint16_t) {
        // Only the first call acts. A second call would show that the late data had been
        // delivered.
        if (++calls > 1)
            return;
        s.sockets->sockets.at(main).toRead += "late";
        s.sockets->PeerCloses(main); // queues "late" and the disconnect
        s.tcp->StopClient();         // the connection goes now
    });
    rec.events.clear();
    s.sockets->Arrive(main, "first");
    EXPECT_EQ(calls, 1);
    // The queued "late" finds no connection after StopClient. It is reported as cached data from
    // an unconnected socket, and the queued disconnect is not reported again.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"client remove main", "state nil 1",
                                                    "error 2 Cached data came from unconnected socket"}));
}

// ------------------------------------------------------------------ Release and the end

TEST(TcpRelease, ReleaseInsideAHandlerFreesTheTransportAfterTheReplay)
{
    const int liveBefore = VQelTcpClient::LiveCount();
    Scripted s;
    FreeWatch watch(s.tcp);
    const TTcpSocketId a = s.Accepted();
    std::vector<std::string> seen;
    VQelTcp *tcp = s.tcp;
    tcp->SetOnAdvancedReceiveData([&](VQelCommunicationComponent *, TChannel, const char *data, uint16_t length) {
        seen.emplace_back(data, length);
        if (seen.size() == 1) {
            // "second" is queued because the handler is running. The Release that follows is held
            // back until the queue has been replayed.
            s.sockets->Arrive(a, "second");
            tcp->Release();
            EXPECT_FALSE(watch.freed) << "not inside the handler";
            EXPECT_TRUE(tcp->Released());
            EXPECT_EQ(tcp->ClientCount(), 1);
        }
    });
    s.sockets->Arrive(a, "first");
    EXPECT_TRUE(watch.freed);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"})) << "the queue is replayed first";
    // The transport's clients are freed along with it, so the live count returns to its starting
    // value.
    EXPECT_EQ(VQelTcpClient::LiveCount(), liveBefore);
    // The transport is already freed, so the destructor of Scripted must not delete it.
    s.tcp = nullptr;
}

TEST(TcpRelease, ReleaseOutsideAHandlerFreesAtOnce)
{
    Scripted s;
    FreeWatch watch(s.tcp);
    s.tcp->Release();
    EXPECT_TRUE(watch.freed);
    s.tcp = nullptr;
}

TEST(TcpRelease, ReleaseDuringTheDistributorsTickLeavesTheTreeWhole)
{
    VQelTopDistributor top;
    Scripted s;
    FreeWatch watch(s.tcp);
    s.tcp->SetDistributor(&top);
    const TTcpSocketId a = s.Accepted();
    VQelTcp *tcp = s.tcp;
    tcp->SetOnAdvancedReceiveData([&](VQelCommunicationComponent *, TChannel, const char *, uint16_t) {
        tcp->Release();
    });
    // The data sits in the socket without a notice, so it is read during the distributor's tick
    // rather than by a readable notice.
    s.sockets->sockets.at(a).toRead = "read by the tick";
    top.TimerTick(nullptr);
    EXPECT_TRUE(watch.freed);
    s.tcp = nullptr;
    // The released transport has left the top distributor's children while the tree was being
    // walked.
    EXPECT_TRUE(top.Children().empty());
    QCoreApplication::processEvents(); // the internal distributor goes once the walk has left it
    // A second tick checks that the tree can be walked again after the internal distributor has
    // gone.
    top.TimerTick(nullptr);
}

TEST(TcpRelease, DestroyingAConnectedTransportGivesTheNoticeAndReportsTheEnd)
{
    NoticeCapture notices;
    auto *s = new Scripted("Tcp9");
    (void)s->Connected();
    (void)s->Accepted();
    std::vector<std::string> events;
    s->tcp->SetOnAdvancedStateChange([&](VQelCommunicationComponent *, TChannel channel, TCommState state) {
        events.push_back("state " + std::string(channel ? "peer " : "nil ") + std::to_string(int(state)));
    });
    s->tcp->OnClientChange = [&](VQelTcp *, VQelTcpClient *client, VQelItemOperation op) {
        events.push_back(std::string(op == vqioRemove ? "remove " : "add ") + (client->AsClient() ? "main" : "peer"));
    };
    const int live = VQelTcpClient::LiveCount();
    delete s;
    // Destroying a connected transport without StopComm first raises this notice, checked by its
    // exact text.
    EXPECT_TRUE(notices.Has("Tcp9: Od nyncka se vola Free2 nebo aspon StopComm, tak si to zapamatuj"));
    // The accepted peer goes first, with the transport still connected through the main connection
    // (state 2). Then the main connection goes and the state becomes 1.
    EXPECT_EQ(events, (std::vector<std::string>{"remove peer", "state peer 1", "state nil 2", "remove main",
                                                "state nil 1"}));
    EXPECT_EQ(VQelTcpClient::LiveCount(), live - 2);

    NoticeCapture quiet;
    Scripted stopped("Tcp8");
    (void)stopped.Connected();
    // After StopComm first, deleting the transport raises no such notice.
    stopped.tcp->StopComm();
    delete stopped.tcp;
    stopped.tcp = nullptr;
    EXPECT_FALSE(quiet.Has("Tcp8: Od nyncka se vola Free2 nebo aspon StopComm, tak si to zapamatuj"));
}

TEST(TcpRelease, AReleaseFromTheEventsOfTheDestructionIsIgnored)
{
    auto *s = new Scripted();
    (void)s->Connected();
    (void)s->Accepted();
    int removed = 0;
    VQelTcp *tcp = s->tcp;
    tcp->OnClientChange = [&](VQelTcp *sender, VQelTcpClient *, VQelItemOperation op) {
        if (op == vqioRemove) {
            ++removed;
            // A Release from an event raised during destruction is ignored, so each of the two
            // removals calls it harmlessly.
            sender->Release();
        }
    };
    const int live = VQelTcpClient::LiveCount();
    delete s; // freed once, by the destructor
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(VQelTcpClient::LiveCount(), live - 2);
}

TEST(TcpRelease, LiveConnectionObjectsAtTheEndGiveTheNotice)
{
    NoticeCapture notices;
    const int before = VQelTcpClient::LiveCount();
    // NoticeLiveClients reports whether any client object is still alive. It is true exactly when
    // the starting count is nonzero.
    EXPECT_EQ(VQelTcpClient::NoticeLiveClients(), before != 0);
    // A client with no owner is counted alive until it is deleted, and it makes NoticeLiveClients
    // raise the notice checked below.
    auto *kept = new VQelTcpClient();
    EXPECT_EQ(VQelTcpClient::LiveCount(), before + 1);
    EXPECT_TRUE(VQelTcpClient::NoticeLiveClients());
    EXPECT_TRUE(notices.Has("nemam te"));
    delete kept;
    EXPECT_EQ(VQelTcpClient::LiveCount(), before);
}

} // namespace
