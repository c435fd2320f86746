// Line events, modem lines and the modem poll, on a scripted port: a pseudo-terminal has neither
// modem lines nor error counters.
#include "FakeSerialPort.h"
#include "SerialTestSupport.h"
#include "comm/serial/TSerialIo.h"
#include "comm/serial/TVQSComm32.h"
#include "util/Clock.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace qel::comm;
using qel::test::FakeSerialPort;
using qel::test::Settle;
using qel::test::WaitUntil;

TEST(SerialLineChange, CounterDeltasBecomeEventsAndErrorBits)
{
    const struct
    {
        // A pointer to member lets each case raise a single counter by one.
        uint32_t TSerialCounters::*counter;
        uint32_t events, errors;
    } cases[] = {
        {&TSerialCounters::cts, kEventCTS, 0},
        {&TSerialCounters::dsr, kEventDSR, 0},
        {&TSerialCounters::ring, kEventRing, 0},
        {&TSerialCounters::dcd, kEventRLSD, 0},
        {&TSerialCounters::brk, kEventBreak | kEventErr, kErrorBreak},
        {&TSerialCounters::frame, kEventErr, kErrorFrame},
        {&TSerialCounters::overrun, kEventErr, kErrorOverrun},
        {&TSerialCounters::parity, kEventErr, kErrorParity},
        {&TSerialCounters::bufferOverrun, kEventErr, kErrorRxOver},
    };
    TSerialCounters before;
    before.cts = 7;
    // frame at 0xFFFFFFFF wraps to 0 on +1, and the delta must still count as one.
    before.frame = 0xFFFFFFFFu; // counters wrap
    for (const auto &k : cases) {
        // Each case starts from before and changes one counter, so only that counter's events show
        // up.
        TSerialCounters now = before;
        now.*k.counter += 1;
        const TSerialLineChange change = LineChangeBetween(before, now);
        EXPECT_EQ(change.events, k.events);
        EXPECT_EQ(change.errors, k.errors);
    }
    const TSerialLineChange none = LineChangeBetween(before, before);
    EXPECT_EQ(none.events, 0u);
    EXPECT_EQ(none.errors, 0u);
}

// A transport on a scripted port, recording its line events in the order they are raised.
struct Scripted
{
    explicit Scripted(const std::string &kernelDriver = "serial8250")
    {
        qel::test::ManualOpen(comm);
        // The factory hands out the same fake on every open, so the test can script it.
        comm.SetPortFactory([this] { return port; });
        // The kernel driver name is fixed per test, which picks the driver quirks; the default is
        // serial8250.
        comm.SetDriverLookup([kernelDriver](const std::string &) { return kernelDriver; });
        comm.SetCommPort("/dev/ttyS99");
        // note records a name; line records a name with + or - for the line's level.
        auto note = [this](const char *what) { return [this, what](qel::util::TComponent *) { seen.push_back(what); }; };
        auto line = [this](const char *what) {
            return [this, what](qel::util::TComponent *, bool on) { seen.push_back(std::string(what) + (on ? "+" : "-")); };
        };
        comm.OnBreak = note("Break");
        comm.OnErrorFrame = note("Frame");
        comm.OnErrorOverrun = note("Overrun");
        comm.OnErrorParity = note("Parity");
        comm.OnErrorBreak = note("ErrorBreak");
        comm.OnErrorOther = [this](qel::util::TComponent *, uint32_t bits) { seen.push_back("Other" + std::to_string(bits)); };
        comm.OnChangedCTS = line("CTS");
        comm.OnChangedDSR = line("DSR");
        comm.OnRing = line("Ring");
        comm.OnChangedRLSD = line("RLSD");
        comm.OnTxEmpty = note("TxEmpty");
        comm.SetOnStateChange([this](qel::util::TComponent *, TCommState s) { states.push_back(s); });
    }
    std::shared_ptr<FakeSerialPort> port = std::make_shared<FakeSerialPort>();
    TVQSComm32 comm;
    std::vector<std::string> seen;
    std::vector<TCommState> states;
};

using Seen = std::vector<std::string>;

