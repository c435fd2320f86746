// The UDP transport on the loopback interface only: every datagram of these tests goes to
// 127.0.0.1. (The transport also binds to the machine's interfaces, which sends nothing.) What
// goes onto a network, broadcasts above all, is tested inside the namespace harness
// (UdpNetnsTest.cpp).
#include "UdpTestSupport.h"

#include "TestClock.h"
#include "comm/VQelDistributor.h"
#include "comm/VQelTopDistributor.h"
#include "util/Clock.h"

#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace qel::comm;
using qel::test::PlainUdp;
using qel::test::Settle;
using qel::test::UdpRecorder;
using qel::test::WaitUntil;

namespace {

// The port of the binding on all interfaces, where datagrams to 127.0.0.1 arrive.
uint16_t WildcardPort(const VQelUdp &udp)
{
    return udp.LocalPort(udp.BindingCount() - 1);
}

// The descriptor of this process's datagram socket bound to all interfaces at port, -1 when there
// is none: the tests use it to make the transport's own socket fail the way a network makes it fail.
int DatagramSocketOnAllInterfaces(uint16_t port)
{
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception &) {
            continue;
        }
        int type = 0;
        socklen_t typeLength = sizeof type;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_DGRAM &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0 && local.sin_family == AF_INET &&
            local.sin_addr.s_addr == htonl(INADDR_ANY) && ntohs(local.sin_port) == port)
            return fd;
    }
    return -1;
}

TEST(UdpClientHost, WritingSplitsAtTheFirstColonAndReadingJoins)
{
    struct Case
    {
        const char *initial; // written first
        const char *written;
        const char *address;
        int32_t port;
        const char *read;
    };
    const Case cases[] = {
        {"", "255.255.255.255b:111", "255.255.255.255b", 111, "255.255.255.255b:111"},
        {"", "255.255.255.255:111", "255.255.255.255", 111, "255.255.255.255:111"},
        {"1.2.3.4:77", "10.0.0.5", "10.0.0.5", 77, "10.0.0.5:77"},
        {"1.2.3.4:77", "devicehost:abc", "devicehost", 77, "devicehost:77"},
        {"1.2.3.4:77", ":5000", "", 5000, ":5000"},
        {"1.2.3.4:77", "a:1:2", "a", 77, "a:77"},
        {"1.2.3.4:77", "a:", "a", 77, "a:77"},
        {"1.2.3.4:77", "a:12x", "a", 77, "a:77"},
        {"1.2.3.4:77", "a:99999999999", "a", 77, "a:77"},
        {"", "10.0.0.5", "10.0.0.5", -1, "10.0.0.5"},
        {"1.2.3.4:77", "a:-1", "a", -1, "a"},
    };
    for (const Case &c : cases) {
        VQelUdp udp;
        udp.SetClientHost(c.initial);
        udp.SetClientHost(c.written);
        EXPECT_EQ(udp.ClientAddress(), c.address)
            << "after writing \"" << c.initial << "\" then \"" << c.written << '"';
        EXPECT_EQ(udp.ClientPort(), c.port)
            << "after writing \"" << c.initial << "\" then \"" << c.written << '"';
        EXPECT_EQ(udp.ClientHost(), c.read)
            << "after writing \"" << c.initial << "\" then \"" << c.written << '"';
    }
}

TEST(UdpTransport, StartsClosedWithTheMainClientOnly)
{
    VQelUdp udp;
    EXPECT_EQ(udp.ServerPort(), -1);
    EXPECT_EQ(udp.ServerState(), CommStateDisconnected);
    EXPECT_EQ(udp.ClientState(), CommStateFailed);
    EXPECT_EQ(udp.ClientCount(), 0);
    EXPECT_EQ(udp.ClientHost(), "");
    EXPECT_FALSE(udp.Connected());
    EXPECT_EQ(udp.GetState(), CommStateDisconnected);
    // The main channel is refused before StartClient, and the sockets stay closed.
    EXPECT_FALSE(udp.SendData("x", 1));
    EXPECT_FALSE(udp.Connected());
}

// A transport listening on 127.0.0.1 and the machine's interfaces, system-chosen ports.
class UdpLoopback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        udp = std::make_unique<VQelUdp>();
        recorder = std::make_unique<UdpRecorder>(*udp);
        udp->SetServerPort(0);
        udp->StartServer();
        ASSERT_TRUE(udp->Connected());
        ASSERT_EQ(udp->ServerState(), CommStateConnected);
        port = WildcardPort(*udp);
        ASSERT_NE(port, 0);
        recorder->events.clear();
    }

    std::unique_ptr<VQelUdp> udp;
    std::unique_ptr<UdpRecorder> recorder;
    uint16_t port = 0;
};

TEST_F(UdpLoopback, OnePeerPerAddressAndPort)
{
    PlainUdp a;
    PlainUdp b;
    a.SendTo("first", "127.0.0.1", port);
    ASSERT_TRUE(WaitUntil([&] { return recorder->data.size() == 1; }));
    a.SendTo("second", "127.0.0.1", port);
    b.SendTo("third", "127.0.0.1", port);
    ASSERT_TRUE(WaitUntil([&] { return recorder->data.size() == 3; }));

    const std::string peerA = "peer 127.0.0.1:" + std::to_string(a.Port());
    const std::string peerB = "peer 127.0.0.1:" + std::to_string(b.Port());
    const std::vector<std::string> expected = {
        "client add " + peerA.substr(5), "state " + peerA + " 2",         "data " + peerA + " 5",
        "data " + peerA + " 6",          "client add " + peerB.substr(5), "state " + peerB + " 2",
        "data " + peerB + " 5",
    };
    EXPECT_EQ(recorder->events, expected);
    ASSERT_EQ(udp->ClientCount(), 2);
    EXPECT_EQ(udp->GetClient(0)->Address(), "127.0.0.1");
    EXPECT_EQ(udp->GetClient(0)->Port(), a.Port());
    EXPECT_EQ(udp->GetClient(1)->Port(), b.Port());
    // The same peer object names the channel every time.
    EXPECT_EQ(recorder->channels[0], udp->GetClient(0));
    EXPECT_EQ(recorder->channels[1], udp->GetClient(0));
    EXPECT_EQ(recorder->data[1], "second");
    EXPECT_THROW((void)udp->GetClient(2), std::out_of_range);
}

