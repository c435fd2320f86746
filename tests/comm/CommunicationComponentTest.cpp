// The transport contract: main-channel send rule, which events a state change raises, and how
// receive events carry the main channel.
#include "RecordingTransport.h"

#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>

namespace qel::comm::test {
namespace {

// One row of the send rule: whether the main channel is named nil, whether the channel passed is
// the transport's own pointer or nullptr, and whether a send is expected.
struct SendRuleCase
{
    const char *label;
    bool treatMainChannelAsNil;
    bool channelIsSelf; // else nullptr
    bool expectSent;
};

// Lets googletest print a case by its label in failure messages instead of as raw bytes.
void PrintTo(const SendRuleCase &c, std::ostream *os)
{
    *os << c.label;
}

class SendChannelDataRule : public ::testing::TestWithParam<SendRuleCase>
{
};

// A transport that has no peer channels: only the base rule decides.
class MainOnlyTransport : public RecordingTransport
{
public:
    using RecordingTransport::RecordingTransport;
    // Routes straight to the base rule, so only its main-channel check decides whether the data
    // reaches the recording send.
    bool SendChannelData(TChannel Channel, const char *Buffer, int Count) override
    {
        return VQelCommunicationComponent::SendChannelData(Channel, Buffer, Count);
    }
};

// When the main channel is named nil, only nullptr sends; when it is named by the transport, only
// the transport's own pointer does. A peer's pointer is refused in every configuration and adds no
// recorded send.
TEST_P(SendChannelDataRule, SendsOnlyOnTheMainChannelNamedAsConfigured)
{
    const SendRuleCase &c = GetParam();
    MainOnlyTransport transport;
    transport.SetTreatMainChannelAsNil(c.treatMainChannelAsNil);
    // When TreatMainChannelAsNil is off, the main channel is identified by the transport's own
    // address cast to TChannel.
    TChannel channel = c.channelIsSelf ? static_cast<TChannel>(&transport) : nullptr;
    const bool result = transport.SendChannelData(channel, "abcd", 4);
    EXPECT_EQ(result, c.expectSent) << c.label;
    EXPECT_EQ(transport.sent.size(), c.expectSent ? 1u : 0u) << c.label;

    TestPeer peer;
    EXPECT_FALSE(transport.SendChannelData(&peer, "x", 1)) << c.label << ": a foreign channel";
    EXPECT_EQ(transport.sent.size(), c.expectSent ? 1u : 0u) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Contract, SendChannelDataRule,
    ::testing::Values(SendRuleCase{"NilNamedMain_NilChannel", true, false, true},
                      SendRuleCase{"NilNamedMain_TransportAsChannel", true, true, false},
                      SendRuleCase{"SelfNamedMain_TransportAsChannel", false, true, true},
                      SendRuleCase{"SelfNamedMain_NilChannel", false, false, false}),
    [](const ::testing::TestParamInfo<SendRuleCase> &info) { return std::string(info.param.label); });

// The data is handed to the send even when that send fails; the failure comes back as false.
TEST(CommunicationComponent, SendChannelDataReportsTheSendResult)
{
    MainOnlyTransport transport;
    transport.sendResult = false;
    EXPECT_FALSE(transport.SendChannelData(nullptr, "ab", 2));
    EXPECT_EQ(transport.sent.size(), 1u);
}

struct StateEvent
{
    std::string kind;
    util::TComponent *sender;
    TChannel channel;
    TCommState state;
};

// A peer's state change raises only the advanced event. A main-channel change raises the main
// event first and then the advanced one, whose channel is nullptr or the transport's own address
// depending on TreatMainChannelAsNil.
TEST(CommunicationComponent, StateChangesRaiseTheMainEventOnlyForTheMainChannel)
{
    RecordingTransport transport;
    std::vector<StateEvent> events;
    transport.SetOnStateChange([&](util::TComponent *Sender, TCommState State) {
        events.push_back({"main", Sender, nullptr, State});
    });
    transport.SetOnAdvancedStateChange(
        [&](VQelCommunicationComponent *Sender, TChannel Channel, TCommState State) {
            events.push_back({"advanced", Sender, Channel, State});
        });

    TestPeer peer;
    transport.reportState(&peer, CommStateConnected);
    ASSERT_EQ(events.size(), 1u) << "a peer's state raises the advanced event only";
    EXPECT_EQ(events[0].kind, "advanced");
    EXPECT_EQ(events[0].channel, &peer);
    EXPECT_EQ(events[0].state, CommStateConnected);

    events.clear();
    transport.reportState(nullptr, CommStateFailed);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "main");
    EXPECT_EQ(events[0].sender, &transport);
    EXPECT_EQ(events[1].kind, "advanced");
    EXPECT_EQ(events[1].channel, nullptr) << "main channel named nil by default";

