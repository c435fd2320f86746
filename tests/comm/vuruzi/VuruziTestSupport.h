// What the port-name transport's tests record of it, and the stand-in bridge they name.
#pragma once

#include "../bridge/BridgeTestSupport.h"
#include "EventLoopWait.h"
#include "comm/vuruzi/TQelVuruziZure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace qel::comm {
// States print by name in failure messages.
inline void PrintTo(TCommState state, std::ostream *os)
{
    static const char *const names[] = {"Failed", "Disconnected", "Connected", "First"};
    *os << (state <= CommStateFirst ? names[state] : "?");
}
} // namespace qel::comm

namespace qel::test {

// The serial string of the one bridge the stand-in library shows.
inline const std::string kStandInBridge = "VZBRIDGE1";

inline void AttachStandInBridge()
{
    ::setenv("HIDSMBUS_STANDIN_DEVICES", kStandInBridge.c_str(), 1);
    ::setenv("HIDSMBUS_STANDIN_FAIL", "", 1);
    ::setenv("HIDSMBUS_STANDIN_SLAVE", "echo", 1);
}

// The stand-in library with one bridge (kStandInBridge) and a log of its calls of its own.
class VuruziTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kBridgeLibraryChosen);
        AttachStandInBridge();
        ASSERT_TRUE(comm::VQelCommCP2112::LibraryLoaded()) << comm::VQelCommCP2112::LibraryError();
        char pattern[] = "/tmp/qel-vuruzi-log-XXXXXX";
        const int fd = ::mkstemp(pattern);
        ASSERT_GE(fd, 0);
        ::close(fd);
        m_log = pattern;
        ::setenv("HIDSMBUS_STANDIN_LOG", m_log.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("HIDSMBUS_STANDIN_LOG");
        std::remove(m_log.c_str());
    }

    // The stand-in's calls that begin with prefix (the prefix cut off).
    [[nodiscard]] std::vector<std::string> Log(const std::string &prefix) const { return StandInLog(m_log, prefix); }

    std::string m_log;
};

// Everything the component raises: plain data and states, and the advanced events with their
// sender and channel.
struct TVuruziRecorder
{
    struct TAdvanced
    {
        comm::VQelCommunicationComponent *sender;
        comm::TChannel channel;
        std::string data;
    };
    struct TAdvancedState
    {
        comm::VQelCommunicationComponent *sender;
        comm::TChannel channel;
        comm::TCommState state;
    };
    std::string data;
    std::vector<util::TComponent *> dataSenders;
    std::vector<comm::TCommState> states;
    std::vector<util::TComponent *> stateSenders;
    std::vector<TAdvanced> advanced;
    std::vector<TAdvancedState> advancedStates;

    void Attach(comm::TQelVuruziZure &vz)
    {
        vz.SetOnReceiveData([this](comm::VQelCommunicationComponent *sender, const char *b, uint16_t n) {
            data.append(b, n);
            dataSenders.push_back(sender);
        });
        vz.SetOnStateChange([this](util::TComponent *sender, comm::TCommState s) {
            states.push_back(s);
            stateSenders.push_back(sender);
        });
        vz.SetOnAdvancedReceiveData(
            [this](comm::VQelCommunicationComponent *sender, comm::TChannel channel, const char *b, uint16_t n) {
                advanced.push_back({sender, channel, std::string(b, n)});
            });
        vz.SetOnAdvancedStateChange(
            [this](comm::VQelCommunicationComponent *sender, comm::TChannel channel, comm::TCommState s) {
                advancedStates.push_back({sender, channel, s});
            });
    }

    // The advanced data that came on one channel, joined.
    [[nodiscard]] std::string AdvancedData(comm::TChannel channel) const
    {
        std::string joined;
        for (const TAdvanced &a : advanced)
            if (a.channel == channel)
                joined += a.data;
        return joined;
    }
    // The advanced states of one channel, in order.
    [[nodiscard]] std::vector<comm::TCommState> AdvancedStates(comm::TChannel channel) const
    {
        std::vector<comm::TCommState> found;
        for (const TAdvancedState &a : advancedStates)
            if (a.channel == channel)
                found.push_back(a.state);
        return found;
    }
};

// True when no two CommStateConnected follow each other.
inline bool NoConnectedTwiceInARow(const std::vector<comm::TCommState> &states)
{
    for (size_t i = 1; i < states.size(); ++i)
        if (states[i] == comm::CommStateConnected && states[i - 1] == comm::CommStateConnected)
            return false;
    return true;
}

} // namespace qel::test
