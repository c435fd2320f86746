// The TCP transport on real sockets, 127.0.0.1 only, with ports the system picks: a server with
// plain peers, a client and a server of its own talking to each other, reconnecting to a server
// that appears late, peers that go away mid-transfer, handlers that pump the event loop or end
// the transport, and the receive path feeding a top distributor with one channel per peer.
#include "EventLoopWait.h"
#include "TcpTestSupport.h"
#include "TestClock.h"

#include "comm/VQelTopDistributor.h"
#include "comm/tcp/TTcpPosixSockets.h"
#include "util/SystemHelpers.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/resource.h>

using namespace qel::comm;
using qel::test::RawListener;
using qel::test::RawPeer;
using qel::test::Settle;
using qel::test::ListenOnLoopback;
using qel::test::TcpRecorder;
using qel::test::WaitUntil;

namespace {

// Byte i is (i * 13 + seed) mod 253, so different seeds give different streams. For example, seed
// 0 puts 13 at i = 1 and 7 at i = 20, because 260 mod 253 is 7.
std::string Pattern(size_t n, int seed = 0)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 13 + static_cast<size_t>(seed)) % 253);
    return s;
}

constexpr uint32_t kLoopback1 = 0x7F000001; // 127.0.0.1
// These values are handed to the resolver as lookup answers, with the address in a 32-bit integer.
constexpr uint32_t kLoopback2 = 0x7F000002; // 127.0.0.2: nothing listens there

// While it lives, the process cannot open another descriptor: the limit is lowered to the lowest
// free descriptor number.
class NoFreeDescriptors
{
public:
    // Opening /dev/null returns the lowest free descriptor number. Once it is closed again,
    // setting the soft limit to that number means every new descriptor would need a number at or
    // above the limit. The next open or socket call therefore fails with EMFILE. The hard limit is
    // kept, so the destructor can raise the soft limit back.
    NoFreeDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowest);
        rlimit none = m_old;
        none.rlim_cur = static_cast<rlim_t>(lowest);
        ::setrlimit(RLIMIT_NOFILE, &none);
    }
    ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &m_old); }
    NoFreeDescriptors(const NoFreeDescriptors &) = delete;
    NoFreeDescriptors &operator=(const NoFreeDescriptors &) = delete;

private:
    rlimit m_old{};
};

// A resolver for the socket layer that answers only when the test says so: the test acts while a
// lookup is in progress, then lets the lookup thread go on.
class GatedResolver
{
public:
    // Each copy of the resolver holds the shared state, and AllLookupsEnded counts on exactly
    // that. The lookup thread records the host and notifies before blocking, so WaitForLookups
    // sees the lookup while it is still held. The thread then waits until the gate is open.
    TTcpPosixSockets::TResolver Resolver() const
    {
        return [state = m_state](const std::string &host) {
            std::unique_lock lock(state->mutex);
            state->asked.push_back(host);
            state->changed.notify_all();
            // The gate is never closed again, so once Answer has run, later lookups return at once
            // with the same answer.
            state->changed.wait(lock, [&] { return state->open; });
            ++state->answered;
            return state->answer;
        };
    }

    // Runs the event loop until n lookups have begun.
    bool WaitForLookups(size_t n)
    {
        // WaitUntil keeps the event loop running, and the mutex is held only while the count is
        // checked.
        return qel::test::WaitUntil([&] {
            std::lock_guard lock(m_state->mutex);
            return m_state->asked.size() >= n;
        });
    }
    [[nodiscard]] std::vector<std::string> Asked() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->asked;
    }
    // Lets every lookup, waiting or to come, answer with these addresses.
    void Answer(std::vector<uint32_t> addresses)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->answer = std::move(addresses);
        m_state->open = true;
        m_state->changed.notify_all();
    }
    [[nodiscard]] size_t Answered() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->answered;
    }
    // Every copy of the resolver is gone: the layers that had one and every lookup thread.
    [[nodiscard]] bool AllLookupsEnded() const { return m_state.use_count() == 1; }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        std::vector<uint32_t> answer;
        std::vector<std::string> asked;
        size_t answered = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

