/*
 * Reads, edits and writes INI-style settings text whose section names are backslash paths matched
 * without regard to ASCII case. File::Parse keeps every line's raw bytes, so Serialise writes
 * untouched lines back exactly; edits replace or insert Line records. m_index maps lowered section
 * names to positions in m_sections, so it is rebuilt after sections are removed. Names, values and
 * section names are percent-escaped when written and unescaped when read. SubKeyTables is a
 * read-only alternative that scans the text once, keeps its bytes, decodes names and values in
 * place, and looks them up through its own hash table.
 */
#include "util/SettingsIni.h"

#include "util/AsciiText.h"
#include "util/TextHelpers.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_set>

namespace qel::util::settings_ini {

namespace {

// Writes two hex digits, high nibble first: byte 0x09 becomes "%09".
void appendEscaped(std::string &out, unsigned char c)
{
    out += '%';
    out += HexDigit(c >> 4);
    out += HexDigit(c & 15);
}

// Selects which extra bytes encode escapes for the kind of text.
enum class Field { Name, Value, Section };

// Control bytes, DEL and "%" are always escaped. A name never starts with a blank, "[", ";" or
// "#" and holds no "=", so its line can be neither a header nor a comment; a section name
// neither starts nor ends with a blank, which reading a header would trim.
std::string encode(std::string_view text, Field field)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A tab in any field becomes "%09", and "50%" becomes "50%25".
        bool escape = c < 0x20 || c == 0x7F || c == '%';
        switch (field) {
        case Field::Name:
            // The '=' check covers the whole name because Parse splits a line at its first '=';
            // for example "#x" becomes "%23x".
            escape = escape || c == '=' || (i == 0 && (c == '[' || c == ';' || c == '#' || c == ' '));
            break;
        case Field::Section:
            // For example, " a " becomes "%20a%20".
            escape = escape || c == '[' || c == ']' || (c == ' ' && (i == 0 || i + 1 == text.size()));
            break;
        case Field::Value:
            break;
        }
        if (escape)
            appendEscaped(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// A comment line is not blank; only a non-value line whose raw text trims to nothing is.
bool isBlank(const Line &line)
{
    return !line.isValue && TrimmedBytes(line.raw).empty();
}

// Expects out to be empty or to end with a LF, as Serialise writes it. For example, "a=1\n\n"
// loses its final LF, leaves an empty last line, and gives true.
bool endsWithBlankLine(const std::string &out)
{
    if (out.empty())
        return true;
    std::string_view text(out);
    text.remove_suffix(1); // the final LF
    const size_t lf = text.rfind('\n');
    return TrimmedBytes(lf == std::string_view::npos ? text : text.substr(lf + 1)).empty();
}

// Keeps the decoded name and value beside the encoded raw text, so later lookups need no decoding.
Line valueLine(std::string_view name, std::string_view value)
{
    return Line{ValueLine(name, value), true, std::string(name), std::string(value)};
}

} // namespace

std::string ValueLine(std::string_view name, std::string_view value)
{
    // ("#x", "50%") gives "%23x=50%25".
    return encode(name, Field::Name) + '=' + encode(value, Field::Value);
}

std::string HeaderLine(std::string_view name)
{
    return '[' + encode(name, Field::Section) + ']';
}

std::string Decode(std::string_view text)
{
    // Only "%" followed by two hex digits is undone; "50%" and "%zz" stay as they are, and "50%25"
    // becomes "50%".
    if (text.find('%') == std::string_view::npos)
        return std::string(text); // nothing escaped: most names and values
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1], -1) >= 0 &&
            HexValue(text[i + 2], -1) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1], -1) * 16 + HexValue(text[i + 2], -1));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Empty parts are dropped, so leading, doubled and trailing backslashes vanish: "\a\\b\" gives "a"
