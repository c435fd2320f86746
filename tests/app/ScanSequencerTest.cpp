// The scan-and-write sequencer, driven tick by tick with the settable clock and fakes for the
// transports, the terminal and the window.
#include "app/ScanSequencer.h"

#include "TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

using namespace qel::app;

namespace {

std::string hex(std::string_view s)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

struct Sent
{
    uint32_t tick;
    std::string data;
    std::string host1;
    std::string interface; // the send interface at the time ("" for every interface)
};

struct TerminalLine
{
    std::string kind; // "string", "line", "end"
    std::string text;
    int type;
};

class FakeIo : public TSequencerIo
{
public:
    void SetClientHost(int transport, const std::string &host) override
    {
        (transport == 1 ? host1 : host2) = host;
    }
    void StartClient() override { ++startClients; }
    void SetSendInterface(const std::string &name) override { sendInterface = name; }
    void SendComData(uint32_t &TheTime, const std::string &data) override
    {
        if (failSends)
            throw std::runtime_error("Network is unreachable");
        sent.push_back({TheTime, data, host1, sendInterface});
    }
    void TerminalAddString(const std::string &text, int lineType) override
    {
        terminal.push_back({"string", text, lineType});
    }
    void TerminalAddLine(const std::string &text, int lineType) override
    {
        terminal.push_back({"line", text, lineType});
    }
    void TerminalEndLine() override { terminal.push_back({"end", {}, -1}); }
    QString GetText(const std::string &key) override
    {
        if (key == "StartScan")
            return QStringLiteral("&Start Scan");
        if (key == "Cancel")
            return QStringLiteral("&Cancel");
        if (key == "WriteFailText")
            return QStringLiteral("Failed to write settings");
        if (key == "WriteFailCap")
            return QStringLiteral("Error");
        return QString::fromStdString("?" + key);
    }

    std::vector<Sent> sent;
    std::vector<TerminalLine> terminal;
    std::string host1, host2;
    std::string sendInterface;
    int startClients = 0;
    bool failSends = false;
};

class FakeView : public TSequencerView
{
public:
    void SetRowCount(int rows) override { rowCounts.push_back(rows); }
    void UpdateButtons() override { ++buttonUpdates; }
    void RepaintList() override { ++repaints; }
    void ProgressChanged(const TProgress &p) override { progress = p; }
    void SetStartButtonCaption(const QString &caption) override { captions.push_back(caption); }
    void ShowWriteError(const QString &text, const QString &caption) override
    {
        errors.push_back(text + QLatin1Char('|') + caption);
        if (whileErrorShown)
            whileErrorShown();
    }

    std::vector<int> rowCounts;
    int buttonUpdates = 0;
    int repaints = 0;
    TProgress progress;
    std::vector<QString> captions;
    std::vector<QString> errors;
    std::function<void()> whileErrorShown;
};

class SequencerTest : public ::testing::Test
{
protected:
    // One 20 ms timer event, as the top distributor raises it.
    void tick(uint32_t ms = 20)
    {
        clock.advance(ms);
        uint32_t t = clock.tick();
        seq.TimerPoll(t);
    }
    void ticksFor(uint32_t totalMs)
    {
        for (uint32_t done = 0; done < totalMs; done += 20)
            tick();
    }
    // Runs ticks until the sequencer is idle again (or a limit), returns the ms it took.
    uint32_t runUntilIdle(uint32_t limitMs = 10000)
    {
        uint32_t spent = 0;
        do {
            tick();
            spent += 20;
        } while (seq.ScanState() != 1 && spent < limitMs);
        return spent;
    }
    void reply(const std::string &address, const std::string &body, int port = 111, TDeviceReach reach = {})
    {
        TPeer peer{address, port, std::move(reach)};
        seq.RecvPoll(&peer, "*" + body, false);
    }
    void idle()
    {
        tick(); // state 0 -> 1
        ASSERT_EQ(seq.ScanState(), 1);
    }
    std::vector<std::string> sentData() const
    {
        std::vector<std::string> out;
        for (const auto &s : io.sent)
            out.push_back(s.data);
        return out;
    }

    qel::test::TestClock clock{0xFFFFF000u}; // a scan runs across the tick counter's wrap
    FakeIo io;
    FakeView view;
    TScanSequencer seq{io, view};
};

std::string device(const std::string &mac, const std::string &serial = "R990001",
                   const std::string &name = "dev")
{
    return "PRODUCT=" + mac + ";HML;" + serial + ";1.0\rIP=static;10.0.0.2;255.255.255.0;10.0.0.1;\rNAME="
        + name + "\rCOMMENT=c\r";
}

} // namespace

