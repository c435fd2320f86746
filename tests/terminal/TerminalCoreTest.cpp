// The terminal without its window: composition of lines, headers, breaks, bounding, the log
// file and the hand-over to the logger, driven through an output area without widgets.
#include "FakeOutputArea.h"
#include "TestClock.h"
#include "terminal/TChunkComposer.h"
#include "terminal/TTerminalCore.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace qel::terminal;
using qel::test::FakeOutputArea;
using qel::test::TestClock;

namespace {

// Owns a widget-free area and hands it to the core in the constructor. It counts the calls to
// TimingChanged.
class Terminal : public TTerminalCore
{
public:
    Terminal() { SetOutputArea(&area); }
    using TTerminalCore::SetOutputArea;
    FakeOutputArea area;
    int timingCalls = 0;

protected:
    void TimingChanged(bool, const std::string &) override { ++timingCalls; }
};

// Reads a whole file as bytes; a missing file gives an empty string.
std::string readFile(const QString &path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds a byte string from ints, each cut down to a char. Zero bytes and values above 127 can
// then be written as numbers.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

} // namespace

TEST(TerminalLineTypes, OutMarkersStartWithABlankAndLogPrefixesNever)
{
    // Each row of the table must sit at the index of its own type. A log prefix never starts with
    // a blank. A marker starts with a blank exactly when it holds a '-', which marks sent data.
    for (const TLineTypeRow &row : LineTypeTable) {
        SCOPED_TRACE(static_cast<int>(row.LineType));
        EXPECT_EQ(&row, &LineTypeRow(row.LineType)) << "row i must hold type i";
        EXPECT_NE(row.LogPrefix.front(), ' ');
        EXPECT_EQ(row.Marker.front() == ' ', row.Marker.find('-') != std::string_view::npos);
    }
    // A type outside the table gives the NoType row rather than failing.
    EXPECT_EQ(LineTypeRow(99).LineType, VQelTerminal_lt_NoType);
}

TEST(TerminalCompose, SentMessageShowsMarkerAndHexBytesInOneColour)
{
    Terminal term;
    // AddLine ends the line, so a second, empty line follows. Marker, "#" and hex groups all take
    // the row's one colour.
    term.AddLine(bytes({0x01, 0x02, 0x0A}), VQelTerminal_ltOutBin);
    ASSERT_EQ(term.area.lines.size(), 2u);
    EXPECT_EQ(term.area.lines[0], " - # 01 02 0A");
    for (uint32_t c : term.area.colours[0])
        EXPECT_EQ(c, 0x0000FFu);
}

TEST(TerminalCompose, TextModeShowsControlBytesAsGroupsInSpecialColour)
{
    Terminal term;
    // AddString does not end the line, so CR and LF stay inside it as five-character groups in the
    // special colour. The pattern is the three plain characters of "+ A", then 10 special ones,
    // then the plain "B".
    term.AddString(bytes({0x41, 0x0D, 0x0A, 0x42}), VQelTerminal_ltInLine);
    ASSERT_EQ(term.area.lines.size(), 1u);
    EXPECT_EQ(term.area.lines[0], "+ A<#0D><#0A>B");
    const auto &c = term.area.colours[0];
    std::string pattern;
    for (uint32_t colour : c)
        pattern.push_back(colour == 0x0000FF ? 'S' : (colour == 0 ? 'n' : '?'));
    EXPECT_EQ(pattern, "nnnSSSSSSSSSSn");
}

TEST(TerminalCompose, EveryByteInEveryModeHasItsWidth)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    struct Case
    {
        VQelTerminal_LineType type;
        size_t expected;
    };
    // text: 96 bytes of 32..127 as themselves, 160 as five characters; hex: 3 each; raw: 1 each
    const Case cases[] = {{VQelTerminal_ltInLine, 2 + 96 + 160 * 5},
                          {VQelTerminal_ltInBin, 3 + 256 * 3},
                          {VQelTerminal_ltExtra, 2 + 256}};
    for (const Case &c : cases) {
        TComposeInput in;
        in.Row = &LineTypeRow(c.type);
        in.Data = all;
        in.NewLine = true;
        in.MaxCharsPerLine = 100000;
        const TChunk chunk = TChunkComposer::Compose(in);
        EXPECT_EQ(chunk.Text.size(), c.expected) << "line type " << int(c.type);
        EXPECT_TRUE(chunk.Breaks.empty());
    }
}

