#include "util/TextHelpers.h"

#include "util/AsciiText.h"
#include "util/WrapTextCore.h"

#include <charconv>
#include <iterator>
#include <list>
#include <optional>
#include <unordered_map>

namespace qel::util {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

unsigned char byteOf(char c)
{
    return static_cast<unsigned char>(c);
}

// The quoted form of the tokenizer; pos stands on the leading double quote or "#".
std::string readQuotedToken(size_t &pos, std::string_view text, std::string_view separators, bool &consume)
{
    enum class State { InQuote, AfterQuote, AfterHash, InDigits };
    State state = text[pos] == '"' ? State::InQuote : State::AfterHash;
    std::string token;
    unsigned code = 0;
    size_t i = pos + 1;
    // Ends the token at index i; `eat` says whether the character there is consumed.
    auto finish = [&](bool eat) {
        pos = eat ? i + 1 : i;
        if (!eat)
            consume = false;
        return token;
    };
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        switch (state) {
        case State::InQuote:
            if (ch == '"')
                state = State::AfterQuote;
            else
                token += ch;
            break;
        case State::AfterQuote:
            if (CharInSet(ch, separators))
                return finish(consume);
            if (ch == '"') {
                token += '"';
                state = State::InQuote;
            } else if (ch == '#') {
                state = State::AfterHash;
            } else {
                return finish(false);
            }
            break;
        case State::AfterHash:
            if (!isDigit(ch))
                return finish(false);
            code = static_cast<unsigned>(ch - '0');
            state = State::InDigits;
            break;
        case State::InDigits:
            if (isDigit(ch)) {
                code = (code * 10 + static_cast<unsigned>(ch - '0')) % 256;
                break;
            }
            token += static_cast<char>(code);
            if (ch == '"')
                state = State::InQuote;
            else if (ch == '#')
                state = State::AfterHash;
            else if (CharInSet(ch, separators))
                return finish(consume);
            else
                return finish(false);
            break;
        }
    }
    // The end of the text.
    if (state == State::InDigits)
        token += static_cast<char>(code);
    else if (state != State::AfterQuote)
        token.clear(); // an unterminated quoted part or a "#" without digits
    pos = text.size();
    consume = false;
    return token;
}

