/*
 * Checks the qel::util text helpers one table of cases at a time. The helpers covered are the
 * plain, bracketed and quoted tokenizers, prefix and integer readers, hexadecimal and quoted
 * encodings, wildcard matching, UTF-8 conversion, INI section merging, word wrapping and decimal
 * parsing. Most tests feed each case to one function and compare its return value and its output
 * parameters. Outputs are often seeded with junk or with the opposite flag, so a function that
 * leaves them untouched fails. The shown helper makes failing byte strings readable in the
 * messages.
 */
#include "util/TextHelpers.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qel::util;
using namespace std::string_literals;

namespace {

// Shows bytes readably in failure messages.
std::string shown(std::string_view bytes)
{
    // Escapes control bytes, bytes from 127 up, the double quote and the backslash as \xHH, so a
    // carriage return prints as \x0D and an embedded zero stays visible. The surrounding quotes
    // show where the text starts and ends.
    std::string out = "\"";
    for (const char c : bytes) {
        // The unsigned cast keeps bytes above 127 from comparing as negative, so they are escaped
        // rather than copied.
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b >= 127 || c == '"' || c == '\\') {
            out += "\\x";
            // The high nibble comes first: byte 0xC4 gives 'C' then '4'.
            out += HexDigit(b >> 4);
            out += HexDigit(b & 15);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// ---------------------------------------------------------------- tokenizer

struct TokenCase
{
    std::string text;
    std::string separators;
    size_t pos;
    // On input this asks the tokenizer to step over the separator that ends the token.
    // consumeAfter is the flag as the call leaves it: a token ending at the end of the text or at
    // a non-separator clears it.
    bool consume;
    std::string token;
    size_t posAfter;
    bool consumeAfter;
};

// The first character picks the form. A '(' starts the bracketed form, a '"' or '#' starts the
// quoted form, and anything else is plain text read up to a separator.
TEST(NextTokenEx, FormsFollowTheirRules)
{
    // Plain form: "a;;b" from 0 gives "a" and pos 2, just past the ';'. From 2 it gives the empty
    // token and pos 3. Without consuming, pos stops on the separator, as in "abc;x" at 3.
    // Bracketed form: reading stops at the first ')', so "(a(b)c)" yields "a(b". Quoted form:
    // quoted pieces and #n codes join, with "" standing for a quote, and #300 wraps to 300-256=44,
    // a comma. Malformed quoted input, such as an unterminated quote or a bare '#', yields an
    // empty token.
    const std::vector<TokenCase> cases = {
        // plain form
        {"a;;b", ";", 0, true, "a", 2, true},
        {"a;;b", ";", 2, true, "", 3, true},
        {"a;;b", ";", 3, true, "b", 4, false},
        {"abc;x", ";", 0, false, "abc", 3, false},
        {";x", ";", 0, false, "", 0, false},
        {"line\r", "\r\n", 0, true, "line", 5, true},
        {"line", "\r\n", 0, true, "line", 4, false},
        {"abc", ";", 3, true, "", 3, true},
        {"abc", ";", 9, true, "", 9, true},
        // bracketed form
        {"(abc);x", ";", 0, true, "abc", 6, true},
        {"(abc);x", ";", 0, false, "abc", 5, false},
        {"(abc)x", ";", 0, true, "abc", 5, false},
        {"(abc)", ";", 0, true, "abc", 5, false},
        {"(a(b)c)", ";", 0, true, "a(b", 5, false},
        {"(abc", ";", 0, true, "abc", 4, true},
        {"(abc", ";", 0, false, "abc", 4, false},
        // quoted form
        {"\"a\"\"b\";x", ";", 0, true, "a\"b", 7, true},
        {"\"a\"\"b\";x", ";", 0, false, "a\"b", 6, false},
        {"#65#66;", ";", 0, true, "AB", 7, true},
        {"#65x", ";", 0, true, "A", 3, false},
        {"#300;", ";", 0, true, ",", 5, true},
        {"\"abc\"#13#10\"def\";", ";", 0, true, "abc\r\ndef", 17, true},
        {"#65\"bc\"", ";", 0, true, "Abc", 7, false},
        {"\"ab\"x;", ";", 0, true, "ab", 4, false},
        {"#x;", ";", 0, true, "", 1, false},
        {"\"abc", ";", 0, true, "", 4, false},
        {"\"ab\"#", ";", 0, true, "", 5, false},
        {"#", ";", 0, true, "", 1, false},
        {"#65", ";", 0, true, "A", 3, false},
        {"\"ab\"", ";", 0, true, "ab", 4, false},
        {"x;\"a\";", ";", 2, true, "a", 6, true},
    };
    for (const auto &c : cases) {
        size_t pos = c.pos;
        bool consume = c.consume;
        // Seeded with junk so that empty expected tokens also prove the parameter is overwritten.
        std::string token = "junk";
        const std::string result = NextTokenEx(pos, c.text, c.separators, token, consume);
        const std::string where = "text " + shown(c.text) + " from " + std::to_string(c.pos) +
                                  (c.consume ? " consuming" : " not consuming");
        EXPECT_EQ(token, c.token) << where;
        // The returned string is expected to equal the token written to the out-parameter.
        EXPECT_EQ(result, c.token) << where;
        EXPECT_EQ(pos, c.posAfter) << where;
        EXPECT_EQ(consume, c.consumeAfter) << where;
    }
}

TEST(NextToken, WalksAllTokensToTheEnd)
{
    const std::string text = "a;;b";
    size_t pos = 0;
    std::vector<std::string> tokens;
    // The loop ends because consuming NextToken puts pos at text.size() after the last token. The
    // empty token between the two separators counts as a token.
    while (pos < text.size())
        tokens.push_back(NextToken(pos, text, ";"));
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(pos, text.size());

    // Without consuming, the separator stays: the next call gives the empty token.
    pos = 0;
    bool consume = false;
    std::string token;
    NextTokenEx(pos, text, ";", token, consume);
    consume = false;
    // Neither call consumes, so both stop at the ';'. The second call reads an empty token there
    // and pos stays at 1, which means a loop that never consumes would not advance.
    EXPECT_EQ(NextTokenEx(pos, text, ";", token, consume), "");
    EXPECT_EQ(pos, 1u);

    pos = 0;
    // The same literal is passed each time, so pos carries all the state. Comma, tab and space all
    // separate words here.
    EXPECT_EQ(NextWord(pos, "one,two\tthree four"), "one");
    EXPECT_EQ(NextWord(pos, "one,two\tthree four"), "two");
    EXPECT_EQ(NextWord(pos, "one,two\tthree four"), "three");
    EXPECT_EQ(NextWord(pos, "one,two\tthree four"), "four");
}

TEST(CutToken, TextBecomesTheRemainder)
{
    std::string text = "\"a b\";rest;more";
    bool consume = true;
    std::string token;
    // The quoted token keeps its inner space, and text becomes what follows the consumed ';'.
    EXPECT_EQ(CutToken(text, consume, ";", token), "a b");
    EXPECT_EQ(text, "rest;more");
    EXPECT_TRUE(consume);
    // Passing false leaves the ';' in text, so the next cut first reads an empty token and only
    // then removes the separator.
    EXPECT_EQ(CutToken(text, ";", false), "rest");
    EXPECT_EQ(text, ";more");
    EXPECT_EQ(CutToken(text, ";", token), "");
    EXPECT_EQ(text, "more");
    EXPECT_EQ(CutToken(text, ";"), "more");
    EXPECT_EQ(text, "");

    text = "first second";
    // Token and text are the same string here. The expectation is that the token write lands last,
    // leaving "first" rather than the remainder "second".
    EXPECT_EQ(CutToken(text, " ", text), "first") << "the token may be the text itself";
    EXPECT_EQ(text, "first");

    text = "k1 ,k2";
    // After "k1" the space is consumed, which leaves ",k2". The next cut therefore returns the
    // empty word before the comma.
    EXPECT_EQ(CutWord(text), "k1");
    EXPECT_EQ(CutWord(text), "");
    EXPECT_EQ(CutWord(text), "k2");
    EXPECT_EQ(text, "");
}

TEST(SplitFirst, SkipsLeadingSeparatorsAndCutsOne)
{
    struct Case
    {
        std::string text, separators;
        bool cut;
        std::string token, rest;
    };
    // Leading separators are skipped, but only the single separator after the token is removed, so
    // "==key==value" leaves "=value" and "\r\nline\r\nnext" leaves "\nnext". With cut false, text
    // is left as it was.
    const std::vector<Case> cases = {
        {"key=value", "=", true, "key", "value"},
        {"==key==value", "=", true, "key", "=value"},
        {"word", " ", true, "word", ""},
        {"   ", " ", true, "", ""},
        {"", " ", true, "", ""},
        {"a b", " ", false, "a", "a b"},
        {"\r\nline\r\nnext", " \r\n", true, "line", "\nnext"},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        std::string token;
        EXPECT_EQ(SplitFirst(text, c.separators, c.cut, token), c.token) << shown(c.text);
        EXPECT_EQ(token, c.token) << shown(c.text);
        EXPECT_EQ(text, c.rest) << shown(c.text);
    }
}

// ---------------------------------------------------------------- prefix matching

TEST(MatchPrefixSuffix, MiddleAndPosition)
{
    struct Case
    {
        std::string text;
        size_t pos;
        std::string prefix, suffix;
        bool ok;
        std::string middle;
        size_t posAfter;
    };
    // A match needs the prefix at pos and the suffix at the very end, and the middle is what lies
    // between them. On success pos moves just past the prefix, to 1 for "[Section]", not past the
    // suffix. On failure middle is cleared and pos is kept. Empty prefix and suffix succeed at pos
    // 3 in "abc", the end, but fail at 4, past it.
    const std::vector<Case> cases = {
        {"[Section]", 0, "[", "]", true, "Section", 1},
        {"[]", 0, "[", "]", true, "", 1},
        {"[", 0, "[", "]", false, "", 0},
        {"[x", 0, "[", "]", false, "", 0},
        {"x[a]", 1, "[", "]", true, "a", 2},
        {"abab", 0, "ab", "ab", true, "", 2},
        {"aba", 0, "ab", "ba", false, "", 0}, // the suffix would overlap the prefix
        {"PRODUCT", 0, "PRODUCT=", "", false, "", 0},
        {"PRODUCT=", 0, "PRODUCT=", "", true, "", 8},
        {"PRODUCT=X", 0, "PRODUCT=", "", true, "X", 8},
        {"abc", 4, "", "", false, "", 4},
        {"abc", 3, "", "", true, "", 3},
    };
    for (const auto &c : cases) {
        size_t pos = c.pos;
        std::string middle = "junk";
        bool failed = !c.ok;
        const std::string result = MatchPrefixSuffix(pos, c.text, c.prefix, middle, failed, c.suffix);
        const std::string where = shown(c.text) + " prefix " + shown(c.prefix) + " suffix " + shown(c.suffix);
        EXPECT_EQ(failed, !c.ok) << where;
        EXPECT_EQ(middle, c.middle) << where;
        EXPECT_EQ(result, c.middle) << where;
        EXPECT_EQ(pos, c.posAfter) << where;
    }
}

TEST(MatchPrefix, AdvancesOnlyWhenAsked)
{
    size_t pos = 0;
    // "PROD" is shorter than the prefix, so there is no match and pos stays 0.
    EXPECT_FALSE(MatchPrefix(pos, "PROD", "PRODUCT=", true));
    EXPECT_EQ(pos, 0u);
    EXPECT_TRUE(MatchPrefix(pos, "PRODUCT=X", "PRODUCT=", false));
    EXPECT_EQ(pos, 0u);
    EXPECT_TRUE(MatchPrefix(pos, "PRODUCT=X", "PRODUCT=", true));
    EXPECT_EQ(pos, 8u);
    EXPECT_FALSE(MatchPrefix(pos, "PRODUCT=X", "Y", true));
    EXPECT_EQ(pos, 8u);

    std::string middle;
    bool failed = false;
    EXPECT_EQ(TextBetween("[Main]", "[", "]", middle, failed), "Main");
    EXPECT_FALSE(failed);
    // Without the opening '[' the middle comes back empty. This overload takes no failed flag.
    EXPECT_EQ(TextBetween("Main]", "[", "]", middle), "");
    EXPECT_EQ(middle, "");

    std::string text = "0x1F";
    // CutPrefix returns true only when it removed the prefix. A second call finds no "0x" and
    // leaves text alone.
    EXPECT_TRUE(CutPrefix(text, "0x"));
    EXPECT_EQ(text, "1F");
    EXPECT_FALSE(CutPrefix(text, "0x"));
    EXPECT_EQ(text, "1F");
}

TEST(GetInteger, ReadingRule)
{
    struct Case
    {
        std::string text;
        size_t pos;
        int value;
        size_t posAfter;
    };
    // -77 is the default returned when no number starts at pos, as with "-", "--1", "x1" or a pos
    // beyond the text. A minus counts only directly before a digit, so "1-2" reads 1 and stops at
    // the '-'. Leading zeros are read: "007" gives 7 and pos 3.
    const std::vector<Case> cases = {
        {"12x", 0, 12, 2},          {"-12", 0, -12, 3},
        {"1234567", 0, 1234567, 6}, {"2000000", 0, 2000000, 6},
        {"1000000", 0, 1000000, 7}, {"99999999999", 0, 9999999, 6},
        {"-", 0, -77, 0},           {"", 0, -77, 0},
        {"x1", 0, -77, 0},          {"--1", 0, -77, 0},
        {"1-2", 0, 1, 1},           {"a42", 1, 42, 3},
        {"42", 5, -77, 5},          {"007", 0, 7, 3},
    };
    for (const auto &c : cases) {
        size_t pos = c.pos;
        EXPECT_EQ(GetInteger(pos, c.text, -77, true), c.value) << shown(c.text);
        EXPECT_EQ(pos, c.posAfter) << shown(c.text);
        // Each case is read a second time without advancing, and pos must stay where it started.
        pos = c.pos;
        EXPECT_EQ(GetInteger(pos, c.text, -77, false), c.value) << shown(c.text);
        EXPECT_EQ(pos, c.pos) << shown(c.text) << " without advance";
    }
}

TEST(CutInteger, CutsWhatWasRead)
{
    std::string text = "115200,8";
    EXPECT_EQ(CutInteger(text, 0), 115200);
    EXPECT_EQ(text, ",8");
    // ",8" has no number at its start, so the default -1 comes back and text is unchanged.
    EXPECT_EQ(CutInteger(text, -1), -1);
    EXPECT_EQ(text, ",8");
    text = "-5rest";
    // With false the number is read but text is kept. With true the "-5" is cut off.
    EXPECT_EQ(CutInteger(text, 0, false), -5);
    EXPECT_EQ(text, "-5rest");
    EXPECT_EQ(CutInteger(text, 0, true), -5);
    EXPECT_EQ(text, "rest");
    text = "-";
    // A lone '-' reads no number, so the default comes back and nothing is cut.
    EXPECT_EQ(CutInteger(text, 9), 9);
    EXPECT_EQ(text, "-");
}

// ---------------------------------------------------------------- small helpers

TEST(SmallHelpers, BooleansTrimAndChoice)
{
    EXPECT_EQ(BoolToDigit(true), "1");
    EXPECT_EQ(BoolToDigit(false), "0");
    struct Case
    {
        std::string text;
        bool def, expected;
    };
    // The cases accept "0", "1" and TRUE/FALSE in any letter case. Anything else returns the
    // default, including "yes", " 1" with its leading blank, and "".
    for (const Case &c : std::vector<Case>{{"0", true, false},
                                           {"1", false, true},
                                           {"TRUE", false, true},
                                           {"False", true, false},
                                           {"yes", true, true},
                                           {"yes", false, false},
                                           {" 1", false, false},
                                           {"", true, true}})
        EXPECT_EQ(DigitToBool(c.text, c.def), c.expected) << shown(c.text);

    EXPECT_EQ(TrimText(" \t \r\n"), "");
    // Control bytes and spaces are trimmed from both ends, including 0x01 and 0x1F. The inner
    // space is kept.
    EXPECT_EQ(TrimText("\x01 a b\x20\x1f"), "a b");
    EXPECT_EQ(TrimText("\xA0x\xA0"), "\xA0x\xA0") << "bytes above 127 are not blanks";
    EXPECT_EQ(ChooseText(true, "a", "b"), "a");
    EXPECT_EQ(ChooseText(false, "a", "b"), "b");

    EXPECT_TRUE(CharInSet(',', kWordSeparators));
    EXPECT_FALSE(CharInSet('\0', std::string_view("a\0b", 3))) << "zero is never a member";
    size_t pos = 1;
    // SkipChars moves pos over any of the listed characters. From 1 in "x  \t y" it stops on 'y'
    // at 5. When only listed characters remain, it stops at the text size, 4.
    SkipChars(pos, "x  \t y", " \t");
    EXPECT_EQ(pos, 5u);
    pos = 1;
    SkipChars(pos, "x   ", " ");
    EXPECT_EQ(pos, 4u);
}

// ---------------------------------------------------------------- hexadecimal forms

TEST(Hex, DigitsAndValues)
{
    // HexDigit and HexValue must round-trip every value from 0 to 15.
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(HexValue(HexDigit(n), -1), n) << n;
    EXPECT_EQ(HexDigit(16), '?');
    EXPECT_EQ(HexDigit(-1), '?');
    EXPECT_EQ(HexValue('f', -1), 15);
    EXPECT_EQ(HexValue('g', -1), -1);
    // The second argument is what HexValue returns for a character that is not a hex digit.
    EXPECT_EQ(HexValue('\0', 99), 99);
}

TEST(Hex, BytesToHexText)
{
    // Each byte becomes two uppercase digits and a space, so the output is three times the input
    // length. The s suffix keeps the zero byte in the literal.
    EXPECT_EQ(BytesToHexText(""), "");
    EXPECT_EQ(BytesToHexText("\x2A"), "2A ");
    EXPECT_EQ(BytesToHexText("\x00\xFF"s), "00 FF ");
    EXPECT_EQ(BytesToHexText("AB\n"), "41 42 0A ");
}

TEST(Hex, HexTextToBytes)
{
    struct Case
    {
        std::string text, bytes;
        bool bad;
    };
    // Digits are read in pairs, and an odd last digit is dropped, so "414" gives "A". A pair
    // holding a non-hex character gives byte 0 and sets bad, and reading goes on: "41G2" gives "A"
    // then 0.
    const std::vector<Case> cases = {
        {"", "", false},        {"4142", "AB", false},  {"4a6B", "Jk", false},        {"414", "A", false},
        {"41G2", "A\0"s, true}, {"4 42", "\0B"s, true}, {"00FF", "\x00\xFF"s, false},
    };
    for (const auto &c : cases) {
        // Seeded with the opposite of the expected flag, so the function must set bad both ways.
        bool bad = !c.bad;
        EXPECT_EQ(HexTextToBytes(c.text, bad), c.bytes) << shown(c.text);
        EXPECT_EQ(bad, c.bad) << shown(c.text);
    }
}

TEST(Hex, HexOrTextToBytes)
{
    struct Case
    {
        std::string text, bytes;
    };
    // Hex digits pair into bytes, and "123" gives 0x12 then 0x03. A single digit followed by a
    // blank or a non-hex byte forms a byte of its own, so "4z" gives 0x04 then 'z'. Blanks between
    // pairs are skipped. Bytes that are not hex digits are copied as they are.
    const std::vector<Case> cases = {
        {"41 42 4", "\x41\x42\x04"},
        {"4142z", "\x41\x42z"},
        {"4z", "\x04z"},
        {"\t0d\r\n0A", "\r\n"},
        {"123", "\x12\x03"},
        {"", ""},
        {"G!", "G!"},
        {"\xFF", "\xFF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HexOrTextToBytes(c.text), c.bytes) << shown(c.text);
}

// ---------------------------------------------------------------- quoting

TEST(Quote, QuoteText)
{
    struct Case
    {
        std::string text, quoted;
    };
    // Printable runs are put in double quotes with inner quotes doubled. CR and LF become #13 and
    // #10 outside the quotes. Other control bytes such as tab and 0x01 are dropped, so text made
    // only of them quotes to "". Bytes above 127 stay inside the quotes.
    const std::vector<Case> cases = {
        {"", ""},
        {"abc\r\ndef", "\"abc\"#13#10\"def\""},
        {"\r", "#13"},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"a\tb\x01", "\"ab\""},
        {"\x01\x02", ""},
        {"\n\n", "#10#10"},
        {"x\xC4\x8D", "\"x\xC4\x8D\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuoteText(c.text), c.quoted) << shown(c.text);
}

TEST(Quote, QuotedFormReadsBackThroughTokenizerAndUnquote)
{
    const std::vector<std::string> texts = {"abc\r\ndef", "\"",       "\"\"x\"",       "\r\n",
                                            "a",          "x = y; z", "\xFF\x80 high", "#13 not a code"};
    for (const auto &text : texts) {
        const std::string quoted = QuoteText(text);
        EXPECT_EQ(UnquoteText(quoted), text) << shown(quoted);
        size_t pos = 0;
        const std::string line = quoted + ";next";
        // The quoted form followed by ";next" must read back as one token through the tokenizer,
        // not only through UnquoteText.
        EXPECT_EQ(NextToken(pos, line, ";"), text) << shown(line);
        // One past the quoted form, which means the ';' after it was consumed.
        EXPECT_EQ(pos, quoted.size() + 1) << shown(line);
    }
}

TEST(Quote, UnquoteIsLenient)
{
    struct Case
    {
        std::string text, plain;
    };
    // Unlike the tokenizer, which returns empty for malformed quoted input, UnquoteText keeps what
    // it could read. Bare text passes through, an unterminated quote yields its contents, and text
    // after a closing quote is ignored. "#256" wraps to the zero byte.
    const std::vector<Case> cases = {
        {"#13", "\r"},
        {"bare text", "bare text"},
        {"bare\"\"quote\"x", "bare\"quote"},
        {"\"abc\" rest", "abc"},
        {"#$41#$4a", "AJ"},
        {"#$4", ""},         // a pending hexadecimal code is dropped
        {"#$", ""},          // likewise with no digit
        {"#$\"x\"", "\0x"s}, // "#$" without digits is the code 0
        {"#65", "A"},
        {"#0651", "A1"}, // three digits make the code; the next digit is literal
        {"#6", "\x06"},
        {"#65x", "A"}, // a code ended by another character ends the reading
        {"#65#66", "AB"},
        {"#65\"b\"", "Ab"},
        {"#1A", "\x14"}, // A to F count as decimal digits: 1*10+10
        {"#x", ""},
        {"\"unterminated", "unterminated"},
        {"\"a\"\"b\"#10\"c\"", "a\"b\nc"},
        {"#256", "\0"s},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UnquoteText(c.text), c.plain) << shown(c.text);
}

// ---------------------------------------------------------------- wildcards

TEST(MatchesMask, WildcardRules)
{
    struct Case
    {
        std::string mask, text;
        bool match;
    };
    // '*' matches any run of characters, including none, and '?' matches exactly one. The whole
    // text must be used up, so "*.lng" fails on "cz.lngx". Letters compare with case, so "A*"
    // fails on "abc".
    const std::vector<Case> cases = {
        {"", "", true},          {"abc", "abc", true},      {"abc", "abd", false},
        {"*", "", true},         {"*", "anything", true},   {"a*c", "abbbc", true},
        {"a*c", "abbbd", false}, {"?", "", false},          {"?", "x", true},
        {"a?c", "abc", true},    {"*.lng", "cz.lng", true}, {"*.lng", "cz.lngx", false},
        {"Form*", "Form", true}, {"*a*a*", "banana", true}, {"*a*a*a*a", "banana", false},
        {"A*", "abc", false},    {"x*y*z", "xyyyz", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchesMask(c.mask, c.text), c.match)
            << "mask " << shown(c.mask) << " text " << shown(c.text);
}

TEST(ComparePattern, OrderAndMagnitude)
{
    struct Case
    {
        std::string text, pattern, terminators;
        int result;
        size_t posAfter;
        size_t patternLeft; // characters of the pattern string left after the call
    };
    // 0 means a match. The sign says whether the text sorts below or above the pattern, and bytes
    // compare unsigned. Magnitude 2 marks a plain difference and 1 a difference met after a
    // wildcard, as with "a?d" against "abc". pos stops at the first character that differs. The
    // pattern view is advanced over its matched part, so a terminator leaves "=value" (6) and a
    // zero byte leaves 4.
    const std::vector<Case> cases = {
        {"abc", "abc", "", 0, 3, 0},
        {"abc", "abd", "", -2, 2, 1},
        {"abd", "abc", "", 2, 2, 1},
        {"ab", "abc", "", -2, 2, 1},
        {"abc", "ab", "", 2, 2, 0},
        {"abc", "a?d", "", -1, 2, 1},
        {"abc", "abc=value", "=", 0, 3, 6},
        {"abcd", "abc=value", "=", 2, 3, 6},
        {"abc", std::string("abc\0def", 7), "", 0, 3, 4},
        {"Form_Caption", "Form_*", "=", 0, 5, 0}, // pos stays where the final "*" began
        {"Form_Caption", "Form_*=x", "=", 0, 5, 2},
        {"Form_", "Form_*", "", 0, 5, 0},
        {"Form", "Form_*", "", -2, 4, 2},
        {"abXcd", "ab*cd", "", 0, 5, 0},
        {"abXce", "ab*cd", "", -1, 5, 2}, // the "*" took every character
        {"abc", "a**", "", 0, 1, 0},
        {"a", "?", "", 0, 1, 0},
        {"", "?", "", -2, 0, 1},
        {"", "*", "", 0, 0, 0},
        {"", "", "", 0, 0, 0},
        {"\xFF", "a", "", 2, 0, 1}, // bytes compare unsigned
    };
    for (const auto &c : cases) {
        size_t pos = 0;
        std::string_view pattern = c.pattern;
        const int result = ComparePattern(pos, c.text, pattern, c.terminators);
        const std::string where = "text " + shown(c.text) + " pattern " + shown(c.pattern);
        EXPECT_EQ(result, c.result) << where;
        EXPECT_EQ(pos, c.posAfter) << where;
        EXPECT_EQ(pattern.size(), c.patternLeft) << where;
    }
}

TEST(ComparePattern, CutPatternRemovesTheMatchedPart)
{
    std::string text = "abc:rest";
    // CutPattern returns the ComparePattern result and shortens text only when that result is 0.
    EXPECT_EQ(CutPattern(text, "a?c:"), 1) << "text remains behind the pattern";
    EXPECT_EQ(text, "abc:rest");
    EXPECT_EQ(CutPattern(text, "a?c:*"), 0);
    EXPECT_EQ(text, "rest");
    EXPECT_EQ(CutPattern(text, "x"), -2);
    EXPECT_EQ(text, "rest");
    EXPECT_EQ(CutPattern(text, "re*"), 0);
    EXPECT_EQ(text, "st") << "what the final * matched stays";
    EXPECT_EQ(CutPattern(text, "s?"), 0);
    EXPECT_EQ(text, "");
}

// ---------------------------------------------------------------- UTF-8

TEST(Utf8, EncodeEachUnitOnItsOwn)
{
    struct Case
    {
        std::u16string wide;
        std::string bytes;
    };
    // Each UTF-16 unit is encoded on its own: one byte below 0x80, two below 0x800, otherwise
    // three.
    const std::vector<Case> cases = {
        {u"", ""},
        {u"A", "A"},
        {u"\u010D", "\xC4\x8D"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"}, // surrogates encoded one by one
        {std::u16string(1, u'\0'), std::string(1, '\0')},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Utf8Encode(c.wide), c.bytes) << shown(c.bytes);
        // The empty and zero-unit cases are only encoded. Their decoding is not checked.
        if (!c.wide.empty() && c.wide[0] != 0) {
            EXPECT_EQ(Utf8Decode(c.bytes), c.wide) << shown(c.bytes);
        }
    }
}

TEST(Utf8, DecodeIsLenient)
{
    struct Case
    {
        std::string bytes;
        std::u16string wide;
    };
    // A cut-off sequence still emits its bits. E2 82 gives (0x2 << 6) | 0x02 = 0x82 after the
    // complete euro sign.
    const std::vector<Case> cases = {
        {"\xC4\x8D\xC3\xA1", u"\u010D\u00E1"},
        {"\xC4", u"\u0004"}, // a lead byte alone emits its bits
        {"\xC4x", u"\u0004x"},
        {"\xC0\x80", u""},               // decoded zero is dropped
        {"\xF0\x9F\x98\x80", u"\uF600"}, // cut to 16 bits
        {"\xFE\x81", u"\u0001"},         // FEh starts a character with no bits
        {"\xFF", u""},
        {"\x81", u"\u0001"}, // a stray continuation byte
        {"\xE2\x82\xAC\xE2\x82", u"\u20AC\u0082"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utf8Decode(c.bytes), c.wide) << shown(c.bytes);
}

// ---------------------------------------------------------------- INI merge

using Lines = std::vector<std::string>;

TEST(MergeIniSections, AppendsSectionsAndKeys)
{
    Lines target = {"[General]", "Name=English", "", "[Main]", "Caption=Old"};
    const Lines source = {"; before any section", "[Main]", "Caption=New", "Extra=1", "", "[Other]", "Key=v"};
    // Lines before the first header in the source are ignored. The existing [Main] gains only the
    // key it lacked, and Caption keeps "Old" because replace is false. [Other] is added as a new
    // section. The return value says whether target changed.
    EXPECT_TRUE(MergeIniSections(target, source, false));
    EXPECT_EQ(target, (Lines{"[General]", "Name=English", "", "[Main]", "Caption=Old", "Extra=1", "",
                             "[Other]", "Key=v"}));
    // A second merge changes nothing.
    EXPECT_FALSE(MergeIniSections(target, source, false));
}

TEST(MergeIniSections, ReplaceOverwritesAndInsertsAfterHeader)
{
    Lines target = {"[Main]", "Caption=Old", "Keep=1", "", "[Next]", "x=1"};
    const Lines source = {"  [Main]  ", "Caption=New", "A=1", "B=2", "Keep=1"};
    EXPECT_TRUE(MergeIniSections(target, source, true));
    // With replace true, an existing key is overwritten in place. Each new key is inserted right
    // after the header, so A and B come out in reverse order. The header is matched after trimming
    // its blanks.
    EXPECT_EQ(target, (Lines{"[Main]", "B=2", "A=1", "Caption=New", "Keep=1", "", "[Next]", "x=1"}));
    // Keep=1 already has this value, so nothing changes and false is returned.
    EXPECT_FALSE(MergeIniSections(target, {"[Main]", "Keep=1"}, true));
}

TEST(MergeIniSections, InsertsBehindLastNonEmptyLineOfSection)
{
    Lines target = {"[A]", "k=1", "", "", "[B]"};
    EXPECT_TRUE(MergeIniSections(target, {"[A]", "n=2", "=lead=x", "plain"}, false));
    // New keys go behind k=1, the last non-empty line of [A], and ahead of the two blank lines. A
    // line without '=' such as "plain" is inserted as well.
    EXPECT_EQ(target, (Lines{"[A]", "k=1", "n=2", "=lead=x", "plain", "", "", "[B]"}));
    // "==lead=y" has the same key as "=lead=x" (leading "=" skipped).
    EXPECT_TRUE(MergeIniSections(target, {"[A]", "==lead=y"}, true));
    // The replacement lands where "=lead=x" stood, index 3.
    EXPECT_EQ(target[3], "==lead=y");
}

TEST(MergeIniSections, ExcludedSectionsAreSkipped)
{
    Lines target;
    const Lines source = {"[General]", "LanguageId=0405", "[Form.Main]", "x=1", "[Main]", "y=2"};
    // Excluded names are masks, so "Form.*" skips [Form.Main]. Only [Main] reaches the empty
    // target.
    EXPECT_TRUE(MergeIniSections(target, source, false, {"General", "Form.*"}));
    EXPECT_EQ(target, (Lines{"[Main]", "y=2"}));
    // The one source section is excluded, so nothing changes.
    EXPECT_FALSE(MergeIniSections(target, {"[General]", "a=1"}, true, {"Gen*"}));
}

TEST(MergeIniSections, IntoItself)
{
    Lines lines = {"[A]", "k=1", "==", "[B]"};
    // Target and source are the same vector. k=1 is found and left alone, while the empty-key line
    // "==" is appended once more.
    EXPECT_TRUE(MergeIniSections(lines, lines, false));
    EXPECT_EQ(lines, (Lines{"[A]", "k=1", "==", "==", "[B]"}));
}

TEST(MergeIniSections, EmptyKeyIsAlwaysInserted)
{
    Lines target = {"[S]", "=="};
    EXPECT_TRUE(MergeIniSections(target, {"[S]", "=="}, false));
    EXPECT_EQ(target, (Lines{"[S]", "==", "=="}));
}

// ---------------------------------------------------------------- wrapping

// Every byte is 10 pixels wide, except "W" (25).
int measure(std::string_view text)
{
    int width = 0;
    for (const char c : text)
        width += c == 'W' ? 25 : 10;
    return width;
}

TEST(WrapText, Rules)
{
    struct Case
    {
        std::string text;
        int width;
        Lines lines;
    };
    // Words are joined with single spaces, and CR/LF counts as a space. A word wider than the
    // width is broken into pieces that fit, and 40 px holds four 10 px bytes. Each line takes at
    // least one byte, so a 25 px "W" in 20 px, or "a" in 5 px, still fills a line. Blank text
    // gives no lines.
    const std::vector<Case> cases = {
        {"", 100, {}},
        {"   \r\n", 100, {}},
        {"one two three", 70, {"one two", "three"}},
        {"one\r\ntwo", 100, {"one two"}},
        {"abcdefghij", 40, {"abcd", "efgh", "ij"}},
        {"ab abcdefghij x", 40, {"ab", "abcd", "efgh", "ij x"}},
        {"WW a", 20, {"W", "W", "a"}},
        {"aaaa", 40, {"aaaa"}},
        {"a", 5, {"a"}},
    };
    for (const auto &c : cases) {
        // Seeded with "stale" so the cases show that WrapText replaces the list rather than
        // appending to it.
        Lines lines = {"stale"};
        WrapText(c.text, lines, measure, c.width);
        EXPECT_EQ(lines, c.lines) << shown(c.text) << " width " << c.width;
    }
}

} // namespace

// ---------------------------------------------------------------- decimal numbers

TEST(ParseDecimal, TakesWholeNumbersOnly)
{
    struct Case
    {
        std::string text;
        bool ok;
        int32_t value; // what the variable holds afterwards (it starts at -7)
    };
    // Only an optional sign followed by decimal digits filling the whole text is accepted, up to
    // 2147483647. Every rejected text leaves the variable at -7.
    const std::vector<Case> cases = {
        {"111", true, 111},
        {"+502", true, 502},
        {"-1", true, -1},
        {"0", true, 0},
        {"2147483647", true, 2147483647},
        {"2147483648", false, -7},
        {"", false, -7},
        {"+", false, -7},
        {" 5", false, -7},
        {"5 ", false, -7},
        {"12a", false, -7},
        {"0x10", false, -7},
        {"++1", false, -7},
    };
    for (const Case &c : cases) {
        int32_t value = -7;
        EXPECT_EQ(ParseDecimal(c.text, value), c.ok) << shown(c.text);
        EXPECT_EQ(value, c.value) << shown(c.text);
    }
}