TEST(TerminalCompose, SameTypeContinuesTheLineAnotherTypeStartsANewOne)
{
    Terminal term;
    term.AddString("ab", VQelTerminal_ltInLine);
    term.AddString("cd", VQelTerminal_ltInLine);
    term.AddString("ef", VQelTerminal_ltOutLine);
    // Length counts the CR LF that joins the lines: "+ abcd" (6) + 2 + " - ef" (5) = 13.
    EXPECT_EQ(term.area.Text(), "+ abcd\r\n - ef");
    EXPECT_EQ(term.LastLineType(), VQelTerminal_ltOutLine);
    EXPECT_EQ(term.OutputLines().LineCount(), 2);
    EXPECT_EQ(term.OutputLines().Length(), 6 + 2 + 5);
}

TEST(TerminalCompose, EmptyAddLineOnlyEndsAnOpenLine)
{
    Terminal term;
    // With no open line, an empty AddLine writes nothing. With "x" open, it only ends that line,
    // and the type goes back to NoType.
    term.AddLine("", VQelTerminal_ltInLine);
    EXPECT_EQ(term.area.Text(), "");
    EXPECT_EQ(term.LastLineType(), VQelTerminal_lt_NoType);
    term.AddString("x", VQelTerminal_ltInLine);
    term.AddLine("", VQelTerminal_ltInLine);
    EXPECT_EQ(term.area.Text(), "+ x\r\n");
    EXPECT_EQ(term.LastLineType(), VQelTerminal_lt_NoType);
}

TEST(TerminalCompose, CountersAreKeptPerLineTypeAndHeadersFollowTheOptions)
{
    // 9:05:03.12 on day 43573, so header times read "9:05:03.120". Counts are right-aligned in
    // four places.
    TestClock clock(1000, 43573.0 + (9 * 3600 + 5 * 60 + 3.12) / 86400.0);
    Terminal term;
    term.SetShowOptions(vqtsoShowLineCounts);
    term.AddLine("a", VQelTerminal_ltInLine);
    term.AddLine("b", VQelTerminal_ltOutLine);
    term.AddLine("c", VQelTerminal_ltInLine);
    term.SetShowOptions(vqtsoShowTimes);
    term.AddLine("d", VQelTerminal_ltInLine);
    term.SetShowOptions(vqtsoShowLineCounts | vqtsoShowTimes);
    term.AddLine("e", VQelTerminal_ltOutLine);
    term.SetShowOptions(0);
    term.AddLine("f", VQelTerminal_ltOutLine);
    const std::vector<std::string> expected = {
        "   1: + a", "   1:  - b", "   2: + c", "9:05:03.120: + d", "   2 @ 9:05:03.120:  - e", " - f", ""};
    // Lines are counted per type even while counts are not shown. "d" is the third received line
    // and "f" the third sent one, though neither shows its number.
    EXPECT_EQ(term.area.lines, expected);
    EXPECT_EQ(term.LineCounts(VQelTerminal_ltInLine), 3);
    EXPECT_EQ(term.LineCounts(VQelTerminal_ltOutLine), 3);
}

TEST(TerminalCompose, HeaderTimeHasOneHourDigitAndCarriesRoundedMilliseconds)
{
    EXPECT_EQ(TTerminalCore::HeaderTimeText(46000.5), "12:00:00.000");
    // 59.9996 s rounds to 60.000 and carries into the minute. The hour has one digit below 10 and
    // two from 10 up.
    EXPECT_EQ(TTerminalCore::HeaderTimeText(46000.0 + 59.9996 / 86400.0), "0:01:00.000");
    EXPECT_EQ(TTerminalCore::HeaderTimeText(46000.0 + (14 * 3600) / 86400.0), "14:00:00.000");
}