// and "b".
std::vector<std::string> SplitPath(std::string_view path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string JoinPath(const std::vector<std::string> &parts, size_t from)
{
    std::string out;
    for (size_t i = from; i < parts.size(); ++i) {
        if (!out.empty())
            out += '\\';
        out += parts[i];
    }
    return out;
}

bool IsBelow(std::string_view section, std::string_view key, std::string_view &rest)
{
    // With an empty key, every named section lies below the root and rest is its whole name.
    if (key.empty()) {
        rest = section;
        return !section.empty();
    }
    // At least one byte must follow the backslash. For example, "Net\Udp" with key "net" gives
    // rest "Udp", while "Network" fails because byte 3 is 'w'.
    if (section.size() <= key.size() + 1 || section[key.size()] != '\\' ||
        !SameTextAscii(section.substr(0, key.size()), key))
        return false;
    rest = section.substr(key.size() + 1);
    return true;
}

// The first, unnamed section holds the lines before any header. Keeping m_sections non-empty lets
// Parse append to back() from the first line.
File::File() : m_sections{Section{}}
{
    reindex();
}

File File::Parse(std::string_view text)
{
    File file;
    size_t start = 0;
    // A final LF starts no extra line, so "a=1\n" parses to one line and serialises back to the
    // same text.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // raw keeps a trailing CR, so CRLF lines are written back unchanged.
        const std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        std::string_view body = raw;
        if (!body.empty() && body.back() == '\r')
            body.remove_suffix(1);
        const std::string_view bare = TrimmedBytes(body);
        if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
            std::string name = JoinPath(SplitPath(Decode(TrimmedBytes(bare.substr(1, bare.size() - 2)))), 0);
            file.m_sections.push_back(Section{std::move(name), std::string(raw), {}});
            continue;
        }
        Line line{std::string(raw), false, {}, {}};
        const size_t eq = body.find('=');
        // Names and values are not trimmed: "a = 1" gives name "a " and value " 1".
        if (eq != std::string_view::npos && eq > 0 && !bare.empty()) {
            line.isValue = true;
            line.name = Decode(body.substr(0, eq));
            line.value = Decode(body.substr(eq + 1));
        }
        file.m_sections.back().lines.push_back(std::move(line));
    }
    file.reindex();
    return file;
}

std::string File::Serialise() const
{
    std::string out;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const Section &section = m_sections[i];
        if (i > 0) {
            // Parsed sections always have a raw header of at least "[]", so an empty header marks
            // one added by obtain.
            if (section.header.empty()) {
                // A section made since: a blank line sets it apart.
                if (!endsWithBlankLine(out))
                    out += '\n';
                out += HeaderLine(section.name);
            } else {
                out += section.header;
            }
            out += '\n';
        }
        for (const auto &line : section.lines) {
            out += line.raw;
            out += '\n';
        }
    }
    return out;
}

void File::reindex()
{
    // Lists each name's section positions in ascending order, which gives the file order the
    // lookups rely on.
    m_index.clear();
    for (size_t i = 0; i < m_sections.size(); ++i)
        m_index[LowerAsciiText(m_sections[i].name)].push_back(i);
}

std::vector<size_t> File::Blocks(std::string_view name) const
{
    const auto it = m_index.find(LowerAsciiText(name));
    // Returns a copy, so callers may add sections while they loop over it.
    return it == m_index.end() ? std::vector<size_t>{} : it->second;
}

const Line *File::FindValue(std::string_view section, std::string_view name) const
{
    // The first match in file order wins, across repeated blocks.
    for (const size_t block : Blocks(section))
        for (const auto &line : m_sections[block].lines)
            if (line.isValue && SameTextAscii(line.name, name))
                return &line;
    return nullptr;
}

std::vector<std::pair<std::string, std::string>> File::Values(std::string_view section) const
{
    std::vector<std::pair<std::string, std::string>> values;
    std::unordered_set<std::string> seen;
    // Only the first line of each name, compared without case, is kept, in order of appearance,
    // matching what FindValue returns.
    for (const size_t block : Blocks(section))
        for (const auto &line : m_sections[block].lines)
            if (line.isValue && seen.insert(LowerAsciiText(line.name)).second)
                values.emplace_back(line.name, line.value);
    return values;
}