TEST(SequencerMessages, RequestAndProbeBytes)
{
    EXPECT_EQ(hex(TScanSequencer::ScanRequest()), "33 00 00 00 00 00 00 00 ");
    EXPECT_EQ(hex(TScanSequencer::Probe()), "29 50 83 34 45 21 00 21 00 ");
}

TEST_F(SequencerTest, ScanSendsRequestsAndProbesWithTheirGapsAndEndsAfterAboutFourSeconds)
{
    idle();
    seq.StartScan();
    tick(); // state 2
    EXPECT_EQ(view.rowCounts, std::vector<int>{0});
    EXPECT_EQ(io.startClients, 1);
    EXPECT_EQ(view.progress.Maximum, 4120);
    EXPECT_EQ(view.progress.Position, 0);
    const uint32_t started = clock.tick();
    const uint32_t spent = runUntilIdle();

    ASSERT_EQ(io.sent.size(), 6u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(hex(io.sent[i].data), hex(TScanSequencer::ScanRequest())) << "send " << i;
        EXPECT_EQ(io.sent[i].host1, "255.255.255.255:111");
    }
    EXPECT_EQ(io.host2, "255.255.255.255b:111");
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(hex(io.sent[i].data), hex(TScanSequencer::Probe())) << "send " << i;
    const uint32_t requestGap = io.sent[1].tick - io.sent[0].tick; // unsigned: right across the wrap
    EXPECT_GT(requestGap, 300u);
    EXPECT_LE(requestGap, 360u);
    for (int i = 3; i < 6; ++i) {
        const uint32_t gap = io.sent[i].tick - io.sent[i - 1].tick;
        EXPECT_GT(gap, 800u) << "probe " << i - 2;
        EXPECT_LE(gap, 860u) << "probe " << i - 2;
    }
    const uint32_t total = clock.tick() - started;
    EXPECT_GT(total, 3800u);
    EXPECT_LE(total, 4120u);
    EXPECT_LE(spent, 4120u);
    EXPECT_EQ(view.progress.Position, view.progress.Maximum);
    ASSERT_FALSE(view.captions.empty());
    EXPECT_EQ(view.captions.back(), QStringLiteral("&Start Scan"));
    EXPECT_EQ(seq.StartButtonCaption(), QStringLiteral("&Start Scan"));
}

TEST_F(SequencerTest, ProgressShowsElapsedMilliseconds)
{
    idle();
    seq.StartScan();
    tick();
    tick(); // state 3: 20 ms after the start
    EXPECT_EQ(view.progress.Position, 20);
    tick(100);
    EXPECT_EQ(view.progress.Position, 120);
}

TEST_F(SequencerTest, RepliesBecomeRowsAndRepeatedMacsOnlyOweAnotherNotice)
{
    idle();
    seq.StartScan();
    tick();
    tick();
    EXPECT_TRUE(seq.AddDevice("10.0.0.2", 111, device("00:00:00:00:00:01", "r98xyz")));
    reply("10.0.0.3", device("00:00:00:00:00:02", "X1", "second"));
    reply("10.0.0.9", device("00:00:00:00:00:01", "R99", "other-name"), 5000);
    ASSERT_EQ(seq.Devices().size(), 2u);
    EXPECT_EQ(view.rowCounts, (std::vector<int>{0, 1, 2}));
    const TDeviceInfo &first = seq.Devices()[0];
    EXPECT_EQ(first.RealIp, "10.0.0.2") << "the first reply's address stays";
    EXPECT_EQ(first.HostName, "dev") << "the listed record is not updated by a repeated reply";
    EXPECT_EQ(SerialColumnText(first.Serial), "SULVOR r98xyz");
    EXPECT_TRUE(first.NotifyFound);
    EXPECT_EQ(seq.Devices()[1].RealIp, "10.0.0.3");
    EXPECT_EQ(seq.Devices()[1].HostName, "second");
}

TEST_F(SequencerTest, EmptyMacsAreOneDevice)
{
    idle();
    reply("10.0.0.2", "NAME=a\r");
    reply("10.0.0.3", "NAME=b\r");
    ASSERT_EQ(seq.Devices().size(), 1u);
    EXPECT_EQ(seq.Devices()[0].HostName, "a");
}