TEST(TerminalCompose, LongLineBreaksAfterMaxCharsPerLineWithoutMarker)
{
    Terminal term;
    // Here a line is broken at 501 characters, marker included: "+ " and 499 x, then the other 101
    // x. The continuation line gets no marker.
    term.AddString(std::string(600, 'x'), VQelTerminal_ltInLine);
    ASSERT_EQ(term.area.lines.size(), 2u);
    EXPECT_EQ(term.area.lines[0], "+ " + std::string(499, 'x'));
    EXPECT_EQ(term.area.lines[1], std::string(101, 'x'));
    // A continued text keeps counting from the broken line's length.
    term.AddString(std::string(401, 'y'), VQelTerminal_ltInLine);
    ASSERT_EQ(term.area.lines.size(), 3u);
    EXPECT_EQ(term.area.lines[1].size(), 501u);
    EXPECT_EQ(term.OutputLines().LastLineLength(), static_cast<int64_t>(term.area.lines[2].size()));
}

TEST(TerminalCompose, HexGroupsAreNeverSplitByABreak)
{
    Terminal term;
    term.SetMaxCharsPerLine(10);
    // A break falls only between groups. Each continued line starts with a group's own blank.
    term.AddString(std::string(8, '\x55'), VQelTerminal_ltInBin);
    EXPECT_EQ(term.area.lines[0], "+ # 55 55 55");
    EXPECT_EQ(term.area.lines[1], " 55 55 55 55");
    EXPECT_EQ(term.area.lines[2], " 55");
}

TEST(TerminalCompose, NoTypeTextIsNeitherShownNorLoggedAndLeavesNoBreak)
{
    Terminal term;
    term.AddString("a", VQelTerminal_ltInLine);
    // NoType text is dropped and resets the last type. It writes no break, though, so "b" starts a
    // fresh "+ " header on the same line.
    term.AddString("hidden", VQelTerminal_lt_NoType);
    EXPECT_EQ(term.LastLineType(), VQelTerminal_lt_NoType);
    term.AddString("b", VQelTerminal_ltInLine);
    EXPECT_EQ(term.area.Text(), "+ a+ b");
}

TEST(TerminalBounding, LimitsAcceptOnlyPositiveValues)
{
    Terminal term;
    // Zero and negative values are rejected, and the defaults 1100 and 65535 stay.
    term.SetMaxLines(0);
    term.SetMaxChars(-5);
    EXPECT_EQ(term.MaxLines(), 1100);
    EXPECT_EQ(term.MaxChars(), 65535);
    term.SetMaxLines(20);
    term.SetMaxChars(300);
    EXPECT_EQ(term.MaxLines(), 20);
    EXPECT_EQ(term.MaxChars(), 300);
}

TEST(TerminalBounding, TooManyLinesLeaveNineTenthsBeforeTheNewText)
{
    Terminal term;
    term.SetMaxLines(20);
    for (int i = 0; i < 20; ++i)
        term.AddLine("l" + std::to_string(i), VQelTerminal_ltInLine);
    EXPECT_EQ(term.area.removedLines, 0) << "21 lines (the last empty) exceed 20 only now";
    term.AddLine("new", VQelTerminal_ltInLine);
    // 21 lines before the text: first = 21 - 18 = 3 lines go at once.
    EXPECT_EQ(term.area.removedLines, 3);
    EXPECT_EQ(term.area.lines.front(), "+ l3");
    EXPECT_EQ(term.area.lines[term.area.lines.size() - 2], "+ new");
    EXPECT_EQ(term.OutputLines().LineCount(), static_cast<int>(term.area.lines.size()));
    EXPECT_EQ(term.OutputLines().Length(), static_cast<int64_t>(term.area.Text().size()));
}