std::vector<std::pair<std::string, std::string>> File::TakeValues(std::string_view section)
{
    std::vector<std::pair<std::string, std::string>> values;
    std::unordered_set<std::string> seen;
    const std::vector<size_t> blocks = Blocks(section);
    size_t lines = 0;
    // Counting the lines first bounds the result, so neither container reallocates while values
    // are taken.
    for (const size_t block : blocks)
        lines += m_sections[block].lines.size();
    values.reserve(lines);
    seen.reserve(lines);
    for (const size_t block : blocks)
        for (auto &line : m_sections[block].lines)
            if (line.isValue && seen.insert(LowerAsciiText(line.name)).second)
                values.emplace_back(std::move(line.name), std::move(line.value));
    return values;
}

std::optional<std::vector<SubKey>> File::TakeSubKeyValues(std::string_view key)
{
    std::vector<SubKey> keys;
    std::vector<std::string> subPaths;
    // The empty key stands for the root and always exists.
    bool exists = key.empty();
    std::unordered_set<std::string> known;
    std::string_view rest;
    for (const auto &section : m_sections) {
        if (SameTextAscii(section.name, key)) {
            exists = true;
        } else if (IsBelow(section.name, key, rest)) {
            exists = true;
            std::string name(rest.substr(0, rest.find('\\')));
            // Keeps the first spelling of each direct child. With key "A", sections "A\B", "A\b\C"
            // and "A\D" give children "B" and "D".
            if (known.insert(LowerAsciiText(name)).second) {
                subPaths.push_back(key.empty() ? name : std::string(key) + '\\' + name);
                keys.push_back(SubKey{std::move(name), {}});
            }
        }
    }
    if (!exists)
        return std::nullopt;
    // Taken only now: the sections are not walked again after their values went.
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i].values = TakeValues(subPaths[i]);
    return keys;
}

Section &File::obtain(std::string_view name)
{
    const std::vector<size_t> blocks = Blocks(name);
    if (!blocks.empty())
        return m_sections[blocks.front()];
    // An empty header makes Serialise write a HeaderLine. The section goes at the end, so adding
    // its own index entry keeps m_index correct without reindex.
    m_sections.push_back(Section{std::string(name), {}, {}});
    m_index[LowerAsciiText(name)].push_back(m_sections.size() - 1);
    return m_sections.back();
}

void File::appendValue(size_t block, std::string_view name, std::string_view value)
{
    std::vector<Line> &lines = m_sections[block].lines;
    size_t at = lines.size();
    // New values go before a block's trailing blank lines, so the gap before the next header
    // stays: {"a=1", ""} becomes {"a=1", "b=2", ""}.
    while (at > 0 && isBlank(lines[at - 1]))
        --at;
    // The first line of a key followed by a header gets a blank line to set the header apart.
    const bool separate = lines.empty() && block + 1 < m_sections.size();
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), valueLine(name, value));
    if (separate)
        lines.push_back(Line{});
}

bool File::AddSection(std::string_view name)
{
    if (HasSection(name))
        return false;
    obtain(name);
    return true;
}

bool File::SetValue(std::string_view section, std::string_view name, std::string_view value)
{
    for (const size_t block : Blocks(section)) {
        for (auto &line : m_sections[block].lines) {
            // The stored spelling of the name is kept: setting "port" rewrites an existing "Port"
            // line as "Port=80".
            if (line.isValue && SameTextAscii(line.name, name)) {
                // Byte-exact comparison; an unchanged value reports no change.
                if (line.value == value)
                    return false;
                line = valueLine(line.name, value);
                return true;
            }
        }
    }
    obtain(section);
    // obtain has just made sure the section has at least one block.
    appendValue(Blocks(section).front(), name, value);
    return true;
}

