// The poll cycle: claims and the tie rule, transfer and poll walks, re-entrance, deferred
// deletion, the pass cut-offs and where handler exceptions go.
#include "RecordingTransport.h"
#include "TestClock.h"
#include "comm/VQelDistributor.h"
#include "comm/VQelTopDistributor.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <stdexcept>

namespace qel::comm::test {
namespace {

// One event captured by the handlers that record() installs; the meaning of flag depends on kind.
struct Event
{
    std::string kind; // "transfer", "poll", "sendTransfer", ...
    // The distributor that raised the event, as the handler received it; describe() prints "-"
    // when it is null.
    VQelGeneralDistributor *sender;
    TChannel channel;
    std::string data;
    bool flag; // failed (transfer) or processed (poll)
    // The distributor whose claim was taken for a transfer event, or nullptr when the bytes were
    // unclaimed; poll events have no such argument, so it is always nullptr for them.
    VQelGeneralDistributor *lowest;
};

// Builds a one-line text of all captured events, as kind(sender, "data", flag, lowest), so that a
// failing assertion shows the whole sequence in order.
std::string describe(const std::vector<Event> &events)
{
    std::string out;
    for (const Event &e : events)
        out += e.kind + "(" + (e.sender ? e.sender->Name() : std::string("-")) + ", \"" + e.data + "\", " +
               (e.flag ? "true" : "false") + ", " + (e.lowest ? e.lowest->Name() : std::string("nil")) + ") ";
    return out;
}

// top <- child <- grandchild, a recording transport, a settable clock.
class PollCycle : public ::testing::Test
{
protected:
    // A settable clock starting at 5000; tick() supplies the time value that send calls take, and
    // advance() moves it on.
    qel::test::TestClock clock{5000};
    util::TComponent window;
    // The distributors and the transport are created with the window as their parent; the fixture
    // keeps only raw pointers and deletes none of them.
    VQelTopDistributor *top = new VQelTopDistributor(&window, "Top");
    VQelDistributor *child = new VQelDistributor(&window, "Child");
    VQelDistributor *grandchild = new VQelDistributor(&window, "Grandchild");
    RecordingTransport *transport = new RecordingTransport(&window, "Transport");
    // Filled in arrival order by the handlers that record() installs, so assertions can check both
    // content and order.
    std::vector<Event> events;
    // Counts calls of the top's OnTimerPoll, which shows whether a timer tick followed delivered
    // data.
    int timerPolls = 0;

    // Links the tree through SetDistributor and makes the transport the top's com handler, so
    // bytes passed to receive() enter at the top.
    PollCycle()
    {
        child->SetDistributor(top);
        grandchild->SetDistributor(child);
        top->SetComHandler(transport);
        top->OnTimerPoll = [this](VQelGeneralDistributor *, uint32_t &) { ++timerPolls; };
    }
    // Removes peer channels from the last one down, then clears the main channel. Records come two
    // per channel (receive, then send), so with ChannelCount 3 the receive record of the last
    // channel sits at index 4. Taking the last channel each time avoids the renumbering that
    // deleting an earlier one causes.
    ~PollCycle() override
    {
        // The loop stops at one channel because channel 0 is the main channel;
        // DeleteChannel(nullptr) then empties its buffers.
        while (top->ChannelCount() > 1)
            (void)top->DeleteChannel(top->TopRecord(2 * (top->ChannelCount() - 1)).Channel);
        (void)top->DeleteChannel(nullptr);
    }