TEST(SerialLineEvents, CountersAndModemLinesRaiseTheirEventsInOrder)
{
    Scripted s;
    ASSERT_TRUE(s.comm.StartComm());
    // The fake port reports modem lines unless its reads are told to fail.
    ASSERT_TRUE(s.comm.ModemLinesSupported());

    TSerialCounters c;
    c.brk = 1;
    c.frame = 1;
    c.parity = 1;
    c.overrun = 1;
    c.bufferOverrun = 1;
    s.port->SetCounters(c);
    ASSERT_TRUE(WaitUntil([&] { return s.seen.size() >= 6; }));
    // The break event comes first, then the error events, and the buffer overrun arrives through
    // OnErrorOther with its bits.
    EXPECT_EQ(s.seen, (Seen{"Break", "Frame", "Overrun", "Parity", "ErrorBreak", "Other1"}));

    s.seen.clear();
    // The status is set before the counters, so the events carry the new line levels.
    s.port->SetModemStatus(kModemCTS | kModemDCD);
    c.cts = 1;
    c.dcd = 1;
    s.port->SetCounters(c);
    ASSERT_TRUE(WaitUntil([&] { return s.seen.size() >= 2; }));
    // The extra wait would catch any event raised later than expected.
    Settle(30);
    EXPECT_EQ(s.seen, (Seen{"CTS+", "RLSD+"}));
    EXPECT_EQ(s.comm.ModemStatus(), static_cast<uint32_t>(kModemCTS | kModemDCD));

    s.seen.clear();
    s.port->SetModemStatus(kModemDCD | kModemRI | kModemDSR);
    c.cts = 2;
    c.ring = 1;
    c.dsr = 1;
    s.port->SetCounters(c);
    ASSERT_TRUE(WaitUntil([&] { return s.seen.size() >= 3; }));
    Settle(30);
    // cts going from 1 to 2 while CTS is now off gives CTS-. dcd did not change its counter, so it
    // raises nothing even though it is still on.
    EXPECT_EQ(s.seen, (Seen{"CTS-", "DSR+", "Ring+"}));
}

TEST(SerialLineEvents, ReceivedDataRaisesNoModemLineEvents)
{
    Scripted s;
    s.port->modemStatus = kModemCTS | kModemDSR;
    int rxChar = 0;
    s.comm.OnRxChar = [&](qel::util::TComponent *) { ++rxChar; };
    ASSERT_TRUE(s.comm.StartComm());
    s.port->Feed("data");
    ASSERT_TRUE(WaitUntil([&] { return rxChar > 0; }));
    Settle(30);
    EXPECT_TRUE(s.seen.empty());
    // Received data raises no line events, but ModemStatus still reflects the port's lines.
    EXPECT_EQ(s.comm.ModemStatus(), static_cast<uint32_t>(kModemCTS | kModemDSR));
}

TEST(SerialLineEvents, SkippedEventsAndDriverQuirksAreNotAskedFor)
{
    TSerialCounters c;
    c.brk = 1;
    c.frame = 1;
    {
        // The error event skipped: no error bits, but the break event stays.
        Scripted s;
        // Options are EnhancedName and then the skip mask; vqceERR removes the error event.
        s.comm.SetOptions({TristateTrue, SkipEventBit(vqceERR)});
        ASSERT_TRUE(s.comm.StartComm());
        s.port->SetCounters(c);
        ASSERT_TRUE(WaitUntil([&] { return !s.seen.empty(); }));
        Settle(30);
        // Only the break event remains, and Frame and ErrorBreak are gone.
        EXPECT_EQ(s.seen, Seen{"Break"});
    }
    {
        // Silicon Labs bridges: no break event, the error bits stay.
        Scripted s("cp210x");
        ASSERT_TRUE(s.comm.StartComm());
        // cp210x maps to SILABSER, whose quirks include no break event.
        EXPECT_EQ(s.comm.DriverName(), "SILABSER");
        s.port->SetCounters(c);
        ASSERT_TRUE(WaitUntil([&] { return s.seen.size() >= 2; }));
        Settle(30);
        // There is no Break, but the error events still come.
        EXPECT_EQ(s.seen, (Seen{"Frame", "ErrorBreak"}));
    }
}

TEST(SerialLineEvents, TransmitEmptyFollowsTheLastQueuedBlockUnlessTheDriverCannot)
{
    // rfcomm maps to BTPORT, which has the no-transmit-empty quirk; option1 must behave the same
    // here.
    for (const auto &[driver, expected] : {std::pair{std::string("serial8250"), true}, {std::string("rfcomm"), false},
                                           {std::string("option1"), false}}) {
        Scripted s(driver);
        ASSERT_TRUE(s.comm.StartComm());
        ASSERT_TRUE(s.comm.SendData("abc", 3));
        // The written bytes are read through the fake's With.
        ASSERT_TRUE(WaitUntil([&] { return s.port->With([&] { return s.port->written; }) == "abc"; }));
        Settle(50);
        EXPECT_EQ(s.seen == Seen{"TxEmpty"}, expected) << driver;
    }
}