// Where a line's key starts and ends: the text before the first "=" after any leading "=".
std::string_view iniKey(std::string_view line)
{
    size_t start = 0;
    while (start < line.size() && line[start] == '=')
        ++start;
    const size_t end = line.find('=', start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The text without leading and trailing bytes 0..32, as a view (no copy).
bool isBlankLine(std::string_view line)
{
    return TrimmedBytes(line).empty();
}

// The name of a section header line (trimmed "[name]"), or an empty optional.
std::optional<std::string_view> iniHeader(std::string_view line)
{
    const std::string_view bare = TrimmedBytes(line);
    if (bare.size() < 2 || bare.front() != '[' || bare.back() != ']')
        return std::nullopt;
    return bare.substr(1, bare.size() - 2);
}

bool patternEnds(std::string_view pattern, std::string_view terminators)
{
    return pattern.empty() || pattern.front() == '\0' || CharInSet(pattern.front(), terminators);
}

} // namespace

bool CharInSet(char ch, std::string_view set)
{
    return ch != '\0' && set.find(ch) != std::string_view::npos;
}

void SkipChars(size_t &pos, std::string_view text, std::string_view set)
{
    while (pos < text.size() && CharInSet(text[pos], set))
        ++pos;
}

std::string NextTokenEx(size_t &pos, std::string_view text, std::string_view separators, std::string &token,
                        bool &consume)
{
    std::string result;
    if (pos < text.size()) {
        const char first = text[pos];
        if (first == '"' || first == '#') {
            result = readQuotedToken(pos, text, separators, consume);
        } else if (first == '(') {
            const size_t close = text.find(')', pos + 1);
            if (close == std::string_view::npos) {
                result = std::string(text.substr(pos + 1));
                pos = text.size();
            } else {
                result = std::string(text.substr(pos + 1, close - pos - 1));
                if (consume && close + 1 < text.size() && CharInSet(text[close + 1], separators)) {
                    pos = close + 2;
                } else {
                    pos = close + 1;
                    consume = false;
                }
            }
        } else {
            size_t i = pos;
            while (i < text.size() && !CharInSet(text[i], separators))
                ++i;
            result = std::string(text.substr(pos, i - pos));
            if (i < text.size()) {
                pos = consume ? i + 1 : i;
            } else {
                pos = text.size();
                consume = false;
            }
        }
    }
    token = result;
    return result;
}

std::string NextToken(size_t &pos, std::string_view text, std::string_view separators, std::string &token)
{
    bool consume = true;
    return NextTokenEx(pos, text, separators, token, consume);
}

std::string NextToken(size_t &pos, std::string_view text, std::string_view separators)
{
    std::string token;
    return NextToken(pos, text, separators, token);
}

std::string NextWord(size_t &pos, std::string_view text, std::string &token)
{
    return NextToken(pos, text, kWordSeparators, token);
}

std::string NextWord(size_t &pos, std::string_view text)
{
    std::string token;
    return NextWord(pos, text, token);
}

std::string CutToken(std::string &text, bool &consume, std::string_view separators, std::string &token)
{
    size_t pos = 0;
    std::string result;
    const std::string source = text; // text and token may be the same string
    NextTokenEx(pos, source, separators, result, consume);
    text = source.substr(std::min(pos, source.size()));
    token = result;
    return result;
}

std::string CutToken(std::string &text, std::string_view separators, std::string &token, bool consume)
{
    return CutToken(text, consume, separators, token);
}

std::string CutToken(std::string &text, std::string_view separators, bool consume)
{
    std::string token;
    return CutToken(text, consume, separators, token);
}

std::string CutWord(std::string &text, std::string &token)
{
    return CutToken(text, kWordSeparators, token, true);
}

std::string CutWord(std::string &text)
{
    std::string token;
    return CutWord(text, token);
}

std::string SplitFirst(std::string &text, std::string_view separators, bool cut, std::string &token)
{
    size_t start = 0;
    SkipChars(start, text, separators);
    size_t end = start;
    while (end < text.size() && !CharInSet(text[end], separators))
        ++end;
    std::string result = text.substr(start, end - start);
    if (cut)
        text = end < text.size() ? text.substr(end + 1) : std::string();
    token = result;
    return result;
}

std::string SplitFirst(std::string &text, std::string_view separators, bool cut)
{
    std::string token;
    return SplitFirst(text, separators, cut, token);
}

std::string MatchPrefixSuffix(size_t &pos, std::string_view text, std::string_view prefix,
                              std::string &middle, bool &failed, std::string_view suffix)
{
    failed = true;
    middle.clear();
    if (pos > text.size() || text.size() - pos < prefix.size() || text.substr(pos, prefix.size()) != prefix)
        return {};
    const size_t after = pos + prefix.size();
    if (text.size() - after < suffix.size() || text.substr(text.size() - suffix.size()) != suffix)
        return {};
    std::string result(text.substr(after, text.size() - suffix.size() - after));
    middle = result;
    pos = after;
    failed = false;
    return result;
}

bool MatchPrefix(size_t &pos, std::string_view text, std::string_view prefix, bool advance)
{
    size_t at = pos;
    std::string middle;
    bool failed = true;
    MatchPrefixSuffix(at, text, prefix, middle, failed, {});
    if (!failed && advance)
        pos = at;
    return !failed;
}

std::string TextBetween(std::string_view text, std::string_view prefix, std::string_view suffix,
                        std::string &middle, bool &failed)
{
    size_t pos = 0;
    return MatchPrefixSuffix(pos, text, prefix, middle, failed, suffix);
}

std::string TextBetween(std::string_view text, std::string_view prefix, std::string_view suffix,
                        std::string &middle)
{
    bool failed = true;
    return TextBetween(text, prefix, suffix, middle, failed);
}

bool CutPrefix(std::string &text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.erase(0, prefix.size());
    return true;
}

int GetInteger(size_t &pos, std::string_view text, int defaultValue, bool advance)
{
    size_t i = pos;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    int value = 0;
    bool anyDigit = false;
    while (i < text.size() && isDigit(text[i])) {
        value = value * 10 + (text[i] - '0');
        anyDigit = true;
        if (value > 1000000)
            break; // counted, not consumed; the value stays below 10000010
        ++i;
    }
    if (!anyDigit)
        return defaultValue;
    if (advance)
        pos = i;
    return negative ? -value : value;
}

int CutInteger(std::string &text, int defaultValue, bool cut)
{
    size_t pos = 0;
    const int value = GetInteger(pos, text, defaultValue, true);
    if (cut && pos > 0)
        text.erase(0, pos);
    return value;
}

int CutInteger(std::string &text, int defaultValue)
{
    return CutInteger(text, defaultValue, true);
}

std::string ChooseText(bool condition, std::string_view first, std::string_view second)
{
    return std::string(condition ? first : second);
}

std::string BoolToDigit(bool b)
{
    return b ? "1" : "0";
}

bool DigitToBool(std::string_view text, bool defaultValue)
{
    if (text == "0")
        return false;
    if (text == "1")
        return true;
    if (SameTextAscii(text, "false"))
        return false;
    if (SameTextAscii(text, "true"))
        return true;
    return defaultValue;
}

std::string TrimText(std::string_view text)
{
    return std::string(TrimmedBytes(text));
}

bool ParseDecimal(const std::string &text, int32_t &value)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    int32_t parsed = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, parsed);
    if (ec != std::errc() || ptr != end || begin == end)
        return false;
    value = parsed;
    return true;
}