    // Records the advanced transfer and poll events of a distributor in both directions.
    void record(VQelGeneralDistributor *d)
    {
        // dir 0 is the receive data record and dir 1 the send record; the send events get kinds
        // such as "transferSend" and "pollSend".
        for (int dir = 0; dir < 2; ++dir) {
            const std::string suffix = dir == 0 ? "" : "Send";
            // Stores the failed argument in flag and keeps Lowest, so a test can see who won the
            // claim or that none did.
            d->DataRecord(dir).AdvancedTransfer =
                [this, suffix](VQelGeneralDistributor *Sender, TChannel Channel, uint32_t &,
                               const std::string &Data, VQelGeneralDistributor *Lowest, bool failed) {
                    events.push_back({"transfer" + suffix, Sender, Channel, Data, failed, Lowest});
                };
            // Stores processed as it is on entry, before any later handler changes it.
            d->DataRecord(dir).AdvancedPoll = [this, suffix](VQelGeneralDistributor *Sender, TChannel Channel,
                                                             uint32_t &, const std::string &Data,
                                                             bool &processed) {
                // A poll handler has no Lowest argument, so lowest is always nullptr here.
                events.push_back({"poll" + suffix, Sender, Channel, Data, processed, nullptr});
            };
        }
    }
    // Returns the captured events of one kind, keeping their order.
    std::vector<Event> only(const std::string &kind) const
    {
        std::vector<Event> out;
        for (const Event &e : events)
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
    // A receive-decode handler that claims `length` bytes (0: the whole buffer) when they are there.
    static TDistributorAdvancedPollProc claim(int length, bool valid)
    {
        // Reads receive buffer 0 of the channel. With length 0 the claim is the whole buffer; with
        // a fixed length the claim is made only if that many bytes are present, so claim(4) on
        // "CC" leaves length and failed untouched and the bytes wait for more. A claim made with
        // valid false is marked failed.
        return [length, valid](VQelGeneralDistributor *Sender, TChannel Channel, uint32_t &) {
            const int have = static_cast<int>(Sender->GetComBuffer(Channel, 0)->size());
            const int n = length == 0 ? have : length;
            if (have >= n) {
                Sender->SetComLength(Channel, 0, n);
                Sender->SetComFailed(Channel, 0, !valid);
            }
        };
    }
    // Hands the bytes to the recording transport as if they arrived on that channel; nullptr
    // stands for the main channel, whose buffers are at index 0 and 1.
    void receive(TChannel channel, const std::string &bytes) { transport->deliver(channel, bytes); }
};

TEST_F(PollCycle, AWholeBufferClaimGivesOneTransferAndOnePoll)
{
    record(top);
    top->OnAdvancedRecvDecode = claim(0, true);
    TestPeer peer;
    receive(&peer, "0123456789");
    // A whole-buffer claim gives exactly two events: the transfer showing the claimed bytes with
    // the claimer as lowest, then the poll offering the same bytes.
    ASSERT_EQ(events.size(), 2u) << describe(events);
    EXPECT_EQ(events[0].kind, "transfer");
    EXPECT_EQ(events[0].data, "0123456789");
    EXPECT_FALSE(events[0].flag);
    EXPECT_EQ(events[0].lowest, top);
    EXPECT_EQ(events[0].channel, &peer);
    EXPECT_EQ(events[1].kind, "poll");
    EXPECT_EQ(events[1].data, "0123456789");
    EXPECT_FALSE(events[1].flag) << "processed starts as the claim's Failed";
    EXPECT_EQ(*top->GetComBuffer(&peer, 0), "");
    EXPECT_EQ(timerPolls, 1) << "a timer tick follows the data";
    // After the cycle every distributor is back to length 0 with failed set, so no claim carries
    // into the next data.
    for (VQelGeneralDistributor *d : {static_cast<VQelGeneralDistributor *>(top),
                                      static_cast<VQelGeneralDistributor *>(child)}) {
        EXPECT_EQ(d->GetComLength(&peer, 0), 0) << d->Name() << ": no claim stands after the cycle";
        EXPECT_TRUE(d->GetComFailed(&peer, 0)) << d->Name();
    }

    // With the timer after data switched off, a further delivery leaves timerPolls at 1.
    top->SetDoTimerAfterData(false);
    receive(&peer, "x");
    EXPECT_EQ(timerPolls, 1);
}

TEST_F(PollCycle, NothingIsReceivedWhileTheComHandlerIsDisabled)
{
    record(top);
    top->OnAdvancedRecvDecode = claim(0, true);
    top->SetComHandlerEnabled(false);
    TestPeer peer;
    receive(&peer, "dropped");
    // The main channel is tried as well as a peer, since both must be dropped.
    receive(nullptr, "dropped");
    EXPECT_TRUE(events.empty()) << describe(events);
    EXPECT_EQ(top->ChannelCount(), 1) << "no channel for the peer";
    // Record 0 is the main channel's receive record; staying Deleted shows that the main channel
    // was never brought into use.
    EXPECT_TRUE(top->TopRecord(0).Deleted) << "the main channel is not taken into use";
    EXPECT_EQ(*top->GetComBuffer(0), "");
    EXPECT_EQ(timerPolls, 0) << "no tick follows";

    // Enabling the handler again takes new data normally, and a tick follows it again.
    top->SetComHandlerEnabled(true);
    receive(&peer, "taken");
    ASSERT_EQ(only("poll").size(), 1u) << describe(events);
    EXPECT_EQ(only("poll")[0].data, "taken");
    EXPECT_EQ(timerPolls, 1);
}

TEST_F(PollCycle, EveryMessageOfOneDatagramIsTakenAtOnceOnEveryChannel)
{
    record(top);
    // The child claims four bytes at a time while only the top records; the events show the
    // messages as offered at the top.
    child->OnAdvancedRecvDecode = claim(4, true);
    TestPeer first, second;
    for (TChannel channel : {static_cast<TChannel>(nullptr), static_cast<TChannel>(&first),
                             static_cast<TChannel>(&second)}) {
        // Events are cleared for each channel, so the counts apply to that channel alone.
        events.clear();
        // Ten bytes: pass 1 takes "AAAA", pass 2 takes "BBBB", and pass 3 sees only "CC", fewer
        // than four, so no claim is made and the two bytes stay.
        receive(channel, "AAAABBBBCC");
        const auto polls = only("poll");
        ASSERT_EQ(polls.size(), 2u) << describe(events);
        EXPECT_EQ(polls[0].data, "AAAA");
        EXPECT_EQ(polls[1].data, "BBBB") << "the second message does not wait for the next datagram";
        for (const Event &e : polls)
            EXPECT_EQ(e.channel, channel);
        EXPECT_EQ(*top->GetComBuffer(channel, 0), "CC") << "a part of a message waits";
    }
}

TEST_F(PollCycle, UnclaimedBytesAreShownOnceAndStay)
{
    record(top);
    // With no decode handler nothing claims, so the bytes are shown once as a failed transfer with
    // no lowest and remain in the buffer.
    receive(nullptr, "0123456789");
    ASSERT_EQ(events.size(), 1u) << describe(events);
    EXPECT_EQ(events[0].kind, "transfer");
    EXPECT_TRUE(events[0].flag);
    EXPECT_EQ(events[0].lowest, nullptr);
    EXPECT_EQ(*top->GetComBuffer(0), "0123456789");

    // Only the newly arrived bytes are shown, although the buffer now holds all fifteen.
    receive(nullptr, "abcde");
    ASSERT_EQ(events.size(), 2u) << describe(events);
    EXPECT_EQ(events[1].data, "abcde") << "only the new bytes";
    EXPECT_EQ(*top->GetComBuffer(0), "0123456789abcde");

    // A later claim over bytes already shown gives only the bytes after them.
    top->OnAdvancedRecvDecode = claim(17, true);
    // The buffer now holds 15 + 2 = 17 bytes, exactly the claim. The transfer shows only "XY", the
    // part not shown yet, while the poll gets all 17 bytes; the buffer is then empty, so no
    // unclaimed transfer follows.
    receive(nullptr, "XY");
    ASSERT_EQ(events.size(), 4u) << describe(events);
    EXPECT_EQ(events[2].kind, "transfer");
    EXPECT_EQ(events[2].data, "XY");
    EXPECT_EQ(events[2].lowest, top);
    EXPECT_EQ(events[3].kind, "poll");
    EXPECT_EQ(events[3].data, "0123456789abcdeXY");
}

TEST_F(PollCycle, ClaimsShorterThanTheBytesShownGiveEachByteOnce)
{
    record(top);
    // "0123456789" is shown unclaimed first and stays in the buffer.
    receive(nullptr, "0123456789");
    top->OnAdvancedRecvDecode = claim(4, true);
    // The buffer becomes "0123456789X". Passes 1 and 2 claim "0123" and "4567", bytes already
    // shown, so their transfers carry "". Pass 3 sees "89X", three bytes, too few for a claim, and
    // shows only the new "X" as unclaimed.
    receive(nullptr, "X");
    std::vector<std::string> shown;
    std::string all;
    for (const Event &e : only("transfer")) {
        shown.push_back(e.data);
        all += e.data;
    }
    const std::vector<std::string> expected{"0123456789", "", "", "X"};
    EXPECT_EQ(shown, expected) << describe(events);
    EXPECT_EQ(all, "0123456789X") << "every byte reaches the transfer events exactly once";
    const auto polls = only("poll");
    ASSERT_EQ(polls.size(), 2u) << describe(events);
    EXPECT_EQ(polls[0].data, "0123");
    EXPECT_EQ(polls[1].data, "4567");
    EXPECT_EQ(*top->GetComBuffer(0), "89X");

    // The bytes still waiting were shown already: a claim over them shows only what follows.
    top->OnAdvancedRecvDecode = claim(0, true);
    // The buffer becomes "89XYZ"; the whole-buffer claim shows only "YZ" and polls all five bytes.
    receive(nullptr, "YZ");
    ASSERT_FALSE(only("transfer").empty());
    EXPECT_EQ(only("transfer").back().data, "YZ");
    EXPECT_EQ(only("poll").back().data, "89XYZ");
}

TEST_F(PollCycle, SentBytesGoToTheTransportAndThroughTheSendCycle)
{
    record(top);
    // Each SendComData without a channel goes to the main send buffer (index 1) and runs the send
    // cycle for that data.
    uint32_t t = clock.tick();
    for (int k = 0; k < 3; ++k)
        top->SendComData(t, "abcd");
    const auto shown = only("transferSend");
    ASSERT_EQ(shown.size(), 3u) << describe(events);
    for (const Event &e : shown) {
        EXPECT_EQ(e.data, "abcd");
        // Nothing claims in the send direction, so each send is shown as a failed transfer with no
        // lowest.
        EXPECT_TRUE(e.flag);
        EXPECT_EQ(e.lowest, nullptr);
    }
    ASSERT_EQ(transport->sent.size(), 3u);
    EXPECT_TRUE(transport->sent[0].viaSendData);
    // Three sends of four bytes leave twelve bytes waiting; the transport saw each of them through
    // its plain send path.
    EXPECT_EQ(*top->GetComBuffer(1), "abcdabcdabcd") << "unclaimed sent bytes wait in the buffer";
    (void)top->DeleteChannel(nullptr);
    // Clearing the main channel empties its send buffer too.
    EXPECT_EQ(*top->GetComBuffer(1), "");

    // A channel send goes through the transport's channel send.
    TestPeer peer;
    // A send made from the child goes through the top's transport and is buffered in the peer's
    // send buffer at the top.
    child->SendComData(&peer, t, "hi");
    ASSERT_EQ(transport->sent.size(), 4u);
    EXPECT_EQ(transport->sent[3].channel, &peer);
    EXPECT_EQ(transport->sent[3].bytes, "hi");
    EXPECT_EQ(*top->GetComBuffer(&peer, 1), "hi");
}

TEST_F(PollCycle, OnUpdateHandlerRedirectsAChannelSend)
{
    RecordingTransport other(nullptr, "Other");
    TestPeer peer, target;
    // The hook may replace both the handler and the channel of a send. Here the bytes go out
    // through the other transport to target, but the buffering still uses the channel the caller
    // gave.
    top->OnUpdateHandler = [&](VQelGeneralDistributor *, VQelCommunicationComponent *&handler,
                               TChannel &channel) {
        handler = &other;
        channel = &target;
    };
    uint32_t t = 0;
    top->SendComData(&peer, t, "zz");
    EXPECT_TRUE(transport->sent.empty());
    ASSERT_EQ(other.sent.size(), 1u);
    EXPECT_EQ(other.sent[0].channel, &target);
    EXPECT_EQ(*top->GetComBuffer(&peer, 1), "zz") << "buffered on the channel given, not the target";

    // A handler set to nullptr means there is nothing to send through: no bytes go out and no
    // channel record is created for the new peer.
    top->OnUpdateHandler = [](VQelGeneralDistributor *, VQelCommunicationComponent *&handler, TChannel &) {
        handler = nullptr;
    };
    const int channels = top->ChannelCount();
    TestPeer fresh;
    top->SendComData(&fresh, t, "no");
    EXPECT_EQ(top->ChannelCount(), channels) << "without a transport nothing is sent or buffered";
}

TEST_F(PollCycle, TheShortestClaimIsTakenFirst)
{
    record(top);
    // The child claims six bytes; the grandchild claims four, but only when the buffer starts with
    // "A".
    child->OnAdvancedRecvDecode = claim(6, true);
    // The grandchild knows only messages that start with "A".
    grandchild->OnAdvancedRecvDecode = [](VQelGeneralDistributor *Sender, TChannel Channel,
                                          uint32_t &TheTime) {
        if (Sender->GetComBuffer(Channel, 0)->starts_with("A"))
            claim(4, true)(Sender, Channel, TheTime);
    };
    // Pass 1: the grandchild's 4 is shorter than the child's 6, so "AAAA" goes to the grandchild.
    // Pass 2 sees "BBBBBB"; the grandchild declines and the child's 6 takes it all, leaving the
    // buffer empty.
    receive(nullptr, "AAAABBBBBB");
    const auto polls = only("poll");
    ASSERT_EQ(polls.size(), 2u) << describe(events);
    EXPECT_EQ(polls[0].data, "AAAA");
    EXPECT_EQ(polls[1].data, "BBBBBB") << "a new pass decodes what is left";
    const auto transfers = only("transfer");
    ASSERT_EQ(transfers.size(), 2u) << describe(events);
    EXPECT_EQ(transfers[0].lowest, grandchild);
    EXPECT_EQ(transfers[1].lowest, child);
    EXPECT_EQ(*top->GetComBuffer(0), "");
}

// One case of two equal four-byte claims: whether each claimer marks its claim valid, and the Name
// of the distributor expected to win.
struct TieCase
{
    const char *label;
    bool childValid;
    bool grandchildValid;
    const char *winner;
};

// Lets GoogleTest print a case by its label.
void PrintTo(const TieCase &c, std::ostream *os)
{
    *os << c.label;
}

// The poll-cycle fixture with a TieCase parameter.
class TieRule : public PollCycle, public ::testing::WithParamInterface<TieCase>
{
};

TEST_P(TieRule, EqualClaimsGoToTheLastValidOneInPreOrder)
{
    const TieCase &c = GetParam();
    record(top);
    child->OnAdvancedRecvDecode = claim(4, c.childValid);
    grandchild->OnAdvancedRecvDecode = claim(4, c.grandchildValid);
    // Child and grandchild both claim exactly four bytes of "ABCD", so only validity and tree
    // order decide.
    receive(nullptr, "ABCD");
    const auto transfers = only("transfer");
    ASSERT_EQ(transfers.size(), 1u) << c.label << ": " << describe(events);
    ASSERT_NE(transfers[0].lowest, nullptr);
    EXPECT_EQ(transfers[0].lowest->Name(), c.winner) << c.label;
}

// Across the four rows: a valid claim beats a failed one of the same length; of two valid claims
// the later in pre-order (the grandchild) wins; of two failed claims the earlier (the child) wins.
INSTANTIATE_TEST_SUITE_P(Claims, TieRule,
                         ::testing::Values(TieCase{"BothValid_TheLaterOne", true, true, "Grandchild"},
                                           TieCase{"LaterFailed_TheEarlierOne", true, false, "Child"},
                                           TieCase{"EarlierFailed_TheLaterOne", false, true, "Grandchild"},
                                           TieCase{"BothFailed_TheEarlierOne", false, false, "Child"}),
                         [](const ::testing::TestParamInfo<TieCase> &info) {
                             // The label becomes the test name's suffix, which is why the labels
                             // contain only letters and underscores.
                             return std::string(info.param.label);
                         });

TEST_F(PollCycle, AClaimLongerThanTheBufferIsCutToIt)
{
    record(top);
    // Claims 100 bytes whatever the buffer holds, and marks the claim valid.
    top->OnAdvancedRecvDecode = [](VQelGeneralDistributor *Sender, TChannel Channel, uint32_t &) {
        Sender->SetComLength(Channel, 0, 100);
        Sender->SetComFailed(Channel, 0, false);
    };
    // Only five bytes arrive; the claim is cut to them and the poll gets "short".
    receive(nullptr, "short");
    const auto polls = only("poll");
    ASSERT_EQ(polls.size(), 1u) << describe(events);
    EXPECT_EQ(polls[0].data, "short");
}

TEST_F(PollCycle, PollEventsRunFromTheClaimerUpWithOneProcessedVariable)
{
    std::vector<std::string> order;
    // The claim is marked failed, so processed starts true in the first poll handler.
    grandchild->OnAdvancedRecvDecode = claim(0, false); // failed: processed starts true
    // Each handler logs processed as it finds it and then sets it, so the log shows that one
    // variable is passed from handler to handler.
    auto poller = [&](const char *who, bool setTo) {
        return [&order, who, setTo](VQelGeneralDistributor *, TChannel, uint32_t &, const std::string &,
                                    bool &processed) {
            order.push_back(std::string(who) + (processed ? "=1" : "=0"));
            processed = setTo;
        };
    };
    grandchild->OnAdvancedRecvPoll = poller("grandchild", false);
    child->OnAdvancedRecvPoll = poller("child", true);
    top->OnAdvancedRecvPoll = poller("top", true);
    top->OnComRecvPoll = [&](VQelGeneralDistributor *Sender, uint32_t &, const std::string &,
                             bool &processed) {
        order.push_back(std::string("top-main") + (processed ? "=1" : "=0"));
        EXPECT_EQ(Sender, top);
    };
    receive(nullptr, "msg");
    // The grandchild finds 1 and sets 0; the child finds 0 and sets 1; at the top, the
    // main-channel poll runs before the advanced poll, and both find 1.
    const std::vector<std::string> expected{"grandchild=1", "child=0", "top-main=1", "top=1"};
    EXPECT_EQ(order, expected);

    // On a peer channel only the advanced poll events are raised.
    order.clear();
    TestPeer peer;
    // On a peer channel OnComRecvPoll is not raised, so the top contributes only its advanced
    // poll.
    receive(&peer, "msg");
    const std::vector<std::string> expectedPeer{"grandchild=1", "child=0", "top=1"};
    EXPECT_EQ(order, expectedPeer);
}

TEST_F(PollCycle, EachParentTakesTheClaimOverBeforeItIsOffered)
{
    grandchild->OnAdvancedRecvDecode = claim(0, true);
    std::vector<std::string> seen;
    // Each poll handler logs length and validity (V or F) of grandchild, child and top on the
    // channel at the moment it runs.
    auto claims = [&](const char *who) {
        return [&seen, who, this](VQelGeneralDistributor *, TChannel Channel, uint32_t &, const std::string &,
                                  bool &) {
            std::string line = who;
            for (VQelGeneralDistributor *d : {static_cast<VQelGeneralDistributor *>(grandchild),
                                              static_cast<VQelGeneralDistributor *>(child),
                                              static_cast<VQelGeneralDistributor *>(top)})
                line += ' ' + std::to_string(d->GetComLength(Channel, 0)) + (d->GetComFailed(Channel, 0) ? 'F' : 'V');
            seen.push_back(line);
        };
    };
    grandchild->OnAdvancedRecvPoll = claims("grandchild");
    child->OnAdvancedRecvPoll = claims("child");
    top->OnAdvancedRecvPoll = claims("top");
    TestPeer peer;
    receive(&peer, "msg");
    // Length and Failed of grandchild, child and top while each one's poll event runs.
    const std::vector<std::string> expected{"grandchild 3V 0F 0F", "child 0F 3V 0F", "top 0F 0F 3V"};
    EXPECT_EQ(seen, expected);
}

TEST_F(PollCycle, AClaimStandingFromBeforeIsTakenBeforeAnyDecoding)
{
    record(top);
    int decodes = 0;
    child->OnAdvancedRecvDecode = [&](VQelGeneralDistributor *, TChannel, uint32_t &) { ++decodes; };
    int decodesBeforeThePoll = -1;
    top->OnAdvancedRecvPoll = [&](VQelGeneralDistributor *, TChannel Channel, uint32_t &, const std::string &Data,
                                  bool &processed) {
        decodesBeforeThePoll = decodes;
        events.push_back({"poll", top, Channel, Data, processed, nullptr});
    };
    TestPeer peer;
    (void)top->GetChannelIndex(&peer);
    // E.g. a protocol that knows the length of the next message from an earlier one.
    child->SetComLength(&peer, 0, 3);
    // A standing three-byte valid claim by the child.
    child->SetComFailed(&peer, 0, false);
    // Six bytes arrive: the standing claim takes "abc" at once, with the child as lowest; only
    // then does decoding run, and since the child's decode claims nothing, "def" is shown
    // unclaimed and stays.
    receive(&peer, "abcdef");
    ASSERT_EQ(events.size(), 3u) << describe(events);
    EXPECT_EQ(events[0].kind, "transfer");
    EXPECT_EQ(events[0].data, "abc");
    EXPECT_EQ(events[0].lowest, child);
    EXPECT_FALSE(events[0].flag);
    EXPECT_EQ(events[1].kind, "poll");
    EXPECT_EQ(events[1].data, "abc");
    EXPECT_EQ(decodesBeforeThePoll, 0) << "the standing claim is taken before the first decoding";
    EXPECT_EQ(events[2].kind, "transfer");
    EXPECT_EQ(events[2].data, "def") << "then the rest is decoded and shown as unclaimed";
    EXPECT_TRUE(events[2].flag);
    EXPECT_EQ(events[2].lowest, nullptr);
    EXPECT_EQ(*top->GetComBuffer(&peer, 0), "def");
}

TEST_F(PollCycle, DataArrivingDuringProcessingIsTakenByAnotherPass)
{
    record(top);
    top->OnAdvancedRecvDecode = claim(3, true);
    TestPeer peer;
    bool nested = false;
    // Delivers "DEF" on the same channel once, from inside the first poll event.
    top->OnAdvancedRecvPoll = [&](VQelGeneralDistributor *, TChannel Channel, uint32_t &,
                                  const std::string &Data, bool &) {
        events.push_back({"poll", top, Channel, Data, false, nullptr});
        if (!nested) {
            nested = true;
            // The transport delivers more data on the same channel from inside the handler.
            receive(&peer, "DEF");
            // TopRecord(2) is the receive record of the first peer channel (two records per
            // channel, channel 1). The nested delivery only marks it for another pass; the
            // processing stack still holds just the outer run.
            EXPECT_TRUE(top->TopRecord(2).Rerun) << "the nested event only asks for another pass";
            EXPECT_EQ(top->ProcessingStack().size(), 1u);
        }
    };
    // Pass 1 claims and polls "ABC"; the nested "DEF" is then taken by another pass, after which
    // the stack is empty and the record is no longer busy.
    receive(&peer, "ABC");
    const auto polls = only("poll");
    ASSERT_EQ(polls.size(), 2u) << describe(events);
    EXPECT_EQ(polls[0].data, "ABC");
    EXPECT_EQ(polls[1].data, "DEF");
    EXPECT_TRUE(top->ProcessingStack().empty());
    EXPECT_FALSE(top->TopRecord(2).Busy);
}

TEST_F(PollCycle, DataArrivingDuringATransferEventIsShownToo)
{
    record(top);
    TestPeer peer;
    bool nested = false;
    // Nothing claims, so both deliveries are shown unclaimed; the handler delivers "DEF" once from
    // inside the first transfer event.
    top->OnAdvancedRecvTransfer = [&](VQelGeneralDistributor *, TChannel Channel, uint32_t &,
                                      const std::string &Data, VQelGeneralDistributor *Lowest, bool failed) {
        events.push_back({"transfer", top, Channel, Data, failed, Lowest});
        if (!nested) {
            nested = true;
            receive(&peer, "DEF");
        }
    };
    receive(&peer, "ABC");
    const auto shown = only("transfer");
    ASSERT_EQ(shown.size(), 2u) << describe(events);
    EXPECT_EQ(shown[0].data, "ABC");
    EXPECT_EQ(shown[1].data, "DEF");
    // Unclaimed bytes stay, so the buffer holds both deliveries.
    EXPECT_EQ(*top->GetComBuffer(&peer, 0), "ABCDEF");
}

TEST_F(PollCycle, AHandlerMaySendFromInsideThePollEvent)
{
    record(top);
    top->OnAdvancedRecvDecode = claim(0, true);
    TestPeer peer;
    // Replies on the same channel from inside the poll event.
    top->OnAdvancedRecvPoll = [&](VQelGeneralDistributor *Sender, TChannel Channel, uint32_t &TheTime,
                                  const std::string &Data, bool &) {
        Sender->SendComData(Channel, TheTime, "re:" + Data);
        // The nested send runs its whole send cycle within the call, so only the outer receive run
        // remains on the stack.
        EXPECT_TRUE(top->ProcessingStack().size() == 1u) << "the nested send cycle has ended";
    };
    receive(&peer, "ping");
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(transport->sent[0].bytes, "re:ping");
    const auto shown = only("transferSend");
    ASSERT_EQ(shown.size(), 1u) << describe(events);
    EXPECT_EQ(shown[0].data, "re:ping");
    EXPECT_EQ(shown[0].channel, &peer);
}

TEST_F(PollCycle, DeletingItsOwnChannelInAHandlerTakesEffectAfterTheOutermostRun)
{
    // Empty deliveries create channels a, b and c in that order, at indices 1, 2 and 3.
    TestPeer a, b, c;
    child->OnAdvancedRecvDecode = claim(0, true);
    receive(&a, "");
    receive(&b, "");
    // The whole-buffer claim takes "keep", leaving c's buffer empty.
    receive(&c, "keep");
    ASSERT_EQ(top->ChannelCount(), 4);
    child->SetComLength(&c, 0, 4);     // a standing claim on c's buffer survives renumbering
    *top->GetComBuffer(&c, 0) = "ccc"; // c's buffer holds bytes of its own

    std::vector<std::string> seen;
    bool deleteResult = false;
    // Deletes channel a from inside a's own poll event, and checks that its records are only
    // marked, not removed.
    child->OnAdvancedRecvPoll = [&](VQelGeneralDistributor *, TChannel Channel, uint32_t &,
                                    const std::string &Data, bool &) {
        seen.push_back(Data);
        if (Channel == &a) {
            deleteResult = top->DeleteChannel(&a);
            EXPECT_EQ(top->ChannelCount(), 4) << "not removed while a run is going on";
            EXPECT_TRUE(top->TopRecord(2).Deleted) << "receive buffer";
            EXPECT_TRUE(top->TopRecord(3).Deleted) << "send buffer";
        }
    };
    // After the outermost run ends, a's records go: the last channel, c, moves into index 1
    // together with its buffer and the child's standing claim, b keeps index 2, and the child's
    // and grandchild's record counts drop to three.
    receive(&a, "bye");
    EXPECT_TRUE(deleteResult);
    EXPECT_EQ(top->ChannelCount(), 3) << "removed at the end of the outermost run";
    EXPECT_EQ(top->GetChannelIndex(&c), 1) << "the last channel takes the freed number";
    EXPECT_EQ(*top->GetComBuffer(&c, 0), "ccc");
    EXPECT_EQ(child->ChannelRecordCount(), 3);
    EXPECT_EQ(grandchild->ChannelRecordCount(), 3);
    EXPECT_EQ(child->GetComLength(&c, 0), 4) << "the child's record moved with the channel";
    EXPECT_EQ(top->GetChannelIndex(&b), 2);
    // Once removed, a is no longer known, so deleting it again returns false, as it does for a
    // channel never seen.
    EXPECT_FALSE(top->DeleteChannel(&a)) << "a forgotten channel is unknown";

    TestPeer stranger;
    EXPECT_FALSE(top->DeleteChannel(&stranger));
}

TEST_F(PollCycle, ADeletedChannelIsKeptWhenItIsUsedAgainBeforeTheRunEnds)
{
    TestPeer a;
    top->OnAdvancedRecvDecode = claim(0, true);
    // Deletes the running channel and then asks for its index in the same run; asking again makes
    // the channel used again, so it is not removed at the end of the run.
    top->OnAdvancedRecvPoll = [&](VQelGeneralDistributor *, TChannel Channel, uint32_t &, const std::string &,
                                  bool &) {
        (void)top->DeleteChannel(Channel);
        (void)top->GetChannelIndex(Channel);
    };
    receive(&a, "x");
    EXPECT_EQ(top->ChannelCount(), 2);
    EXPECT_FALSE(top->TopRecord(2).Deleted);
}

TEST_F(PollCycle, DeletingTheMainChannelStopsItsRunAfterTheCurrentHandler)
{
    record(top);
    // The grandchild claims two bytes of the main buffer at a time, so "abcdef" would otherwise
    // give three messages.
    grandchild->OnComRecvDecode = [](VQelGeneralDistributor *Sender, uint32_t &) {
        Sender->SetComLength(0, 2);
        Sender->SetComFailed(0, false);
    };
    int childPolls = 0;
    // Clears the main channel from inside the first message's poll.
    grandchild->OnComRecvPoll = [&](VQelGeneralDistributor *, uint32_t &, const std::string &, bool &) {
        (void)top->DeleteChannel(nullptr);
    };
    child->OnComRecvPoll = [&](VQelGeneralDistributor *, uint32_t &, const std::string &, bool &) {
        ++childPolls;
    };
    // The run stops after the grandchild's handler: the child's poll never runs, no advanced poll
    // events occur, the remaining bytes are dropped with the buffer, record 0 is left Deleted and
    // the stack is empty.
    receive(nullptr, "abcdef");
    EXPECT_EQ(childPolls, 0) << "no further handler of that run";
    EXPECT_TRUE(only("poll").empty()) << describe(events);
    EXPECT_EQ(*top->GetComBuffer(0), "");
    EXPECT_TRUE(top->TopRecord(0).Deleted);
    EXPECT_TRUE(top->ProcessingStack().empty());

    // The main channel works again with its next data.
    grandchild->OnComRecvPoll = nullptr;
    // New data brings the main channel back: the grandchild claims "gh" and the child's poll runs
    // once.
    receive(nullptr, "gh");
    EXPECT_EQ(childPolls, 1);
    EXPECT_FALSE(top->TopRecord(0).Busy);
}

TEST_F(PollCycle, ABufferThatKeepsProducingMessagesIsCutOff)
{
    int polls = 0;
    int transfers = 0;
    std::vector<size_t> decodedAfterTheLastPoll; // buffer lengths the decode event saw
    // Records the buffer length each decode sees, then claims a single valid byte.
    top->OnComRecvDecode = [&](VQelGeneralDistributor *Sender, uint32_t &) {
        decodedAfterTheLastPoll.push_back(Sender->GetComBuffer(0)->size());
        Sender->SetComLength(0, 1);
        Sender->SetComFailed(0, false);
    };
    top->OnComRecvTransfer = [&](VQelGeneralDistributor *, uint32_t, const std::string &,
                                 VQelGeneralDistributor *, bool) { ++transfers; };
    // Every message removes one byte and adds two, so the buffer grows by one per pass: pass 1
    // sees 1 byte, pass k sees k bytes, and after pass 1011 the buffer holds 1012.
    top->OnComRecvPoll = [&](VQelGeneralDistributor *Sender, uint32_t &, const std::string &, bool &) {
        ++polls;
        // Clearing here leaves only the lengths seen by decodes after the last poll.
        decodedAfterTheLastPoll.clear();
        *Sender->GetComBuffer(0) += "xy"; // every message makes the buffer longer
    };
    // No tick follows the data, so only the receive run is counted.
    top->SetDoTimerAfterData(false);
    receive(nullptr, "x");
    // Passes 1 to 1011 take a message each, 1012 to 1021 drop a byte each without any transfer
    // or poll event, pass 1022 drops the rest.
    EXPECT_EQ(polls, 1011);
    EXPECT_EQ(transfers, 1011);
    std::vector<size_t> expected;
    // The passes after the last poll see 1012 down to 1002, eleven lengths in all.
    for (size_t length = 1012; length >= 1002; --length)
        expected.push_back(length);
    EXPECT_EQ(decodedAfterTheLastPoll, expected) << "one byte less each pass, then the whole rest";
    EXPECT_EQ(*top->GetComBuffer(0), "");
    EXPECT_FALSE(top->TopRecord(0).Busy);
}

TEST_F(PollCycle, ADistributorReleasedInItsOwnPollEventLivesUntilTheEventEnds)
{
    record(top);
    // A fourth distributor placed under the child, claiming the whole main buffer.
    auto *protocol = new VQelDistributor(&window, "Protocol");
    protocol->SetDistributor(child);
    protocol->OnAdvancedRecvDecode = claim(0, true);
    bool stillThere = false;
    protocol->OnAdvancedRecvPoll = [&](VQelGeneralDistributor *Sender, TChannel, uint32_t &,
                                       const std::string &Data, bool &) {
        // Releases the distributor from inside its own event; it is marked pending and its name
        // can still be read.
        Sender->Release();
        stillThere = Sender->ReleasePending() && Sender->Name() == "Protocol";
        events.push_back({"protocolPoll", Sender, nullptr, Data, false, nullptr});
    };
    const int before = window.ComponentCount();
    receive(nullptr, "bye");
    EXPECT_TRUE(stillThere);
    // Once the event returns it is freed: the window has one component fewer and the child's only
    // child is the grandchild again.
    EXPECT_EQ(window.ComponentCount(), before - 1) << "freed once its event returned";
    ASSERT_EQ(child->Children().size(), 1u);
    EXPECT_EQ(child->Children()[0], grandchild);
    const auto polls = only("poll");
    ASSERT_EQ(polls.size(), 1u) << describe(events);
    // The claim still moves up, and the top's poll receives the message.
    EXPECT_EQ(polls[0].sender, top) << "the parents are still offered the message";
    EXPECT_EQ(polls[0].data, "bye");
}

TEST_F(PollCycle, ATickInsideTheTicksMainChannelProcessingLeavesTheBuffersAlone)
{
    top->SetDoTimerAfterData(false);
    int sendDecodes = 0;
    top->OnComSendDecode = [&](VQelGeneralDistributor *, uint32_t &) { ++sendDecodes; };
    uint32_t t = clock.tick();
    // With no claim, "s" stays in the main send buffer and "r" in the main receive buffer, so a
    // tick has waiting bytes to process.
    top->SendComData(t, "s"); // stays unclaimed in the send buffer
    ASSERT_EQ(sendDecodes, 1);
    receive(nullptr, "r"); // stays unclaimed in the receive buffer

    int nestedTicks = 0;
    // Starts one nested tick from inside the outer tick's receive decode; nestedTicks counts every
    // decode call.
    top->OnComRecvDecode = [&](VQelGeneralDistributor *, uint32_t &) {
        if (nestedTicks++ == 0)
            top->TimerTick(nullptr); // e.g. a handler that pumps the event loop
    };
    timerPolls = 0;
    top->TimerTick(nullptr);
    // Both ticks poll the tree, but the nested one touches no buffers: the send decode runs only
    // once for the outer tick, and the receive decode is not entered again.
    EXPECT_EQ(timerPolls, 2) << "the nested tick still polls the tree";
    EXPECT_EQ(sendDecodes, 2) << "only the outer tick processed the send buffer";
    EXPECT_EQ(nestedTicks, 1);
}

// ---- exceptions -------------------------------------------------------------------------------

void throwError()
{
    // A std::exception, so it is offered to OnCallbackException.
    throw std::runtime_error("boom");
}

// Chooses which event install() makes throw; all are the child's except UpdateHandler, which is
// the top's.
enum class Hook {
    TimerPoll,
    Decode,
    AdvancedDecode,
    AdvancedComDecode,
    GetColor,
    Timeout,
    Poll,
    AdvancedPoll,
    Transfer,
    AdvancedTransfer,
    AdvancedCharPoll,
    CharPoll,
    UpdateHandler
};

struct ExceptionCase
{
    // The event name, also used as the test name.
    const char *event;
    Hook hook;
    // The id that OnCallbackException is expected to receive for this event.
    int cbackid;
    bool reportedByTop; // Sender of OnCallbackException is the top, whoever raised the event
};

void PrintTo(const ExceptionCase &c, std::ostream *os)
{
    *os << c.event;
}

// One call of OnCallbackException as it was received.
struct Raised
{
    VQelGeneralDistributor *sender;
    std::string what;
    int cbackid;
};

class ExceptionRouting : public PollCycle, public ::testing::WithParamInterface<ExceptionCase>
{
protected:
    std::vector<Raised> raised;
    TestPeer peer;