TEST(SerialLineEvents, DtrIsKeptOnForUsbModemDrivers)
{
    for (const auto &[driver, dtrWhenOff] :
         {std::pair{std::string("cdc_acm"), true}, {std::string("ftdi_sio"), false}}) {
        Scripted s(driver);
        ASSERT_TRUE(s.comm.StartComm());
        s.comm.SetDTR(false);
        const auto last = s.port->With([&] { return s.port->lines.back(); });
        // The first value in the pair is DTR's level: it stays on for cdc_acm and goes off for
        // ftdi_sio.
        EXPECT_EQ(last.first, dtrWhenOff) << driver;
        EXPECT_TRUE(last.second) << driver;
    }
}

TEST(SerialLineEvents, HandshakeControlsKeepTheirLinesOnAndReachTheLineSettings)
{
    Scripted s;
    ASSERT_TRUE(s.comm.StartComm());
    VQSComm32Signals sig;
    sig.DTR = false;
    sig.RTS = false;
    sig.DTRControl = VQelSignalControl_DTRHandshake;
    sig.RTSControl = VQelSignalControl_RTSHandshake;
    // Counting applied line settings first makes the next checks relative.
    const size_t appliedBefore = s.port->With([&] { return s.port->applied.size(); });
    s.comm.SetSignals(sig);
    const auto [applied, lines] = s.port->With([&] { return std::pair{s.port->applied, s.port->lines}; });
    // A control change applies the line settings again; the lines follow.
    ASSERT_EQ(applied.size(), appliedBefore + 1);
    // The RTS handshake control turns on the rtsCts line setting.
    EXPECT_TRUE(applied.back().rtsCts);
    // Both lines are on even though DTR and RTS were set false, because the handshake controls
    // keep them on.
    EXPECT_EQ(lines.back(), (std::pair{true, true}));
    // A line change alone sets the line and nothing else.
    sig.DTRControl = VQelSignalControl_DTREnable;
    sig.RTSControl = VQelSignalControl_RTSEnable;
    s.comm.SetSignals(sig);
    sig.DTR = true;
    s.comm.SetSignals(sig);
    const auto [applied2, lines2] = s.port->With([&] { return std::pair{s.port->applied, s.port->lines}; });
    // The control change added one apply and the line change added none.
    EXPECT_EQ(applied2.size(), appliedBefore + 2);
    // DTR is now on and RTS stays off.
    EXPECT_EQ(lines2.back(), (std::pair{true, false}));
}

// The tick clock runs on, and a modem status read takes as long as the test says.
struct SteppedClock
{
    SteppedClock()
    {
        // The tick clock reads system ticks plus an offset the test can push forward.
        qel::util::SetTickSource([this] { return qel::util::SystemTickCount() + offset.load(); });
    }
    // An empty source restores the normal clock.
    ~SteppedClock() { qel::util::SetTickSource({}); }
    std::atomic<uint32_t> offset{0};
};

TEST(SerialModemPoll, TheCostIsSmoothedAndAChangedStatusIsALineEvent)
{
    SteppedClock clock;
    Scripted s;
    std::atomic<uint32_t> readTakes{0};
    std::vector<double> costs;
    // Each modem read moves the clock on by readTakes and records the cost seen before that read.
    s.port->onModemRead = [&] {
        clock.offset += readTakes.load();
        costs.push_back(s.comm.ModemPollCost());
    };
    ASSERT_TRUE(s.comm.StartComm());
    // Costs from start-up are dropped.
    costs.clear();
    readTakes = 30;
    ASSERT_TRUE(WaitUntil([&] { return costs.size() >= 4; }));
    // Before each read: the cost so far. Slower reads: (cost + d) / 2.
    EXPECT_NEAR(costs[1], 15.0, 3.0);
    EXPECT_NEAR(costs[2], 22.5, 4.0);
    EXPECT_NEAR(costs[3], 26.25, 5.0);
    // Faster reads: (9 * cost + d) / 10.
    const double before = s.comm.ModemPollCost();
    readTakes = 0;
    const size_t n = costs.size();
    ASSERT_TRUE(WaitUntil([&] { return costs.size() >= n + 2; }));
    // A 0 ms read gives (9·cost + 0)/10 = 0.9·cost.
    EXPECT_NEAR(costs[n + 1], before * 0.9, 3.0);

    // A status change seen by the poll alone is raised.
    s.seen.clear();
    s.port->SetModemStatus(kModemDSR);
    // Only the modem status changes and no counter does, so only the poll can see it.
    ASSERT_TRUE(WaitUntil([&] { return !s.seen.empty(); }));
    EXPECT_EQ(s.seen, Seen{"DSR+"});
}

