// Building the distributor tree: channel records per channel and direction, attaching and
// detaching, the buffer accessors, locking, and the top distributor's timer and transport.
#include "RecordingTransport.h"
#include "comm/TTimer.h"
#include "comm/VQelDistributor.h"
#include "comm/VQelTopDistributor.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace qel::comm::test {
namespace {

// top
//  +- child
//      +- grandchild
struct Tree
{
    // Declared first so the window exists before the distributors below take it as their owner.
    util::TComponent window;
    VQelTopDistributor *top = new VQelTopDistributor(&window, "Top");
    VQelDistributor *child = new VQelDistributor(&window, "Child");
    VQelDistributor *grandchild = new VQelDistributor(&window, "Grandchild");
    Tree()
    {
        child->SetDistributor(top);
        grandchild->SetDistributor(child);
    }
    // Drops every peer channel before the members are destroyed.
    ~Tree() { forgetChannels(); }
    void forgetChannels()
    {
        // Records come two per channel, receive at 2k and send at 2k+1, so TopRecord(2 × (count −
        // 1)) names the highest-numbered channel. The main channel cannot be removed, so it is
        // only reset at the end.
        while (top->ChannelCount() > 1)
            (void)top->DeleteChannel(top->TopRecord(2 * (top->ChannelCount() - 1)).Channel);
        (void)top->DeleteChannel(nullptr);
    }
};

// Asking for the main channel creates nothing. A new peer gets number 1 and every distributor in
// the tree gains one record per direction. A repeated request returns the same number.
TEST(DistributorTree, GetChannelIndexGrowsEveryDistributorOnce)
{
    Tree tree;
    EXPECT_EQ(tree.grandchild->GetChannelIndex(nullptr), 0);
    EXPECT_EQ(tree.top->ChannelCount(), 1) << "the main channel creates nothing";
    EXPECT_EQ(tree.grandchild->ChannelRecordCount(), 1);

    TestPeer peer;
    EXPECT_EQ(tree.grandchild->GetChannelIndex(&peer), 1);
    EXPECT_EQ(tree.top->ChannelCount(), 2);
    for (VQelGeneralDistributor *d :
         {static_cast<VQelGeneralDistributor *>(tree.top), static_cast<VQelGeneralDistributor *>(tree.child),
          static_cast<VQelGeneralDistributor *>(tree.grandchild)}) {
        EXPECT_EQ(d->DataRecord(0).ChannelRecords.size(), 2u) << d->Name();
        EXPECT_EQ(d->DataRecord(1).ChannelRecords.size(), 2u) << d->Name();
        // ChannelRecord uses the flat index 2 × channel + direction, so 2 is the new channel's
        // receive record. A new channel starts at clNone and the main channel at 0.
        EXPECT_EQ(d->ChannelRecord(2).FilterColor, clNone) << d->Name() << ": new channel's colour";
        EXPECT_EQ(d->ChannelRecord(0).FilterColor, 0u) << d->Name() << ": main channel's colour";
    }
    EXPECT_EQ(tree.top->GetChannelIndex(&peer), 1) << "a known channel keeps its number";
    EXPECT_EQ(tree.top->ChannelCount(), 2);
    EXPECT_EQ(tree.top->TopRecord(2).Channel, &peer);
    EXPECT_EQ(tree.top->TopRecord(3).Channel, &peer);
}

// The main channel's records stay marked deleted until the first data arrives.
// DeleteChannel(nullptr) clears its buffer and marks it deleted again but keeps it counted, and
// still returns true on a repeated call.
TEST(DistributorTree, TheMainChannelIsInUseFromItsFirstDataUntilItIsDeleted)
{
    Tree tree;
    EXPECT_TRUE(tree.top->TopRecord(0).Deleted) << "a new top distributor: receive buffer";
    EXPECT_TRUE(tree.top->TopRecord(1).Deleted) << "a new top distributor: send buffer";
    tree.top->ReceiveHandler(nullptr, nullptr, "abc", 3);
    EXPECT_FALSE(tree.top->TopRecord(0).Deleted);
    EXPECT_FALSE(tree.top->TopRecord(1).Deleted);
    EXPECT_EQ(*tree.top->GetComBuffer(0), "abc");

    EXPECT_TRUE(tree.top->DeleteChannel(nullptr));
    EXPECT_TRUE(tree.top->TopRecord(0).Deleted);
    EXPECT_TRUE(tree.top->TopRecord(1).Deleted);
    EXPECT_EQ(*tree.top->GetComBuffer(0), "");
    EXPECT_TRUE(tree.top->DeleteChannel(nullptr)) << "the main channel is never removed";
    EXPECT_EQ(tree.top->ChannelCount(), 1);
}

// Negative lengths are ignored and the previous value stays, while 0 is stored like any length. A
// direction of 2 or a flat index past the records throws out_of_range.
TEST(DistributorTree, NegativeLengthIsRefused)
{
    Tree tree;
    TestPeer peer;
    tree.child->SetComLength(0, 7);
    tree.child->SetComLength(0, -1);
    EXPECT_EQ(tree.child->GetComLength(0), 7);
    tree.child->SetComLength(&peer, 1, 3);
    tree.child->SetComLength(&peer, 1, -5);
    EXPECT_EQ(tree.child->GetComLength(&peer, 1), 3);
    // The peer is channel 1, so its direction 1 is flat index 2 × 1 + 1 = 3.
    EXPECT_EQ(tree.child->GetComLength(3), 3);
    tree.child->SetComFailed(&peer, 1, true);
    EXPECT_TRUE(tree.child->GetComFailed(3));
    // 0 is a length like any other: it withdraws the claim.
    tree.child->SetComLength(0, 0);
    EXPECT_EQ(tree.child->GetComLength(0), 0);
    tree.child->SetComLength(&peer, 1, 0);
    EXPECT_EQ(tree.child->GetComLength(3), 0);
    EXPECT_THROW((void)tree.child->GetComLength(&peer, 2), std::out_of_range);
    EXPECT_THROW((void)tree.child->GetComLength(99), std::out_of_range);
}

// A subtree attached under child receives all three existing channels, the main one plus a and b,
// down to lateChild. When detached it falls back to the main channel only, leaves child's list,
// and has no top.
TEST(DistributorTree, AttachingGivesTheTreesChannelsAndDetachingLeavesTheMainOne)
{
    Tree tree;
    TestPeer a, b;
    (void)tree.top->GetChannelIndex(&a);
    (void)tree.top->GetChannelIndex(&b);

    VQelDistributor late(&tree.window, "Late");
    VQelDistributor lateChild(&tree.window, "LateChild");
    lateChild.SetDistributor(&late);
    late.SetDistributor(tree.child);
    EXPECT_EQ(late.DataRecord(0).ChannelRecords.size(), 3u);
    EXPECT_EQ(late.DataRecord(1).ChannelRecords.size(), 3u);
    EXPECT_EQ(lateChild.DataRecord(1).ChannelRecords.size(), 3u) << "the subtree grows too";
    ASSERT_EQ(tree.child->Children().size(), 2u);
    EXPECT_EQ(late.GetTopDistributor(), tree.top);

    late.SetDistributor(nullptr);
    EXPECT_EQ(late.DataRecord(0).ChannelRecords.size(), 1u);
    EXPECT_EQ(lateChild.DataRecord(0).ChannelRecords.size(), 1u);
    EXPECT_EQ(tree.child->Children().size(), 1u);
    EXPECT_EQ(late.GetTopDistributor(), nullptr) << "no top above a detached subtree";
    EXPECT_EQ(lateChild.GetTopDistributor(), nullptr);
}

// Asking child to hang under its own grandchild detaches child from top and gives it no parent.
// The grandchild keeps child as its parent, and a distributor named as its own parent ends up with
// none.
TEST(DistributorTree, ADistributorNeverBecomesItsOwnAncestor)
{
    Tree tree;
    tree.child->SetDistributor(tree.grandchild);
    EXPECT_EQ(tree.child->Distributor(), nullptr);
    EXPECT_TRUE(tree.top->Children().empty());
    EXPECT_EQ(tree.grandchild->Distributor(), tree.child) << "the descendant keeps its parent";

    tree.grandchild->SetDistributor(tree.grandchild);
    EXPECT_EQ(tree.grandchild->Distributor(), nullptr);
}

// ColorChanged returns the channel's colour only when it differs from the last one reported.
// Before any data every channel reports clNone; after "red" arrives it reports 0x0000FF once and
// then clNone.
TEST(DistributorTree, ColorChangedReportsEachColourOnce)
{
    Tree tree;
    TestPeer peer;
    tree.child->OnAdvancedRecvGetColor = [](VQelGeneralDistributor *, TChannel, const std::string &Data,
                                            uint32_t, TColor &FilterColor) {
        if (Data == "red")
            FilterColor = 0x0000FF;
    };
    EXPECT_EQ(tree.child->ColorChanged(0, &peer), clNone) << "no handler set a colour yet";
    for (int direction = 0; direction < 2; ++direction)
        EXPECT_EQ(tree.child->ColorChanged(direction, nullptr), clNone) << "main channel, direction " << direction;
    tree.top->ReceiveHandler(nullptr, &peer, "red", 3);
    EXPECT_EQ(tree.child->ColorChanged(0, &peer), 0x0000FFu);
    EXPECT_EQ(tree.child->ColorChanged(0, &peer), clNone) << "the same colour is reported once";
}

// Without a top at the root, GetComBuffer and both SendComData forms throw runtime_error with the
// method name in the message. GetChannelIndex throws logic_error even for the main channel.
TEST(DistributorTree, ChainsWithoutATopRefuseBufferAndSend)
{
    util::TComponent window;
    VQelDistributor orphan(&window, "Orphan");
    try {
        (void)orphan.GetComBuffer(0);
        FAIL() << "GetComBuffer without a top distributor must throw";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "GetComBuffer: VQelDistributor chain does not begin with VQelTopDistributor");
    }
    uint32_t t = 0;
    try {
        orphan.SendComData(t, "x");
        FAIL() << "SendComData without a top distributor must throw";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "SendComData: VQelDistributor chain does not begin with VQelTopDistributor");
    }
    EXPECT_THROW(orphan.SendComData(nullptr, t, "x"), std::runtime_error);
    EXPECT_THROW((void)orphan.GetChannelIndex(nullptr), std::logic_error);
}