TEST(TerminalBounding, CharacterLimitRemovesJustEnoughLinesAndKeepsTheModelExact)
{
    Terminal term;
    term.SetMaxChars(100);
    // The limit must hold after every single line, and the model must track the area's text and
    // line count exactly.
    for (int i = 0; i < 50; ++i) {
        term.AddLine("line" + std::to_string(i), VQelTerminal_ltOutLine);
        ASSERT_LE(term.OutputLines().Length(), 100) << "after line " << i;
        ASSERT_EQ(term.OutputLines().Length(), static_cast<int64_t>(term.area.Text().size()));
        ASSERT_EQ(term.OutputLines().LineCount(), static_cast<int>(term.area.lines.size()));
    }
    // The area stays close to the limit: no more than one line's worth below it.
    EXPECT_GT(term.OutputLines().Length(), 100 - 12);
}

TEST(TerminalBounding, ATextLongerThanTheLimitReplacesEverything)
{
    Terminal term;
    term.SetMaxChars(50);
    term.AddLine("old", VQelTerminal_ltInLine);
    // The 80 characters (83 with the marker) exceed the limit of 50 on their own. Everything
    // before them goes and the text is shown whole. The next text brings the length back under the
    // limit.
    term.AddString(std::string(80, 'z'), VQelTerminal_ltOutText);
    EXPECT_EQ(term.area.Text(), " - " + std::string(80, 'z'));
    term.AddLine("x", VQelTerminal_ltOutText);
    EXPECT_LE(term.OutputLines().Length(), 50);
}

TEST(TerminalBounding, HugeTextOfAnyBytesGoesInWithoutHarm)
{
    Terminal term;
    // A byte value of i × 7 cut to a char cycles through all 256 values. 1 MiB goes through both
    // raw and text mode.
    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    term.AddString(big, VQelTerminal_ltExtra);
    term.AddString(big, VQelTerminal_ltInLine);
    term.AddLine("after", VQelTerminal_ltInLine);
    EXPECT_EQ(term.OutputLines().Length(), static_cast<int64_t>(term.area.Text().size()));
    term.AddLine("small", VQelTerminal_ltOutLine);
    EXPECT_LE(term.OutputLines().Length(), term.MaxChars());
}

TEST(TerminalState, IgnoreAddCharsChangesNothing)
{
    TestClock clock;
    QTemporaryDir dir;
    Terminal term;
    term.SetLoggerFilename(dir.filePath(QStringLiteral("log/")).toStdString());
    // While ignoring, a text reaches neither the area, the timing, the logger nor the last type.
    term.SetIgnoreAddChars(true);
    term.AddString("abc", VQelTerminal_ltInLine);
    EXPECT_EQ(term.area.Text(), "");
    EXPECT_EQ(term.area.begins, 0);
    EXPECT_EQ(term.DebugInTimeText(), "");
    EXPECT_EQ(term.timingCalls, 0);
    EXPECT_FALSE(term.Logger()->IsOpen());
    EXPECT_EQ(term.LastLineType(), VQelTerminal_lt_NoType);
}

TEST(TerminalState, TimingFieldsShowMillisecondsSinceTheLastInOrOutText)
{
    TestClock clock(0xFFFFFF00u);
    Terminal term;
    term.BeginLoading();
    // LastEventTick is now 0xFFFFFF00 − 2000. 500 ms later the 32-bit tick has wrapped. The
    // difference is still 2000 + 500 = 2500, because it is taken in unsigned 32-bit arithmetic.
    term.EndLoading(); // LastEventTick = now - 2000
    EXPECT_EQ(term.LastEventTick(), 0xFFFFFF00u - 2000u);
    clock.advance(500); // across the 32-bit wrap
    term.AddString("in", VQelTerminal_ltInLine);
    EXPECT_EQ(term.DebugInTimeText(), "2500");
    clock.advance(40);
    // ltExtraG leaves LastEventTick at the tick of "in" and causes no timing call. "out" comes 40
    // ms after "in", and two calls are counted: one for "in" and one for "out".
    term.AddString("x", VQelTerminal_ltExtraG); // neither in nor out
    EXPECT_EQ(term.LastEventTick(), clock.tick() - 40);
    term.AddString("out", VQelTerminal_ltOutBin);
    EXPECT_EQ(term.DebugOutTimeText(), "40");
    EXPECT_EQ(term.DebugInTimeText(), "2500");
    EXPECT_EQ(term.timingCalls, 2);
}

