// Stateless operations on 8-bit texts (byte strings) shared by every subsystem: the position-based
// tokenizer with its quoted form, prefix and suffix matching, integer reading, quoting and
// unquoting, hexadecimal forms, wildcard matching, UTF-8 on 16-bit units, the merge of INI-style
// line lists and word wrapping.
//
// Conventions
// - Texts are std::string / std::string_view of bytes; comparisons are byte comparisons and
//   case-sensitive unless said otherwise.
// - A position is the number of bytes already consumed: 0 is the start, the length the end.
//   Functions taking a position by reference read from it and move it only as stated; a
//   position beyond the end counts as the end and is never moved further.
// - A character set is a text listing its characters; the byte 0 is never a member.
// - Nothing here throws on malformed input: every input gives a result as described.
// - Operations with an "out" token both store it and return it; forms without the out argument
//   only return it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::util {

// Separator set of NextWord and CutWord: blank, comma, tab.
inline constexpr std::string_view kWordSeparators{" ,\t", 3};

[[nodiscard]] bool CharInSet(char ch, std::string_view set);
// Advances pos over characters of set.
void SkipChars(size_t &pos, std::string_view text, std::string_view set);

// The tokenizer. A token starting with a double quote or "#" is read in the quoted form
// ("abc"#13#10"def"), one starting with "(" up to the next ")", anything else up to the next
// separator. consume says on entry whether the separator ending the token is consumed too; on
// return it is false when the token did not end at a separator (the exact rules of each form
// are written at the definition).
std::string NextTokenEx(size_t &pos, std::string_view text, std::string_view separators, std::string &token,
                        bool &consume);
// NextTokenEx with consume true.
std::string NextToken(size_t &pos, std::string_view text, std::string_view separators, std::string &token);
std::string NextToken(size_t &pos, std::string_view text, std::string_view separators);
// NextToken with blank, comma and tab.
std::string NextWord(size_t &pos, std::string_view text, std::string &token);
std::string NextWord(size_t &pos, std::string_view text);

// NextTokenEx from position 0; text becomes the remainder behind what was consumed.
std::string CutToken(std::string &text, bool &consume, std::string_view separators, std::string &token);
// The form with consume by value (a different argument order keeps the two forms apart).
std::string CutToken(std::string &text, std::string_view separators, std::string &token, bool consume = true);
std::string CutToken(std::string &text, std::string_view separators, bool consume = true);
// CutToken with blank, comma, tab and consume true.
std::string CutWord(std::string &text, std::string &token);
std::string CutWord(std::string &text);

// Skips leading separators, takes the token up to the next separator; with cut, text becomes
// what follows that one separator (empty when none follows).
std::string SplitFirst(std::string &text, std::string_view separators, bool cut, std::string &token);
std::string SplitFirst(std::string &text, std::string_view separators, bool cut = true);

// Matches prefix at pos and suffix at the end of text (not overlapping the prefix). On success
// middle is the part between them, pos stands behind the prefix and failed is false; on failure
// middle is empty, failed true and pos unchanged.
std::string MatchPrefixSuffix(size_t &pos, std::string_view text, std::string_view prefix,
                              std::string &middle, bool &failed, std::string_view suffix);
// True when text continues with prefix at pos; pos moves past it only when advance is set.
[[nodiscard]] bool MatchPrefix(size_t &pos, std::string_view text, std::string_view prefix, bool advance);
// MatchPrefixSuffix from position 0, e.g. TextBetween(line, "[", "]") for an INI section header.
std::string TextBetween(std::string_view text, std::string_view prefix, std::string_view suffix,
                        std::string &middle, bool &failed);
std::string TextBetween(std::string_view text, std::string_view prefix, std::string_view suffix,
                        std::string &middle);
// Removes a leading prefix; false (text unchanged) when text does not begin with it.
bool CutPrefix(std::string &text, std::string_view prefix);