// Channels a, b and c are numbered 1, 2 and 3. Deleting a moves the last one, c, into number 1 and
// b keeps 2. b's buffer keeps its address throughout, and GetComBuffer(4) is channel 2's receive
// buffer.
TEST(DistributorTree, BufferAddressStaysValidWhileTheChannelExists)
{
    Tree tree;
    TestPeer a, b, c;
    tree.top->ReceiveHandler(nullptr, &a, "aaa", 3);
    tree.top->ReceiveHandler(nullptr, &b, "bbb", 3);
    std::string *bufferOfB = tree.grandchild->GetComBuffer(&b, 0); // cached in the grandchild
    ASSERT_EQ(*bufferOfB, "bbb");
    // More channels come, and an earlier one goes: b is renumbered from 2 to 1.
    tree.top->ReceiveHandler(nullptr, &c, "ccc", 3);
    EXPECT_TRUE(tree.top->DeleteChannel(&a));
    EXPECT_EQ(tree.top->ChannelCount(), 3);
    EXPECT_EQ(tree.top->GetChannelIndex(&c), 1) << "the last channel takes the deleted one's number";
    EXPECT_EQ(tree.top->GetChannelIndex(&b), 2);
    EXPECT_EQ(tree.top->GetComBuffer(&b, 0), bufferOfB);
    EXPECT_EQ(tree.grandchild->GetComBuffer(&b, 0), bufferOfB) << "the cache moved with the channel";
    EXPECT_EQ(*tree.grandchild->GetComBuffer(&c, 0), "ccc");
    // A handler may replace the text through the address.
    *bufferOfB = "replaced";
    EXPECT_EQ(*tree.top->GetComBuffer(4), "replaced");
}

