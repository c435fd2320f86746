// The timer tick: OnTimerPoll through the tree, the re-entrance guard, time-outs and timed
// callbacks across the 32-bit tick wrap, and the timer component's exception report.
#include "EventLoopWait.h"
#include "TestClock.h"
#include "comm/TTimer.h"
#include "comm/VQelDistributor.h"
#include "comm/VQelTopDistributor.h"

#include <QtGlobal>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>

namespace qel::comm::test {
namespace {

// Fixture tree: Top has Child and Sibling, and Child has Grandchild. Each distributor's timer poll
// appends its name to `order`, so a test reads the order of the walk from it.
class TimerTick : public ::testing::Test
{
protected:
    // The test clock starts at tick 1000, which is why every distributor reports CurrentTime 1000
    // after a plain tick.
    qel::test::TestClock clock{1000};
    util::TComponent window;
    VQelTopDistributor *top = new VQelTopDistributor(&window, "Top");
    VQelDistributor *child = new VQelDistributor(&window, "Child");
    VQelDistributor *grandchild = new VQelDistributor(&window, "Grandchild");
    VQelDistributor *sibling = new VQelDistributor(&window, "Sibling");
    std::vector<std::string> order;

    // The tree is linked with SetDistributor before any tick. The handlers set here are the
    // defaults, and tests replace single ones after construction.
    TimerTick()
    {
        child->SetDistributor(top);
        grandchild->SetDistributor(child);
        sibling->SetDistributor(top);
        for (VQelGeneralDistributor *d : all())
            d->OnTimerPoll = [this](VQelGeneralDistributor *Sender, uint32_t &) {
                order.push_back(Sender->Name());
            };
    }
    std::vector<VQelGeneralDistributor *> all() { return {top, child, grandchild, sibling}; }
};

// The walk is depth-first and post-order: a child's whole subtree is polled before the child, and
// every child before its parent. The tick also stores the clock's time in each distributor.
TEST_F(TimerTick, ChildrenArePolledBeforeTheirParent)
{
    top->TimerTick(nullptr);
    const std::vector<std::string> expected{"Grandchild", "Child", "Sibling", "Top"};
    EXPECT_EQ(order, expected);
    for (VQelGeneralDistributor *d : all())
        EXPECT_EQ(d->CurrentTime(), 1000u) << d->Name();
}

// Disabling Child globally drops Child and Grandchild but not Sibling. Switching TimerEnabled off
// on the top stops every poll, including the children's.
TEST_F(TimerTick, ADisabledSubtreeIsSkipped)
{
    child->SetGlobalEnabled(false);
    top->TimerTick(nullptr);
    const std::vector<std::string> expected{"Sibling", "Top"};
    EXPECT_EQ(order, expected);

    order.clear();
    top->SetTimerEnabled(false);
    top->TimerTick(nullptr);
    EXPECT_TRUE(order.empty()) << "TimerEnabled off: no timer poll at all";
}

// The outer tick polls Grandchild (order size 1), then Child (size 2). Child moves the clock to
// 1050 and ticks again, and the size check keeps that from recursing. The nested tick skips Child
// and its subtree because Child is still running, polls Sibling and Top at 1050, and flags Child
// with RefreshTime.
TEST_F(TimerTick, ANestedTickSkipsARunningDistributorAndRefreshesItsTime)
{
    std::vector<uint32_t> topTimes;
    child->OnTimerPoll = [&](VQelGeneralDistributor *, uint32_t &TheTime) {
        order.push_back("Child");
        if (order.size() == 2) { // the outer tick only
            clock.advance(50);
            top->TimerTick(nullptr); // e.g. a handler that pumps the event loop
            EXPECT_TRUE(child->RefreshTime());
            // Inside Child's own handler the time stays the value its tick started with.
            EXPECT_EQ(TheTime, 1000u);
        }
    };
    top->OnTimerPoll = [&](VQelGeneralDistributor *, uint32_t &TheTime) {
        order.push_back("Top");
        topTimes.push_back(TheTime);
    };
    top->TimerTick(nullptr);
    // Outer: Grandchild, Child -> nested: Sibling, Top (the running child and its subtree are
    // skipped); back in the outer tick: Sibling, Top with the time read again.
    const std::vector<std::string> expected{"Grandchild", "Child", "Sibling", "Top", "Sibling", "Top"};
    EXPECT_EQ(order, expected);
    // Top is polled twice, both times at 1050: once in the nested tick, and once in the outer tick
    // after the time was read again. Afterwards the refresh flag is cleared and Child's time is
    // 1050.
    ASSERT_EQ(topTimes.size(), 2u);
    EXPECT_EQ(topTimes[0], 1050u);
    EXPECT_EQ(topTimes[1], 1050u) << "TheTime was read again after the child's event";
    EXPECT_FALSE(child->RefreshTime());
    EXPECT_FALSE(child->InCallback());
    EXPECT_EQ(child->CurrentTime(), 1050u);
}

// TheTime is passed by reference, so a handler's change reaches every handler that runs after it
// in the same tick.
TEST_F(TimerTick, HandlersMayChangeTheTimeForLaterHandlers)
{
    std::vector<uint32_t> seen;
    for (VQelGeneralDistributor *d : all())
        d->OnTimerPoll = [&](VQelGeneralDistributor *, uint32_t &TheTime) { seen.push_back(TheTime); };
    // Only Grandchild overrides the recording handler set in the loop above. Since it is polled
    // first, it sees 1000 and every later handler sees 77.
    grandchild->OnTimerPoll = [&](VQelGeneralDistributor *, uint32_t &TheTime) {
        seen.push_back(TheTime);
        TheTime = 77;
    };
    top->TimerTick(nullptr);
    const std::vector<uint32_t> expected{1000, 77, 77, 77}; // grandchild, child, sibling, top
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(top->CurrentTime(), 77u) << "the rest of the tick goes on with the changed time";
}

// One row of the tick-wrap cases. `due` is exactly one tick past `notYet`, which checks that a
// timer fires only once the elapsed ticks exceed the interval.
struct WrapCase
{
    const char *label;
    uint32_t start;
    uint32_t interval;
    uint32_t notYet; // tick at which the interval has not passed
    uint32_t due;    // first tick at which it has
};

// GoogleTest calls this overload to print a parameter, so failures show the label instead of the
// struct's raw bytes.
void PrintTo(const WrapCase &c, std::ostream *os)
{
    *os << c.label;
}

// Reuses the TimerTick fixture's tree and clock, adding the WrapCase parameter.
class TickWrap : public TimerTick, public ::testing::WithParamInterface<WrapCase>
{
};

// The first tick stores c.start as the current time, so the timeout's interval counts from there.
// After firing once, the timeout is disarmed and a further tick at the same clock does nothing.
TEST_P(TickWrap, TimeoutFiresOnceWhenTheIntervalHasPassed)
{
    const WrapCase &c = GetParam();
    clock.setTick(c.start);
    top->TimerTick(nullptr);
    int fired = 0;
    grandchild->OnTimeout = [&](VQelGeneralDistributor *, uint32_t &) { ++fired; };
    grandchild->ArmTimeout(static_cast<int32_t>(c.interval));
    clock.setTick(c.notYet);
    top->TimerTick(nullptr);
    EXPECT_EQ(fired, 0) << c.label << " at " << c.notYet;
    clock.setTick(c.due);
    top->TimerTick(nullptr);
    EXPECT_EQ(fired, 1) << c.label << " at " << c.due;
    EXPECT_FALSE(grandchild->TimeoutArmed());
    top->TimerTick(nullptr);
    EXPECT_EQ(fired, 1) << c.label << ": disarmed";
}

// A single and a repeating callback on Child share one interval. At `due` both run, and only the
// repeating entry stays in the list.
TEST_P(TickWrap, TimedCallbacksFireAfterTheirInterval)
{
    const WrapCase &c = GetParam();
    clock.setTick(c.start);
    top->TimerTick(nullptr);
    struct Counter
    {
        int single = 0;
        int repeating = 0;
        void onSingle(VQelGeneralDistributor *) { ++single; }
        void onRepeat(VQelGeneralDistributor *) { ++repeating; }
    } counter;
    child->AddTimedCallback(c.interval, false, TDistributorTimedProc::Of<&Counter::onSingle>(&counter));
    child->AddTimedCallback(c.interval, true, TDistributorTimedProc::Of<&Counter::onRepeat>(&counter));
    clock.setTick(c.notYet);
    top->TimerTick(nullptr);
    EXPECT_EQ(counter.single + counter.repeating, 0) << c.label;
    clock.setTick(c.due);
    top->TimerTick(nullptr);
    EXPECT_EQ(counter.single, 1) << c.label;
    EXPECT_EQ(counter.repeating, 1) << c.label;
    EXPECT_EQ(child->TimedCallbackCount(), 1) << c.label << ": the single entry is gone";
    // The repeating one starts again from the tick it ran at.
    clock.setTick(c.due + c.interval);
    top->TimerTick(nullptr);
    EXPECT_EQ(counter.repeating, 1) << c.label;
    clock.advance(1);
    top->TimerTick(nullptr);
    EXPECT_EQ(counter.repeating, 2) << c.label;
    EXPECT_EQ(counter.single, 1) << c.label;
}

// AcrossTheWrap: 0xFFFFFF00 plus 300 wraps to 0x2C, so 0x2C is exactly 300 ticks later and 0x2D is
// 301. StartingJustBeforeTheWrap has interval 0: 0xFFFFFFFF is 0 ticks later, and 0 is 1 tick
// later. The labels become test names, so each must be unique and made only of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Ticks, TickWrap,
    ::testing::Values(WrapCase{"Plain", 1000, 300, 1300, 1301},
                      WrapCase{"AcrossTheWrap", 0xFFFFFF00u, 300, 0x0000002Cu, 0x0000002Du},
                      WrapCase{"StartingJustBeforeTheWrap", 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0}),
    [](const ::testing::TestParamInfo<WrapCase> &info) { return std::string(info.param.label); });

TEST_F(TimerTick, TimedCallbacksAreUpdatedRemovedAndRunEvenWithTheTimerDisabled)
{
    struct Counter
    {
        int calls = 0;
        void onTick(VQelGeneralDistributor *) { ++calls; }
    } a, b;
    // Timed entries count from the distributor's CurrentTime, which this first tick sets to 1000.
    top->TimerTick(nullptr); // CurrentTime, from which the entries count
    const auto procA = TDistributorTimedProc::Of<&Counter::onTick>(&a);
    const auto procB = TDistributorTimedProc::Of<&Counter::onTick>(&b);
    top->AddTimedCallback(100, true, procA);
    // Adding the same procedure on the same object again replaces the entry's interval instead of
    // adding a second entry, so the count stays 2.
    top->AddTimedCallback(500, true, procA); // same procedure and object: updated
    top->AddTimedCallback(100, true, procB);
    EXPECT_EQ(top->TimedCallbackCount(), 2);
    top->SetTimerEnabled(false);
    // At 1101, B's 100 ticks have passed but A's 500 have not. B still runs with TimerEnabled off.
    clock.advance(101);
    top->TimerTick(nullptr);
    EXPECT_EQ(a.calls, 0) << "interval now 500";
    EXPECT_EQ(b.calls, 1) << "timed callbacks run without TimerEnabled";
    top->RemoveTimedCallback(procB);
    EXPECT_EQ(top->TimedCallbackCount(), 1);
    // At 1601, 601 ticks have passed since 1000, which exceeds A's 500. B was removed and stays at
    // one call.
    clock.advance(500);
    top->TimerTick(nullptr);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
}

// All three entries fall due at once. The first removes the second, and the change to the list
// ends that tick's walk before the third entry runs. On the next tick both remaining entries run,
// bringing `first` to 3 calls.
TEST_F(TimerTick, ACallbackThatChangesTheListEndsTheWalk)
{
    struct Remover
    {
        VQelGeneralDistributor *d = nullptr;
        TDistributorTimedProc other;
        int calls = 0;
        void removeOther(VQelGeneralDistributor *)
        {
            ++calls;
            d->RemoveTimedCallback(other);
        }
        void count(VQelGeneralDistributor *) { ++calls; }
    } first, second;
    first.d = top;
    first.other = TDistributorTimedProc::Of<&Remover::count>(&second);
    top->AddTimedCallback(10, true, TDistributorTimedProc::Of<&Remover::removeOther>(&first));
    top->AddTimedCallback(10, true, first.other);
    top->AddTimedCallback(10, true, TDistributorTimedProc::Of<&Remover::count>(&first));
    clock.advance(11);
    top->TimerTick(nullptr);
    EXPECT_EQ(first.calls, 1) << "the walk ended after the list changed";
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(top->TimedCallbackCount(), 2);
    clock.advance(11);
    top->TimerTick(nullptr);
    EXPECT_EQ(first.calls, 3);
}

TEST_F(TimerTick, ExceptionFromATimedCallbackLeavesTheDistributorUsable)
{
    struct Thrower
    {
        void fail(VQelGeneralDistributor *) { throw std::runtime_error("timed"); }
    } thrower;
    // With interval 0, one tick of elapsed time is enough for the entry to run.
    top->AddTimedCallback(0, false, TDistributorTimedProc::Of<&Thrower::fail>(&thrower));
    bool offered = false;
    top->OnCallbackException = [&](VQelGeneralDistributor *, const std::exception &, int, bool &) {
        offered = true;
    };
    clock.advance(1);
    // The exception from a timed callback leaves TimerTick unhandled. InCallback is cleared
    // anyway, and the next tick polls through to the top again.
    EXPECT_THROW(top->TimerTick(nullptr), std::runtime_error);
    EXPECT_FALSE(offered) << "timed callbacks are not offered to OnCallbackException";
    EXPECT_FALSE(top->InCallback());
    order.clear();
    top->TimerTick(nullptr);
    EXPECT_EQ(order.back(), "Top");
}

// ---- the timer component --------------------------------------------------------------------

QtMessageHandler g_previousHandler = nullptr;
// Global because a QtMessageHandler is a plain function pointer with no context to carry the list.
std::vector<std::pair<QtMsgType, std::string>> g_messages;

void captureMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    g_messages.emplace_back(type, text.toStdString());
}