TEST_F(SequencerTest, FoundNoticesOnePerTickDuringProbesAndWhileIdle)
{
    idle();
    seq.StartScan();
    while (seq.ScanState() != 7)
        tick();
    const std::size_t before = io.sent.size();
    reply("10.0.0.2", device("AA"));
    reply("10.0.0.3", device("BB"));
    reply("10.0.0.4", device("CC"));
    tick();
    ASSERT_EQ(io.sent.size(), before + 1);
    EXPECT_EQ(io.sent.back().data, "1AA");
    tick();
    EXPECT_EQ(io.sent.back().data, "1BB");
    // A repeated reply owes another notice; the first notice already went out. Notices go to the
    // lowest row first, so AA's second notice comes before CC's first.
    reply("10.0.0.5", device("AA"));
    runUntilIdle();
    std::vector<std::string> notices;
    for (const auto &d : sentData())
        if (!d.empty() && d[0] == '1')
            notices.push_back(d);
    EXPECT_EQ(notices, (std::vector<std::string>{"1AA", "1BB", "1AA", "1CC"}));
    // Idle: one notice per tick, and a notice ends the tick.
    reply("10.0.0.6", device("DD"));
    reply("10.0.0.7", device("EE"));
    tick();
    EXPECT_EQ(io.sent.back().data, "1DD");
    tick();
    EXPECT_EQ(io.sent.back().data, "1EE");
    const std::size_t count = io.sent.size();
    tick();
    EXPECT_EQ(io.sent.size(), count);
}

// Replies, repeated replies and ticks in a random mix over hundreds of devices: the rows, and the
// order of the found notices, are those of a plain walk over the list (lowest row first, one MAC
// one row).
TEST_F(SequencerTest, ManyDevicesKeepRowsAndNoticeOrderOfAWalkOverTheList)
{
    idle();
    std::vector<std::string> rows;   // MAC of each row, as a walk over the list keeps them
    std::vector<bool> owed;          // NotifyFound of each row
    std::vector<std::string> expect; // notices a walk would send
    uint32_t seed = 12345;
    auto rnd = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 4000; ++step) {
        if (rnd(4) == 0) {
            tick();
            for (std::size_t i = 0; i < owed.size(); ++i) {
                if (owed[i]) {
                    owed[i] = false;
                    expect.push_back("1" + rows[i]);
                    break;
                }
            }
            continue;
        }
        const std::string mac = "M" + std::to_string(rnd(600));
        reply("10.0.0.2", device(mac));
        std::size_t i = 0;
        while (i < rows.size() && rows[i] != mac)
            ++i;
        if (i == rows.size())
            rows.push_back(mac);
        owed.resize(rows.size());
        owed[i] = true;
    }
    while (std::find(owed.begin(), owed.end(), true) != owed.end()) {
        tick();
        const std::size_t i = static_cast<std::size_t>(std::find(owed.begin(), owed.end(), true) - owed.begin());
        owed[i] = false;
        expect.push_back("1" + rows[i]);
    }
    tick();
    ASSERT_EQ(seq.Devices().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(seq.Devices()[i].Mac, rows[i]) << i;
    EXPECT_EQ(sentData(), expect);
    EXPECT_EQ(view.rowCounts.back(), static_cast<int>(rows.size()));

    // A rescan forgets every MAC: the first reply after it is row 0 again.
    seq.StartScan();
    tick();
    reply("10.0.0.9", device(rows.back()));
    ASSERT_EQ(seq.Devices().size(), 1u);
    EXPECT_EQ(seq.Devices()[0].RealIp, "10.0.0.9");
}

// The settings dialog stores the record's texts (the MAC among them) before the write is asked for.
TEST_F(SequencerTest, MacStoredWithAWriteIsWhatLaterRepliesAreMatchedWith)
{
    idle();
    reply("10.0.0.2", device("AA"));
    reply("10.0.0.3", device("BB"));
    reply("10.0.0.4", device("CC"));
    seq.Devices()[1].Mac = "XX";
    seq.RequestWrite(1);
    reply("10.0.0.5", device("XX"));
    reply("10.0.0.6", device("BB"));
    ASSERT_EQ(seq.Devices().size(), 4u);
    EXPECT_EQ(seq.Devices()[3].Mac, "BB") << "the old MAC is no longer listed";
    EXPECT_EQ(seq.Devices()[3].RealIp, "10.0.0.6");
    reply("10.0.0.7", device("CC"));
    EXPECT_EQ(seq.Devices().size(), 4u);
    // Changed without a write: a reply with the old MAC is a new device, one with the new MAC is not.
    seq.Devices()[0].Mac = "YY";
    reply("10.0.0.8", device("AA"));
    reply("10.0.0.9", device("YY"));
    ASSERT_EQ(seq.Devices().size(), 5u);
    EXPECT_EQ(seq.Devices()[4].RealIp, "10.0.0.8");
}

