// Every text helper fed random, binary, huge and truncated byte strings: nothing may crash or hang
// (the sanitizer build proves memory safety), and the documented invariants must hold.
#include "util/SystemHelpers.h"
#include "util/TextHelpers.h"
#include "util/TickHelpers.h"

#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <string>
#include <vector>

using namespace qel::util;

namespace {

// Every test draws from one generator with a fixed seed, so each run gets the same inputs and a
// failing case repeats.
class BadInput : public ::testing::Test
{
protected:
    std::mt19937 m_random{20261212};

    std::string randomBytes(size_t size)
    {
        // Each byte takes the low 8 bits of one 32-bit draw.
        std::string bytes(size, '\0');
        for (auto &byte : bytes)
            byte = static_cast<char>(m_random());
        return bytes;
    }
    // Bytes drawn from a small alphabet, so that separators, quotes and codes meet often.
    std::string randomFrom(std::string_view alphabet, size_t size)
    {
        std::string bytes(size, '\0');
        for (auto &byte : bytes)
            byte = alphabet[m_random() % alphabet.size()];
        return bytes;
    }
    // The inputs every function gets: random bytes, structured noise, huge runs and the
    // truncations of a well-formed quoted text.
    std::vector<std::string> inputs()
    {
        // Starts with the empty string, a single NUL and 8192 random bytes, then adds 40 strings
        // of 1 to 64 bytes from an alphabet that includes bytes above 0x7F, four runs of 262144
        // bytes, and every prefix of the quoted sample from empty to whole.
        std::vector<std::string> all = {"", std::string(1, '\0'), randomBytes(8192)};
        for (int i = 0; i < 40; ++i)
            all.push_back(
                randomFrom("\"#()$;,= \t\r\n0123456789aAfFxX*?[]\xC4\x8D\x80\xFF", 1 + m_random() % 64));
        all.push_back(std::string(1 << 18, '"'));
        all.push_back(std::string(1 << 18, '#'));
        all.push_back(std::string(1 << 18, '9'));
        all.push_back(std::string(1 << 18, '('));
        // The sample mixes doubled quotes, #-codes, a bracketed part and plain text, so its
        // prefixes cut each construct part way through.
        const std::string quoted = "\"abc\"\"x\"#13#10#$41\"def\";(br);plain";
        for (size_t n = 0; n <= quoted.size(); ++n)
            all.push_back(quoted.substr(0, n));
        return all;
    }
};

TEST_F(BadInput, TokenizerAlwaysProgressesAndStaysInside)
{
    for (const std::string &text : inputs()) {
        for (const std::string_view separators :
             {std::string_view(";"), std::string_view(" ,\t\r\n\""), std::string_view()}) {
            size_t pos = 0;
            size_t steps = 0;
            while (pos < text.size()) {
                const size_t before = pos;
                bool consume = true;
                std::string token;
                NextTokenEx(pos, text, separators, token, consume);
                // Each call with consume set must move forward, stay within the text and return no
                // more bytes than it passed over; the step count cannot exceed the length plus
                // one, which catches a loop that never ends.
                ASSERT_GT(pos, before) << "no progress at " << before;
                ASSERT_LE(pos, text.size());
                ASSERT_LE(token.size(), pos - before);
                ASSERT_LT(++steps, text.size() + 2);
            }
            // Without consuming, the position may stay but never passes the end.
            pos = 0;
            // With consume cleared the call may leave the position where it is, so only the upper
            // bound is checked.
            bool consume = false;
            std::string token;
            NextTokenEx(pos, text, separators, token, consume);
            ASSERT_LE(pos, text.size());

            if (text.size() > 10000)
                continue; // cutting token by token copies the rest each time
            // Each CutToken must shorten the rest, which must stay a suffix of the original text.
            std::string rest = text;
            while (!rest.empty()) {
                const size_t before = rest.size();
                CutToken(rest, separators, true);
                ASSERT_LT(rest.size(), before);
                ASSERT_TRUE(std::string_view(text).ends_with(rest));
            }
            rest = text;
            // At most four words are split off, and each must occur somewhere in the original
            // text.
            for (int i = 0; i < 4 && !rest.empty(); ++i) {
                const std::string word = SplitFirst(rest, separators);
                ASSERT_NE(std::string_view(text).find(word), std::string_view::npos);
            }
        }
    }
}

TEST_F(BadInput, MatchingAndNumbersKeepTheirInvariants)
{
    for (const std::string &text : inputs()) {
        // Start positions include the end and three past it, so out-of-range starts must be
        // handled too.
        for (size_t start : {size_t(0), text.size() / 2, text.size(), text.size() + 3}) {
            size_t pos = start;
            std::string middle;
            bool failed = false;
            MatchPrefixSuffix(pos, text, "\"", middle, failed, "\"");
            // A failed match leaves the position untouched; a successful one accounts for the
            // whole rest of the text as quote, middle, quote.
            if (failed) {
                ASSERT_EQ(pos, start);
            } else {
                ASSERT_EQ("\"" + middle + "\"", text.substr(start));
            }
            pos = start;
            // -12345678 is the default passed in; any other result must lie within ±10000009, and
            // the call reads at most 8 bytes, never moves back and never goes past the end unless
            // start already was.
            const int value = GetInteger(pos, text, -12345678, true);
            ASSERT_GE(pos, start);
            ASSERT_LE(pos, std::max(start, text.size()));
            ASSERT_LE(pos - start, 8u);
            ASSERT_TRUE(value == -12345678 || (value >= -10000009 && value <= 10000009)) << value;
        }
        std::string copy = text;
        // CutInteger may only remove a leading part, leaving a suffix.
        CutInteger(copy, 0);
        ASSERT_TRUE(std::string_view(text).ends_with(copy));
        const std::string trimmed = TrimText(text);
        ASSERT_NE(text.find(trimmed), std::string::npos);
        // A non-empty trimmed text must start and end with a byte above 32, so neither a space nor
        // a control byte.
        if (!trimmed.empty()) {
            ASSERT_GT(static_cast<unsigned char>(trimmed.front()), 32);
            ASSERT_GT(static_cast<unsigned char>(trimmed.back()), 32);
        }
        (void)DigitToBool(text, true);
    }
}

TEST_F(BadInput, HexFormsRoundTrip)
{
    for (const std::string &text : inputs()) {
        // Each byte becomes three characters, and reading them back must give the same bytes.
        const std::string hex = BytesToHexText(text);
        ASSERT_EQ(hex.size(), 3 * text.size());
        ASSERT_EQ(HexOrTextToBytes(hex), text);
        std::string compact;
        // Keeping the first two of every three characters gives bare hex digits, which
        // HexTextToBytes must decode exactly while clearing the flag that was set to true
        // beforehand.
        for (size_t i = 0; i < hex.size(); i += 3)
            compact += hex.substr(i, 2);
        bool bad = true;
        ASSERT_EQ(HexTextToBytes(compact, bad), text);
        ASSERT_FALSE(bad);
        // On arbitrary text the output length is half the input, rounded down, whatever the flag
        // reports.
        ASSERT_EQ(HexTextToBytes(text, bad).size(), text.size() / 2);
        ASSERT_LE(HexOrTextToBytes(text).size(), text.size());
    }
}

TEST_F(BadInput, QuotingRoundTripsPrintableTextAndLineBreaks)
{
    for (const std::string &text : inputs()) {
        // The expected result keeps bytes at or above 32 plus CR and LF, the only ones the round
        // trip must preserve.
        std::string kept;
        for (const char c : text)
            if (static_cast<unsigned char>(c) >= 32 || c == '\r' || c == '\n')
                kept += c;
        const std::string quoted = QuoteText(text);
        ASSERT_EQ(UnquoteText(quoted), kept);
        // The quoted form must read as one token covering all of it, even with ';' as separator.
        size_t pos = 0;
        ASSERT_EQ(NextToken(pos, quoted, ";"), kept);
        ASSERT_EQ(pos, quoted.size());
        // Unquoting anything gives at most one character per input character.
        ASSERT_LE(UnquoteText(text).size(), text.size());
    }
}

TEST_F(BadInput, WildcardsStayFastAndConsistent)
{
    for (const std::string &text : inputs()) {
        if (text.size() > 10000)
            continue;
        ASSERT_TRUE(MatchesMask(text, text));
        // With '*', '?' and NUL removed, the text compared as a pattern against itself gives 0 and
        // consumes everything.
        std::string plain;
        for (const char c : text)
            if (c != '*' && c != '?' && c != '\0')
                plain += c;
        size_t pos = 0;
        std::string_view pattern = plain;
        ASSERT_EQ(ComparePattern(pos, plain, pattern, {}), 0);
        ASSERT_EQ(pos, plain.size());
        // Without wildcards the order is the byte order.
        const std::string other = randomFrom("ab\xFF", plain.size() % 5);
        pos = 0;
        pattern = other;
        const int order = ComparePattern(pos, plain, pattern, {});
        ASSERT_LE(pos, plain.size());
        const int expected = plain.compare(other);
        ASSERT_EQ(order > 0, expected > 0) << plain.size();
        ASSERT_EQ(order < 0, expected < 0) << plain.size();
        // Random masks and patterns against random text.
        const std::string mask = randomFrom("ab*?", 1 + m_random() % 12);
        (void)MatchesMask(mask, text);
        pos = 0;
        pattern = mask;
        // With '?' as the last argument and a random mask, only bounds are checked: the position
        // stays within the text and the result within -2 to 2.
        const int result = ComparePattern(pos, text, pattern, "?");
        ASSERT_LE(pos, text.size());
        ASSERT_LE(std::abs(result), 2);
    }
    // Patterns that make naive backtracking explode finish at once.
    const std::string as(20000, 'a');
    std::string hard;
    for (int i = 0; i < 2000; ++i)
        hard += "*a";
    hard += "*b";
    // No 'b' occurs in the 20000 'a's, so the 2001-star mask fails and the comparison gives -1.
    EXPECT_FALSE(MatchesMask(hard, as));
    size_t pos = 0;
    std::string_view pattern = hard;
    EXPECT_EQ(ComparePattern(pos, as, pattern, {}), -1);
    // A pattern of 2^18 stars matches any text and gives 0.
    std::string stars(1 << 18, '*');
    pos = 0;
    pattern = stars;
    EXPECT_EQ(ComparePattern(pos, as, pattern, {}), 0);
}

TEST_F(BadInput, Utf8RoundTripsAndDecodesAnything)
{
    for (const std::string &text : inputs()) {
        // Decoding never yields more UTF-16 units than input bytes, and encoding the result then
        // decoding again gives the same units.
        const std::u16string wide = Utf8Decode(text);
        ASSERT_LE(wide.size(), text.size());
        ASSERT_EQ(Utf8Decode(Utf8Encode(wide)), wide);
    }
    // Units run from 1 to 0xFFFF, so unpaired surrogates are included and must survive the round
    // trip too.
    std::u16string units(4096, u'\0');
    for (auto &unit : units)
        unit = static_cast<char16_t>(1 + m_random() % 0xFFFF);
    EXPECT_EQ(Utf8Decode(Utf8Encode(units)), units);
}

TEST_F(BadInput, MergeAndWrapHandleAnyLines)
{
    // Every byte is ten units wide, so width 25 allows two bytes per line and 95 allows nine;
    // width 0 fits none and leaves only single-byte lines.
    const auto measure = [](std::string_view line) { return static_cast<int>(line.size()) * 10; };
    for (const std::string &text : inputs()) {
        if (text.size() > 10000)
            continue;
        // The text split on LF becomes a source section headed by "[Start]", a section the target
        // also has.
        std::vector<std::string> source;
        size_t pos = 0;
        while (pos < text.size())
            source.push_back(NextToken(pos, text, "\n"));
        source.insert(source.begin(), "[Start]");
        std::vector<std::string> target = {"[Start]", "k=v", "", "[Other]"};
        MergeIniSections(target, source, false, {"*x*"});
        // Merging the same lines again changes nothing, unless a line has an empty key.
        bool emptyKey = false;
        std::string name;
        // A non-blank, non-header line consisting of '=' characters counts as having an empty key.
        for (const auto &line : source) {
            std::string bare = TrimText(line);
            size_t at = 0;
            while (at < line.size() && line[at] == '=')
                ++at;
            const bool header = bare.size() >= 2 && bare.front() == '[' && bare.back() == ']';
            if (!header && !bare.empty() && (at == line.size() || line[at] == '='))
                emptyKey = true;
        }
        if (!emptyKey) {
            // A false result means the repeated merge reported no change.
            EXPECT_FALSE(MergeIniSections(target, source, false, {"*x*"})) << "lines " << source.size();
        }
        // The merge with true as third argument is only required not to crash.
        MergeIniSections(target, source, true);

        for (const int width : {0, 25, 95}) {
            std::vector<std::string> lines;
            WrapText(text, lines, measure, width);
            std::string words;
            for (const char c : text)
                if (c != ' ' && c != '\r' && c != '\n')
                    words += c;
            std::string joined;
            for (const auto &line : lines) {
                // Each line must be non-empty, free of CR and LF, and either fit the width or be a
                // single byte too wide to split.
                ASSERT_FALSE(line.empty());
                ASSERT_TRUE(line.size() == 1 || measure(line) <= width)
                    << line.size() << " at width " << width;
                ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos);
                for (const char c : line)
                    if (c != ' ')
                        joined += c;
            }
            // Joining the lines without spaces must give the text's bytes minus spaces, CR and LF,
            // so wrapping loses and reorders nothing.
            ASSERT_EQ(joined, words);
        }
    }
}