// The first poll throws inside the timer's tick. The timer reports it as one critical Qt message
// containing the exception text, stays active, and the second tick polls normally.
TEST_F(TimerTick, AnExceptionLeavingATickIsReportedAndTheTimerRunsOn)
{
    auto *timer = new TTimer(&window, "Timer1");
    timer->SetInterval(20);
    top->SetTimer(timer);
    ASSERT_TRUE(timer->IsActive());
    int polls = 0;
    top->OnTimerPoll = [&](VQelGeneralDistributor *, uint32_t &) {
        if (++polls == 1)
            throw std::runtime_error("sequencer failed");
    };
    g_messages.clear();
    // Messages are captured only around the first Timer call, and the previous handler is restored
    // straight after it.
    g_previousHandler = qInstallMessageHandler(captureMessages);
    timer->Timer();
    qInstallMessageHandler(g_previousHandler);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].first, QtCriticalMsg);
    EXPECT_NE(g_messages[0].second.find("sequencer failed"), std::string::npos) << g_messages[0].second;
    EXPECT_TRUE(timer->IsActive());
    EXPECT_FALSE(top->InCallback());
    timer->Timer();
    EXPECT_EQ(polls, 2) << "the next tick runs normally";

    // IsActive needs both Enabled and an interval above zero. Interval 0 stops the timer even
    // while it is enabled.
    timer->SetEnabled(false);
    EXPECT_FALSE(timer->IsActive());
    timer->SetEnabled(true);
    timer->SetInterval(0);
    EXPECT_FALSE(timer->IsActive()) << "an interval of 0 stops the timer";
}

// Here the ticks come from the Qt event loop rather than direct Timer calls. Three ticks at
// interval 1 must arrive within the wait's limit.
TEST_F(TimerTick, TheTimerTicksFromTheEventLoopWhileEnabledWithAnIntervalAboveZero)
{
    auto *timer = new TTimer(&window, "Timer1");
    int ticks = 0;
    timer->OnTimer = [&](util::TComponent *Sender) {
        EXPECT_EQ(Sender, timer);
        ++ticks;
    };
    timer->SetInterval(1);
    EXPECT_TRUE(timer->IsActive()) << "the shortest interval runs too";
    EXPECT_TRUE(qel::test::WaitUntil([&] { return ticks >= 3; }, 5000)) << ticks << " ticks";
    timer->SetEnabled(false);
    const int whenDisabled = ticks;
    // After disabling, the loop runs for a while and the tick count must not change.
    qel::test::Settle(50);
    EXPECT_EQ(ticks, whenDisabled) << "a disabled timer does not tick";
}

} // namespace
} // namespace qel::comm::test