    events.clear();
    transport.SetTreatMainChannelAsNil(false);
    transport.reportState(nullptr, CommStateDisconnected);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "main");
    EXPECT_EQ(events[0].state, CommStateDisconnected);
    EXPECT_EQ(events[1].kind, "advanced");
    EXPECT_EQ(events[1].sender, &transport);
    EXPECT_EQ(events[1].channel, static_cast<TChannel>(&transport)) << "main channel named by the transport";
}

// Each receive raises the plain event and then the advanced one. Data longer than 65535 bytes is
// split: 70000 bytes give 65535 + 4465, and the 'y' placed at index 65535 must open the second
// chunk, proving order is kept.
TEST(CommunicationComponent, ReceiveEventsCarryTheMainChannelAndAtMost65535Bytes)
{
    RecordingTransport transport;
    std::vector<size_t> plain;
    std::vector<std::pair<TChannel, std::string>> advanced;
    transport.SetOnReceiveData([&](VQelCommunicationComponent *Sender, const char *, uint16_t BufferLength) {
        EXPECT_EQ(Sender, &transport);
        plain.push_back(BufferLength);
    });
    transport.SetOnAdvancedReceiveData(
        [&](VQelCommunicationComponent *, TChannel Channel, const char *Buffer, uint16_t BufferLength) {
            advanced.emplace_back(Channel, std::string(Buffer, BufferLength));
        });

    transport.receiveMain("hello");
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(advanced.size(), 1u);
    EXPECT_EQ(advanced[0].first, nullptr);
    EXPECT_EQ(advanced[0].second, "hello");

    // More than one event can carry is split, nothing is lost.
    plain.clear();
    advanced.clear();
    transport.SetTreatMainChannelAsNil(false);
    std::string big(70000, 'x');
    big[65535] = 'y';
    transport.receiveMain(big);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0], 65535u);
    EXPECT_EQ(plain[1], 70000u - 65535u);
    ASSERT_EQ(advanced.size(), 2u);
    EXPECT_EQ(advanced[1].first, static_cast<TChannel>(&transport));
    EXPECT_EQ(advanced[0].second + advanced[1].second, big);
    EXPECT_EQ(advanced[1].second[0], 'y');
}

// A new transport names the main channel nil, has error 0 and no handlers, and offers a config
// dialog. The base config-string methods throw logic_error, and Release removes the transport from
// its owner at once.
TEST(CommunicationComponent, DefaultsAndBaseOperations)
{
    util::TComponent owner;
    auto *transport = new RecordingTransport(&owner, "Transport1");
    EXPECT_TRUE(transport->TreatMainChannelAsNil());
    EXPECT_EQ(transport->LastError(), 0);
    EXPECT_FALSE(transport->OnReceiveData());
    EXPECT_FALSE(transport->OnAdvancedStateChange());
    EXPECT_TRUE(transport->ShowConfigDialog());
    std::string config;
    EXPECT_THROW(transport->GetConfigAsString(config), std::logic_error);
    EXPECT_THROW(transport->SetConfigAsString("x"), std::logic_error);

    ASSERT_EQ(owner.ComponentCount(), 1);
    transport->Release();
    EXPECT_EQ(owner.ComponentCount(), 0) << "Release frees at once";
}

} // namespace
} // namespace qel::comm::test