TEST(TerminalState, ClearOutputResetsLineAndCountersButNotTheLogFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("term.log"));
    Terminal term;
    term.SetShowOptions(vqtsoShowLineCounts);
    term.SetLogFileName(path.toStdString());
    term.AddString("a", VQelTerminal_ltInLine);
    // Clearing resets the area and the counters, so "b" is numbered 1 again. The log file is not
    // touched: after the opening blank line it keeps "a", and "b" follows with no break in
    // between.
    term.ClearOutput();
    EXPECT_EQ(term.area.Text(), "");
    EXPECT_EQ(term.LastLineType(), VQelTerminal_lt_NoType);
    EXPECT_EQ(term.LineCounts(VQelTerminal_ltInLine), 0);
    term.AddString("b", VQelTerminal_ltInLine);
    EXPECT_EQ(term.area.Text(), "   1: + b");
    EXPECT_EQ(readFile(path), "\r\n\r\n   1: + a   1: + b");
}

TEST(TerminalState, WithoutAWindowOnlyTheLoggerHearsAnything)
{
    TestClock clock(1000, 45356.5); // 2024-03-05 12:00
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("term.log"));
    Terminal term;
    term.SetLogFileName(logPath.toStdString());
    term.SetLoggerFilename(dir.filePath(QStringLiteral("logs/")).toStdString());
    // Without an area, the last type is still tracked. The terminal log file holds only its
    // opening blank line, while the logger receives the text and the end of line.
    term.SetOutputArea(nullptr);
    term.AddString("abc", VQelTerminal_ltInLine);
    EXPECT_EQ(term.LastLineType(), VQelTerminal_ltInLine);
    term.EndLine();
    EXPECT_EQ(term.LastLineType(), VQelTerminal_ltInLine) << "EndLine only informs the logger";
    EXPECT_EQ(term.area.Text(), "");
    EXPECT_EQ(readFile(logPath), "\r\n\r\n");
    ASSERT_TRUE(term.Logger()->IsOpen());
    EXPECT_EQ(readFile(QString::fromStdString(term.Logger()->OpenFileName())),
              "2024-03-05 12:00:00.000: + abc\r\n");
}

namespace {

// A mix of what the configurator writes: received lines with their end, sent hex lines, texts
// continued on the same line, a line longer than MaxCharsPerLine, control bytes and empty lines.
void feedMix(TTerminalCore &t, int rounds, int first = 0)
{
    // The joined "Received message" texts, and every line whose index is a multiple of 3 or 7, run
    // past MaxCharsPerLine 60 wherever a test sets it.
    for (int i = first; i < first + rounds; ++i) {
        const std::string n = std::to_string(i);
        t.AddString("Received message: 2A 50 52 " + n, VQelTerminal_ltInLine);
        if (i % 3 == 0)
            t.AddString(" from (\"10.201.1." + n + "\", 111)", VQelTerminal_ltInLine);
        t.EndLine();
        // The byte i & 255 stays within 0..255, and the zero byte is always sent. This AddLine
        // ends the line, so the empty AddLine on multiples of 11 finds no open line.
        t.AddLine(bytes({0x31, 0x00, i & 255, 0x0A}), VQelTerminal_ltOutBin);
        if (i % 7 == 0)
            t.AddLine(std::string(140, static_cast<char>('a' + i % 26)) + "\r\n" + n, VQelTerminal_ltExtraR);
        if (i % 11 == 0)
            t.AddLine("", VQelTerminal_ltInLine);
    }
}

} // namespace

