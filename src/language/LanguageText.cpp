/*
 * Turns language files into lines of UTF-8 and finds raw values in them. Free functions split,
 * de-BOM, convert and join lines, parse integers and probe a file's LanguageId without loading it.
 * ClassifyLine tells headers, wildcard keys, keys and other lines apart, and every look-up rests
 * on it. TLanguageText holds the lines, a prepared flag and a section index. SetLines and
 * EditLines drop the index, and Prepare rebuilds it by sorting each section. Find uses the index
 * when it exists and scans the lines otherwise, and both paths follow the same rules of
 * precedence.
 */
#include "language/LanguageText.h"

#include "language/CodePages.h"
#include "util/RegularFile.h"
#include "util/TextHelpers.h"

#include <algorithm>
#include <climits>

namespace qel::language {

using util::TrimText;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isBlank(char c)
{
    // Spaces and control characters count as blanks; the unsigned cast keeps UTF-8 bytes (0x80 and
    // up) from counting.
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view trimmedView(std::string_view s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool isHexDigit(char c)
{
    // A negative HexValue result, the fallback given here, means the character is no hexadecimal
    // digit.
    return util::HexValue(c, -1) >= 0;
}

// Keys compare byte by byte up to their "=", a key that ends first sorting first.
int compareKeys(std::string_view a, std::string_view b)
{
    return a.compare(b);
}

bool wildcardMatches(std::string_view pattern, std::string_view fullKey, std::string &rest)
{
    size_t pos = 0;
    std::string_view p = pattern;
    // Only a zero result from ComparePattern counts as a match; rest is left untouched when there
    // is none.
    if (util::ComparePattern(pos, fullKey, p, "=") != 0)
        return false;
    // Whatever of fullKey lies at or behind the position ComparePattern reached becomes rest; a
    // position at or past the end gives an empty rest.
    rest.assign(pos < fullKey.size() ? fullKey.substr(pos) : std::string_view{});
    return true;
}

} // namespace

// Example: "a\r\nb\n\nc" gives "a", "b", "" and "c". The LF of a CR LF is skipped so the pair ends
// one line, and an empty text gives no lines.
TLines SplitLines(std::string_view text)
{
    TLines lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

bool StripByteOrderMark(TLines &lines)
{
    // Only the very start of the first line is checked; a mark anywhere else stays.
    if (lines.empty() || !std::string_view(lines.front()).starts_with(kBom))
        return false;
    lines.front().erase(0, kBom.size());
    return true;
}

void ConvertLinesToUtf8(TLines &lines, int codePage)
{
    // Each line is decoded from the code page to UTF-16 and encoded back as UTF-8.
    for (std::string &line : lines)
        line = util::Utf8Encode(CodePageToWide(line, codePage));
}

void JoinContinuationLines(TLines &lines)
{
    if (lines.size() < 2)
        return;
    // Walking from the end, `next` is the line behind the current one as joined so far. Once it
    // has taken a line it is kept reversed, so that putting a line in front of it appends to
    // it: a chain of any length is joined in time proportional to its bytes.
    TLines result;
    result.reserve(lines.size());
    // The last line starts the walk unjoined; the loop then visits the lines from second-to-last
    // down to the first.
    std::string next = std::move(lines.back());
    bool reversed = false;
    // Blanks at the end of a reversed `next` (the start of its storage) that a join trims: only
    // a line's own part that became the whole of `next` can end in blanks.
    size_t endBlanks = 0;
    auto finish = [&] {
        if (reversed)
            std::reverse(next.begin(), next.end());
        result.push_back(std::move(next));
        reversed = false;
        endBlanks = 0;
    };
    for (size_t i = lines.size() - 1; i-- > 0;) {
        const std::string_view t = trimmedView(lines[i]);
        // The first character of `next` trimmed, if any.
        char first = 0;
        bool empty = true;
        if (reversed) {
            for (size_t k = next.size(); k-- > 0;) {
                if (!isBlank(next[k])) {
                    first = next[k];
                    empty = false;
                    break;
                }
            }
        } else {
            // Until `next` has taken a line it is stored in normal order, so its trimmed front is
            // read directly.
            const std::string_view n = trimmedView(next);
            empty = n.empty();
            first = empty ? 0 : n.front();
        }
        bool join = false;
        bool dropQuotes = false;
        // A join needs a trimmed line of at least two characters ending in '+' and a non-blank
        // `next`. Example: `A="ab"+` followed by `"cd"` drops both inner quotes and gives
        // `A="abcd"`. `A=#13+` followed by `#10` gives `A=#13#10`.
        if (t.size() >= 2 && t.back() == '+' && !empty) {
            const char before = t[t.size() - 2];
            dropQuotes = before == '"' && first == '"';
            join = dropQuotes || (before == '"' && first == '#') ||
                   (isHexDigit(before) && (first == '"' || first == '#'));
        }
        if (!join) {
            finish();
            next = std::move(lines[i]);
            continue;
        }
        if (!reversed) {
            const std::string_view n = trimmedView(next);
            // From here `next` holds the trimmed text backwards; for `"cd"` that is `"dc"`.
            next = std::string(n.rbegin(), n.rend());
            reversed = true;
        }
        // Blanks that a previous head left at the end of the joined text are removed now; this
        // trims them as a real join would.
        next.erase(0, endBlanks);
        // The back of the reversed storage is the start of the text, so this trims the blanks in
        // front of the continuation. The check before joining guarantees a non-blank character, so
        // the loop stops before the string is empty.
        while (isBlank(next.back()))
            next.pop_back();
        if (dropQuotes)
            next.pop_back();
        // The head loses its '+' and, when quotes are dropped, its closing quote too: `A="ab"+`
        // becomes `A="ab`.
        const std::string_view head = t.substr(0, t.size() - (dropQuotes ? 2 : 1));
        endBlanks = 0;
        // A `next` left empty (a continuation that was only `"`) means the head becomes the whole
        // text, so its trailing blanks are remembered for the next join.
        if (next.empty())
            while (endBlanks < head.size() && isBlank(head[head.size() - 1 - endBlanks]))
                ++endBlanks;
        // Appending the head backwards puts it in front of the text once reversed: `"dc` plus
        // `ba"=A` reads `A="abcd"` after finish.
        next.append(head.rbegin(), head.rend());
    }
    finish();
    // Lines were collected from the end, so the result is put back into text order.
    std::reverse(result.begin(), result.end());
    lines = std::move(result);
}

std::optional<TLines> ReadLanguageFile(const std::string &path)
{
    const std::optional<std::string> bytes = util::ReadRegularFile(path, kMaxLanguageFileSize);
    if (!bytes)
        return std::nullopt;
    TLines lines = SplitLines(*bytes);
    if (!StripByteOrderMark(lines))
        ConvertLinesToUtf8(lines, 0);
    return lines;
}

// Examples: "$FF" gives 255, " -0x10" gives -16, "$FFFFFFFF" gives -1, "-2147483648" gives
// INT_MIN, "2147483648" gives nullopt. A bare prefix such as "0x", a trailing blank or a blank
// after the sign also give nullopt.
std::optional<int> ParseLanguageInteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const int digit = base == 16 ? util::HexValue(text[i], -1)
                                     : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // Stopping above 32 bits inside the loop keeps the long long from ever overflowing,
        // however many digits follow.
        if (value > 0xFFFFFFFFLL)
            return std::nullopt;
    }
    // Decimal values must fit an int; a negative one may reach INT_MAX + 1.
    if (base == 10 && value > INT_MAX + (negative ? 1LL : 0LL))
        return std::nullopt;
    // Hexadecimal values fill 32 bits as a Windows integer does ($FFFFFFFF is -1).
    int result = static_cast<int>(static_cast<uint32_t>(value));
    if (negative)
        result = static_cast<int>(0u - static_cast<uint32_t>(result));
    return result;
}

std::optional<int> ProbeLanguageId(const std::string &path)
{
    util::TRegularFile in(path);
    if (!in.IsOpen())
        return std::nullopt;

    constexpr std::string_view kGeneral = "[General]";
    constexpr std::string_view kKey = "LanguageId=";
    constexpr size_t kMaxValue = 199;

    // The state machine looks at each line's beginning only; a line ends with CR LF alone.
    bool afterGeneral = false;
    bool atFileStart = true;
    size_t bomMatched = 0;
    std::string head;       // the line's first bytes, as far as they matter
    bool pendingCr = false; // the last byte was a CR
    bool lineDead = false;  // this line can no longer match anything
    std::optional<std::string> value;

    auto endLine = [&]() -> bool {
        // head holds the line without its CR LF.
        if (!lineDead) {
            if (!afterGeneral) {
                // The header must equal "[General]" exactly, with no blanks. afterGeneral never
                // goes back to false, so the first key line anywhere after it gives the value.
                afterGeneral = head == kGeneral;
            } else if (std::string_view(head).starts_with(kKey)) {
                value = head.substr(kKey.size(), kMaxValue);
                return true;
            }
        }
        head.clear();
        lineDead = false;
        return false;
    };
    auto addByte = [&](char c) {
        if (lineDead)
            return;
        head.push_back(c);
        // A header line must equal "[General]"; a key line only needs its start and value.
        if (!afterGeneral) {
            // Before the header is found, a line dies as soon as its bytes stop being a prefix of
            // "[General]", so head never grows past nine bytes.
            if (head.size() > kGeneral.size() || kGeneral.substr(0, head.size()) != head)
                lineDead = true;
        } else if (head.size() <= kKey.size()) {
            if (kKey.substr(0, head.size()) != head)
                lineDead = true;
        } else if (head.size() > kKey.size() + kMaxValue) {
            // Keeping the key plus at most kMaxValue value bytes bounds head on long lines.
            head.resize(kKey.size() + kMaxValue); // longer values are cut
        }
    };

    char block[31];
    bool done = false;
    std::uintmax_t readSoFar = 0;
    // A file too large to be loaded is not worth reading to its end either.
    while (!done && readSoFar <= kMaxLanguageFileSize) {
        const int64_t got = in.Read(block, sizeof(block));
        if (got <= 0)
            break;
        readSoFar += static_cast<std::uintmax_t>(got);
        for (int64_t k = 0; k < got && !done; ++k) {
            const char c = block[k];
            if (atFileStart) {
                // A file that starts "\xEF\xBB" and then some other byte gives its first line
                // those two bytes back; a first byte that is no mark byte adds nothing here.
                if (static_cast<unsigned char>(c) == static_cast<unsigned char>(kBom[bomMatched])) {
                    if (++bomMatched == kBom.size())
                        atFileStart = false;
                    continue;
                }
                // Not a byte order mark after all: its bytes so far belong to the first line.
                atFileStart = false;
                for (size_t b = 0; b < bomMatched; ++b)
                    addByte(kBom[b]);
            }
            if (pendingCr) {
                pendingCr = false;
                if (c == '\n') {
                    done = endLine();
                    continue;
                }
                // A CR not followed by LF is an ordinary byte of the line.
                addByte('\r');
            }
            if (c == '\r') {
                pendingCr = true;
                continue;
            }
            addByte(c);
        }
    }
    // The last line of the file may end without CR LF; a value there still counts.
    if (!done && afterGeneral && !lineDead && std::string_view(head).starts_with(kKey))
        value = head.substr(kKey.size(), kMaxValue);
    if (!value)
        return std::nullopt;
    std::string v = *value;
    // A leading quote is required before a trailing one is dropped: "12" and "12 both give 12,
    // while 12" fails in ParseLanguageInteger.
    if (!v.empty() && v.front() == '"') {
        v.erase(0, 1);
        if (!v.empty() && v.back() == '"')
            v.pop_back();
    }
    if (v.empty())
        return std::nullopt;
    return ParseLanguageInteger(v);
}

TLineInfo ClassifyLine(std::string_view line)
{
    TLineInfo info;
    const std::string_view t = trimmedView(line);
    // A header is any trimmed line in brackets; "[]" names the empty section.
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
        info.kind = TLineKind::Header;
        info.name = t.substr(1, t.size() - 2);
        return info;
    }
    if (t.size() < 2)
        return info;
    // The first of these characters decides: ';' (a comment) or '"' means Other, '=' means Key,
    // '*' or '?' means Wildcard. Example: "Btn*=Go" is a wildcard with key "Btn*" and value "Go".
    // A wildcard line without '=' takes the whole line as its key and an empty value.
    const size_t first = t.find_first_of("\"*;=?");
    if (first == std::string_view::npos || t[first] == ';' || t[first] == '"')
        return info;
    const size_t eq = line.find('=');
    info.kind = t[first] == '=' ? TLineKind::Key : TLineKind::Wildcard;
    info.key = line.substr(0, eq);
    if (eq != std::string_view::npos)
        info.value = line.substr(eq + 1);
    return info;
}