TEST_F(SequencerTest, UnknownLinesGoToTheTerminal)
{
    idle();
    reply("10.0.0.2", "PRODUCT=AA;;;\rGARBAGE-LINE-LONG\r\nname=x");
    std::vector<std::string> lines;
    for (const auto &l : io.terminal) {
        EXPECT_EQ(l.kind, "line");
        EXPECT_EQ(l.type, SeqLineExtra);
        lines.push_back(l.text);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Unknown config line GARBAGE-LI", "Unknown config line ",
                                                "Unknown config line name=x"}));
}

TEST_F(SequencerTest, PollIgnoresWhatIsNotAReply)
{
    idle();
    TPeer peer{"10.0.0.2", 111, {}};
    seq.RecvPoll(&peer, "*" + device("AA"), true);
    seq.RecvPoll(nullptr, "*" + device("AA"), false);
    seq.RecvPoll(&peer, "", false);
    seq.RecvPoll(&peer, "#" + device("AA"), false);
    seq.RecvPoll(&peer, std::string("\0\xFF", 2), false);
    EXPECT_TRUE(seq.Devices().empty());
    seq.RecvPoll(&peer, "*", false);
    EXPECT_EQ(seq.Devices().size(), 1u) << "a bare marker is a device with nothing set";
}

TEST_F(SequencerTest, CancelDuringScanKeepsTheDevicesFound)
{
    idle();
    seq.StartScan();
    EXPECT_EQ(seq.StartButtonCaption(), QStringLiteral("&Cancel"));
    while (seq.ScanState() != 7)
        tick();
    reply("10.0.0.2", device("AA"));
    seq.ToggleScan();
    EXPECT_EQ(seq.ScanState(), 1);
    EXPECT_EQ(seq.StartButtonCaption(), QStringLiteral("&Start Scan"));
    const std::size_t sent = io.sent.size();
    ticksFor(2000);
    EXPECT_EQ(seq.Devices().size(), 1u);
    EXPECT_EQ(io.sent.size(), sent + 1) << "only the found notice follows; no further probes";
    seq.ToggleScan();
    EXPECT_EQ(seq.ScanState(), 2);
}

class SequencerWriteTest : public SequencerTest
{
protected:
    void SetUp() override
    {
        idle();
        reply("10.0.0.2", device("00:11:22:33:44:55"));
        reply("10.0.0.3", device("00:11:22:33:44:66"));
        tick();
        tick(); // the two found notices
        io.sent.clear();
    }
    void startWrite(int index)
    {
        seq.Devices()[index].HostName = "renamed";
        seq.RequestWrite(index);
        tick(); // idle step: the write starts
        ASSERT_EQ(seq.ScanState(), 9);
        tick(); // state 9: the request goes out
        ASSERT_EQ(seq.ScanState(), 10);
    }
    void ack(const std::string &text)
    {
        TPeer peer{"10.0.0.2", 111, {}};
        seq.RecvPoll(&peer, "," + text, false);
    }
};

TEST_F(SequencerWriteTest, WriteBroadcastsTheConfigurationAndShowsThePlaceholder)
{
    const double before = clock.now();
    seq.Devices()[1].HostName = "renamed";
    seq.RequestWrite(1);
    const int repaints = view.repaints;
    tick();
    EXPECT_EQ(seq.ScanState(), 9);
    EXPECT_EQ(seq.WriteIndex(), 1);
    EXPECT_TRUE(seq.Devices()[1].WriteInProgress);
    EXPECT_FALSE(seq.Devices()[1].WriteRequested);
    EXPECT_EQ(AddressColumnText(seq.Devices()[1]), "?.?.?.?");
    EXPECT_NEAR((seq.Devices()[1].RescanAt - before) * 86400000.0, 20020.0, 1.0);
    EXPECT_GT(view.repaints, repaints);
    io.host1 = "changed";
    tick();
    ASSERT_EQ(io.sent.size(), 1u);
    EXPECT_EQ(io.sent[0].data, "+PRODUCT=00:11:22:33:44:66;HML;R990001;1.0\rIP=static;10.0.0.2;255.255.255.0;"
                               "10.0.0.1;\rNAME=renamed\rCOMMENT=c\r");
    EXPECT_EQ(io.sent[0].host1, "255.255.255.255:111");
    EXPECT_EQ(view.progress.Maximum, 3000);
    EXPECT_EQ(seq.ScanState(), 10);
}