// While the area is hidden the texts are kept raw; shown, the area, the terminal's account of it and
// every counter are exactly those of a terminal whose area was shown all along.
TEST(TerminalHidden, KeptTextsShowAsIfTheAreaHadBeenShownAllAlong)
{
    TestClock clock;
    Terminal shown, hidden;
    for (Terminal *t : {&shown, &hidden}) {
        t->SetShowOptions(vqtsoShowLineCounts | vqtsoShowTimes);
        t->SetMaxCharsPerLine(60);
    }
    // The hidden area answers Shown() with false, so the core keeps the texts raw. Counters and
    // timing are still updated as the texts come, as the checks below show.
    hidden.area.shown = false;
    feedMix(shown, 5);
    feedMix(hidden, 5);
    clock.advance(1234); // headers carry the time the text came, not the time it is shown
    feedMix(shown, 20, 5);
    feedMix(hidden, 20, 5);
    shown.AddString("open line", VQelTerminal_ltOutLine);
    hidden.AddString("open line", VQelTerminal_ltOutLine);
    EXPECT_EQ(hidden.area.written, "") << "nothing composed while hidden";
    EXPECT_GT(hidden.PendingBytes(), 0);
    EXPECT_EQ(hidden.LastLineType(), VQelTerminal_ltOutLine);
    for (int type : {0, 3, 7})
        EXPECT_EQ(hidden.LineCounts(type), shown.LineCounts(type)) << type;
    EXPECT_EQ(hidden.DebugInTimeText(), shown.DebugInTimeText());

    // The 5000 ms passed before showing must not change any header time.
    clock.advance(5000);
    hidden.area.shown = true;
    hidden.ShowPending();
    EXPECT_EQ(hidden.PendingBytes(), 0);
    EXPECT_EQ(hidden.area.written, shown.area.written);
    EXPECT_EQ(hidden.area.Text(), shown.area.Text());
    EXPECT_EQ(hidden.area.colours, shown.area.colours);
    EXPECT_EQ(hidden.OutputLines().Length(), shown.OutputLines().Length());
    // Text after showing continues the open line as it would have.
    shown.AddString(" more", VQelTerminal_ltOutLine);
    hidden.AddString(" more", VQelTerminal_ltOutLine);
    EXPECT_EQ(hidden.area.Text(), shown.area.Text());

    // Reading the terminal's account shows what was kept back, hidden or not.
    hidden.area.shown = false;
    feedMix(hidden, 3);
    feedMix(shown, 3);
    // Reading OutputLines on the hidden terminal composes what was kept, so the hidden area then
    // matches the shown one.
    EXPECT_EQ(hidden.OutputLines().LineCount(), shown.OutputLines().LineCount());
    EXPECT_EQ(hidden.area.Text(), shown.area.Text());
}

// Hidden for long, the kept texts stay within the area's limits, and once shown the area holds the
// newest lines, as a shown area would, within its limits.
TEST(TerminalHidden, LongHiddenRunKeepsOnlyWhatTheLimitsAllow)
{
    Terminal shown, hidden;
    for (Terminal *t : {&shown, &hidden}) {
        // While hidden, the kept texts must stay near the 4000-character limit: at most 200 bytes
        // over after each round.
        t->SetMaxLines(50);
        t->SetMaxChars(4000);
    }
    hidden.area.shown = false;
    hidden.AddLine("old line that must go", VQelTerminal_ltExtraR);
    hidden.ShowPending(); // still hidden: asked to, it shows into the hidden area all the same
    EXPECT_NE(hidden.area.Text().find("old line"), std::string::npos);
    for (int round = 0; round < 40; ++round) {
        feedMix(hidden, 10, round * 10);
        feedMix(shown, 10, round * 10);
        ASSERT_LE(hidden.PendingBytes(), 4000 + 200) << round;
    }
    hidden.area.shown = true;
    hidden.ShowPending();
    ASSERT_LE(static_cast<int>(hidden.area.lines.size()), 50);
    ASSERT_LE(hidden.OutputLines().Length(), 4000);
    EXPECT_EQ(hidden.OutputLines().Length(), static_cast<int64_t>(hidden.area.Text().size()));
    // After 400 feeding rounds, the first kept line must have been dropped. The newest 20 to 30
    // lines are then compared from the end.
    EXPECT_EQ(hidden.area.Text().find("old line"), std::string::npos);
    // The newest lines are the same in both, down to the last one.
    const auto &a = hidden.area.lines;
    const auto &b = shown.area.lines;
    const std::size_t common = std::min<std::size_t>(std::min(a.size(), b.size()), 30);
    ASSERT_GE(common, 20u);
    for (std::size_t k = 1; k <= common; ++k)
        EXPECT_EQ(a[a.size() - k], b[b.size() - k]) << k;
}