int HexValue(char ch, int defaultValue)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return defaultValue;
}

char HexDigit(int n)
{
    if (n >= 0 && n <= 9)
        return static_cast<char>('0' + n);
    if (n >= 10 && n <= 15)
        return static_cast<char>('A' + n - 10);
    return '?';
}

std::string BytesToHexText(std::string_view data)
{
    std::string out;
    out.reserve(data.size() * 3);
    for (const char c : data) {
        out += HexDigit(byteOf(c) >> 4);
        out += HexDigit(byteOf(c) & 15);
        out += ' ';
    }
    return out;
}

std::string HexTextToBytes(std::string_view text, bool &bad)
{
    bad = false;
    std::string out(text.size() / 2, '\0');
    for (size_t k = 0; k < out.size(); ++k) {
        const int high = HexValue(text[2 * k], -1);
        const int low = HexValue(text[2 * k + 1], -1);
        if (high < 0 || low < 0)
            bad = true;
        else
            out[k] = static_cast<char>(high * 16 + low);
    }
    return out;
}

std::string HexTextToBytes(std::string_view text)
{
    bool bad = false;
    return HexTextToBytes(text, bad);
}

std::string HexOrTextToBytes(std::string_view text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const int high = HexValue(c, -1);
        if (byteOf(c) <= 32) {
            ++i;
        } else if (high < 0) {
            out += c;
            ++i;
        } else if (i + 1 < text.size() && HexValue(text[i + 1], -1) >= 0) {
            out += static_cast<char>(high * 16 + HexValue(text[i + 1], 0));
            i += 2;
        } else {
            out += static_cast<char>(high);
            ++i;
        }
    }
    return out;
}

std::string QuoteText(std::string_view text)
{
    std::string out;
    bool quoted = false;
    for (const char c : text) {
        if (byteOf(c) >= 32) {
            if (!quoted) {
                out += '"';
                quoted = true;
            }
            out += c;
            if (c == '"')
                out += '"';
        } else if (c == '\r' || c == '\n') {
            if (quoted) {
                out += '"';
                quoted = false;
            }
            out += c == '\r' ? "#13" : "#10";
        }
    }
    if (quoted)
        out += '"';
    return out;
}

// Reads one character at a time:
// - at the start and after a full-length code, a double quote opens a part, "#" starts a code
//   and anything else is literal text (as if a part had been opened);
// - in a part, a double quote closes it; behind it a second double quote stands for one, "#"
//   starts a code and anything else ends the reading;
// - "#" is followed by up to three decimal digits or "$" and up to two hex digits. Digits are
//   read with HexValue, so A-F count as decimal digits 10-15 too (also as the first one). A code
//   ended early by another character is appended and that character decides: "#" starts a
//   code, a double quote opens a part, anything else ends the reading. At the end a pending
//   decimal code is appended and a pending hex code dropped.
std::string UnquoteText(std::string_view text)
{
    enum class State { Start, InQuote, AfterClose, AfterHash, Decimal, Hex };
    State state = State::Start;
    std::string out;
    unsigned code = 0;
    int digits = 0;
    for (const char ch : text) {
        if (state == State::Decimal || state == State::Hex) {
            const int digit = HexValue(ch, -1);
            if (digit >= 0) {
                code = state == State::Decimal ? code * 10 + static_cast<unsigned>(digit)
                                               : code * 16 + static_cast<unsigned>(digit);
                ++digits;
                if (digits == (state == State::Decimal ? 3 : 2)) {
                    out += static_cast<char>(code & 0xFF);
                    state = State::Start;
                }
                continue;
            }
            // The code ends early; the character that ended it decides what follows.
            out += static_cast<char>(code & 0xFF);
            if (ch == '#')
                state = State::AfterHash;
            else if (ch == '"')
                state = State::InQuote;
            else
                return out;
            continue;
        }
        switch (state) {
        case State::Start:
            if (ch == '"') {
                state = State::InQuote;
            } else if (ch == '#') {
                state = State::AfterHash;
            } else {
                out += ch;
                state = State::InQuote;
            }
            break;
        case State::InQuote:
            if (ch == '"')
                state = State::AfterClose;
            else
                out += ch;
            break;
        case State::AfterClose:
            if (ch == '"') {
                out += '"';
                state = State::InQuote;
            } else if (ch == '#') {
                state = State::AfterHash;
            } else {
                return out;
            }
            break;
        case State::AfterHash:
            code = 0;
            digits = 0;
            if (ch == '$') {
                state = State::Hex;
            } else if (HexValue(ch, -1) >= 0) {
                code = static_cast<unsigned>(HexValue(ch, 0));
                digits = 1;
                state = State::Decimal;
            } else {
                return out;
            }
            break;
        case State::Decimal:
        case State::Hex:
            break; // handled above
        }
    }
    if (state == State::Decimal)
        out += static_cast<char>(code & 0xFF);
    return out;
}