bool SectionQualifies(std::string_view name, std::string_view section)
{
    // Examples: "Main" qualifies for "Main", "Main.Tab" and "Main_1" but not "MainX"; an empty
    // name qualifies for every section.
    if (name.empty() || name == section)
        return true;
    return section.size() > name.size() && section.starts_with(name) &&
           (section[name.size()] == '.' || section[name.size()] == '_');
}

void TLanguageText::SetLines(TLines lines)
{
    m_lines = std::move(lines);
    m_prepared = false;
    m_sections.clear();
}

TLines &TLanguageText::EditLines()
{
    m_prepared = false;
    m_sections.clear();
    return m_lines;
}

void TLanguageText::Prepare()
{
    struct TItem
    {
        uint32_t group;
        TLineKind kind;
        std::string_view key;
        uint32_t index;
    };
    std::vector<TItem> items;
    items.reserve(m_lines.size());
    uint32_t group = 0;
    // Each header starts a new group; lines before the first header form group 0 and are sorted
    // too.
    for (uint32_t i = 0; i < m_lines.size(); ++i) {
        const TLineInfo info = ClassifyLine(m_lines[i]);
        if (info.kind == TLineKind::Header)
            ++group;
        items.push_back({group, info.kind, info.kind == TLineKind::Other ? std::string_view{} : info.key, i});
    }
    // Kinds sort in enum order, so each header stays first in its group; the stable sort keeps
    // other lines, and equal keys, in text order. That text order is what makes the first exact
    // key and the first of equal wildcard keys win, as in the scan.
    std::stable_sort(items.begin(), items.end(), [](const TItem &a, const TItem &b) {
        if (a.group != b.group)
            return a.group < b.group;
        if (a.kind != b.kind)
            return a.kind < b.kind;
        if (a.kind == TLineKind::Other || a.kind == TLineKind::Header)
            return false;
        return compareKeys(a.key, b.key) < 0;
    });
    TLines sorted;
    sorted.reserve(m_lines.size());
    for (const TItem &item : items)
        sorted.push_back(std::move(m_lines[item.index]));
    m_lines = std::move(sorted);

    m_sections.clear();
    for (uint32_t i = 0; i < m_lines.size(); ++i) {
        const TLineInfo info = ClassifyLine(m_lines[i]);
        switch (info.kind) {
        case TLineKind::Header:
            if (!m_sections.empty())
                m_sections.back().end = i;
            // All four bounds start behind the header and are pushed on by the lines that follow,
            // which the sort has put in kind order.
            m_sections.push_back({std::string(info.name), i + 1, i + 1, i + 1, i + 1});
            break;
        case TLineKind::Wildcard:
            // A wildcard line moves both key bounds behind it, so [wildcardBegin, keyBegin) covers
            // the wildcards and the keys begin after them.
            if (!m_sections.empty())
                m_sections.back().keyBegin = m_sections.back().keyEnd = i + 1;
            break;
        case TLineKind::Key:
            if (!m_sections.empty())
                m_sections.back().keyEnd = i + 1;
            break;
        case TLineKind::Other:
            break;
        }
    }
    if (!m_sections.empty())
        m_sections.back().end = static_cast<uint32_t>(m_lines.size());
    m_prepared = true;
}