// Each Lock raises the count and Release while locked only marks the release as pending. The last
// Unlock frees the distributor. Unlock at count zero changes nothing, and an unlocked Release
// frees at once.
TEST(DistributorTree, ReleaseWaitsForTheLastUnlock)
{
    util::TComponent window;
    auto *d = new VQelDistributor(&window, "D");
    d->Lock();
    d->Lock();
    d->Release();
    EXPECT_EQ(window.ComponentCount(), 1);
    EXPECT_TRUE(d->ReleasePending());
    d->Unlock();
    EXPECT_EQ(window.ComponentCount(), 1);
    d->Unlock();
    EXPECT_EQ(window.ComponentCount(), 0) << "freed by the last Unlock";

    auto *e = new VQelDistributor(&window, "E");
    e->Unlock(); // not locked: nothing happens
    EXPECT_EQ(e->LockCount(), 0);
    e->Release();
    EXPECT_EQ(window.ComponentCount(), 0);
}

// Deleting the top leaves each child with neither a parent nor a top.
TEST(DistributorTree, DestroyingAParentDetachesItsChildren)
{
    util::TComponent window;
    auto *top = new VQelTopDistributor(&window, "Top");
    VQelDistributor a(&window, "A"), b(&window, "B");
    a.SetDistributor(top);
    b.SetDistributor(top);
    TestPeer peer;
    (void)top->GetChannelIndex(&peer);
    EXPECT_EQ(a.ChannelRecordCount(), 2);
    (void)top->DeleteChannel(&peer);
    delete top;
    EXPECT_EQ(a.Distributor(), nullptr);
    EXPECT_EQ(b.Distributor(), nullptr);
    EXPECT_EQ(a.GetTopDistributor(), nullptr);
}