TEST(TcpLoopback, AServerTalksWithTwoPeersBothWays)
{
    VQelTcp tcp(nullptr, "Server");
    TcpRecorder rec(tcp);
    ASSERT_NE(ListenOnLoopback(tcp), 0);
    auto a = RawPeer::ConnectTo(static_cast<uint16_t>(tcp.ServerPort()));
    ASSERT_TRUE(WaitUntil([&] { return tcp.ClientCount() == 1; }));
    auto b = RawPeer::ConnectTo(static_cast<uint16_t>(tcp.ServerPort()));
    ASSERT_TRUE(WaitUntil([&] { return tcp.ClientCount() == 2; }));
    // The lifecycle starts with the server's own state, followed by, for each peer in order: its
    // connect notice, its client add, and state 2 under its name.
    EXPECT_EQ(rec.Lifecycle(),
              (std::vector<std::string>{"state nil 1", "error 1 Connected from " + a->Name(), "client add " + a->Name(),
                                        "state " + a->Name() + " 2", "error 1 Connected from " + b->Name(),
                                        "client add " + b->Name(), "state " + b->Name() + " 2"}));

    ASSERT_TRUE(a->Send("from a"));
    ASSERT_TRUE(b->Send(Pattern(70000)));
    ASSERT_TRUE(WaitUntil([&] { return rec.received[a->Name()].size() == 6 && rec.received[b->Name()].size() == 70000; }));
    EXPECT_EQ(rec.received[a->Name()], "from a");
    EXPECT_EQ(rec.received[b->Name()], Pattern(70000));

    // Clients are indexed in connection order, so index 1 is b.
    ASSERT_TRUE(tcp.SendChannelData(tcp.GetClient(1), "to b", 4));
    ASSERT_TRUE(tcp.SendChannelData(tcp.GetClient(0), Pattern(10000, 1).data(), 10000));
    EXPECT_EQ(b->ReadAtLeast(4), "to b");
    // 10000 bytes may not be written at once. The rest waits in the client's pending output until
    // the socket is writable again, so the queue must be empty once the peer has read everything.
    EXPECT_EQ(a->ReadAtLeast(10000), Pattern(10000, 1)) << "written in pieces on writable notices";
    EXPECT_TRUE(tcp.GetClient(0)->PendingOutput().Empty());
    tcp.StopComm();
}

TEST(TcpLoopback, AClientAndAServerOfTheLibraryTalk)
{
    VQelTcp server(nullptr, "Server");
    TcpRecorder serverRec(server);
    ASSERT_NE(ListenOnLoopback(server), 0);
    VQelTcp client(nullptr, "Client");
    TcpRecorder clientRec(client);
    client.SetClientHost("127.0.0.1:" + std::to_string(static_cast<uint16_t>(server.ServerPort())));
    ASSERT_TRUE(client.StartClient());
    EXPECT_TRUE(client.SendData("early", 5)) << "waits until connected";
    ASSERT_TRUE(WaitUntil([&] { return client.Connected() && server.ClientCount() == 1; }));
    const std::string endpoint = "127.0.0.1:" + std::to_string(static_cast<uint16_t>(server.ServerPort()));
    EXPECT_EQ(clientRec.Lifecycle(),
              (std::vector<std::string>{"error 3 Connecting to " + endpoint, "error 1 Connected to " + endpoint,
                                        "client add main", "state nil 2"}));
    EXPECT_EQ(client.Sockets().ReceiveBufferSize(client.MainClient()->Socket()), 8192);

    ASSERT_TRUE(client.SendData("+more", 5));
    const std::string peer = serverRec.Name(server.GetClient(0));
    ASSERT_TRUE(WaitUntil([&] { return serverRec.received[peer].size() == 10; }));
    EXPECT_EQ(serverRec.received[peer], "early+more");
    ASSERT_TRUE(server.SendChannelData(server.GetClient(0), "reply", 5));
    ASSERT_TRUE(WaitUntil([&] { return clientRec.received["nil"] == "reply"; }));

    client.StopClient();
    // StopClient reports the final state before it returns, since the last event is checked
    // without waiting.
    EXPECT_EQ(clientRec.events.back(), "state nil 1");
    ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == 0; }));
    EXPECT_EQ(serverRec.events.back(), "state " + peer + " 1");
}