bool TLanguageText::Find(std::string_view section, std::string_view fullKey, std::string &raw,
                         std::string &wildcardRest) const
{
    // raw is written only when something answers; the caller's value stays otherwise.
    wildcardRest.clear();
    return m_prepared ? findPrepared(section, fullKey, raw, wildcardRest)
                      : findUnprepared(section, fullKey, raw, wildcardRest);
}

bool TLanguageText::findPrepared(std::string_view section, std::string_view fullKey, std::string &raw,
                                 std::string &rest) const
{
    // Starting at -1 lets the empty-named section, of length 0, answer. Later sections must have
    // longer names to replace an answer, so among equal names the first that answers wins.
    long answered = -1; // length of the name of the section that has answered so far
    std::string candidateRest;
    for (const TSectionIndex &s : m_sections) {
        if (static_cast<long>(s.name.size()) <= answered || !SectionQualifies(s.name, section))
            continue;
        bool got = false;
        std::string_view value;
        // Wildcards are in sorted order, so the first match is the one with the smallest pattern.
        for (uint32_t i = s.wildcardBegin; i < s.keyBegin; ++i) {
            const TLineInfo info = ClassifyLine(m_lines[i]);
            if (wildcardMatches(info.key, fullKey, candidateRest)) {
                value = info.value;
                got = true;
                break;
            }
        }
        // The first key line whose key equals the full key (keys are sorted).
        uint32_t lo = s.keyBegin;
        uint32_t hi = s.keyEnd;
        // Lower bound over the section's key lines: lo ends at the first key not less than
        // fullKey. Example: keys "A", "B", "B" and fullKey "B" give the first "B".
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            const std::string_view line = m_lines[mid];
            if (compareKeys(line.substr(0, line.find('=')), fullKey) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < s.keyEnd) {
            const std::string_view line = m_lines[lo];
            const size_t eq = line.find('=');
            if (line.substr(0, eq) == fullKey) {
                value = eq == std::string_view::npos ? std::string_view{} : line.substr(eq + 1);
                // An exact key beats the wildcard found above, and its rest is empty.
                candidateRest.clear();
                got = true;
            }
        }
        if (got) {
            raw.assign(value);
            rest = candidateRest;
            answered = static_cast<long>(s.name.size());
            // A name equal to the section is the longest that can qualify, so no later section can
            // replace this answer.
            if (s.name == section)
                return true;
        }
    }
    return answered >= 0;
}