TEST_F(UdpLoopback, TheMainClientsOwnAddressIsReportedOnChannelNil)
{
    PlainUdp main;
    PlainUdp other;
    udp->SetClientHost("127.0.0.1:" + std::to_string(main.Port()));
    main.SendTo("main", "127.0.0.1", port);
    other.SendTo("peer", "127.0.0.1", port);
    ASSERT_TRUE(WaitUntil([&] { return recorder->data.size() == 2; }));
    EXPECT_EQ(recorder->channels[0], nullptr);
    EXPECT_EQ(recorder->data[0], "main");
    EXPECT_EQ(udp->ClientCount(), 1) << "only the other sender becomes a peer";
    EXPECT_EQ(recorder->Count("client add"), 1u);

    // With the main channel named by the transport itself, the same datagram carries the transport.
    udp->SetTreatMainChannelAsNil(false);
    main.SendTo("main", "127.0.0.1", port);
    ASSERT_TRUE(WaitUntil([&] { return recorder->data.size() == 3; }));
    EXPECT_EQ(recorder->channels[2], static_cast<TChannel>(udp.get()));
}

TEST_F(UdpLoopback, DatagramsOver8192BytesAreDropped)
{
    PlainUdp peer;
    peer.SendTo(std::string(8193, 'a'), "127.0.0.1", port);
    peer.SendTo(std::string(9000, 'b'), "127.0.0.1", port);
    peer.SendTo(std::string(8192, 'c'), "127.0.0.1", port);
    peer.SendTo("end", "127.0.0.1", port);
    ASSERT_TRUE(WaitUntil([&] { return recorder->data.size() >= 2; }));
    Settle(50);
    ASSERT_EQ(recorder->data.size(), 2u);
    EXPECT_EQ(recorder->data[0], std::string(8192, 'c'));
    EXPECT_EQ(recorder->data[1], "end");
}

TEST_F(UdpLoopback, APeerKnowsItsInterfaceAndIsAnsweredThroughIt)
{
    PlainUdp peer;
    peer.SendTo("hello", "127.0.0.1", port);
    ASSERT_TRUE(WaitUntil([&] { return udp->ClientCount() == 1; }));
    const TUdpPeerPath &path = udp->GetClient(0)->Path();
    EXPECT_EQ(path.InterfaceName, "lo");
    EXPECT_EQ(path.InterfaceIndex, ::if_nametoindex("lo"));
    EXPECT_EQ(path.LocalAddress, qel::test::Ip("127.0.0.1"));
    EXPECT_EQ(path.LocalMask, 0xFF000000u);
    ASSERT_TRUE(udp->SendChannelData(udp->GetClient(0), "answer", 6));
    std::string data, from;
    uint16_t fromPort = 0;
    ASSERT_TRUE(peer.Receive(data, from, fromPort));
    EXPECT_EQ(data, "answer");
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_EQ(fromPort, port);
    // A channel object that is not a peer of a UDP transport is refused.
    VQelUdp other;
    EXPECT_FALSE(udp->SendChannelData(&other, "x", 1));
}

TEST_F(UdpLoopback, MainChannelUnicastGoesToClientAddressAndPort)
{
    // (Host names are resolved in the namespace tests: a lookup may ask a name server.)
    PlainUdp target;
    udp->SetClientHost("127.0.0.1:" + std::to_string(target.Port()));
    udp->StartClient();
    ASSERT_TRUE(udp->SendData("one", 3));
    std::string data, from;
    uint16_t fromPort = 0;
    ASSERT_TRUE(target.Receive(data, from, fromPort));
    EXPECT_EQ(data, "one");
    // A port the transport cannot send to is the caller's error.
    udp->SetClientPort(70000);
    EXPECT_THROW(udp->SendData("x", 1), std::invalid_argument);
}

TEST_F(UdpLoopback, StartCommOnAnOpenTransportDropsAllPeersAndReopens)
{
    PlainUdp a;
    PlainUdp b;
    a.SendTo("a", "127.0.0.1", port);
    ASSERT_TRUE(WaitUntil([&] { return udp->ClientCount() == 1; }));
    b.SendTo("b", "127.0.0.1", port);
    ASSERT_TRUE(WaitUntil([&] { return udp->ClientCount() == 2; }));
    recorder->events.clear();

    ASSERT_TRUE(udp->StartComm());
    const std::string peerA = "127.0.0.1:" + std::to_string(a.Port());
    const std::string peerB = "127.0.0.1:" + std::to_string(b.Port());
    const std::vector<std::string> expected = {
        "client remove " + peerB,
        "state peer " + peerB + " 1",
        "client remove " + peerA,
        "state peer " + peerA + " 1",
        "state nil 1", // ShutDownAll
        "state nil 2", // the sockets are open again
        "state nil 2", // StartClient always reports
    };
    EXPECT_EQ(recorder->events, expected);
    EXPECT_EQ(udp->ClientCount(), 0);
    EXPECT_TRUE(udp->Connected());
    // Port 0 asks the system again, so the new port is read afresh.
    const uint16_t newPort = WildcardPort(*udp);
    a.SendTo("again", "127.0.0.1", newPort);
    ASSERT_TRUE(WaitUntil([&] { return udp->ClientCount() == 1; }));
}