TEST_F(SequencerWriteTest, RequestedWritesStartLowestRowFirstOncePerRequest)
{
    seq.RequestWrite(1);
    seq.RequestWrite(0);
    seq.RequestWrite(1);
    seq.RequestWrite(7); // no such row
    tick();
    EXPECT_EQ(seq.ScanState(), 9);
    EXPECT_EQ(seq.WriteIndex(), 0);
    seq.ToggleScan();
    tick();
    EXPECT_EQ(seq.ScanState(), 9);
    EXPECT_EQ(seq.WriteIndex(), 1);
    seq.ToggleScan();
    tick();
    EXPECT_EQ(seq.ScanState(), 1) << "a row asked twice is written once";
    // A request cleared from outside before the idle step starts nothing.
    seq.RequestWrite(0);
    seq.Devices()[0].WriteRequested = false;
    tick();
    EXPECT_EQ(seq.ScanState(), 1);
}

TEST_F(SequencerWriteTest, AcknowledgedWriteRescansNineteenSecondsLater)
{
    startWrite(0);
    tick(500);
    ack("00:11:22:33:44:55");
    EXPECT_EQ(seq.ScanState(), 1);
    EXPECT_EQ(view.progress.Position, view.progress.Maximum);
    EXPECT_TRUE(seq.Devices()[0].WriteInProgress);
    tick();
    EXPECT_EQ(view.progress.Maximum, 20000);
    EXPECT_NEAR(view.progress.Position, 19000 - 20, 1);
    // No error box, and the list stays until the rescan is due.
    tick(18000);
    EXPECT_EQ(seq.ScanState(), 1);
    EXPECT_EQ(seq.Devices().size(), 2u);
    tick(1000);
    EXPECT_EQ(seq.ScanState(), 2);
    tick();
    EXPECT_TRUE(seq.Devices().empty());
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(SequencerWriteTest, AcknowledgementComparesSeventeenCharacters)
{
    startWrite(0);
    ack("00:11:22:33:44:55EXTRA");
    EXPECT_EQ(seq.ScanState(), 1) << "a 17-character MAC followed by more is accepted";

    // A shorter MAC followed by more characters is not.
    seq.Devices()[1].Mac = "SHORT";
    startWrite(1);
    ack("SHORTX");
    EXPECT_EQ(seq.ScanState(), 10);
    ack("00:11:22:33:44:55");
    EXPECT_EQ(seq.ScanState(), 10) << "another device's MAC is no acknowledgement";
    ack("SHORT");
    EXPECT_EQ(seq.ScanState(), 1);
}

TEST_F(SequencerWriteTest, MissingAcknowledgementShowsTheErrorAndClearsThePlaceholder)
{
    // Another device counts down to its rescan: its write was acknowledged 10 s before this one.
    startWrite(1);
    ack("00:11:22:33:44:66");
    ticksFor(10000);
    ASSERT_EQ(seq.ScanState(), 1);
    startWrite(0);
    int nestedTicks = 0;
    view.whileErrorShown = [&] {
        EXPECT_EQ(seq.ScanState(), 11);
        EXPECT_FALSE(seq.Devices()[0].WriteInProgress) << "the address shows again";
        const TProgress shown = view.progress;
        const std::size_t sent = io.sent.size();
        for (int i = 0; i < 600; ++i, ++nestedTicks)
            tick(); // 12 s: the other device's rescan would be due, but nothing moves
        EXPECT_EQ(seq.ScanState(), 11);
        EXPECT_EQ(io.sent.size(), sent);
        EXPECT_EQ(view.progress.Maximum, shown.Maximum);
        EXPECT_EQ(seq.Devices().size(), 2u);
    };
    tick(2900);
    EXPECT_EQ(seq.ScanState(), 10);
    EXPECT_TRUE(view.errors.empty());
    tick(120);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0], QStringLiteral("Failed to write settings|Error"));
    EXPECT_EQ(nestedTicks, 600);
    EXPECT_EQ(seq.ScanState(), 1);
    EXPECT_FALSE(seq.Devices()[0].WriteInProgress);
    // The failed device starts no rescan of its own; the other one's countdown goes on.
    tick();
    EXPECT_EQ(seq.ScanState(), 2);
}

TEST_F(SequencerWriteTest, FailedWriteWithoutOtherDevicesStaysIdle)
{
    startWrite(0);
    tick(3020);
    ASSERT_EQ(view.errors.size(), 1u);
    ticksFor(25000);
    EXPECT_EQ(seq.ScanState(), 1);
    EXPECT_EQ(seq.Devices().size(), 2u) << "no rescan follows a failed write";
}