bool File::ReplaceValues(std::string_view section, const std::vector<std::pair<std::string, std::string>> &values)
{
    const bool created = AddSection(section);
    const std::vector<size_t> blocks = Blocks(section);
    std::vector<Line> before;
    for (const size_t block : blocks) {
        std::vector<Line> &lines = m_sections[block].lines;
        for (auto &line : lines)
            if (line.isValue)
                before.push_back(line);
        // Comments and blank lines stay in place; only value lines are replaced.
        std::erase_if(lines, [](const Line &line) { return line.isValue; });
    }
    // The last of repeated names wins, at the place of the first.
    std::vector<Line> fresh;
    std::unordered_map<std::string, size_t> at;
    // Empty names are skipped. {a=1, b=2, A=3} gives the lines "a=3" and "b=2".
    for (const auto &[name, value] : values) {
        if (name.empty())
            continue;
        const auto [it, added] = at.try_emplace(LowerAsciiText(name), fresh.size());
        if (added)
            fresh.push_back(valueLine(name, value));
        else
            fresh[it->second] = valueLine(fresh[it->second].name, value);
    }
    for (const auto &line : fresh)
        appendValue(blocks.front(), line.name, line.value);
    // Compares raw text, so an old line "a = 1" or one ending in CR counts as changed even when it
    // holds the same value.
    const bool same = before.size() == fresh.size() &&
                      std::equal(before.begin(), before.end(), fresh.begin(),
                                 [](const Line &a, const Line &b) { return a.raw == b.raw; });
    return created || !same;
}

bool File::DeleteValue(std::string_view section, std::string_view name)
{
    bool changed = false;
    for (const size_t block : Blocks(section))
        changed = std::erase_if(m_sections[block].lines,
                                [&](const Line &line) { return line.isValue && SameTextAscii(line.name, name); }) >
                      0 ||
                  changed;
    return changed;
}

bool File::DeleteTree(std::string_view name)
{
    std::string_view rest;
    const auto removed = std::erase_if(m_sections, [&](const Section &section) {
        // The unnamed first section is never removed, which keeps m_sections non-empty.
        // DeleteTree("") removes every named section.
        return !section.name.empty() && (SameTextAscii(section.name, name) || IsBelow(section.name, name, rest));
    });
    if (removed == 0)
        return false;
    // Positions after a removed section have shifted, so the index is rebuilt.
    reindex();
    return true;
}

// --- SubKeyTables ----------------------------------------------------------------------------

namespace {

// FNV-1a over the bytes with A-Z taken as a-z.
uint32_t foldedHash(std::string_view text)
{
    uint32_t h = 2166136261u;
    for (const char c : text)
        h = (h ^ static_cast<unsigned char>(LowerAscii(c))) * 16777619u;
    return h;
}

struct FoldedHash
{
    // FoldedHash and FoldedEqual must agree, or the unordered_map could miss a key that differs
    // only in case.
    size_t operator()(std::string_view text) const noexcept { return foldedHash(text); }
};

struct FoldedEqual
{
    bool operator()(std::string_view a, std::string_view b) const noexcept { return SameTextAscii(a, b); }
};

// Undoes the escapes of `size` bytes at `text` where they lie (the text can only shrink) and
// returns what they became. The same rule as Decode.
std::string_view decodeInPlace(char *text, size_t size)
{
    // Without a '%' nothing changes; otherwise copying starts at the first '%'.
    const void *percent = std::memchr(text, '%', size);
    if (!percent)
        return {text, size};
    size_t to = static_cast<size_t>(static_cast<const char *>(percent) - text);
    for (size_t from = to; from < size; ++from) {
        int high = -1;
        int low = -1;
        if (text[from] == '%' && from + 2 < size && (high = HexValue(text[from + 1], -1)) >= 0 &&
            (low = HexValue(text[from + 2], -1)) >= 0) {
            // to never passes from, so bytes not yet read are never overwritten: "a%20b" becomes
            // "a b" with a length of 3.
            text[to++] = static_cast<char>(high * 16 + low);
            from += 2;
        } else {
            text[to++] = text[from];
        }
    }
    return {text, to};
}

} // namespace

