// Host names looked up by the system's resolver, which may ask a name server: run by
// tests/netns/run-in-netns.sh in the "host" namespace, from which no name server can be reached,
// so only the machine's own names resolve. Outside a private namespace the global set-up refuses,
// and then no test looks anything up.
#include "NetnsGuard.h"
#include "TcpTestSupport.h"

#include "util/SystemHelpers.h"

#include <gtest/gtest.h>

using namespace qel::comm;
using qel::test::RawListener;
using qel::test::TcpRecorder;
using qel::test::WaitUntil;

namespace {

const auto *const g_guard = ::testing::AddGlobalTestEnvironment(new qel::test::NetnsGuard());

// A name that does not resolve fails the connection as "host not found"; a name of the machine
// connects to its address.
TEST(TcpLookupInANamespace, TheSystemsAnswerDecidesTheConnection)
{
    ASSERT_TRUE(qel::test::InPrivateNetworkNamespace());
    struct Case
    {
        const char *host; // ".invalid" never resolves
        bool connects;
    };
    for (const Case &c : {Case{"no-such-host.invalid", false}, Case{"localhost", true}}) {
        SCOPED_TRACE(c.host);
        RawListener listener;
        VQelTcp tcp(nullptr, "Named");
        TcpRecorder rec(tcp);
        const std::string endpoint = std::string(c.host) + ':' + std::to_string(listener.Port());
        tcp.SetClientHost(endpoint);
        ASSERT_TRUE(tcp.StartClient());
        if (c.connects) {
            auto peer = listener.Accept(30000);
            ASSERT_NE(peer, nullptr);
            ASSERT_TRUE(WaitUntil([&] { return tcp.Connected(); }, 30000));
            EXPECT_TRUE(rec.Has("error 1 Connected to 127.0.0.1:" + std::to_string(listener.Port())));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return tcp.State() == CommStateFailed; }, 30000));
            EXPECT_EQ(rec.Lifecycle(), (std::vector<std::string>{"error 3 Connecting to " + endpoint,
                                                                  "error 1 " + qel::util::SysErrorText(11001),
                                                                  "state nil " + std::to_string(int(CommStateFailed))}));
            EXPECT_EQ(listener.Accept(100), nullptr);
        }
    }
}

} // namespace
