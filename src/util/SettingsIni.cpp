#include "util/SettingsIni.h"

#include "util/AsciiText.h"
#include "util/TextHelpers.h"

#include <algorithm>
#include <unordered_set>

namespace qel::util::settings_ini {

namespace {

void appendEscaped(std::string &out, unsigned char c)
{
    out += '%';
    out += HexDigit(c >> 4);
    out += HexDigit(c & 15);
}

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
        bool escape = c < 0x20 || c == 0x7F || c == '%';
        switch (field) {
        case Field::Name:
            escape = escape || c == '=' || (i == 0 && (c == '[' || c == ';' || c == '#' || c == ' '));
            break;
        case Field::Section:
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

bool isBlank(const Line &line)
{
    return !line.isValue && TrimmedBytes(line.raw).empty();
}

bool endsWithBlankLine(const std::string &out)
{
    if (out.empty())
        return true;
    std::string_view text(out);
    text.remove_suffix(1); // the final LF
    const size_t lf = text.rfind('\n');
    return TrimmedBytes(lf == std::string_view::npos ? text : text.substr(lf + 1)).empty();
}

Line valueLine(std::string_view name, std::string_view value)
{
    return Line{ValueLine(name, value), true, std::string(name), std::string(value)};
}

} // namespace

std::string ValueLine(std::string_view name, std::string_view value)
{
    return encode(name, Field::Name) + '=' + encode(value, Field::Value);
}

std::string HeaderLine(std::string_view name)
{
    return '[' + encode(name, Field::Section) + ']';
}

std::string Decode(std::string_view text)
{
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
    if (key.empty()) {
        rest = section;
        return !section.empty();
    }
    if (section.size() <= key.size() + 1 || section[key.size()] != '\\' ||
        !SameTextAscii(section.substr(0, key.size()), key))
        return false;
    rest = section.substr(key.size() + 1);
    return true;
}

File::File() : m_sections{Section{}}
{
    reindex();
}

File File::Parse(std::string_view text)
{
    File file;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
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
    m_index.clear();
    for (size_t i = 0; i < m_sections.size(); ++i)
        m_index[LowerAsciiText(m_sections[i].name)].push_back(i);
}

std::vector<size_t> File::Blocks(std::string_view name) const
{
    const auto it = m_index.find(LowerAsciiText(name));
    return it == m_index.end() ? std::vector<size_t>{} : it->second;
}

const Line *File::FindValue(std::string_view section, std::string_view name) const
{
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

Section &File::obtain(std::string_view name)
{
    const std::vector<size_t> blocks = Blocks(name);
    if (!blocks.empty())
        return m_sections[blocks.front()];
    m_sections.push_back(Section{std::string(name), {}, {}});
    m_index[LowerAsciiText(name)].push_back(m_sections.size() - 1);
    return m_sections.back();
}

void File::appendValue(size_t block, std::string_view name, std::string_view value)
{
    std::vector<Line> &lines = m_sections[block].lines;
    size_t at = lines.size();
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
            if (line.isValue && SameTextAscii(line.name, name)) {
                if (line.value == value)
                    return false;
                line = valueLine(line.name, value);
                return true;
            }
        }
    }
    obtain(section);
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
        std::erase_if(lines, [](const Line &line) { return line.isValue; });
    }
    // The last of repeated names wins, at the place of the first.
    std::vector<Line> fresh;
    std::unordered_map<std::string, size_t> at;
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
        return !section.name.empty() && (SameTextAscii(section.name, name) || IsBelow(section.name, name, rest));
    });
    if (removed == 0)
        return false;
    reindex();
    return true;
}

} // namespace qel::util::settings_ini