struct SubKeyTables::Data
{
    struct Entry
    {
        // name and value view into bytes.
        std::string_view name;
        std::string_view value;
        uint32_t subKey;
        uint32_t hash;
    };

    std::string bytes; // the file's bytes; the names and values kept are decoded where they lie
    // A deque keeps its elements in place when more are added, so the string_view keys of subKeys
    // stay valid.
    std::deque<std::string> subKeyNames;
    std::unordered_map<std::string_view, uint32_t, FoldedHash, FoldedEqual> subKeys; // name -> index
    std::vector<uint32_t> counts; // values per subkey
    std::vector<Entry> entries;
    // The size is a power of two (64, then doubling), so "& mask" selects a slot.
    std::vector<uint32_t> slots; // open addressing: entry index + 1, 0 for a free slot

    static uint32_t hashOf(uint32_t subKey, std::string_view name)
    {
        // Mixing in the subkey spreads one name across subkeys; the +1 makes subkey 0 contribute
        // as well.
        uint32_t h = foldedHash(name) ^ ((subKey + 1) * 0x9E3779B1u);
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        return h;
    }

    uint32_t subKeyIndex(std::string_view name)
    {
        // The first spelling of a subkey is kept; counts grows in step, so counts[index] exists.
        if (const auto it = subKeys.find(name); it != subKeys.end())
            return it->second;
        const auto index = static_cast<uint32_t>(subKeyNames.size());
        subKeyNames.emplace_back(name);
        subKeys.emplace(subKeyNames.back(), index);
        counts.push_back(0);
        return index;
    }

    void grow()
    {
        // Reinserts every entry at twice the size, using its stored hash and linear probing.
        slots.assign(std::max<size_t>(64, slots.size() * 2), 0);
        const size_t mask = slots.size() - 1;
        for (size_t e = 0; e < entries.size(); ++e) {
            size_t i = entries[e].hash & mask;
            while (slots[i] != 0)
                i = (i + 1) & mask;
            slots[i] = static_cast<uint32_t>(e + 1);
        }
    }

    // The new entry of a name not yet in the subkey, or null when it is there already.
    Entry *insert(uint32_t subKey, std::string_view name)
    {
        // Keeps the table at most half full: the 33rd entry grows 64 slots to 128, because (32 +
        // 1) * 2 > 64. A free slot therefore always exists, and the probe loops end. The first
        // insert grows the empty table to 64 slots.
        if ((entries.size() + 1) * 2 > slots.size())
            grow();
        const uint32_t h = hashOf(subKey, name);
        const size_t mask = slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            if (slots[i] == 0) {
                slots[i] = static_cast<uint32_t>(entries.size() + 1);
                ++counts[subKey];
                return &entries.emplace_back(Entry{name, {}, subKey, h});
            }
            const Entry &e = entries[slots[i] - 1];
            if (e.hash == h && e.subKey == subKey && SameTextAscii(e.name, name))
                return nullptr;
        }
    }

    [[nodiscard]] const Entry *find(uint32_t subKey, std::string_view name) const
    {
        if (slots.empty())
            return nullptr;
        const uint32_t h = hashOf(subKey, name);
        const size_t mask = slots.size() - 1;
        // Probing stops at the first free slot, since insert fills slots in probe order and
        // nothing is ever removed.
        for (size_t i = h & mask; slots[i] != 0; i = (i + 1) & mask) {
            const Entry &e = entries[slots[i] - 1];
            if (e.hash == h && e.subKey == subKey && SameTextAscii(e.name, name))
                return &e;
        }
        return nullptr;
    }
};

// Defined here, where Data is complete, as std::unique_ptr needs to destroy it.
SubKeyTables::SubKeyTables() = default;
SubKeyTables::SubKeyTables(SubKeyTables &&) noexcept = default;
SubKeyTables &SubKeyTables::operator=(SubKeyTables &&) noexcept = default;
SubKeyTables::~SubKeyTables() = default;