TEST_F(SequencerWriteTest, LateAcknowledgementIsStillAccepted)
{
    startWrite(0);
    tick(3020);
    ASSERT_EQ(view.errors.size(), 1u);
    ack("00:11:22:33:44:55");
    EXPECT_EQ(seq.ScanState(), 1);
    EXPECT_FALSE(seq.Devices()[0].WriteInProgress) << "the rescan is only armed while writing";
}

TEST_F(SequencerWriteTest, StartButtonDuringAWriteAbandonsItAndReportsIt)
{
    // Pressed while the request waits to go out (state 9) and while the acknowledgement is
    // awaited (state 10): the write is reported like a failed one, and no rescan follows.
    for (const bool beforeSending : {true, false}) {
        SCOPED_TRACE(beforeSending ? "before sending" : "waiting for the acknowledgement");
        view.errors.clear();
        view.captions.clear();
        seq.Devices()[0].HostName = "renamed";
        seq.RequestWrite(0);
        tick();
        ASSERT_EQ(seq.ScanState(), 9);
        ASSERT_FALSE(view.captions.empty());
        EXPECT_EQ(view.captions.back(), QStringLiteral("&Cancel")) << "the button cancels the write";
        EXPECT_EQ(seq.StartButtonCaption(), QStringLiteral("&Cancel"));
        if (!beforeSending) {
            tick();
            ASSERT_EQ(seq.ScanState(), 10);
        }
        int stateWhileShown = -1;
        view.whileErrorShown = [&] { stateWhileShown = seq.ScanState(); };
        seq.ToggleScan();
        view.whileErrorShown = nullptr;
        ASSERT_EQ(view.errors.size(), 1u);
        EXPECT_EQ(view.errors[0], QStringLiteral("Failed to write settings|Error"));
        EXPECT_EQ(stateWhileShown, 11);
        EXPECT_EQ(seq.ScanState(), 1);
        EXPECT_FALSE(seq.Devices()[0].WriteInProgress) << "the address shows again";
        EXPECT_EQ(AddressColumnText(seq.Devices()[0]), "10.0.0.2");
        EXPECT_EQ(view.captions.back(), QStringLiteral("&Start Scan"));
        ticksFor(25000);
        EXPECT_EQ(seq.ScanState(), 1) << "an abandoned write starts no rescan";
        EXPECT_EQ(seq.Devices().size(), 2u);
        EXPECT_EQ(view.errors.size(), 1u);
    }
}

TEST_F(SequencerWriteTest, AcknowledgementPutsTheStartCaptionBack)
{
    startWrite(1);
    ack("00:11:22:33:44:66");
    ASSERT_FALSE(view.captions.empty());
    EXPECT_EQ(view.captions.back(), QStringLiteral("&Start Scan"));
    EXPECT_EQ(seq.StartButtonCaption(), QStringLiteral("&Start Scan"));
}

TEST_F(SequencerWriteTest, InPlaceEditsOutliveRescansUntilWrittenOrReverted)
{
    auto rescan = [&](const std::string &name0, const std::string &name1) {
        seq.StartScan();
        tick();
        ASSERT_TRUE(seq.Devices().empty());
        reply("10.0.0.3", device("00:11:22:33:44:66", "R990002", name1));
        reply("10.0.0.2", device("00:11:22:33:44:55", "R990001", name0));
        runUntilIdle();
    };
    seq.SetEditedText(0, TEditedField::HostName, "typed");
    EXPECT_TRUE(seq.IsEditPending(0, TEditedField::HostName));
    EXPECT_FALSE(seq.IsEditPending(0, TEditedField::Comment));
    EXPECT_FALSE(seq.HasPendingEdits(1));

    // The rescan lists the devices in another order and brings the old name: the typed one stays,
    // on the device it was typed for.
    rescan("dev", "dev");
    ASSERT_EQ(seq.Devices().size(), 2u);
    EXPECT_EQ(seq.Devices()[1].Mac, "00:11:22:33:44:55");
    EXPECT_EQ(seq.Devices()[1].HostName, "typed");
    EXPECT_TRUE(seq.IsEditPending(1, TEditedField::HostName));
    EXPECT_EQ(seq.Devices()[0].HostName, "dev");
    EXPECT_FALSE(seq.HasPendingEdits(0));

    // Reverting puts the device's own text back and ends the mark.
    seq.SetEditedText(0, TEditedField::Comment, "note");
    seq.RevertEdits(0);
    EXPECT_EQ(seq.Devices()[0].Comment, "c");
    EXPECT_FALSE(seq.HasPendingEdits(0));
    rescan("dev", "dev");
    EXPECT_EQ(seq.Devices()[0].Comment, "c") << "a reverted edit does not come back";

    // Typing the device's own text again is nothing to write.
    seq.SetEditedText(0, TEditedField::Comment, "other");
    seq.SetEditedText(0, TEditedField::Comment, "c");
    EXPECT_FALSE(seq.HasPendingEdits(0));

    // An acknowledged write of the device has written the text.
    const int edited = seq.Devices()[0].Mac == "00:11:22:33:44:55" ? 0 : 1;
    startWrite(edited);
    seq.SetEditedText(edited, TEditedField::HostName, "typed");
    ack(seq.Devices()[static_cast<std::size_t>(edited)].Mac);
    EXPECT_FALSE(seq.HasPendingEdits(edited));
    rescan("dev", "dev");
    for (const TDeviceInfo &d : seq.Devices())
        EXPECT_EQ(d.HostName, "dev") << d.Mac;

    // A device that reports the typed text itself has it: the mark goes.
    seq.SetEditedText(1, TEditedField::HostName, "fresh");
    rescan("fresh", "fresh");
    EXPECT_FALSE(seq.HasPendingEdits(0));
    EXPECT_FALSE(seq.HasPendingEdits(1));
}