TEST_F(UdpLoopback, TheTransportMayBeRestartedFromInsideItsOwnReceiveEvent)
{
    // The listener waits for the receipt while the receipt closes and reopens the sockets (and
    // so joins the listener): this must neither deadlock nor lose the transport.
    int received = 0;
    udp->SetOnAdvancedReceiveData([&](VQelCommunicationComponent *, TChannel, const char *, uint16_t) {
        ++received;
        (void)udp->StartComm();
    });
    PlainUdp peer;
    peer.SendTo("restart", "127.0.0.1", port);
    ASSERT_TRUE(WaitUntil([&] { return received == 1; }));
    EXPECT_TRUE(udp->Connected());
    peer.SendTo("restart", "127.0.0.1", WildcardPort(*udp));
    ASSERT_TRUE(WaitUntil([&] { return received == 2; }));
}

TEST(UdpTransport, MayBeFreedFromInsideItsOwnReceiveEvent)
{
    auto *udp = new VQelUdp;
    bool freed = false;
    udp->SetOnAdvancedReceiveData([&](VQelCommunicationComponent *sender, TChannel, const char *, uint16_t) {
        sender->Release();
        freed = true;
    });
    udp->SetServerPort(0);
    udp->StartServer();
    PlainUdp peer;
    peer.SendTo("bye", "127.0.0.1", WildcardPort(*udp));
    ASSERT_TRUE(WaitUntil([&] { return freed; }));
    qel::test::Settle(20);
}

// Freeing the transport ends every peer the way ShutDownAll does, so that a top distributor can
// forget their channels before the peer objects go.
TEST(UdpTransport, FreeingTheTransportReportsEveryPeerGoneBeforeTheMainChannel)
{
    std::vector<std::string> events;
    auto udp = std::make_unique<VQelUdp>();
    udp->SetServerPort(0);
    udp->StartServer();
    ASSERT_TRUE(udp->Connected());
    PlainUdp a;
    PlainUdp b;
    a.SendTo("a", "127.0.0.1", WildcardPort(*udp));
    ASSERT_TRUE(WaitUntil([&] { return udp->ClientCount() == 1; }));
    b.SendTo("b", "127.0.0.1", WildcardPort(*udp));
    ASSERT_TRUE(WaitUntil([&] { return udp->ClientCount() == 2; }));
    udp->OnClientChange = [&](VQelUdp *, VQelUdpClient *client, VQelItemOperation op) {
        events.push_back("client " + std::to_string(int(op)) + ' ' + std::to_string(client->Port()));
    };
    udp->SetOnAdvancedStateChange([&](VQelCommunicationComponent *, TChannel channel, TCommState state) {
        auto *client = dynamic_cast<VQelUdpClient *>(channel);
        events.push_back("state " + (client ? std::to_string(client->Port()) : std::string("nil")) + ' ' +
                         std::to_string(int(state)));
    });
    udp.reset();
    const std::string portA = std::to_string(a.Port());
    const std::string portB = std::to_string(b.Port());
    const std::vector<std::string> expected = {
        "client 3 " + portB, "state " + portB + " 1", "client 3 " + portA, "state " + portA + " 1", "state nil 1",
    };
    EXPECT_EQ(events, expected);
}

// Datagrams waiting behind a receipt that frees or closes the transport are dropped with it: no
// further receive event, nothing touched after the transport is gone.
TEST(UdpTransport, AReceiptThatFreesOrClosesTheTransportDropsTheDatagramsQueuedBehindIt)
{
    for (const bool free : {true, false}) {
        SCOPED_TRACE(free ? "freed" : "closed");
        auto *udp = new VQelUdp;
        int receipts = 0;
        udp->SetOnAdvancedReceiveData(
            [&](VQelCommunicationComponent *sender, TChannel, const char *, uint16_t) {
                if (++receipts != 3)
                    return;
                if (free)
                    sender->Release();
                else
                    static_cast<VQelUdp *>(sender)->StopComm();
            });
        udp->SetServerPort(0);
        udp->StartServer();
        ASSERT_TRUE(udp->Connected());
        PlainUdp peer;
        for (int i = 0; i < 40; ++i)
            peer.SendTo("datagram " + std::to_string(i), "127.0.0.1", WildcardPort(*udp));
        ::usleep(100000); // the listener reads them all before the main thread takes the first
        ASSERT_TRUE(WaitUntil([&] { return receipts >= 3; }));
        Settle(100);
        EXPECT_EQ(receipts, 3);
        if (!free) {
            EXPECT_FALSE(udp->Connected());
            delete udp;
        }
    }
}