TEST_F(BadInput, TimeAndErrorTextsTakeAnyNumber)
{
    // Any duration text must be an optional sign, hours, two-digit minutes and seconds below 60,
    // and at most seven decimals.
    const std::regex shape(R"(-?\d+:[0-5]\d:[0-5]\d(\.\d{1,7})?)");
    std::uniform_real_distribution<double> wide(-1e12, 1e12);
    const std::vector<double> special = {0.0,          -0.0,      1e308,      -1e308,
                                         std::nan(""), 1.0 / 0.0, -1.0 / 0.0, 5e-324};
    for (int i = 0; i < 300; ++i) {
        // The first eight rounds use the special values: signed zeros, the largest magnitudes,
        // NaN, both infinities and the smallest subnormal; the rest scale a value within ±1e12
        // down by up to 10^12.
        const double days = i < static_cast<int>(special.size()) ? special[static_cast<size_t>(i)]
                                                                 : wide(m_random) / std::pow(10.0, i % 13);
        // Decimals run from -2 to 9 and the minimum hour width from -1 to 7, so both fall outside
        // 0 to 7 at times.
        const int decimals = static_cast<int>(m_random() % 12) - 2;
        const std::string text =
            FormatDuration(days, decimals, i % 2 == 0, static_cast<int>(m_random() % 9) - 1);
        ASSERT_TRUE(std::regex_match(text, shape)) << days << " -> " << text;
    }
    for (int i = 0; i < 300; ++i) {
        // Codes -10 to 139 come first, then random 32-bit values, negatives included.
        const int code = i < 150 ? i - 10 : static_cast<int>(m_random());
        const std::string text = SysErrorText(code);
        // Each text must be non-empty, contain no CR or LF, and not end in a space.
        ASSERT_FALSE(text.empty()) << code;
        ASSERT_EQ(text.find_last_of("\r\n"), std::string::npos) << code;
        ASSERT_NE(text.back(), ' ') << code;
    }
}

} // namespace