bool TLanguageText::findUnprepared(std::string_view section, std::string_view fullKey, std::string &raw,
                                   std::string &rest) const
{
    long answered = -1;
    size_t i = 0;
    // Lines before the first header belong to no section.
    while (i < m_lines.size() && ClassifyLine(m_lines[i]).kind != TLineKind::Header)
        ++i;
    std::string candidateRest;
    while (i < m_lines.size()) {
        const TLineInfo header = ClassifyLine(m_lines[i]);
        const std::string_view name = header.name;
        // Sections that cannot answer are still walked so that i reaches the next header.
        const bool examine = static_cast<long>(name.size()) > answered && SectionQualifies(name, section);
        ++i;
        // Same answer as on sorted lines: the first exact key wins, else the matching wildcard
        // key that sorts first.
        bool exact = false;
        bool wild = false;
        std::string_view exactValue;
        std::string_view wildKey;
        std::string_view wildValue;
        std::string wildRest;
        for (; i < m_lines.size(); ++i) {
            const TLineInfo info = ClassifyLine(m_lines[i]);
            if (info.kind == TLineKind::Header)
                break;
            if (!examine || exact)
                continue;
            if (info.kind == TLineKind::Key && info.key == fullKey) {
                exact = true;
                exactValue = info.value;
            } else if (info.kind == TLineKind::Wildcard && (!wild || compareKeys(info.key, wildKey) < 0) &&
                       wildcardMatches(info.key, fullKey, candidateRest)) {
                wild = true;
                wildKey = info.key;
                wildValue = info.value;
                wildRest = candidateRest;
            }
        }
        if (exact || wild) {
            raw.assign(exact ? exactValue : wildValue);
            rest = exact ? std::string() : wildRest;
            answered = static_cast<long>(name.size());
            if (name == section)
                return true;
        }
    }
    return answered >= 0;
}

} // namespace qel::language