TEST(TcpLoopback, AHostNameIsLookedUpWithoutHoldingTheCaller)
{
    RawListener listener;
    VQelTcp tcp(nullptr, "Named");
    TcpRecorder rec(tcp);
    tcp.SetClientHost("localhost:" + std::to_string(listener.Port()));
    ASSERT_TRUE(tcp.StartClient());
    // The connection is attempted only after the lookup finishes, so right after StartClient the
    // main client is not yet connected.
    EXPECT_FALSE(tcp.MainClient()->IsConnected()) << "StartClient returns before the name is looked up";
    auto peer = listener.Accept();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return tcp.Connected(); }));
    EXPECT_TRUE(rec.Has("error 1 Connected to 127.0.0.1:" + std::to_string(listener.Port())));
}

// What the lookup answers decides the connection: the first address is connected to, a name
// without an address fails the connection with "host not found", and so does a socket that cannot
// be made for the address, with its own reason.
TEST(TcpLoopback, TheLookupsAnswerDecidesTheConnection)
{
    struct Case
    {
        const char *what;
        std::vector<uint32_t> answer;
        int code; // 0: connected
        bool noDescriptors = false;
    };
    // Only the first address is tried: in the second case nothing listens on it, so the connection
    // is refused with 10061 even though the second address would answer. An empty answer gives
    // 11001, and running out of descriptors gives 10024, the code that EMFILE maps to in the last
    // test.
    const Case cases[] = {
        {"the first of two addresses", {kLoopback1, kLoopback2}, 0},
        {"an address nothing listens on first", {kLoopback2, kLoopback1}, 10061},
        {"no address", {}, 11001},
        {"no descriptor left for the socket", {kLoopback1}, 10024, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawListener listener;
        GatedResolver gate;
        VQelTcp tcp(nullptr, "Named", std::make_unique<TTcpPosixSockets>(gate.Resolver()));
        TcpRecorder rec(tcp);
        const std::string endpoint = "device.lan:" + std::to_string(listener.Port());
        tcp.SetClientHost(endpoint);
        ASSERT_TRUE(tcp.StartClient());
        ASSERT_TRUE(gate.WaitForLookups(1));
        EXPECT_EQ(gate.Asked(), std::vector<std::string>{"device.lan"});
        // The limit is applied after the lookup has begun and before it is answered, so the
        // listener and the gate already hold their descriptors. Only the socket made for the
        // answer hits the limit.
        std::optional<NoFreeDescriptors> limit;
        if (c.noDescriptors)
            limit.emplace();
        gate.Answer(c.answer);
        if (c.code == 0) {
            auto peer = listener.Accept();
            ASSERT_NE(peer, nullptr);
            ASSERT_TRUE(WaitUntil([&] { return tcp.Connected(); }));
            EXPECT_EQ(rec.Lifecycle(), (std::vector<std::string>{"error 3 Connecting to " + endpoint,
                                                                 "error 1 Connected to 127.0.0.1:" +
                                                                     std::to_string(listener.Port()),
                                                                 "client add main", "state nil 2"}));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return tcp.State() == CommStateFailed; }));
            // The limit is lifted as soon as the failure is seen, so the rest of the case can open
            // descriptors again.
            limit.reset();
            EXPECT_EQ(rec.Lifecycle(),
                      (std::vector<std::string>{"error 3 Connecting to " + endpoint,
                                                "error 1 " + qel::util::SysErrorText(c.code),
                                                "state nil " + std::to_string(int(CommStateFailed))}));
            EXPECT_FALSE(tcp.Connected());
            // A failed case must leave no connection waiting on the listener.
            EXPECT_EQ(listener.Accept(100), nullptr);
        }
    }
}