// The terminal log file gets every chunk as it comes, hidden area or not: a hidden terminal with a
// log file writes the same bytes as a shown one, and one whose file opens later writes the same
// bytes from that point on.
TEST(TerminalHidden, LogFileGetsEveryLineInOrderHiddenOrShown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TestClock clock;
    Terminal shown, hidden, late, lateShown;
    // shown and hidden log from the start. late and lateShown open their files only after 30
    // rounds, so their files must be equal only from that point.
    for (Terminal *t : {&shown, &hidden, &late, &lateShown}) {
        t->SetShowOptions(vqtsoShowLineCounts);
        t->SetMaxCharsPerLine(60);
        t->SetMaxLines(40);
    }
    hidden.area.shown = false;
    late.area.shown = false;
    shown.SetLogFileName(dir.filePath(QStringLiteral("shown.log")).toStdString());
    hidden.SetLogFileName(dir.filePath(QStringLiteral("hidden.log")).toStdString());
    feedMix(shown, 30);
    feedMix(hidden, 30);
    feedMix(late, 30);
    feedMix(lateShown, 30);
    late.SetLogFileName(dir.filePath(QStringLiteral("late.log")).toStdString());
    lateShown.SetLogFileName(dir.filePath(QStringLiteral("lateShown.log")).toStdString());
    for (Terminal *t : {&shown, &hidden, &late, &lateShown})
        feedMix(*t, 30, 30);
    // An empty name closes each file, so the reads below see every byte written.
    shown.SetLogFileName("");
    hidden.SetLogFileName("");
    late.SetLogFileName("");
    lateShown.SetLogFileName("");
    const std::string full = readFile(dir.filePath(QStringLiteral("shown.log")));
    ASSERT_GT(full.size(), 3000u);
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("hidden.log"))), full);
    const std::string fromLater = readFile(dir.filePath(QStringLiteral("lateShown.log")));
    ASSERT_GT(fromLater.size(), 1000u);
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("late.log"))), fromLater);
    late.area.shown = true;
    late.ShowPending();
    const auto &a = late.area.lines;
    const auto &b = lateShown.area.lines;
    ASSERT_GE(std::min(a.size(), b.size()), 30u);
    for (std::size_t k = 1; k <= 30; ++k)
        EXPECT_EQ(a[a.size() - k], b[b.size() - k]) << k;
}

TEST(TerminalLogFile, HoldsExactlyWhatTheAreaShowedAfterABlankLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.log"));
    {
        Terminal term;
        term.SetLogFileName(path.toStdString());
        EXPECT_TRUE(term.LogFileOpen());
        term.AddString(bytes({'A', 1}), VQelTerminal_ltInLine);
        term.AddLine(bytes({2, 3}), VQelTerminal_ltOutBin);
        term.AddString(std::string(30, 'w'), VQelTerminal_ltExtraR);
        // The file opens with a blank line and then holds the composed chunks, exactly the area's
        // text.
        EXPECT_EQ(readFile(path), "\r\n\r\n" + term.area.Text());
    }
    Terminal again;
    again.SetLogFileName(path.toStdString());
    // Each time a file is opened, another blank line is appended, so the file ends in CR LF CR LF
    // after the second opening.
    EXPECT_EQ(readFile(path).substr(readFile(path).size() - 4), "\r\n\r\n");
}