// While loading, distributors with AutomaticConnect hang under the first top found depth first, so
// First under the panel wins over Second. AutomaticCreate gives a top an owned 20 ms timer; Second
// has it off and gets none.
TEST(DistributorTree, LoadingConnectsToTheFirstTopDistributorAndCreatesTheTimer)
{
    util::TComponent window;
    window.BeginLoading();
    auto *panel = new util::TComponent(&window, "Panel");
    auto *connecting = new VQelDistributor(&window, "Connecting");
    auto *standalone = new VQelDistributor(&window, "Standalone");
    standalone->SetAutomaticConnect(false);
    auto *first = new VQelTopDistributor(panel, "First");
    auto *second = new VQelTopDistributor(&window, "Second");
    second->SetAutomaticCreate(false);
    window.EndLoading();

    EXPECT_EQ(connecting->Distributor(), first) << "depth first: the panel's top comes first";
    EXPECT_EQ(standalone->Distributor(), nullptr);

    ASSERT_NE(first->Timer(), nullptr);
    EXPECT_EQ(first->Timer()->Name(), "VQelDistributionTimer");
    EXPECT_EQ(first->Timer()->Interval(), 20);
    EXPECT_EQ(first->Timer()->Owner(), first);
    EXPECT_TRUE(first->OwnsTimer());
    EXPECT_EQ(first->ComHandler(), nullptr) << "no serial transport in this library yet";
    EXPECT_EQ(second->Timer(), nullptr) << "AutomaticCreate off";
}

// SetTimer routes the timer's tick into OnTimerPoll. Replacing an unowned timer unhooks it but
// leaves it alive. Deleting the current timer clears Timer(). Replacing a timer the top created
// frees it, and deleting the top clears a foreign timer's OnTimer.
TEST(DistributorTree, TimerSetterInstallsTheTickAndFreesOnlyItsOwnTimer)
{
    util::TComponent window;
    auto *top = new VQelTopDistributor(&window, "Top");
    int polls = 0;
    top->OnTimerPoll = [&](VQelGeneralDistributor *, uint32_t &) { ++polls; };

    auto *mine = new TTimer(&window, "Timer1");
    top->SetTimer(mine);
    mine->Timer();
    EXPECT_EQ(polls, 1) << "the timer's tick runs TimerTick";

    // Replace a timer we do not own: it lives on but no longer ticks into the distributor.
    auto *other = new TTimer(&window, "Timer2");
    top->SetTimer(other);
    EXPECT_EQ(window.FindComponent("Timer1"), mine);
    mine->Timer();
    EXPECT_EQ(polls, 1);
    other->Timer();
    EXPECT_EQ(polls, 2);

    // The timer's removal is noticed.
    delete other;
    EXPECT_EQ(top->Timer(), nullptr);

    // An owned timer (from AutomaticCreate) is freed when replaced.
    top->BeginLoading();
    top->EndLoading();
    ASSERT_NE(top->Timer(), nullptr);
    EXPECT_EQ(top->ComponentCount(), 1);
    top->SetTimer(mine);
    EXPECT_EQ(top->ComponentCount(), 0);
    EXPECT_FALSE(top->OwnsTimer());

    // Freeing the distributor leaves a foreign timer harmless.
    delete top;
    mine->Timer();
    EXPECT_FALSE(mine->OnTimer);
}