std::optional<SubKeyTables> SubKeyTables::Read(std::string bytes, std::string_view key)
{
    constexpr uint32_t kNone = UINT32_MAX;
    SubKeyTables tables;
    // Data lives on the heap, so moving a SubKeyTables leaves the views into its bytes valid.
    tables.m_data = std::make_unique<Data>();
    Data &data = *tables.m_data;
    data.bytes = std::move(bytes);
    char *const text = data.bytes.data();
    const size_t size = data.bytes.size();
    bool exists = key.empty();
    // kNone marks lines that belong to no direct child of key; they are skipped.
    uint32_t current = kNone; // the subkey whose values the lines are
    size_t start = 0;
    while (start < size) {
        const void *lf = std::memchr(text + start, '\n', size - start);
        const size_t end = lf ? static_cast<size_t>(static_cast<const char *>(lf) - text) : size;
        char *const line = text + start;
        size_t length = end - start;
        start = end + 1;
        if (length > 0 && line[length - 1] == '\r')
            --length;
        // Only this trimmed span is used to detect headers; value lines are split on the untrimmed
        // text.
        size_t first = 0;
        while (first < length && static_cast<unsigned char>(line[first]) <= 32)
            ++first;
        size_t last = length;
        while (last > first && static_cast<unsigned char>(line[last - 1]) <= 32)
            --last;
        if (last - first >= 2 && line[first] == '[' && line[last - 1] == ']') {
            const std::string name = JoinPath(
                SplitPath(Decode(TrimmedBytes(std::string_view(line + first + 1, last - first - 2)))), 0);
            // Reset first, so the key's own section and deeper sections collect nothing.
            current = kNone;
            std::string_view rest;
            if (SameTextAscii(name, key)) {
                exists = true;
            } else if (IsBelow(name, key, rest)) {
                exists = true;
                const size_t separator = rest.find('\\');
                // Deeper sections register their child too: with key "Dev", "[Dev\Cam\Opt]" makes
                // "Cam" a subkey, while only "[Dev\Cam]" collects its values.
                const uint32_t index = data.subKeyIndex(rest.substr(0, separator));
                if (separator == std::string_view::npos)
                    current = index;
            }
            continue;
        }
        if (current == kNone)
            continue;
        const void *equals = std::memchr(line, '=', length);
        // A '=' at the start leaves the name empty; names are not trimmed, so "  a=1" has the name
        // "  a".
        if (!equals || equals == line)
            continue; // a comment or a line that names nothing
        const auto nameSize = static_cast<size_t>(static_cast<const char *>(equals) - line);
        // The name is decoded within its own bytes before the value, so the value bytes are still
        // intact when it is read. A repeated name gets no entry, and its value is left undecoded.
        if (Data::Entry *entry = data.insert(current, decodeInPlace(line, nameSize)))
            entry->value = decodeInPlace(line + nameSize + 1, length - nameSize - 1);
    }
    if (!exists)
        return std::nullopt;
    return tables;
}

std::optional<std::string_view> SubKeyTables::Find(std::string_view subKey, std::string_view name) const
{
    // m_data is null in a default-constructed or moved-from object.
    if (!m_data)
        return std::nullopt;
    // Subkey names match without regard to ASCII case, through FoldedHash and FoldedEqual.
    const auto it = m_data->subKeys.find(subKey);
    if (it == m_data->subKeys.end())
        return std::nullopt;
    if (const Data::Entry *entry = m_data->find(it->second, name))
        return entry->value;
    return std::nullopt;
}

size_t SubKeyTables::SubKeyCount() const
{
    return m_data ? m_data->subKeyNames.size() : 0;
}

bool SubKeyTables::HasSubKey(std::string_view subKey) const
{
    return m_data && m_data->subKeys.contains(subKey);
}

size_t SubKeyTables::ValueCount(std::string_view subKey) const
{
    if (!m_data)
        return 0;
    const auto it = m_data->subKeys.find(subKey);
    // Distinct names only; repeated lines of a name are counted once.
    return it == m_data->subKeys.end() ? 0 : m_data->counts[it->second];
}

} // namespace qel::util::settings_ini