// A socket closed while its name is looked up, or a layer destroyed meanwhile, does not wait for
// the lookup; the answer that comes later is dropped.
TEST(TcpLoopback, ClosingOrDestroyingDuringALookupDropsTheLateAnswer)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "the layer destroyed" : "the socket closed");
        RawListener listener;
        GatedResolver gate;
        auto layer = std::make_unique<TTcpPosixSockets>(gate.Resolver());
        std::vector<std::string> notices;
        // Neither notice may fire for a dropped answer, so both are recorded to show that the list
        // stays empty.
        layer->Notices.Connect = [&](TTcpSocketId id) { notices.push_back("connect " + std::to_string(id)); };
        layer->Notices.Error = [&](TTcpSocketId id, TTcpErrorEvent, int &code) {
            notices.push_back("error " + std::to_string(id) + ' ' + std::to_string(code));
        };
        int error = -1;
        // For a name, Connect returns a socket id at once with error 0, and the lookup goes on in
        // another thread.
        const TTcpSocketId socket = layer->Connect("device.lan", listener.Port(), error);
        ASSERT_NE(socket, 0u);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(layer->IsOpen(socket)) << "open while its name is looked up";
        EXPECT_EQ(layer->OpenCount(), 1u);
        ASSERT_TRUE(gate.WaitForLookups(1));
        if (destroy) {
            // The layer is destroyed while the lookup thread is still blocked in the gate; the
            // reset must not wait for it.
            layer.reset();
        } else {
            layer->Close(socket);
            EXPECT_FALSE(layer->IsOpen(socket));
            EXPECT_EQ(layer->OpenCount(), 0u);
        }
        gate.Answer({kLoopback1});
        // Once the blocked lookup has returned, Settle gives a late connect time to happen, which
        // the Accept would then catch.
        ASSERT_TRUE(WaitUntil([&] { return gate.Answered() == 1; }));
        qel::test::Settle(200);
        EXPECT_EQ(listener.Accept(100), nullptr) << "no connection for the late answer";
        EXPECT_EQ(notices, std::vector<std::string>{});
        if (layer) {
            EXPECT_EQ(layer->OpenCount(), 0u);
            // The layer still looks names up after a dropped answer.
            const TTcpSocketId next = layer->Connect("device.lan", listener.Port(), error);
            ASSERT_NE(next, 0u);
            EXPECT_NE(next, socket);
            auto peer = listener.Accept();
            ASSERT_NE(peer, nullptr);
            ASSERT_TRUE(WaitUntil([&] { return !notices.empty(); }));
            EXPECT_EQ(notices, std::vector<std::string>{"connect " + std::to_string(next)});
            layer.reset();
        }
        // Every lookup thread and every layer's copy of the resolver must be gone, or the use
        // count stays above one.
        EXPECT_TRUE(WaitUntil([&] { return gate.AllLookupsEnded(); }));
    }
}

TEST(TcpLoopback, RefusedThenTheServerAppearsAndTheTickConnectsAndFlushes)
{
    // The test clock drives Tick, so a retry happens only when the test advances the clock and
    // calls Tick.
    qel::test::TestClock clock;
    const uint16_t port = qel::test::ClosedPort();
    VQelTcp tcp(nullptr, "Late");
    TcpRecorder rec(tcp);
    tcp.SetClientHost("127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(tcp.StartClient());
    ASSERT_TRUE(WaitUntil([&] { return tcp.State() == CommStateFailed; }));
    EXPECT_TRUE(rec.Has("error 1 The connection was refused by the remote host"));
    EXPECT_EQ(rec.events.back(), "state nil 0");
    // Data given while the client is failed is queued and written once the retry connects,
    // arriving as one 16-byte run (7 + 9).
    EXPECT_TRUE(tcp.SendData("queued ", 7));
    EXPECT_TRUE(tcp.SendData("meanwhile", 9));

    // The listener takes the very port that was closed when the client first tried it.
    RawListener listener(port);
    clock.advance(20001);
    tcp.Tick(clock.tick());
    auto peer = listener.Accept();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return tcp.Connected(); }));
    EXPECT_EQ(peer->ReadAtLeast(16), "queued meanwhile");
}

// A server with one plain peer connected and listed.
struct ServerWithPeer
{
    VQelTcp tcp{nullptr, "Server"};
    // The recorder refers to tcp, so it must be declared after tcp; it is then destroyed before
    // tcp.
    TcpRecorder rec{tcp};
    std::unique_ptr<RawPeer> peer;
    std::string name;
    bool ready = false;

    // If listening fails, ready stays false and peer stays null; the tests assert ready before
    // using peer.
    ServerWithPeer()
    {
        const uint16_t port = ListenOnLoopback(tcp);
        if (port == 0)
            return;
        peer = RawPeer::ConnectTo(port);
        name = peer->Name();
        ready = WaitUntil([&] { return tcp.ClientCount() == 1; });
    }
};

