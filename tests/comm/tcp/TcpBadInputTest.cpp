// The TCP transport against peers that misbehave, on 127.0.0.1: one that sends 100 MB as fast as
// it can, one that connects and never reads, and a thousand connections opened and closed (no
// descriptor and no connection object may be left behind).
#include "EventLoopWait.h"
#include "TcpTestSupport.h"

#include <QCoreApplication>
#include <cstring>
#include <gtest/gtest.h>

using namespace qel::comm;
using qel::test::OpenDescriptorCount;
using qel::test::RawListener;
using qel::test::RawPeer;
using qel::test::ListenOnLoopback;
using qel::test::TcpRecorder;
using qel::test::WaitUntil;

namespace {

// The byte at stream position i of the flood.
char FloodByte(uint64_t i)
{
    return static_cast<char>((i * 31 + (i >> 16)) & 0xFF);
}

TEST(TcpBadInput, A100MegabyteFloodArrivesWholeAndInOrder)
{
    constexpr uint64_t kTotal = 100ull << 20;
    VQelTcp tcp(nullptr, "Server");
    ASSERT_NE(ListenOnLoopback(tcp), 0);
    auto peer = RawPeer::ConnectTo(static_cast<uint16_t>(tcp.ServerPort()));
    ASSERT_TRUE(WaitUntil([&] { return tcp.ClientCount() == 1; }));
    // The whole stream, made once: the peer sends from it and each receipt is compared with it.
    std::string stream(kTotal, '\0');
    for (uint64_t i = 0; i < kTotal; ++i)
        stream[i] = FloodByte(i);
    uint64_t received = 0;
    uint64_t mismatches = 0;
    size_t largest = 0;
    tcp.SetOnAdvancedReceiveData([&](VQelCommunicationComponent *, TChannel, const char *data, uint16_t length) {
        if (received + length > kTotal || std::memcmp(data, stream.data() + received, length) != 0)
            ++mismatches;
        received += length;
        largest = std::max<size_t>(largest, length);
    });
    // The peer sends whenever the socket takes more; the transport reads in between.
    uint64_t sent = 0;
    // A deadline with room for a loaded machine and a checked build (about 10 s of work).
    const bool done = WaitUntil(
        [&] {
            while (sent < kTotal) {
                const size_t want = static_cast<size_t>(std::min<uint64_t>(1 << 20, kTotal - sent));
                const ssize_t n = ::send(peer->Fd(), stream.data() + sent, want, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<uint64_t>(n);
            }
            return received == kTotal;
        },
        270000, 0);
    EXPECT_TRUE(done) << "received " << received << " of " << kTotal;
    EXPECT_EQ(mismatches, 0u) << "receipts that differ from the bytes sent";
    EXPECT_LE(largest, VQelTcp::kReadChunk);
    EXPECT_EQ(tcp.ClientCount(), 1) << "the connection is still there";
}

TEST(TcpBadInput, APeerThatNeverReadsIsDroppedOnceItsPendingOutputIsFull)
{
    VQelTcp tcp(nullptr, "Server");
    TcpRecorder rec(tcp, false);
    ASSERT_NE(ListenOnLoopback(tcp), 0);
    auto peer = RawPeer::ConnectTo(static_cast<uint16_t>(tcp.ServerPort()));
    const std::string name = peer->Name();
    ASSERT_TRUE(WaitUntil([&] { return tcp.ClientCount() == 1; }));
    VQelTcpClient *client = tcp.GetClient(0);
    const std::string block(64 * 1024, 'x');
    size_t largestPending = 0;
    int sends = 0;
    bool refused = false;
    // Several times the limit plus anything the kernel's buffers can hold.
    while (sends < 2000 && !refused) {
        refused = !tcp.SendChannelData(client, block.data(), static_cast<int>(block.size()));
        ++sends;
        if (!refused)
            largestPending = std::max(largestPending, client->PendingOutput().Size());
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(refused);
    EXPECT_LE(largestPending, tcp.PendingOutputLimit());
    EXPECT_TRUE(rec.Has("error 1 No buffer space is available for the socket"));
    EXPECT_EQ(tcp.ClientCount(), 0);
    EXPECT_EQ(rec.events.back(), "state " + name + " 1");
    EXPECT_TRUE(peer->WaitForEof(10000)) << "the connection is closed";
}

TEST(TcpBadInput, AThousandConnectionsLeaveNoDescriptorOrObjectBehind)
{
    VQelTcp tcp(nullptr, "Server");
    ASSERT_NE(ListenOnLoopback(tcp), 0);
    const size_t descriptors = OpenDescriptorCount();
    const int objects = VQelTcpClient::LiveCount();
    int added = 0;
    int removed = 0;
    tcp.OnClientChange = [&](VQelTcp *, VQelTcpClient *, VQelItemOperation op) {
        (op == vqioAdd ? added : removed) += 1;
    };
    constexpr int kRounds = 20;
    constexpr int kPerRound = 50;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<RawPeer>> peers;
        for (int k = 0; k < kPerRound; ++k)
            peers.push_back(RawPeer::ConnectTo(static_cast<uint16_t>(tcp.ServerPort())));
        ASSERT_TRUE(WaitUntil([&] { return tcp.ClientCount() == kPerRound; }, 10000)) << "round " << round;
        // Half close in order, half end with a reset.
        for (int k = 0; k < kPerRound; ++k) {
            if (k % 2)
                peers[static_cast<size_t>(k)]->Reset();
            else
                peers[static_cast<size_t>(k)]->Close();
        }
        ASSERT_TRUE(WaitUntil([&] { return tcp.ClientCount() == 0; }, 10000)) << "round " << round;
    }
    EXPECT_EQ(added, kRounds * kPerRound);
    EXPECT_EQ(removed, kRounds * kPerRound);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(VQelTcpClient::LiveCount(), objects);

    // The outgoing side: connect and stop again and again.
    RawListener listener;
    VQelTcp client(nullptr, "Client");
    client.SetClientHost("127.0.0.1:" + std::to_string(listener.Port()));
    const size_t before = OpenDescriptorCount();
    for (int k = 0; k < 100; ++k) {
        ASSERT_TRUE(client.StartClient());
        auto peer = listener.Accept();
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return client.Connected(); }));
        client.StopClient();
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_EQ(VQelTcpClient::LiveCount(), objects);
}

} // namespace