// Reads an optionally negative decimal number at pos. Reading stops at a non-digit, at the end,
// or once the value exceeds 1000000 (that digit counts but is not consumed). Without any digit
// the default is returned and pos stays; otherwise pos moves past the number when advance is set.
[[nodiscard]] int GetInteger(size_t &pos, std::string_view text, int defaultValue, bool advance);
// GetInteger from the start of text; the characters read are removed when cut is set.
int CutInteger(std::string &text, int defaultValue, bool cut);
int CutInteger(std::string &text, int defaultValue);

[[nodiscard]] std::string ChooseText(bool condition, std::string_view first, std::string_view second);
// "1" / "0".
[[nodiscard]] std::string BoolToDigit(bool b);
// "0" and "1" exactly, else "false"/"true" in any case, else the default.
[[nodiscard]] bool DigitToBool(std::string_view text, bool defaultValue);
// Removes leading and trailing bytes 0..32.
[[nodiscard]] std::string TrimText(std::string_view text);
// A decimal integer with an optional "+" and nothing else around it; false (value untouched)
// for anything else, including numbers out of range.
[[nodiscard]] bool ParseDecimal(const std::string &text, int32_t &value);

// 0-15 for 0-9, A-F, a-f; the default for anything else.
[[nodiscard]] int HexValue(char ch, int defaultValue);
// "0"-"9", "A"-"F" for 0-15, "?" otherwise.
[[nodiscard]] char HexDigit(int n);
// Each byte as two upper-case hex digits and a blank: {0x00, 0xFF} gives "00 FF ".
[[nodiscard]] std::string BytesToHexText(std::string_view data);
// Pairs of hex digits to bytes (a final odd character is ignored); a bad pair gives the byte 0
// and sets bad.
std::string HexTextToBytes(std::string_view text, bool &bad);
[[nodiscard]] std::string HexTextToBytes(std::string_view text);
// User-typed hex: "41 42 4" gives 41h 42h 04h, "4142z" gives 41h 42h 'z'.
[[nodiscard]] std::string HexOrTextToBytes(std::string_view text);

// The literal form read by the tokenizer: "abc"#13#10"def". Other control characters are dropped.
[[nodiscard]] std::string QuoteText(std::string_view text);
// Reverses QuoteText and also reads bare text, #$hh codes and unterminated forms leniently.
[[nodiscard]] std::string UnquoteText(std::string_view text);

// "*" any run, "?" any one character; the whole text must match.
[[nodiscard]] bool MatchesMask(std::string_view mask, std::string_view text);
// Compares text from pos with a pattern ending at its end, a zero byte or a terminator: 0 for a
// match, negative when the text sorts before, positive after; magnitude 2 until a "?" or "*"
// has been passed, 1 afterwards. pos and pattern move along as characters are matched. After a
// match pattern stands at its end; pos stands behind the matched text, except that the rest of
// the text taken by a final "*" is left in place (text from pos is what that "*" matched).
int ComparePattern(size_t &pos, std::string_view text, std::string_view &pattern,
                   std::string_view terminators);
// ComparePattern from 0 without terminators; on a match the text up to the end position is removed.
int CutPattern(std::string &text, std::string_view pattern);

// UTF-8 of 16-bit units, each unit on its own (a surrogate pair gives two three-byte sequences).
[[nodiscard]] std::string Utf8Encode(std::u16string_view wide);
// Lenient decoder to 16-bit units: values cut to 16 bits, decoded zeros dropped.
[[nodiscard]] std::u16string Utf8Decode(std::string_view text);

// Merges INI-style lines of source into target; sections whose names match a mask of excluded
// are skipped. Returns true when target changed.
bool MergeIniSections(std::vector<std::string> &target, const std::vector<std::string> &source, bool replace,
                      const std::vector<std::string> &excluded = {});

// Width of a text in pixels when drawn (e.g. with a font's metrics).
using TTextMeasure = std::function<int(std::string_view)>;
// Word-wraps text into lines no wider than width (as far as single characters allow). Words are
// separated by blanks, CR and LF, which never force a break. The QFontMetrics form is in
// util/FormHelpers.h (qel_util_widgets).
void WrapText(std::string_view text, std::vector<std::string> &lines, const TTextMeasure &measure, int width);

} // namespace qel::util