bool MatchesMask(std::string_view mask, std::string_view text)
{
    // Greedy matching with backtracking to the last "*": linear in practice, never exponential.
    size_t m = 0;
    size_t t = 0;
    size_t starMask = std::string_view::npos;
    size_t starText = 0;
    while (t < text.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starText = t;
        } else if (m < mask.size() && (mask[m] == '?' || mask[m] == text[t])) {
            ++m;
            ++t;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

int ComparePattern(size_t &pos, std::string_view text, std::string_view &pattern,
                   std::string_view terminators)
{
    // A "*" tries the rest of the pattern at each text position in turn. This is done by going
    // back to the latest "*" on a mismatch rather than by recursion: when an attempt fails at a
    // later "*", no longer run of an earlier "*" can succeed, so only the latest one matters.
    // That keeps the work at text length times pattern length and the stack flat on any input.
    // After a "*" every failure ends with its last attempt at the end of the text, where the
    // rest of the pattern is left over: the text sorts before (-1).
    int magnitude = 2;
    bool starSeen = false;
    std::string_view starRest; // the pattern behind the latest "*"
    size_t starPos = 0;        // where the latest attempt for that "*" began
    for (;;) {
        bool mismatch = false;
        int order = 0;
        if (pos >= text.size()) {
            std::string_view rest = pattern;
            while (!patternEnds(rest, terminators) && rest.front() == '*')
                rest.remove_prefix(1);
            if (patternEnds(rest, terminators)) {
                pattern = rest;
                return 0;
            }
            return starSeen ? -1 : -magnitude;
        }
        if (patternEnds(pattern, terminators)) {
            mismatch = true;
            order = 1;
        } else if (pattern.front() == '*') {
            while (!patternEnds(pattern, terminators) && pattern.front() == '*')
                pattern.remove_prefix(1);
            if (patternEnds(pattern, terminators))
                return 0; // a final "*" takes the rest; pos stays at its start
            starSeen = true;
            magnitude = 1;
            starRest = pattern;
            starPos = pos;
            continue;
        } else if (pattern.front() == '?') {
            magnitude = 1;
            ++pos;
            pattern.remove_prefix(1);
            continue;
        } else {
            const auto t = byteOf(text[pos]);
            const auto q = byteOf(pattern.front());
            if (t == q) {
                ++pos;
                pattern.remove_prefix(1);
                continue;
            }
            mismatch = true;
            order = t < q ? -1 : 1;
        }
        if (mismatch) {
            if (!starSeen)
                return order * magnitude;
            // One more text character goes into the "*"; the rest is tried again.
            pos = ++starPos;
            pattern = starRest;
        }
    }
}

int CutPattern(std::string &text, std::string_view pattern)
{
    size_t pos = 0;
    const int result = ComparePattern(pos, text, pattern, {});
    if (result == 0)
        text.erase(0, std::min(pos, text.size()));
    return result;
}

std::string Utf8Encode(std::u16string_view wide)
{
    std::string out;
    out.reserve(wide.size());
    for (const char16_t unit : wide) {
        const auto u = static_cast<uint32_t>(unit);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::u16string Utf8Decode(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    uint32_t value = 0;
    bool pending = false;
    auto emit = [&] {
        if (pending && (value & 0xFFFF) != 0)
            out += static_cast<char16_t>(value & 0xFFFF);
        pending = false;
        value = 0;
    };
    for (const char c : text) {
        const auto b = byteOf(c);
        if (b < 0x80) {
            emit();
            out += static_cast<char16_t>(b);
        } else if (b >= 0xC0) {
            emit();
            pending = true;
            if (b < 0xE0)
                value = b & 0x1F;
            else if (b < 0xF0)
                value = b & 0x0F;
            else if (b < 0xF8)
                value = b & 0x07;
            else if (b < 0xFC)
                value = b & 0x03;
            else if (b < 0xFE)
                value = b & 0x01;
            else
                value = 0;
        } else {
            // A continuation byte; without a lead byte it starts a character of its own bits.
            pending = true;
            value = (value << 6) | (b & 0x3F);
        }
    }
    emit();
    return out;
}

bool MergeIniSections(std::vector<std::string> &target, const std::vector<std::string> &source, bool replace,
                      const std::vector<std::string> &excluded)
{
    if (&target == &source) {
        // Merging a list into itself: walk a copy, the target grows while we walk.
        const std::vector<std::string> copy = source;
        return MergeIniSections(target, copy, replace, excluded);
    }
    // The target as a list, so a line goes in anywhere at once; each section's keys are
    // indexed the first time a source line looks into it. Every line is looked at a fixed
    // number of times, so a merge takes time in proportion to the two texts.
    using TList = std::list<std::string>;
    using TPos = TList::iterator;
    TList lines(std::make_move_iterator(target.begin()), std::make_move_iterator(target.end()));
    struct TSection
    {
        TPos header;
        bool indexed = false;
        std::unordered_map<std::string, TPos> keys; // first line of each key
        TPos lastFilled;                            // last non-blank line (or the header)
    };
    std::unordered_map<std::string, TSection> sections; // the first section of each name
    for (TPos it = lines.begin(); it != lines.end(); ++it)
        if (const std::optional<std::string_view> name = iniHeader(*it))
            sections.try_emplace(std::string(*name), TSection{it, false, {}, it});

    auto index = [&lines](TSection &section) {
        if (section.indexed)
            return;
        section.indexed = true;
        for (TPos it = std::next(section.header); it != lines.end() && !iniHeader(*it); ++it) {
            const std::string_view key = iniKey(*it);
            if (!key.empty())
                section.keys.try_emplace(std::string(key), it);
            if (!isBlankLine(*it))
                section.lastFilled = it;
        }
    };

    bool changed = false;
    TSection *current = nullptr;
    for (const std::string &line : source) {
        if (const std::optional<std::string_view> name = iniHeader(line)) {
            current = nullptr;
            bool skip = false;
            for (const auto &mask : excluded)
                skip = skip || MatchesMask(mask, *name);
            if (skip)
                continue;
            auto found = sections.find(std::string(*name));
            if (found == sections.end()) {
                if (!lines.empty() && !lines.back().empty())
                    lines.emplace_back();
                lines.push_back('[' + std::string(*name) + ']');
                const TPos header = std::prev(lines.end());
                found = sections.try_emplace(std::string(*name), TSection{header, true, {}, header}).first;
                changed = true;
            }
            current = &found->second;
            continue;
        }
        if (!current || isBlankLine(line))
            continue;
        index(*current);
        const std::string_view key = iniKey(line);
        if (!key.empty()) {
            const auto match = current->keys.find(std::string(key));
            if (match != current->keys.end()) {
                if (replace && *match->second != line) {
                    *match->second = line;
                    changed = true;
                }
                continue;
            }
        }
        // Replacing puts new lines first in their section, merging behind its last non-blank line.
        TPos inserted;
        if (replace) {
            inserted = lines.insert(std::next(current->header), line);
        } else {
            inserted = lines.insert(std::next(current->lastFilled), line);
            current->lastFilled = inserted;
        }
        if (!key.empty())
            current->keys.try_emplace(std::string(key), inserted);
        changed = true;
    }
    target.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    return changed;
}

void WrapText(std::string_view text, std::vector<std::string> &lines, const TTextMeasure &measure, int width)
{
    const std::vector<std::string> words = detail::WrapWords(text);
    detail::WrapTextCore(
        words, lines, std::string(" "),
        [&measure, width](const std::string &line) { return measure(line) <= width; },
        [](const std::string &word) {
            std::vector<std::string> pieces;
            for (const char c : word)
                pieces.emplace_back(1, c);
            return pieces;
        });
}

} // namespace qel::util