// A flood of datagrams from one peer: each is its own receive event on the main thread, in the
// order sent, and timers still run while the queue is worked off.
TEST_F(UdpLoopback, QueuedDatagramsArriveInOrderOneEventEachOnTheMainThreadBetweenTimers)
{
    constexpr int kCount = 100;
    std::vector<std::string> seen;
    bool wrongThread = false;
    const auto mainThread = std::this_thread::get_id();
    int seenWhenTimerRan = -1;
    udp->SetOnAdvancedReceiveData([&](VQelCommunicationComponent *, TChannel, const char *b, uint16_t n) {
        wrongThread = wrongThread || std::this_thread::get_id() != mainThread;
        seen.emplace_back(b, n);
        // Slow receipts: working off the queue takes far longer than one pass of the event loop.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    PlainUdp peer;
    for (int i = 0; i < kCount; ++i)
        peer.SendTo(std::to_string(i), "127.0.0.1", port);
    ::usleep(50000);
    QTimer::singleShot(5, [&] { seenWhenTimerRan = static_cast<int>(seen.size()); });
    ASSERT_TRUE(WaitUntil([&] { return seen.size() == kCount; }, 10000));
    EXPECT_FALSE(wrongThread);
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(seen[static_cast<size_t>(i)], std::to_string(i));
    EXPECT_GE(seenWhenTimerRan, 0);
    EXPECT_LT(seenWhenTimerRan, kCount) << "the timer waited for the whole queue";
}

// A burst that is already waiting when the main thread turns to it is taken many datagrams per
// turn of the event loop, not one per turn, and still in parts, so other events get their turns
// while it lasts; every datagram arrives once, in the order sent. (Each receipt takes 50 us here:
// the burst of 1000 takes 50 ms or more, several times one drain's 10 ms.)
TEST_F(UdpLoopback, AWaitingBurstIsTakenManyDatagramsPerTurnOfTheEventLoop)
{
    constexpr int kCount = 1000;
    std::vector<std::string> seen;
    int turns = 0;              // turns of the event loop that ran a posted call
    bool turnAsked = false;     // a posted call waits for the next turn
    std::vector<int> turnOfReceipt;
    QObject context;
    udp->SetOnAdvancedReceiveData([&](VQelCommunicationComponent *, TChannel, const char *b, uint16_t n) {
        seen.emplace_back(b, n);
        turnOfReceipt.push_back(turns);
        if (!turnAsked) {
            turnAsked = true;
            QMetaObject::invokeMethod(
                &context,
                [&] {
                    ++turns;
                    turnAsked = false;
                },
                Qt::QueuedConnection);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    PlainUdp peer;
    for (int i = 0; i < kCount; ++i)
        peer.SendTo(std::to_string(i), "127.0.0.1", port);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // all queued before the first drain
    ASSERT_TRUE(WaitUntil([&] { return seen.size() >= kCount; }, 20000)) << seen.size() << " of " << kCount;
    Settle(20);
    ASSERT_EQ(seen.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(seen[size_t(i)], std::to_string(i));
    // The turns in which datagrams were taken.
    int takingTurns = 1;
    for (size_t i = 1; i < turnOfReceipt.size(); ++i)
        takingTurns += turnOfReceipt[i] != turnOfReceipt[i - 1];
    EXPECT_GE(takingTurns, 2) << "the whole burst was taken without a turn for anything else";
    EXPECT_LE(takingTurns * 4, kCount) << kCount << " datagrams were taken in " << takingTurns << " turns";
}

TEST_F(UdpLoopback, AnIdleListenerReportsNothingAndStaysConnected)
{
    // Longer than one wait of the listener (1000 ms) with nothing arriving.
    EXPECT_FALSE(WaitUntil([&] { return !recorder->events.empty(); }, 2500)) << recorder->events.front();
    EXPECT_TRUE(udp->Connected());
    EXPECT_EQ(udp->ServerState(), CommStateConnected);
}

// What goes wrong in the socket layer while the listener waits or reads is reported on the main
// thread as a status text, UdpStatus and a failed server state (the set stays open), and the
// listener goes on: once the cause is gone, datagrams arrive again. The two errors are real ones:
// the wildcard socket, asked to take the network's errors (IP_RECVERR) and sending to a port where
// nothing listens, gets the "port unreachable" as a receive error; and a wait over more descriptors
// than the process may have open is refused. (The socket is not connected for that: a connect from
// this thread would re-make the descriptor under the listener as ThreadSanitizer sees it.)
TEST_F(UdpLoopback, SocketErrorsAreReportedAsStatusAndTheListenerGoesOn)
{
    struct Case
    {
        const char *name;
        std::string text;
        // Makes the listener meet the error (once or more) on the socket fd; returns what undoes
        // it once the report is in.
        std::function<std::function<void()>(int fd)> provoke;
    };
    const Case cases[] = {
        {"receive", std::string("UdpStatus: receive: ") + std::strerror(ECONNREFUSED),
         [this](int fd) {
             uint16_t nobody = 0;
             {
                 PlainUdp closed; // a free port, closed again at once
                 nobody = closed.Port();
             }
             sockaddr_in to{};
             to.sin_family = AF_INET;
             to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             to.sin_port = htons(nobody);
             const int on = 1;
             if (::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0 ||
                 ::sendto(fd, "?", 1, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) != 1)
                 ADD_FAILURE() << "cannot send from the transport's socket: " << std::strerror(errno);
             return std::function<void()>([fd] {
                 // The error also waits in the socket's error queue (which keeps it readable as
                 // "error") until it is taken out.
                 const int off = 0;
                 ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &off, sizeof off);
                 char data[64];
                 char control[512];
                 for (;;) {
                     iovec io{data, sizeof data};
                     msghdr message{};
                     message.msg_iov = &io;
                     message.msg_iovlen = 1;
                     message.msg_control = control;
                     message.msg_controllen = sizeof control;
                     if (::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
                         break;
                 }
             });
         }},
        {"poll", std::string("UdpStatus: poll: ") + std::strerror(EINVAL),
         [this](int) {
             PlainUdp waker;
             rlimit limit{};
             ::getrlimit(RLIMIT_NOFILE, &limit);
             rlimit one = limit;
             one.rlim_cur = 1;
             ::setrlimit(RLIMIT_NOFILE, &one);
             // Wakes the listener from its current wait; its next wait is refused (and tried
             // again every 100 ms while the limit stands). No event loop runs meanwhile: its
             // wait would be refused as well.
             waker.SendTo("wake", "127.0.0.1", port);
             std::this_thread::sleep_for(std::chrono::milliseconds(400));
             ::setrlimit(RLIMIT_NOFILE, &limit);
             return std::function<void()>([] {});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // On a configured port, which the socket keeps when it is disconnected again.
        {
            PlainUdp probe("0.0.0.0");
            udp->SetServerPort(probe.Port());
        }
        udp->StopServer();
        udp->StartServer();
        ASSERT_EQ(udp->ServerState(), CommStateConnected);
        port = WildcardPort(*udp);
        const int fd = DatagramSocketOnAllInterfaces(port);
        ASSERT_GE(fd, 0);
        recorder->events.clear();
        recorder->data.clear();
        // The error may come late on a loaded machine: tried a few times.
        for (int attempt = 0; attempt < 5 && recorder->Count("error") == 0; ++attempt) {
            const std::function<void()> undo = c.provoke(fd);
            (void)WaitUntil([&] { return recorder->Count("error") > 0; }, 1000);
            undo();
        }
        std::vector<std::string> status;
        for (const std::string &e : recorder->events)
            if (e.rfind("error", 0) == 0 || e.rfind("state nil", 0) == 0)
                status.push_back(e);
        ASSERT_GE(status.size(), 2u);
        EXPECT_EQ(status[0], "error 1 " + c.text);
        EXPECT_EQ(status[1], "state nil 0");
        for (size_t i = 2; i < status.size(); ++i)
            EXPECT_EQ(status[i], "error 1 " + c.text) << "a repeated report changes nothing else";
        EXPECT_EQ(udp->ServerState(), CommStateFailed);
        EXPECT_TRUE(udp->Connected()) << "the sockets stay open";

        const std::string after = std::string("after ") + c.name;
        PlainUdp peer;
        peer.SendTo(after, "127.0.0.1", port);
        ASSERT_TRUE(WaitUntil(
            [&] { return std::find(recorder->data.begin(), recorder->data.end(), after) != recorder->data.end(); }));
    }
}

// More datagrams than the hand-over queue holds (4096) arrive while the main thread is busy: the
// listener waits for room, the socket keeps the rest, and all arrive once the main thread takes them.
TEST_F(UdpLoopback, ABurstLargerThanTheHandOverQueueArrivesWhole)
{
    constexpr int kCount = 5000;
    int received = 0;
    udp->SetOnAdvancedReceiveData([&](VQelCommunicationComponent *, TChannel, const char *, uint16_t) { ++received; });
    PlainUdp peer;
    for (int i = 0; i < kCount; ++i)
        peer.SendTo("*", "127.0.0.1", port); // no event loop meanwhile: nothing is taken yet
    // Still without the event loop, give the listener time to fill the queue and wait for room.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(WaitUntil([&] { return received == kCount; }, 20000, 0)) << received << " of " << kCount;
}

TEST_F(UdpLoopback, AnExceptionFromTheReceiveEventLosesThatDatagramOnly)
{
    std::vector<std::string> seen;
    udp->SetOnAdvancedReceiveData([&](VQelCommunicationComponent *, TChannel, const char *b, uint16_t n) {
        seen.emplace_back(b, n);
        if (seen.size() == 1)
            throw std::runtime_error("handler failed");
    });
    PlainUdp peer;
    peer.SendTo("one", "127.0.0.1", port);
    peer.SendTo("two", "127.0.0.1", port);
    ASSERT_TRUE(WaitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1], "two");
}

TEST_F(UdpLoopback, StopClientClosesTheSocketsButKeepsThePeers)
{
    PlainUdp peer;
    peer.SendTo("x", "127.0.0.1", port);
    ASSERT_TRUE(WaitUntil([&] { return udp->ClientCount() == 1; }));
    udp->SetServerPort(-1);
    recorder->events.clear();
    udp->StopClient();
    EXPECT_FALSE(udp->Connected());
    EXPECT_EQ(udp->ClientCount(), 1);
    EXPECT_TRUE(recorder->events.empty()) << recorder->events.front();
    // Nothing to send a peer's datagram from.
    EXPECT_FALSE(udp->SendChannelData(udp->GetClient(0), "x", 1));
}

// The listener waits up to 1000 ms at a time for datagrams; closing wakes it instead of waiting
// that out, so closing is quick (a generous bound: five cycles of 50 ms each in 2.5 s).
TEST(UdpTransport, ClosingTheSocketsWakesTheListenerAtOnce)
{
    VQelUdp udp;
    udp.SetServerPort(0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        udp.StartServer();
        ASSERT_TRUE(udp.Connected());
        Settle(50); // the listener is waiting by now
        udp.StopServer();
        ASSERT_FALSE(udp.Connected());
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(elapsed, 2500) << "five opens and closes took " << elapsed << " ms";
}

// Every open of the sockets (the sockets, the listener's wake-up and hand-over descriptors) is
// undone by the close: a transport opened and closed again and again keeps no descriptor.
TEST(UdpTransport, OpeningAndClosingTheSocketsKeepsNoDescriptor)
{
    auto openDescriptors = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
    };
    VQelUdp udp;
    udp.SetServerPort(0);
    udp.StartServer(); // the event loop's own first use of descriptors comes with the first open
    udp.StopServer();
    const size_t before = openDescriptors();
    for (int i = 0; i < 10; ++i) {
        udp.StartServer();
        ASSERT_TRUE(udp.Connected());
        qel::test::Settle(5);
        udp.StopServer();
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(UdpTransport, AskedForALargeReceiveBufferAndReportsWhatWasGranted)
{
    VQelUdp udp;
    udp.SetServerPort(0);
    udp.StartServer();
    ASSERT_TRUE(udp.Connected());
    // The kernel reports twice what it books; without privileges it caps at its maximum.
    EXPECT_GT(udp.GrantedReceiveBuffer(), 256 * 1024);
    udp.StopServer();
    EXPECT_EQ(udp.GrantedReceiveBuffer(), 0);
}

TEST(UdpTransport, ABindFailureIsReportedAndRetriedEvery20Seconds)
{
    qel::test::TestClock clock(50000);
    // Another program holds the port on all addresses without sharing it.
    auto blocker = std::make_unique<PlainUdp>("0.0.0.0");
    VQelTopDistributor top;
    top.SetAutomaticCreate(false);
    VQelUdp udp;
    UdpRecorder recorder(udp);
    udp.SetDistributor(&top);
    udp.SetServerPort(blocker->Port());
    udp.StartServer();
    EXPECT_FALSE(udp.Connected());
    EXPECT_EQ(udp.ServerState(), CommStateFailed);
    ASSERT_EQ(recorder.Count("error 1 UdpStatus: Cannot bind"), 1u);
    ASSERT_EQ(recorder.Count("state nil 0"), 1u);

    // Not before 20 seconds have passed since the attempt.
    clock.advance(20000);
    top.TimerTick(nullptr);
    EXPECT_EQ(recorder.Count("error 1 UdpStatus: Cannot bind"), 1u);
    clock.advance(1);
    top.TimerTick(nullptr);
    EXPECT_EQ(recorder.Count("error 1 UdpStatus: Cannot bind"), 2u) << "retried after 20001 ms";
    EXPECT_EQ(recorder.Count("state nil 0"), 1u) << "a failure that stays a failure is reported once";

    const uint16_t port = blocker->Port();
    blocker.reset();
    clock.advance(10000);
    top.TimerTick(nullptr);
    EXPECT_FALSE(udp.Connected());
    clock.advance(10001);
    top.TimerTick(nullptr);
    EXPECT_TRUE(udp.Connected());
    EXPECT_EQ(udp.ServerState(), CommStateConnected);
    EXPECT_EQ(recorder.events.back(), "state nil 2");
    EXPECT_EQ(udp.LocalPort(0), port) << "every binding on the configured port";

    // No retry while the server is not wanted.
    udp.StopServer();
    clock.advance(30000);
    top.TimerTick(nullptr);
    EXPECT_FALSE(udp.Connected());
}

TEST(UdpTransport, AMainChannelSendWhileTheBindFailsSendsNothingAndSucceeds)
{
    PlainUdp blocker("0.0.0.0");
    PlainUdp target;
    VQelUdp udp;
    udp.SetServerPort(blocker.Port());
    udp.SetClientHost("127.0.0.1:" + std::to_string(target.Port()));
    UdpRecorder recorder(udp);
    udp.StartClient();
    recorder.events.clear();
    EXPECT_TRUE(udp.SendData("x", 1));
    EXPECT_EQ(udp.ClientState(), CommStateFailed);
    EXPECT_EQ(udp.ServerState(), CommStateFailed);
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0].rfind("error 1 UdpStatus: Cannot bind ", 0), 0u) << recorder.events[0];
    EXPECT_EQ(recorder.events[1], "state nil 0") << "one report for the main channel";
    std::string data, from;
    uint16_t fromPort = 0;
    EXPECT_FALSE(target.Receive(data, from, fromPort));
}

TEST(UdpTransport, AServerPortBeyond65535IsRefused)
{
    VQelUdp udp;
    udp.SetServerPort(65536 + 111);
    EXPECT_THROW(udp.StartServer(), std::invalid_argument);
    EXPECT_FALSE(udp.Connected());
}

TEST(UdpTransport, WithoutServerPortTheFirstSendOpensOnSystemChosenPorts)
{
    PlainUdp target;
    VQelUdp udp;
    udp.SetClientHost("127.0.0.1:" + std::to_string(target.Port()));
    udp.StartClient();
    EXPECT_FALSE(udp.Connected());
    ASSERT_TRUE(udp.SendData("first", 5));
    EXPECT_TRUE(udp.Connected());
    std::string data, from;
    uint16_t fromPort = 0;
    ASSERT_TRUE(target.Receive(data, from, fromPort));
    EXPECT_EQ(data, "first");
    EXPECT_NE(udp.LocalPort(0), 0);
}

TEST(UdpTransport, InternalDistributorNameFollowsTheTransport)
{
    {
        VQelUdp udp;
        EXPECT_EQ(udp.InternalDistributor()->Name(), "VQelUdp_Distributor");
        udp.SetName("VQelUdp1");
        EXPECT_EQ(udp.InternalDistributor()->Name(), "VQelUdp1_FDistributor");
        qel::util::TComponent &asComponent = udp; // a rename through the component base
        asComponent.SetName("Renamed");
        EXPECT_EQ(udp.InternalDistributor()->Name(), "Renamed_FDistributor");
    }
    {
        qel::util::TComponent window;
        window.BeginLoading();
        auto *udp = new VQelUdp(&window);
        udp->SetName("VQelUdp2");
        EXPECT_EQ(udp->InternalDistributor()->Name(), "VQelUdp_Distributor") << "not renamed while loading";
        window.EndLoading();
        EXPECT_EQ(udp->InternalDistributor()->Name(), "VQelUdp2_FDistributor");
    }
}

TEST(UdpTransport, DistributorPropertyAttachesTheRetryTickAndForgetsARemovedDistributor)
{
    auto top = std::make_unique<VQelTopDistributor>();
    top->SetAutomaticCreate(false);
    VQelUdp udp;
    udp.SetDistributor(top.get());
    EXPECT_EQ(udp.InternalDistributor()->Distributor(), top.get());
    udp.SetDistributor(nullptr);
    EXPECT_EQ(udp.InternalDistributor()->Distributor(), nullptr);
    udp.SetDistributor(top.get());
    top->SetComHandler(&udp);
    top.reset();
    EXPECT_EQ(udp.Distributor(), nullptr);
    EXPECT_EQ(udp.InternalDistributor()->Distributor(), nullptr);
}

// In a window: loading places the internal distributor nowhere by itself (only the Distributor
// property does), and the Distributor is forgotten when it goes, not when another component of
// the window goes.
TEST(UdpTransport, TheDistributorIsKeptUntilItGoesAndLoadingPlacesNothing)
{
    qel::util::TComponent window;
    window.BeginLoading();
    auto *top = new VQelTopDistributor(&window, "Top");
    top->SetAutomaticCreate(false);
    auto *udp = new VQelUdp(&window, "Udp1");
    auto *other = new VQelUdp(&window, "Udp2");
    window.EndLoading();
    EXPECT_EQ(udp->InternalDistributor()->Distributor(), nullptr) << "only the Distributor property places it";
    EXPECT_TRUE(top->Children().empty());
    EXPECT_EQ(udp->InternalDistributor()->Name(), "Udp1_FDistributor");

    udp->SetDistributor(top);
    other->SetDistributor(top);
    delete other;
    EXPECT_EQ(udp->Distributor(), top);
    EXPECT_EQ(udp->InternalDistributor()->Distributor(), top);
    delete top;
    EXPECT_EQ(udp->Distributor(), nullptr);
    EXPECT_EQ(udp->InternalDistributor()->Distributor(), nullptr);
}

TEST(UdpTransport, ATopDistributorForgetsItsComHandlerWhenTheTransportGoes)
{
    VQelTopDistributor top;
    top.SetAutomaticCreate(false);
    auto udp = std::make_unique<VQelUdp>();
    udp->SetDistributor(&top);
    top.SetComHandler(udp.get());
    udp->SetDistributor(nullptr); // must not cut the top distributor's removal notice
    udp.reset();
    EXPECT_EQ(top.ComHandler(), nullptr);
}

TEST(UdpTransport, DatagramsReachTheTopDistributorOnePerMessage)
{
    VQelTopDistributor top;
    top.SetAutomaticCreate(false);
    VQelUdp udp;
    udp.SetDistributor(&top);
    top.SetComHandler(&udp);
    std::vector<std::string> messages;
    top.OnAdvancedRecvDecode = [&](VQelGeneralDistributor *sender, TChannel channel, uint32_t &) {
        sender->SetComLength(channel, 0, static_cast<int>(sender->GetComBuffer(channel, 0)->size()));
        sender->SetComFailed(channel, 0, false);
    };
    top.OnAdvancedRecvPoll = [&](VQelGeneralDistributor *, TChannel channel, uint32_t &,
                                 const std::string &data,
                                 bool &) { messages.push_back(UdpRecorder::Name(channel) + ' ' + data); };
    udp.SetOnAdvancedStateChange([&](VQelCommunicationComponent *, TChannel channel, TCommState state) {
        if (channel && state == CommStateDisconnected)
            (void)top.DeleteChannel(channel);
    });
    udp.SetServerPort(0);
    udp.StartServer();
    PlainUdp peer;
    peer.SendTo("*one", "127.0.0.1", WildcardPort(udp));
    peer.SendTo("*two", "127.0.0.1", WildcardPort(udp));
    ASSERT_TRUE(WaitUntil([&] { return messages.size() == 2; }));
    const std::string name = "peer 127.0.0.1:" + std::to_string(peer.Port());
    EXPECT_EQ(messages[0], name + " *one");
    EXPECT_EQ(messages[1], name + " *two");
    EXPECT_EQ(top.ChannelCount(), 2);
    udp.StopServer();
    EXPECT_EQ(top.ChannelCount(), 1);
    (void)top.DeleteChannel(nullptr);
}

// Binds a fresh socket to address:port with the sharing options a program could try.
bool CanBind(const char *address, uint16_t port, bool reuseAddress, bool reusePort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (reuseAddress)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (reusePort)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(qel::test::Ip(address));
    local.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
    ::close(fd);
    return bound;
}

TEST(UdpTransport, NoOtherSocketCanBindTheTransportsPortWhateverItAsksFor)
{
    VQelUdp udp;
    udp.SetServerPort(0);
    udp.StartServer();
    ASSERT_TRUE(udp.Connected());
    ASSERT_EQ(udp.BindingCount(), 1) << "one socket on all interfaces";
    const uint16_t port = udp.LocalPort(0);
    for (const char *address : {"0.0.0.0", "127.0.0.1"})
        for (const bool reuseAddress : {false, true})
            for (const bool reusePort : {false, true})
                EXPECT_FALSE(CanBind(address, port, reuseAddress, reusePort))
                    << address << ':' << port << " SO_REUSEADDR " << reuseAddress << " SO_REUSEPORT "
                    << reusePort;
    udp.StopServer();
    EXPECT_TRUE(CanBind("127.0.0.1", port, false, false)) << "the port is free again once closed";
}

// Peers beyond the limit: the least recently heard of quarter goes, reported and forgotten by
// the top distributor; the peers heard of lately stay, in their order.
TEST(UdpTransport, PeersBeyondTheLimitEvictTheLeastRecentlyHeardOf)
{
    VQelTopDistributor top;
    top.SetAutomaticCreate(false);
    VQelUdp udp;
    UdpRecorder recorder(udp);
    // The top distributor takes the receive event over from the recorder.
    udp.SetDistributor(&top);
    top.SetComHandler(&udp);
    size_t received = 0;
    top.OnAdvancedRecvDecode = [&](VQelGeneralDistributor *sender, TChannel channel, uint32_t &) {
        sender->SetComLength(channel, 0, static_cast<int>(sender->GetComBuffer(channel, 0)->size()));
        sender->SetComFailed(channel, 0, false);
    };
    top.OnAdvancedRecvPoll = [&](VQelGeneralDistributor *, TChannel, uint32_t &, const std::string &,
                                 bool &) { ++received; };
    udp.SetPeerLimit(8);
    udp.SetServerPort(0);
    udp.StartServer();
    const uint16_t port = udp.LocalPort(0);
    std::vector<std::unique_ptr<PlainUdp>> senders;
    auto send = [&](size_t i) {
        const size_t before = received;
        senders[i]->SendTo("*", "127.0.0.1", port);
        ASSERT_TRUE(WaitUntil([&] { return received == before + 1; }));
    };
    for (int i = 0; i < 11; ++i)
        senders.push_back(std::make_unique<PlainUdp>());
    for (size_t i = 0; i < 8; ++i)
        send(i);
    ASSERT_EQ(udp.ClientCount(), 8);
    EXPECT_EQ(top.ChannelCount(), 9);
    // Peers 0 and 2 are heard of again: 1 and 3 are now the least recent.
    send(0);
    send(2);
    EXPECT_EQ(udp.ClientCount(), 8) << "a known peer is found again, not added";
    EXPECT_EQ(recorder.Count("client remove"), 0u);
    send(8);
    auto name = [&](size_t i) { return "127.0.0.1:" + std::to_string(senders[i]->Port()); };
    ASSERT_EQ(recorder.Count("client remove"), 2u);
    EXPECT_EQ(recorder.Count("client remove " + name(1)), 1u);
    EXPECT_EQ(recorder.Count("client remove " + name(3)), 1u);
    EXPECT_EQ(recorder.Count("state peer " + name(1) + " 1"), 1u) << "reported disconnected";
    EXPECT_EQ(udp.ClientCount(), 7);
    EXPECT_EQ(top.ChannelCount(), 8) << "the top distributor forgot the evicted channels";
    const std::vector<size_t> order = {0, 2, 4, 5, 6, 7, 8};
    for (size_t k = 0; k < order.size(); ++k)
        EXPECT_EQ(udp.GetClient(static_cast<int32_t>(k))->Port(), senders[order[k]]->Port()) << k;
    // An evicted peer that speaks again is a new peer, at the end.
    send(1);
    EXPECT_EQ(udp.ClientCount(), 8);
    EXPECT_EQ(udp.GetClient(7)->Port(), senders[1]->Port());
    EXPECT_EQ(recorder.Count("client add " + name(1)), 2u);
    udp.StopServer();
    (void)top.DeleteChannel(nullptr);
}

// Loopback only: the sources are 127.0.0.2 and up, every port from 1024 (bound one by one).
TEST(UdpFlood, DatagramsFromAHundredThousandSourcesLeaveThePeersAndChannelsBounded)
{
    VQelTopDistributor top;
    top.SetAutomaticCreate(false);
    VQelUdp udp;
    size_t adds = 0, removes = 0;
    udp.OnClientChange = [&](VQelUdp *, VQelUdpClient *, VQelItemOperation op) {
        adds += op == vqioAdd;
        removes += op == vqioRemove;
    };
    udp.SetDistributor(&top);
    top.SetComHandler(&udp);
    size_t received = 0;
    int mostPeers = 0, mostChannels = 0;
    top.OnAdvancedRecvDecode = [&](VQelGeneralDistributor *sender, TChannel channel, uint32_t &) {
        sender->SetComLength(channel, 0, static_cast<int>(sender->GetComBuffer(channel, 0)->size()));
        sender->SetComFailed(channel, 0, false);
    };
    top.OnAdvancedRecvPoll = [&](VQelGeneralDistributor *, TChannel, uint32_t &, const std::string &,
                                 bool &) {
        ++received;
        mostPeers = std::max(mostPeers, udp.ClientCount());
        mostChannels = std::max(mostChannels, top.ChannelCount());
    };
    udp.SetServerPort(0);
    udp.StartServer();
    ASSERT_TRUE(udp.Connected());
    const uint16_t target = udp.LocalPort(0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(target);
    to.sin_addr.s_addr = htonl(qel::test::Ip("127.0.0.1"));
    constexpr size_t kDatagrams = 100000;
    constexpr size_t kBurst = 2000; // well within the receive buffer
    size_t sent = 0;
    for (uint32_t source = qel::test::Ip("127.0.0.2"); sent < kDatagrams; ++source) {
        for (uint32_t p = 1024; p <= 65535 && sent < kDatagrams; ++p) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(source);
            local.sin_port = htons(static_cast<uint16_t>(p));
            if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0 &&
                ::sendto(fd, "*", 1, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) == 1)
                ++sent;
            ::close(fd);
            if (sent % kBurst == 0) {
                ASSERT_TRUE(WaitUntil([&] { return received == sent; }, 20000, 0))
                    << received << " of " << sent;
            }
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return received == sent; }, 20000, 0));
    EXPECT_EQ(adds, kDatagrams) << "every source is a new peer";
    EXPECT_LE(mostPeers, udp.PeerLimit());
    EXPECT_LE(mostChannels, udp.PeerLimit() + 1) << "the top distributor forgets evicted peers";
    EXPECT_EQ(removes, adds - static_cast<size_t>(udp.ClientCount()));
    EXPECT_EQ(top.ChannelCount(), udp.ClientCount() + 1);
    udp.StopServer();
    (void)top.DeleteChannel(nullptr);
}

} // namespace