    // Installs an exception handler that records each call and answers Handled with the given
    // value; true lets the cycle go on, false lets the exception leave.
    void catchOn(VQelGeneralDistributor *d, bool handled)
    {
        d->OnCallbackException = [this, handled](VQelGeneralDistributor *Sender, const std::exception &e,
                                                 int cbackid, bool &Handled) {
            raised.push_back({Sender, e.what(), cbackid});
            Handled = handled;
        };
    }

    // The child claims the whole main buffer so that every walk has something to do; the
    // chosen event of the child (the top's for OnUpdateHandler) throws the first time.
    void install(Hook hook, std::function<void()> thrower)
    {
        // The flag lives in a shared_ptr so every copy of this lambda stored in a handler shares
        // it; the event throws only on its first call, so later passes and handlers run normally.
        auto once = [thrower, done = std::make_shared<bool>(false)] {
            if (!*done) {
                *done = true;
                thrower();
            }
        };
        // Claims the whole main receive buffer as one valid message.
        auto claimAll = [](VQelGeneralDistributor *Sender) {
            Sender->SetComLength(0, static_cast<int>(Sender->GetComBuffer(0)->size()));
            Sender->SetComFailed(0, false);
        };
        // Set for every case so that transfer and poll events have a claimed message; the Decode
        // case replaces it with one that claims and then throws, so the message is claimed before
        // the exception.
        child->OnComRecvDecode = [claimAll](VQelGeneralDistributor *Sender, uint32_t &) { claimAll(Sender); };
        switch (hook) {
        case Hook::TimerPoll:
            child->OnTimerPoll = [once](VQelGeneralDistributor *, uint32_t &) { once(); };
            break;
        case Hook::Decode:
            child->OnComRecvDecode = [claimAll, once](VQelGeneralDistributor *Sender, uint32_t &) {
                claimAll(Sender);
                once();
            };
            break;
        case Hook::AdvancedDecode:
            child->OnAdvancedRecvDecode = [once](VQelGeneralDistributor *, TChannel, uint32_t &) { once(); };
            break;
        case Hook::AdvancedComDecode:
            child->OnAdvancedComDecode = [once](VQelGeneralDistributor *, TChannel,
                                                PVQelDistributor_ChannelRecord rec, uint32_t) {
                EXPECT_NE(rec->BufferRef, nullptr);
                once();
            };
            break;
        case Hook::GetColor:
            child->OnAdvancedRecvGetColor = [once](VQelGeneralDistributor *, TChannel, const std::string &,
                                                   uint32_t, TColor &) { once(); };
            break;
        case Hook::Timeout:
            child->OnTimeout = [once](VQelGeneralDistributor *, uint32_t &) { once(); };
            // Arms the child's timeout so that the tick made by trigger() raises OnTimeout.
            child->ArmTimeout(0);
            break;
        case Hook::Poll:
            child->OnComRecvPoll = [once](VQelGeneralDistributor *, uint32_t &, const std::string &, bool &) {
                once();
            };
            break;
        case Hook::AdvancedPoll:
            child->OnAdvancedRecvPoll = [once](VQelGeneralDistributor *, TChannel, uint32_t &,
                                               const std::string &, bool &) { once(); };
            break;
        case Hook::Transfer:
            child->OnComRecvTransfer = [once](VQelGeneralDistributor *, uint32_t, const std::string &,
                                              VQelGeneralDistributor *, bool) { once(); };
            break;
        case Hook::AdvancedTransfer:
            child->OnAdvancedRecvTransfer = [once](VQelGeneralDistributor *, TChannel, uint32_t &,
                                                   const std::string &, VQelGeneralDistributor *,
                                                   bool) { once(); };
            break;
        case Hook::AdvancedCharPoll:
            child->OnAdvancedRecvCharPoll = [once](VQelGeneralDistributor *, TChannel, uint32_t &, char) {
                once();
            };
            break;
        case Hook::CharPoll:
            child->OnComRecvCharPoll = [once](VQelGeneralDistributor *, uint32_t &, char) { once(); };
            break;
        case Hook::UpdateHandler:
            top->OnUpdateHandler = [once](VQelGeneralDistributor *, VQelCommunicationComponent *&,
                                          TChannel &) { once(); };
            break;
        }
    }