TEST(DistributorTree, ComHandlerSetterInstallsTheReceiveHandlerAndForgetsTheMainChannel)
{
    util::TComponent window;
    auto *top = new VQelTopDistributor(&window, "Top");
    auto *first = new RecordingTransport(&window, "Udp1");
    auto *second = new RecordingTransport(&window, "Udp2");
    std::vector<std::string> polled;
    top->OnComRecvDecode = [](VQelGeneralDistributor *Sender, uint32_t &) {
        // Claims the whole buffer, so "one" gets length 3 and is passed to OnComRecvPoll. Without
        // a decode handler nothing is claimed and the bytes stay in the buffer.
        Sender->SetComLength(0, static_cast<int>(Sender->GetComBuffer(0)->size()));
    };
    top->OnComRecvPoll = [&](VQelGeneralDistributor *, uint32_t &, const std::string &Data, bool &) {
        polled.push_back(Data);
    };

    // Installs the top's receive handler on the transport. Switching to another transport clears
    // the old one's handler, marks the main channel deleted and empties its buffer.
    top->SetComHandler(first);
    ASSERT_TRUE(first->OnAdvancedReceiveData());
    first->deliver(nullptr, "one");
    EXPECT_FALSE(top->TopRecord(0).Deleted) << "the main channel is in use after its first data";
    ASSERT_EQ(polled.size(), 1u);
    EXPECT_EQ(polled[0], "one");

    // Some unclaimed bytes wait in the main buffer; changing the transport forgets them.
    top->OnComRecvDecode = nullptr;
    first->deliver(nullptr, "rest");
    EXPECT_EQ(*top->GetComBuffer(0), "rest");
    top->SetComHandler(second);
    EXPECT_FALSE(first->OnAdvancedReceiveData()) << "the old transport's receive handler is cleared";
    EXPECT_TRUE(second->OnAdvancedReceiveData());
    EXPECT_TRUE(top->TopRecord(0).Deleted);
    EXPECT_EQ(*top->GetComBuffer(0), "");

    top->SetComHandler(first);
    top->SetComHandler(nullptr);
    EXPECT_FALSE(first->OnAdvancedReceiveData());

    // Freeing the transport is noticed.
    top->SetComHandler(second);
    second->deliver(nullptr, "x");
    delete second;
    EXPECT_EQ(top->ComHandler(), nullptr);
    EXPECT_TRUE(top->TopRecord(0).Deleted) << "a freed transport ends the main channel";

    // A transport that outlives its top distributor no longer calls into it.
    top->SetComHandler(first);
    // Deleting the top clears the transport's handler, so the later delivery reaches no poll.
    delete top;
    EXPECT_FALSE(first->OnAdvancedReceiveData());
    first->deliver(nullptr, "after");
    EXPECT_EQ(polled.size(), 1u);
}

TEST(DistributorTree, ATransportMadeWhenLoadingIsOwnedUntilItGoes)
{
    VQelTopDistributor::SetAutomaticComHandlerFactory(
        [](VQelTopDistributor *owner) -> VQelCommunicationComponent * {
            return new RecordingTransport(owner, "VQelCOMHandler");
        });
    struct FactoryReset
    {
        // Runs at scope exit even when an ASSERT returns early, so the process-wide factory never
        // leaks into other tests.
        ~FactoryReset() { VQelTopDistributor::SetAutomaticComHandlerFactory(nullptr); }
    } reset;
    util::TComponent window;
    window.BeginLoading();
    auto *top = new VQelTopDistributor(&window, "Top");
    window.EndLoading();
    VQelCommunicationComponent *made = top->ComHandler();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Owner(), top);
    EXPECT_TRUE(top->OwnsComHandler());

    // Deleting the made transport clears both ComHandler and the ownership flag. A transport set
    // afterwards by hand is not owned.
    delete made;
    EXPECT_EQ(top->ComHandler(), nullptr);
    EXPECT_FALSE(top->OwnsComHandler()) << "a transport that went is no longer owned";
    RecordingTransport other(&window, "Other");
    top->SetComHandler(&other);
    EXPECT_FALSE(top->OwnsComHandler());
    top->SetComHandler(nullptr);
}

TEST(DistributorTree, RemovingAConnectedTransportFromItsOwnerKeepsTheMainChannel)
{
    util::TComponent window, elsewhere;
    auto *top = new VQelTopDistributor(&window, "Top");
    auto *transport = new RecordingTransport(&window, "Udp1");
    top->SetComHandler(transport);
    transport->setConnected(true);
    transport->deliver(nullptr, "abc");
    EXPECT_FALSE(top->TopRecord(0).Deleted);

    // The transport leaves the window's components while still connected. The top forgets it and
    // clears its receive handler, but the main channel stays in use.
    window.RemoveComponent(transport); // the owner lets it go; it is still open
    EXPECT_EQ(top->ComHandler(), nullptr);
    EXPECT_FALSE(top->TopRecord(0).Deleted) << "a connected transport's main channel stays";
    EXPECT_FALSE(transport->OnAdvancedReceiveData()) << "it no longer feeds a distributor that forgot it";
    (void)top->DeleteChannel(nullptr);
    // The window no longer holds the transport, so it is deleted by hand after the main channel is
    // reset.
    delete transport;
}

} // namespace
} // namespace qel::comm::test