TEST(TerminalLogFile, StaysUnderTheLimitAndKeepsTheNewestNineTenths)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.log"));
    Terminal term;
    term.SetLogFileMaxLen(1000);
    term.SetLogFileName(path.toStdString());
    // Holds the opening blank line plus every chunk the area was sent. The file must always be the
    // newest part of it, and at most 1000 bytes.
    std::string written = "\r\n\r\n";
    bool trimmed = false;
    for (int i = 0; i < 200; ++i) {
        const size_t from = term.area.written.size();
        term.AddLine("line " + std::to_string(i) + " " + std::string(i % 37, '.'), VQelTerminal_ltOutLine);
        written += term.area.written.substr(from);
        const std::string content = readFile(path);
        ASSERT_LE(content.size(), 1000u) << "after line " << i;
        ASSERT_EQ(written.compare(written.size() - content.size(), content.size(), content), 0)
            << "the file must hold the newest bytes written, line " << i;
        trimmed = trimmed || content.size() < written.size();
    }
    EXPECT_TRUE(trimmed);
    // A chunk that alone exceeds the limit leaves exactly its newest 900 bytes.
    term.SetMaxCharsPerLine(5000);
    // With MaxCharsPerLine 5000 there is no break, so the chunk is longer than 1000 bytes on its
    // own. Nine tenths of the limit, 900 bytes, are kept, all of them q.
    term.AddString(std::string(1500, 'q'), VQelTerminal_ltExtra);
    EXPECT_EQ(readFile(path), std::string(900, 'q'));
}

TEST(TerminalLogFile, FilesThatCannotBeUsedAreIgnoredQuietly)
{
    QTemporaryDir dir;
    Terminal term;
    // A folder, a missing parent folder and "/dev/full" must not disturb the area, which shows all
    // three lines.
    term.SetLogFileName(dir.path().toStdString()); // a folder
    EXPECT_FALSE(term.LogFileOpen());
    term.AddLine("a", VQelTerminal_ltInLine);
    term.SetLogFileName(dir.filePath(QStringLiteral("missing/dir/t.log")).toStdString());
    EXPECT_FALSE(term.LogFileOpen());
    term.AddLine("b", VQelTerminal_ltInLine);
    term.SetLogFileName("/dev/full"); // every write fails as on a full disk
    term.AddLine("c", VQelTerminal_ltInLine);
    EXPECT_EQ(term.area.Text(), "+ a\r\n+ b\r\n+ c\r\n");
}

TEST(TerminalLogger, PropertiesCreateTheLoggerOnlyForNonDefaultValues)
{
    Terminal term;
    // Default values create no logger, and the getters still report those defaults.
    term.SetLoggerFilename("");
    term.SetLoggerNamingStyle(vqlnfOnOpen);
    term.SetLoggerOpenFlags(2147483648u);
    EXPECT_EQ(term.Logger(), nullptr);
    EXPECT_EQ(term.LoggerFilename(), "");
    EXPECT_EQ(term.LoggerNamingStyle(), vqlnfOnOpen);
    EXPECT_EQ(term.LoggerOpenFlags(), 2147483648u);

    // A style that is not the default creates a logger. Its file name stays empty, so it opens
    // nothing.
    term.SetLoggerNamingStyle(vqlnfDaily);
    ASSERT_NE(term.Logger(), nullptr);
    EXPECT_EQ(term.LoggerFilename(), "") << "created through the style, the logger stays silent";
    EXPECT_EQ(term.LoggerNamingStyle(), vqlnfDaily);
    term.AddLine("quiet", VQelTerminal_ltInLine);
    EXPECT_FALSE(term.Logger()->IsOpen());

    Terminal other;
    // A non-empty name creates the logger with the default style.
    other.SetLoggerFilename("/tmp/x/");
    ASSERT_NE(other.Logger(), nullptr);
    EXPECT_EQ(other.LoggerNamingStyle(), vqlnfOnOpen);
    EXPECT_EQ(other.LoggerFilename(), "/tmp/x/");
}