    void trigger(Hook hook)
    {
        // Moves the clock on before taking the time used by the send.
        clock.advance(10);
        uint32_t t = clock.tick();
        switch (hook) {
        case Hook::TimerPoll:
        case Hook::Timeout:
            // The timer and timeout events are raised by a tick alone.
            top->TimerTick(nullptr);
            break;
        case Hook::UpdateHandler:
            // A channel send goes through OnUpdateHandler.
            top->SendComData(&peer, t, "x");
            break;
        default:
            // Every other event is raised by three bytes on the main channel.
            receive(nullptr, "abc");
            break;
        }
    }
};

TEST_P(ExceptionRouting, HandledExceptionsLetTheCycleGoOn)
{
    const ExceptionCase &c = GetParam();
    catchOn(top, true);
    catchOn(child, true);
    std::vector<std::string> polled;
    top->OnComRecvPoll = [&](VQelGeneralDistributor *, uint32_t &, const std::string &Data, bool &) {
        polled.push_back(Data);
    };
    install(c.hook, throwError);
    trigger(c.hook);
    // Exactly one report, since the thrower runs once, with the expected id and message.
    ASSERT_EQ(raised.size(), 1u) << c.event;
    EXPECT_EQ(raised[0].cbackid, c.cbackid) << c.event;
    EXPECT_EQ(raised[0].what, "boom") << c.event;
    // Poll events and OnUpdateHandler are reported with the top as Sender; every other event with
    // the child that raised it.
    EXPECT_EQ(raised[0].sender, c.reportedByTop ? static_cast<VQelGeneralDistributor *>(top) : child)
        << c.event;
    EXPECT_TRUE(top->ProcessingStack().empty()) << c.event;
    // After a handled exception the send still reaches the transport, and received bytes still
    // reach the top's main poll.
    if (c.hook == Hook::UpdateHandler) {
        ASSERT_EQ(transport->sent.size(), 1u) << c.event << ": the send went on";
    } else if (c.hook != Hook::TimerPoll && c.hook != Hook::Timeout) {
        ASSERT_EQ(polled.size(), 1u) << c.event << ": the message still reached the top";
        EXPECT_EQ(polled[0], "abc") << c.event;
    }
}

TEST_P(ExceptionRouting, UnhandledExceptionsLeaveAfterTheCleanup)
{
    const ExceptionCase &c = GetParam();
    catchOn(top, false);
    catchOn(child, false);
    install(c.hook, throwError);
    // With Handled false the exception leaves the trigger call, but only after it has been
    // reported once.
    EXPECT_THROW(trigger(c.hook), std::runtime_error) << c.event;
    ASSERT_EQ(raised.size(), 1u) << c.event;
    EXPECT_EQ(raised[0].cbackid, c.cbackid) << c.event;
    // The cleanup leaves the stack empty, both main records not busy, the child out of its
    // callback and with no locks held.
    EXPECT_TRUE(top->ProcessingStack().empty()) << c.event;
    EXPECT_FALSE(top->TopRecord(0).Busy) << c.event;
    EXPECT_FALSE(top->TopRecord(1).Busy) << c.event;
    EXPECT_FALSE(child->InCallback()) << c.event;
    EXPECT_EQ(child->LockCount(), 0) << c.event;
}

TEST_P(ExceptionRouting, OtherExceptionsPassThroughUnoffered)
{
    const ExceptionCase &c = GetParam();
    catchOn(top, true);
    catchOn(child, true);
    // An int is not a std::exception, so OnCallbackException is never called with it.
    install(c.hook, [] { throw 42; });
    EXPECT_THROW(trigger(c.hook), int) << c.event;
    // It passes straight out, and the processing stack is still emptied.
    EXPECT_TRUE(raised.empty()) << c.event;
    EXPECT_TRUE(top->ProcessingStack().empty()) << c.event;
}

// Each row pairs an event with the id it is reported under and with who is reported as Sender.
INSTANTIATE_TEST_SUITE_P(
    Handlers, ExceptionRouting,
    ::testing::Values(ExceptionCase{"OnTimerPoll", Hook::TimerPoll, 1, false},
                      ExceptionCase{"OnComRecvDecode", Hook::Decode, 2, false},
                      ExceptionCase{"OnAdvancedRecvDecode", Hook::AdvancedDecode, 3, false},
                      ExceptionCase{"OnAdvancedComDecode", Hook::AdvancedComDecode, 4, false},
                      ExceptionCase{"OnAdvancedRecvGetColor", Hook::GetColor, 5, false},
                      ExceptionCase{"OnTimeout", Hook::Timeout, 7, false},
                      ExceptionCase{"OnComRecvPoll", Hook::Poll, 9, true},
                      ExceptionCase{"OnAdvancedRecvPoll", Hook::AdvancedPoll, 10, true},
                      ExceptionCase{"OnComRecvTransfer", Hook::Transfer, 20, false},
                      ExceptionCase{"OnAdvancedRecvTransfer", Hook::AdvancedTransfer, 21, false},
                      ExceptionCase{"OnAdvancedRecvCharPoll", Hook::AdvancedCharPoll, 22, false},
                      ExceptionCase{"OnComRecvCharPoll", Hook::CharPoll, 23, false},
                      ExceptionCase{"OnUpdateHandler", Hook::UpdateHandler, 24, true}),
    [](const ::testing::TestParamInfo<ExceptionCase> &info) { return std::string(info.param.event); });

TEST_F(PollCycle, AnExceptionLeavingTheCycleStillRunsTheDeferredDeletions)
{
    // b is created first and gets index 1; a will get index 2.
    TestPeer a, b;
    top->OnAdvancedRecvDecode = claim(0, true);
    receive(&b, "");
    top->OnAdvancedRecvPoll = [&](VQelGeneralDistributor *, TChannel Channel, uint32_t &, const std::string &,
                                  bool &) {
        (void)top->DeleteChannel(Channel);
        // Throws after deleting the running channel.
        throw std::runtime_error("after deleting");
    };
    EXPECT_THROW(receive(&a, "x"), std::runtime_error);
    // The deferred deletion still happened when the run ended, leaving main and b, with b still at
    // index 1.
    EXPECT_EQ(top->ChannelCount(), 2) << "the deleted channel went when the run ended";
    EXPECT_EQ(top->GetChannelIndex(&b), 1);
}

TEST_F(PollCycle, AnExceptionLeavingATickClearsTheTickGuard)
{
    int mainDecodes = 0;
    bool fail = true;
    // Counts decode calls and throws while fail is set; the bytes stay in the buffer because
    // nothing claims them.
    top->OnComRecvDecode = [&](VQelGeneralDistributor *, uint32_t &) {
        ++mainDecodes;
        if (fail)
            throw std::runtime_error("decode");
    };
    top->SetDoTimerAfterData(false);
    EXPECT_THROW(receive(nullptr, "a"), std::runtime_error);
    EXPECT_EQ(mainDecodes, 1);
    // A tick processes the waiting "a" again, so the decode throws a second time.
    EXPECT_THROW(top->TimerTick(nullptr), std::runtime_error);
    EXPECT_EQ(mainDecodes, 2) << "the tick processes the waiting bytes";
    fail = false;
    // The third decode shows that the tick still processed the buffers after two exceptions had
    // left ticks.
    top->TimerTick(nullptr);
    EXPECT_EQ(mainDecodes, 3) << "the tick guard was cleared by the exception";
}

} // namespace
} // namespace qel::comm::test