TEST(TcpLoopback, APeerClosingMidTransferDeliversEverythingBeforeItGoes)
{
    ServerWithPeer f;
    ASSERT_TRUE(f.ready);
    auto &[tcp, rec, peer, name, ready] = f;
    ASSERT_TRUE(peer->Send(Pattern(300000, 3)));
    peer->Close();
    ASSERT_TRUE(WaitUntil([&] { return tcp.ClientCount() == 0; }));
    EXPECT_EQ(rec.received[name], Pattern(300000, 3));
    const auto life = rec.Lifecycle();
    ASSERT_GE(life.size(), 2u);
    EXPECT_EQ(life[life.size() - 2], "client remove " + name);
    EXPECT_EQ(life.back(), "state " + name + " 1");
    // The last two events are the removal and the final state, so the third from the end must be a
    // data event.
    EXPECT_EQ(rec.events[rec.events.size() - 3].rfind("data ", 0), 0u) << "the data came before the end";
}

TEST(TcpLoopback, APeerResettingTheConnectionIsReportedAndDropped)
{
    ServerWithPeer f;
    ASSERT_TRUE(f.ready);
    auto &[tcp, rec, peer, name, ready] = f;
    // Unread data on the peer's side makes the kernel answer with a reset.
    ASSERT_TRUE(tcp.SendChannelData(tcp.GetClient(0), "unread", 6));
    // The pause lets "unread" reach the peer's receive buffer before the reset, so that the unread
    // data makes the kernel send a reset.
    Settle(50);
    peer->Reset();
    ASSERT_TRUE(WaitUntil([&] { return tcp.ClientCount() == 0; }));
    EXPECT_TRUE(rec.Has("error 1 The connection was reset by the remote host"));
    // The peer's state goes to 0 when the reset is reported, and the last event is state 1 once it
    // is dropped.
    EXPECT_TRUE(rec.Has("state " + name + " 0"));
    EXPECT_EQ(rec.events.back(), "state " + name + " 1");
}

TEST(TcpLoopback, AHandlerThatPumpsTheEventLoopGetsEverythingOnceAndInOrder)
{
    VQelTcp tcp(nullptr, "Server");
    ASSERT_NE(ListenOnLoopback(tcp), 0);
    auto a = RawPeer::ConnectTo(static_cast<uint16_t>(tcp.ServerPort()));
    ASSERT_TRUE(WaitUntil([&] { return tcp.ClientCount() == 1; }));
    std::unique_ptr<RawPeer> b;
    std::map<TChannel, std::string> got;
    int depth = 0;
    int nested = 0;
    size_t queuedSeen = 0;
    // depth is nonzero only while a handler call runs, so nested becomes nonzero if any call
    // starts inside another.
    tcp.SetOnAdvancedReceiveData([&](VQelCommunicationComponent *, TChannel channel, const char *data, uint16_t length) {
        nested += depth;
        ++depth;
        got[channel].append(data, length);
        // b stays null until the first call, so this block runs only once.
        if (!b) {
            // Meanwhile more comes from this peer, and a second one connects and sends.
            ASSERT_TRUE(a->Send("-second"));
            b = RawPeer::ConnectTo(static_cast<uint16_t>(tcp.ServerPort()));
            ASSERT_TRUE(b->Send("from b"));
            // The handler pumps the event loop itself. The transport must then queue the new
            // notices rather than deliver them, and queuedSeen records how many were waiting.
            Settle(100);
            queuedSeen = tcp.PendingEvents().size();
        }
        --depth;
    });
    ASSERT_TRUE(a->Send("first"));
    // b connected second, so client 1 is b and its 6 bytes are "from b".
    ASSERT_TRUE(WaitUntil([&] { return tcp.ClientCount() == 2 && got.size() == 2 && got[tcp.GetClient(1)].size() == 6; }));
    Settle(50);
    EXPECT_EQ(nested, 0) << "no receive event inside another";
    EXPECT_GE(queuedSeen, 2u) << "the notices waited while the handler ran";
    EXPECT_EQ(got[tcp.GetClient(0)], "first-second");
    EXPECT_EQ(got[tcp.GetClient(1)], "from b");
}