TEST_F(SequencerWriteTest, AcknowledgementWithoutPendingWriteEndsAScan)
{
    seq.StartScan();
    tick();
    reply("10.0.0.2", device("00:11:22:33:44:55"));
    while (seq.ScanState() != 7)
        tick();
    ack("00:11:22:33:44:55"); // WriteIndex is 0 before any write
    EXPECT_EQ(seq.ScanState(), 1);
    EXPECT_EQ(view.progress.Position, view.progress.Maximum);
}

TEST_F(SequencerWriteTest, AcknowledgementWithWriteIndexBeyondTheListIsIgnored)
{
    startWrite(1);
    seq.ToggleScan(); // idle
    seq.ToggleScan(); // rescan: the list empties
    tick();
    ASSERT_TRUE(seq.Devices().empty());
    const uint8_t state = seq.ScanState();
    ack("00:11:22:33:44:66");
    EXPECT_EQ(seq.ScanState(), state);
}

TEST_F(SequencerTest, TransferLinesOnTheTerminal)
{
    TPeer peer{"10.0.0.2", 111, {}};
    seq.RecvTransfer(&peer, std::string("*A\0", 3), true);
    seq.RecvTransfer(nullptr, "x", false);
    seq.SendTransfer(TScanSequencer::ScanRequest());
    ASSERT_EQ(io.terminal.size(), 4u);
    EXPECT_EQ(io.terminal[0].kind, "string");
    EXPECT_EQ(io.terminal[0].type, SeqLineIn);
    EXPECT_EQ(io.terminal[0].text, "Received message: 2A 41 00  from (\"10.0.0.2\", 111)");
    EXPECT_EQ(io.terminal[1].kind, "end");
    EXPECT_EQ(io.terminal[2].text, "Received message: 78 ");
    EXPECT_EQ(io.terminal[3].kind, "line");
    EXPECT_EQ(io.terminal[3].type, SeqLineOut);
    EXPECT_EQ(io.terminal[3].text, TScanSequencer::ScanRequest());
}

TEST_F(SequencerTest, FailingSendsDoNotStallTheScan)
{
    idle();
    io.failSends = true;
    seq.StartScan();
    const uint32_t spent = runUntilIdle();
    EXPECT_LE(spent, 4120u);
    EXPECT_EQ(seq.ScanState(), 1);
    int failures = 0;
    for (const auto &l : io.terminal)
        failures += l.text.starts_with("Send failed: ") ? 1 : 0;
    EXPECT_EQ(failures, 6);
}

// Replies from anywhere, of any size and content, during every state: nothing crashes and every
// listed device has a MAC no other listed device has.
TEST_F(SequencerTest, HostileRepliesKeepTheListConsistent)
{
    idle();
    seq.StartScan();
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int i = 0; i < 400; ++i) {
        std::string data(next() % 300, '\0');
        for (char &c : data)
            c = static_cast<char>(next());
        if (i % 3 == 0)
            data = "*" + device(std::to_string(next() % 20)) + data;
        if (i % 7 == 0)
            data = "," + data;
        TPeer peer{std::to_string(next() % 256) + ".1.2.3", static_cast<int>(next() % 65536), {}};
        seq.RecvPoll(&peer, data, false);
        seq.RecvTransfer(&peer, data, true);
        if (i % 5 == 0)
            tick();
    }
    std::set<std::string> macs;
    for (const auto &d : seq.Devices())
        EXPECT_TRUE(macs.insert(d.Mac).second) << "MAC listed twice: " << d.Mac;
    EXPECT_EQ(view.rowCounts.back(), static_cast<int>(seq.Devices().size()));
}