TEST(SerialModemPoll, StopsWhenAReadCostsTenSeconds)
{
    SteppedClock clock;
    Scripted s;
    std::atomic<uint32_t> readTakes{0};
    s.port->onModemRead = [&] { clock.offset += readTakes.load(); };
    ASSERT_TRUE(s.comm.StartComm());
    ASSERT_TRUE(WaitUntil([&] { return s.port->With([&] { return s.port->modemReads; }) >= 3; }));
    readTakes = 25000;
    const int at = s.port->With([&] { return s.port->modemReads; });
    ASSERT_TRUE(WaitUntil([&] { return s.port->With([&] { return s.port->modemReads; }) > at; }));
    // One 25000 ms read from a small cost gives (cost + 25000)/2, above 12500, which passes the
    // 10000 ms limit.
    EXPECT_GE(s.comm.ModemPollCost(), 10000.0);
    const int stopped = s.port->With([&] { return s.port->modemReads; });
    Settle(150);
    // No read happens in the next 150 ms, so polling has stopped.
    EXPECT_EQ(s.port->With([&] { return s.port->modemReads; }), stopped);
    // Stopping the poll does not close the port.
    EXPECT_TRUE(s.comm.Connected());
}

TEST(SerialModemPoll, AFailedReadClosesThePortAsFailed)
{
    Scripted s;
    ASSERT_TRUE(s.comm.StartComm());
    s.port->With([&] { return s.port->modemError = EIO; });
    ASSERT_TRUE(WaitUntil([&] { return !s.comm.Connected(); }));
    EXPECT_EQ(s.comm.GetState(), CommStateFailed);
    // The failure text names the modem status read.
    EXPECT_NE(s.comm.LastErrorText().find("modem status"), std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return !s.states.empty() && s.states.back() == CommStateFailed; }));
}

TEST(SerialModemPoll, ADriverWithoutModemLinesIsNeitherPolledNorClosed)
{
    Scripted s;
    // ENOTTY on both reads marks the driver as having no modem lines.
    s.port->modemError = ENOTTY;
    s.port->countersError = ENOTTY;
    ASSERT_TRUE(s.comm.StartComm());
    EXPECT_FALSE(s.comm.ModemLinesSupported());
    const int reads = s.port->With([&] { return s.port->modemReads; });
    Settle(150);
    EXPECT_EQ(s.port->With([&] { return s.port->modemReads; }), reads);
    EXPECT_TRUE(s.comm.Connected());
    // Data still flows without polling.
    s.port->Feed("data");
    std::string got;
    s.comm.SetOnReceiveData([&](VQelCommunicationComponent *, const char *b, uint16_t n) { got.append(b, n); });
    EXPECT_TRUE(WaitUntil([&] { return got == "data"; }));
}

TEST(SerialIoFailures, EachIoFailureIsAHangUpThatFailsThePort)
{
    const struct
    {
        const char *what;
        std::function<void(Scripted &)> fail;
        const char *text;
    } cases[] = {
        {"write error",
         [](Scripted &s) {
             // The write error is set before SendData, which still returns true; the failure only
             // shows up later, on the write path.
             s.port->With([&] { return s.port->writeError = EIO; });
             ASSERT_TRUE(s.comm.SendData("x", 1));
         },
         "Input/output error"},
        {"read error", [](Scripted &s) { s.port->FailReads(EPROTO); }, "Protocol error"},
        {"hang-up", [](Scripted &s) { s.port->HangUp(); }, "Input/output error"},
    };
    for (const auto &k : cases) {
        Scripted s;
        ASSERT_TRUE(s.comm.StartComm());
        k.fail(s);
        ASSERT_TRUE(WaitUntil([&] { return !s.comm.Connected(); })) << k.what;
        EXPECT_EQ(s.comm.GetState(), CommStateFailed) << k.what;
        // Each failure is reported as a hang-up, and the text includes the error's system message.
        EXPECT_NE(s.comm.LastErrorText().find("hung up"), std::string::npos) << k.what;
        EXPECT_NE(s.comm.LastErrorText().find(k.text), std::string::npos) << s.comm.LastErrorText();
    }
}

} // namespace