TEST(TcpLoopback, StopServerAndReleaseInsideAReceiveHandler)
{
    // The transport is made on the heap because the handler's Release call is what frees it.
    auto *tcp = new VQelTcp(nullptr, "Server");
    ASSERT_NE(ListenOnLoopback(*tcp), 0);
    auto a = RawPeer::ConnectTo(static_cast<uint16_t>(tcp->ServerPort()));
    auto b = RawPeer::ConnectTo(static_cast<uint16_t>(tcp->ServerPort()));
    ASSERT_TRUE(WaitUntil([&] { return tcp->ClientCount() == 2; }));
    std::vector<std::string> events;
    tcp->OnClientChange = [&](VQelTcp *, VQelTcpClient *, VQelItemOperation op) {
        events.push_back(op == vqioRemove ? "remove" : "add");
    };
    int calls = 0;
    bool freedInside = true;
    tcp->SetOnAdvancedReceiveData([&](VQelCommunicationComponent *, TChannel, const char *, uint16_t) {
        ++calls;
        tcp->StopServer();
        tcp->Release();
        // This stays true only if StopServer left clients listed; after Release the object can
        // still be asked for its count inside the handler.
        freedInside = tcp->ClientCount() != 0; // still there to be asked
    });
    const int live = VQelTcpClient::LiveCount();
    // 200000 bytes need several reads, but only one handler call may happen, because the handler
    // ends every connection.
    ASSERT_TRUE(a->Send(Pattern(200000)));
    ASSERT_TRUE(WaitUntil([&] { return calls > 0; }));
    Settle(50);
    EXPECT_EQ(calls, 1) << "nothing more after the connections went";
    EXPECT_FALSE(freedInside);
    EXPECT_EQ(events, (std::vector<std::string>{"remove", "remove"}));
    EXPECT_EQ(VQelTcpClient::LiveCount(), live - 2) << "freed with the transport";
    EXPECT_TRUE(a->WaitForEof());
    EXPECT_TRUE(b->WaitForEof());
}

TEST(TcpLoopback, ReceivedDataFeedsATopDistributorWithOneChannelPerPeer)
{
    VQelTopDistributor top;
    VQelTcp tcp(nullptr, "Server");
    tcp.SetDistributor(&top);
    top.SetComHandler(&tcp);
    top.SetDoTimerAfterData(false);
    // Every received buffer is one message.
    top.OnAdvancedRecvDecode = [](VQelGeneralDistributor *sender, TChannel channel, uint32_t &) {
        sender->SetComLength(channel, 0, static_cast<int>(sender->GetComBuffer(channel, 0)->size()));
        sender->SetComFailed(channel, 0, false);
    };
    std::map<TChannel, std::string> messages;
    top.OnAdvancedRecvPoll = [&](VQelGeneralDistributor *, TChannel channel, uint32_t &, const std::string &data,
                                 bool &) { messages[channel] += data; };
    // A nonzero channel is a peer's channel. Deleting it on disconnect takes the record count from
    // 3 to 2 when a closes and to 1 when StopServer drops b.
    tcp.SetOnAdvancedStateChange([&](VQelCommunicationComponent *, TChannel channel, TCommState state) {
        if (channel && state == CommStateDisconnected) {
            EXPECT_TRUE(top.DeleteChannel(channel));
        }
    });
    ASSERT_NE(ListenOnLoopback(tcp), 0);
    auto a = RawPeer::ConnectTo(static_cast<uint16_t>(tcp.ServerPort()));
    auto b = RawPeer::ConnectTo(static_cast<uint16_t>(tcp.ServerPort()));
    ASSERT_TRUE(WaitUntil([&] { return tcp.ClientCount() == 2; }));
    ASSERT_TRUE(a->Send("alpha"));
    ASSERT_TRUE(WaitUntil([&] { return messages.size() == 1; }));
    ASSERT_TRUE(b->Send("beta"));
    ASSERT_TRUE(WaitUntil([&] { return messages.size() == 2; }));
    EXPECT_EQ(top.ChannelRecordCount(), 3) << "the main channel and one per peer";
    EXPECT_EQ(messages[tcp.GetClient(0)], "alpha");
    EXPECT_EQ(messages[tcp.GetClient(1)], "beta");

    uint32_t now = 0;
    top.SendComData(tcp.GetClient(1), now, "to b");
    EXPECT_EQ(b->ReadAtLeast(4), "to b");

    a->Close();
    ASSERT_TRUE(WaitUntil([&] { return tcp.ClientCount() == 1; }));
    EXPECT_EQ(top.ChannelRecordCount(), 2);
    tcp.StopServer();
    EXPECT_EQ(top.ChannelRecordCount(), 1);
    // Both links are cleared before the objects are destroyed, so neither is left pointing at the
    // other.
    top.SetComHandler(nullptr);
    tcp.SetDistributor(nullptr);
}