// Each device is told it was found, and written to, through the interface its reply came in on;
// everything else goes out of every interface.
TEST_F(SequencerTest, NoticesAndWritesLeaveThroughTheDevicesInterface)
{
    idle();
    seq.StartScan();
    tick(); // state 2
    tick(); // state 3: the first scan request
    reply("10.201.1.1", device("00:00:00:00:00:01"), 111, {"lan1", "10.201.0.1", "255.255.0.0"});
    reply("10.202.1.1", device("00:00:00:00:00:02"), 111, {"lan2", "10.202.0.1", "255.255.0.0"});
    reply("10.203.1.1", device("00:00:00:00:00:03"), 111, {}); // not through the UDP transport
    runUntilIdle();
    tick(); // any notice still owed
    std::map<std::string, std::string> noticeVia;
    for (const Sent &s : io.sent) {
        if (s.data[0] == '1')
            noticeVia[s.data.substr(1)] = s.interface;
        else
            EXPECT_EQ(s.interface, "") << "requests and probes leave through every interface: " << hex(s.data);
    }
    EXPECT_EQ(noticeVia, (std::map<std::string, std::string>{
                             {"00:00:00:00:00:01", "lan1"}, {"00:00:00:00:00:02", "lan2"}, {"00:00:00:00:00:03", ""}}));
    EXPECT_EQ(io.sendInterface, "") << "set back after each notice";
    EXPECT_EQ(seq.Devices()[1].Reach.Interface, "lan2");
    EXPECT_EQ(seq.Devices()[1].Reach.LocalAddress, "10.202.0.1");
    EXPECT_EQ(seq.Devices()[1].Reach.LocalMask, "255.255.0.0");

    // Writes, to the first row as to any other, leave through the written device's interface.
    const std::pair<int, std::string> writes[] = {{1, "lan2"}, {0, "lan1"}};
    for (const auto &[row, interface] : writes) {
        io.sent.clear();
        seq.RequestWrite(row);
        tick(); // the write starts
        tick(); // state 9: the request goes out
        ASSERT_EQ(io.sent.size(), 1u) << "row " << row;
        EXPECT_EQ(io.sent[0].data[0], '+') << "row " << row;
        EXPECT_EQ(io.sent[0].interface, interface) << "row " << row;
        EXPECT_EQ(io.sendInterface, "") << "row " << row;
        TPeer peer{seq.Devices()[row].RealIp, 111, seq.Devices()[row].Reach};
        seq.RecvPoll(&peer, "," + seq.Devices()[row].Mac, false);
        ASSERT_EQ(seq.ScanState(), 1) << "row " << row << " acknowledged";
    }
}

// A second reply of a listed device (through another interface) neither moves its record to that
// interface nor counts as an address conflict.
TEST_F(SequencerTest, TheFirstReplyOfADeviceSaysHowItIsReached)
{
    idle();
    reply("10.201.1.1", device("00:00:00:00:00:01"), 111, {"lan1", "10.201.0.1", "255.255.0.0"});
    reply("10.201.1.1", device("00:00:00:00:00:01"), 111, {"lan2", "10.202.0.1", "255.255.0.0"});
    ASSERT_EQ(seq.Devices().size(), 1u);
    EXPECT_EQ(seq.Devices()[0].Reach.Interface, "lan1");
    EXPECT_FALSE(seq.Devices()[0].DuplicateIp);
    EXPECT_FALSE(seq.Devices()[0].OutsideSubnet);
    // Another device from the same address: both are marked; a rescan starts afresh.
    reply("10.201.1.1", device("00:00:00:00:00:02"), 111, {"lan1", "10.201.0.1", "255.255.0.0"});
    ASSERT_EQ(seq.Devices().size(), 2u);
    EXPECT_TRUE(seq.Devices()[0].DuplicateIp);
    EXPECT_TRUE(seq.Devices()[1].DuplicateIp);
    seq.StartScan();
    tick();
    reply("10.201.1.1", device("00:00:00:00:00:02"), 111, {"lan1", "10.201.0.1", "255.255.254.0"});
    reply("10.201.2.1", device("00:00:00:00:00:01"), 111, {"lan1", "10.201.0.1", "255.255.254.0"});
    ASSERT_EQ(seq.Devices().size(), 2u);
    EXPECT_FALSE(seq.Devices()[0].DuplicateIp) << "the index went with the old list";
    EXPECT_FALSE(seq.Devices()[0].OutsideSubnet);
    EXPECT_TRUE(seq.Devices()[1].OutsideSubnet);
}