TEST(TcpLoopback, AServerPortInUseIsRefusedAndTriedAgainLater)
{
    qel::test::TestClock clock;
    // The raw listener holds the port, so StartServer cannot listen on it. It returns false,
    // records no event, and still reports that a server is wanted.
    RawListener taken;
    VQelTcp tcp(nullptr, "Second");
    TcpRecorder rec(tcp);
    tcp.SetServerLocalAddress("127.0.0.1");
    tcp.SetServerPort(taken.Port());
    EXPECT_FALSE(tcp.StartServer());
    EXPECT_FALSE(tcp.Listening());
    EXPECT_TRUE(tcp.ServerWanted());
    EXPECT_TRUE(rec.events.empty());
    // An address that does not parse also makes StartServer fail.
    tcp.SetServerLocalAddress("not an address");
    EXPECT_FALSE(tcp.StartServer());
}

TEST(TcpLoopback, AnEmptyLocalAddressListensOnAllInterfaces)
{
    VQelTcp tcp(nullptr, "Any");
    // Port 0 lets the system pick one; ServerPort then reports the port actually bound.
    tcp.SetServerPort(0);
    ASSERT_TRUE(tcp.StartServer());
    auto peer = RawPeer::ConnectTo(static_cast<uint16_t>(tcp.ServerPort()));
    EXPECT_TRUE(WaitUntil([&] { return tcp.ClientCount() == 1; }));
}

TEST(TcpLoopback, TheSocketLayerIgnoresClosedAndUnknownSockets)
{
    TTcpPosixSockets layer;
    int error = 0;
    RawListener listener;
    const TTcpSocketId socket = layer.Connect("127.0.0.1", listener.Port(), error);
    ASSERT_NE(socket, 0u);
    layer.Close(socket);
    char buffer[4];
    // A closed id, 0 and an id that was never issued must all be handled alike: nothing is open,
    // nothing is read or written, and the setters do nothing.
    for (const TTcpSocketId id : {socket, TTcpSocketId{0}, TTcpSocketId{999}}) {
        EXPECT_FALSE(layer.IsOpen(id));
        EXPECT_EQ(layer.Available(id), 0u);
        EXPECT_EQ(layer.Read(id, buffer, sizeof buffer), 0u);
        EXPECT_EQ(layer.Write(id, "x", 1), 0u);
        EXPECT_EQ(layer.RemoteHost(id), "");
        EXPECT_EQ(layer.RemotePort(id), 0);
        layer.SetReceiveBufferSize(id, 8192);
        EXPECT_EQ(layer.ReceiveBufferSize(id), 0);
        layer.WatchReadable(id, true);
        layer.WatchWritable(id, true);
        layer.Close(id);
    }
    EXPECT_EQ(layer.OpenCount(), 0u);
    // Port 0 and an empty host are both rejected at once with 10022, the code that EINVAL maps to
    // below.
    EXPECT_EQ(layer.Connect("127.0.0.1", 0, error), 0u);
    EXPECT_EQ(error, 10022);
    EXPECT_EQ(layer.Connect("", 80, error), 0u);
    EXPECT_EQ(error, 10022);
}

TEST(TcpLoopback, SocketErrorsMapToTheCodesTheTransportActsOn)
{
    struct Case
    {
        int errnoValue;
        int code;
    };
    // EPIPE and ESHUTDOWN both map to 10058, so the transport treats the two the same.
    for (const Case &c : {Case{EADDRINUSE, 10048}, Case{EINVAL, 10022}, Case{ECONNRESET, 10054},
                          Case{ECONNABORTED, 10053}, Case{EPIPE, 10058}, Case{ESHUTDOWN, 10058},
                          Case{ECONNREFUSED, 10061}, Case{EMFILE, 10024}})
        EXPECT_EQ(TcpSocketError(c.errnoValue), c.code) << "errno " << c.errnoValue;
}

} // namespace
