#include "util/SettingsStore.h"

#include "util/AsciiText.h"
#include "util/TextHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace qel::util {

namespace {

// "a\b" is below "a" (ASCII case ignored); gives the rest after the separator.
bool isBelow(std::string_view section, std::string_view key, std::string_view &rest)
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

void appendEscaped(std::string &out, unsigned char c)
{
    out += '%';
    out += HexDigit(c >> 4);
    out += HexDigit(c & 15);
}

enum class Field { Name, Value, Section, File };

std::string encode(std::string_view text, Field field)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        bool escape = c < 0x20 || c == 0x7F || c == '%';
        switch (field) {
        case Field::Name:
            escape = escape || c == '=' || (i == 0 && (c == '[' || c == ';' || c == '#'));
            break;
        case Field::Section:
            escape = escape || c == '[' || c == ']';
            break;
        case Field::File:
            escape = !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == ' ');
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

std::string decode(std::string_view text)
{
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

// The non-empty parts of a "\"-separated key path.
std::vector<std::string> splitPath(std::string_view path)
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

std::string joinPath(const std::vector<std::string> &parts, size_t from)
{
    std::string out;
    for (size_t i = from; i < parts.size(); ++i) {
        if (!out.empty())
            out += '\\';
        out += parts[i];
    }
    return out;
}

struct IniLine
{
    bool isValue = false;
    std::string name;  // decoded, for values
    std::string value; // decoded, for values
    std::string raw;   // as read, for anything else (comments)
};

struct IniSection
{
    std::string name; // decoded and normalised; empty for the first-level key itself
    std::vector<IniLine> lines;
};

// sections[0] is always the first-level key itself (the lines before any header).
struct IniFile
{
    std::vector<IniSection> sections{IniSection{}};

    IniSection *find(std::string_view name)
    {
        for (auto &section : sections)
            if (SameTextAscii(section.name, name))
                return &section;
        return nullptr;
    }
    IniSection &obtain(std::string_view name)
    {
        if (IniSection *section = find(name))
            return *section;
        sections.push_back(IniSection{std::string(name), {}});
        return sections.back();
    }
};

IniFile parse(const QByteArray &bytes)
{
    IniFile file;
    // Indexes keep parsing linear even for a huge or hostile file.
    std::unordered_map<std::string, size_t> sectionIndex{{std::string(), 0}};
    std::vector<std::unordered_set<std::string>> valueNames(1);
    size_t current = 0;
    const std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string_view bare = TrimmedBytes(line);
        if (bare.empty())
            continue;
        if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
            // A repeated section (a hand edit) merges into the first.
            std::string name = joinPath(splitPath(decode(TrimmedBytes(bare.substr(1, bare.size() - 2)))), 0);
            const auto [it, added] = sectionIndex.try_emplace(LowerAsciiText(name), file.sections.size());
            if (added) {
                file.sections.push_back(IniSection{std::move(name), {}});
                valueNames.emplace_back();
            }
            current = it->second;
            continue;
        }
        IniLine entry;
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos && eq > 0) {
            entry.isValue = true;
            entry.name = decode(line.substr(0, eq));
            entry.value = decode(line.substr(eq + 1));
            // A repeated name (a hand edit) keeps the first value, as reads would see it.
            if (!valueNames[current].insert(LowerAsciiText(entry.name)).second)
                continue;
        } else {
            entry.raw = std::string(line);
        }
        file.sections[current].lines.push_back(std::move(entry));
    }
    return file;
}

QByteArray serialise(const IniFile &file)
{
    std::string out;
    bool first = true;
    for (const auto &section : file.sections) {
        if (!first || !section.name.empty()) {
            if (!out.empty())
                out += '\n';
            out += '[' + encode(section.name, Field::Section) + "]\n";
        }
        first = false;
        for (const auto &line : section.lines) {
            if (line.isValue)
                out += encode(line.name, Field::Name) + '=' + encode(line.value, Field::Value);
            else
                out += line.raw;
            out += '\n';
        }
    }
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QString fileNameFor(std::string_view firstKey)
{
    return QFile::decodeName(QByteArray::fromStdString(encode(firstKey, Field::File))) +
           QStringLiteral(".ini");
}

// The file of a first-level key: the exact name when present, else one whose key matches
// without regard to case, else the exact name (for creation). `found` tells which.
QString locateFile(const QString &directory, std::string_view firstKey, bool &found)
{
    const QString exact = directory + QLatin1Char('/') + fileNameFor(firstKey);
    found = QFileInfo::exists(exact);
    if (found)
        return exact;
    const QStringList entries =
        QDir(directory).entryList({QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden);
    for (const QString &entry : entries) {
        const std::string key = decode(QFile::encodeName(entry.chopped(4)).toStdString());
        if (SameTextAscii(key, firstKey)) {
            found = true;
            return directory + QLatin1Char('/') + entry;
        }
    }
    return exact;
}

IniFile readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

bool writeFile(const QString &path, const IniFile &ini)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = serialise(ini);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

struct Location
{
    std::vector<std::string> parts;
    std::string section; // the path below the first-level key
};

Location locate(std::string_view path)
{
    Location loc;
    loc.parts = splitPath(path);
    loc.section = joinPath(loc.parts, 1);
    return loc;
}

// The lines of the section a key path names, as stored; none when its file or section is missing.
std::optional<IniSection> readSection(const QString &directory, std::string_view path)
{
    const Location loc = locate(path);
    if (loc.parts.empty())
        return std::nullopt;
    bool found = false;
    const QString file = locateFile(directory, loc.parts.front(), found);
    if (!found)
        return std::nullopt;
    IniFile ini = readFile(file);
    if (IniSection *section = ini.find(loc.section))
        return std::move(*section);
    return std::nullopt;
}

// The value line called `name` (ASCII case ignored), if any.
const IniLine *valueLine(const IniSection &section, std::string_view name)
{
    for (const auto &line : section.lines)
        if (line.isValue && SameTextAscii(line.name, name))
            return &line;
    return nullptr;
}

// Runs a read-change-write of one first-level key's file under its lock. `change` returns
// whether it changed anything; the result is false when writing failed.
template <typename Change>
bool modify(const QString &directory, std::string_view firstKey, bool create, Change change, bool &changed)
{
    changed = false;
    bool found = false;
    const QString path = locateFile(directory, firstKey, found);
    if (!found && !create)
        return true;
    if (!QDir().mkpath(directory))
        return false;
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    // Go on without the lock when it cannot be had: losing a concurrent change is better than
    // losing this one.
    const bool locked = lock.tryLock(5000);
    IniFile ini = readFile(path);
    changed = change(ini);
    const bool ok = (!changed && found) || writeFile(path, ini);
    if (locked)
        lock.unlock();
    return ok;
}

} // namespace

TSettingsStore::TSettingsStore() : m_directory(DefaultDirectory()) {}

TSettingsStore::TSettingsStore(QString directory) : m_directory(std::move(directory)) {}

QString TSettingsStore::DefaultDirectory()
{
    const QByteArray own = qgetenv("QEL_SETTINGS_DIR");
    if (!own.isEmpty())
        return QFile::decodeName(own);
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return QFile::decodeName(xdg) + QStringLiteral("/QEL");
    return QDir::homePath() + QStringLiteral("/.config/QEL");
}

bool TSettingsStore::KeyExists(std::string_view path) const
{
    const Location loc = locate(path);
    if (loc.parts.empty())
        return true;
    bool found = false;
    const QString file = locateFile(m_directory, loc.parts.front(), found);
    if (!found)
        return false;
    if (loc.section.empty())
        return true;
    IniFile ini = readFile(file);
    std::string_view rest;
    for (const auto &section : ini.sections)
        if (SameTextAscii(section.name, loc.section) || isBelow(section.name, loc.section, rest))
            return true;
    return false;
}

bool TSettingsStore::OpenKey(std::string_view path, bool canCreate)
{
    if (KeyExists(path))
        return true;
    if (!canCreate)
        return false;
    const Location loc = locate(path);
    bool changed = false;
    return modify(
        m_directory, loc.parts.front(), true,
        [&](IniFile &ini) {
            if (loc.section.empty() || ini.find(loc.section))
                return false;
            ini.obtain(loc.section);
            return true;
        },
        changed);
}

std::optional<std::string> TSettingsStore::findValue(std::string_view path, std::string_view name) const
{
    if (const std::optional<IniSection> section = readSection(m_directory, path))
        if (const IniLine *line = valueLine(*section, name))
            return line->value;
    return std::nullopt;
}

bool TSettingsStore::ValueExists(std::string_view path, std::string_view name) const
{
    return findValue(path, name).has_value();
}

std::string TSettingsStore::ReadString(std::string_view path, std::string_view name,
                                       std::string_view defaultValue) const
{
    return findValue(path, name).value_or(std::string(defaultValue));
}

int32_t TSettingsStore::ReadInteger(std::string_view path, std::string_view name, int32_t defaultValue) const
{
    const std::optional<std::string> text = findValue(path, name);
    if (!text)
        return defaultValue;
    const std::string_view bare = TrimmedBytes(*text);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(bare.data(), bare.data() + bare.size(), value);
    if (error != std::errc() || end != bare.data() + bare.size() || bare.empty())
        return defaultValue;
    return value;
}

bool TSettingsStore::WriteString(std::string_view path, std::string_view name, std::string_view value)
{
    const Location loc = locate(path);
    if (loc.parts.empty() || name.empty())
        return false;
    bool changed = false;
    return modify(
        m_directory, loc.parts.front(), true,
        [&](IniFile &ini) {
            IniSection &section = ini.obtain(loc.section);
            for (auto &line : section.lines) {
                if (line.isValue && SameTextAscii(line.name, name)) {
                    if (line.value == value)
                        return false;
                    line.value = std::string(value);
                    return true;
                }
            }
            section.lines.push_back(IniLine{true, std::string(name), std::string(value), {}});
            return true;
        },
        changed);
}

bool TSettingsStore::WriteInteger(std::string_view path, std::string_view name, int32_t value)
{
    return WriteString(path, name, std::to_string(value));
}

bool TSettingsStore::ReplaceValues(std::string_view path,
                                   const std::vector<std::pair<std::string, std::string>> &values)
{
    const Location loc = locate(path);
    if (loc.parts.empty())
        return false;
    bool changed = false;
    return modify(
        m_directory, loc.parts.front(), true,
        [&](IniFile &ini) {
            IniSection &section = ini.obtain(loc.section);
            std::vector<IniLine> lines;
            // Comments stay; the values are replaced.
            for (auto &line : section.lines)
                if (!line.isValue)
                    lines.push_back(std::move(line));
            for (const auto &[name, value] : values) {
                if (name.empty())
                    continue;
                bool seen = false;
                for (auto &line : lines) {
                    if (line.isValue && SameTextAscii(line.name, name)) {
                        line.value = value;
                        seen = true;
                    }
                }
                if (!seen)
                    lines.push_back(IniLine{true, name, value, {}});
            }
            section.lines = std::move(lines);
            return true;
        },
        changed);
}

std::vector<std::string> TSettingsStore::ValueNames(std::string_view path) const
{
    std::vector<std::string> names;
    if (const std::optional<IniSection> section = readSection(m_directory, path))
        for (const auto &line : section->lines)
            if (line.isValue)
                names.push_back(line.name);
    return names;
}

std::vector<std::string> TSettingsStore::SubKeyNames(std::string_view path) const
{
    std::vector<std::string> names;
    std::unordered_set<std::string> known;
    auto add = [&names, &known](std::string name) {
        if (known.insert(LowerAsciiText(name)).second)
            names.push_back(std::move(name));
    };
    const Location loc = locate(path);
    if (loc.parts.empty()) {
        const QStringList entries =
            QDir(m_directory).entryList({QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &entry : entries) {
            std::string key = decode(QFile::encodeName(entry.chopped(4)).toStdString());
            if (!key.empty() && key.find('\\') == std::string::npos)
                add(std::move(key));
        }
        return names;
    }
    bool found = false;
    const QString file = locateFile(m_directory, loc.parts.front(), found);
    if (!found)
        return names;
    IniFile ini = readFile(file);
    std::string_view rest;
    for (const auto &section : ini.sections)
        if (isBelow(section.name, loc.section, rest))
            add(std::string(rest.substr(0, rest.find('\\'))));
    return names;
}

bool TSettingsStore::DeleteValue(std::string_view path, std::string_view name)
{
    const Location loc = locate(path);
    if (loc.parts.empty())
        return false;
    bool changed = false;
    const bool ok = modify(
        m_directory, loc.parts.front(), false,
        [&](IniFile &ini) {
            IniSection *section = ini.find(loc.section);
            if (!section)
                return false;
            const auto before = section->lines.size();
            std::erase_if(section->lines, [&](const IniLine &line) {
                return line.isValue && SameTextAscii(line.name, name);
            });
            return section->lines.size() != before;
        },
        changed);
    return ok && changed;
}

bool TSettingsStore::DeleteKey(std::string_view path)
{
    const Location loc = locate(path);
    if (loc.parts.empty())
        return false;
    if (loc.section.empty()) {
        bool found = false;
        const QString file = locateFile(m_directory, loc.parts.front(), found);
        return found && QFile::remove(file);
    }
    bool changed = false;
    const bool ok = modify(
        m_directory, loc.parts.front(), false,
        [&](IniFile &ini) {
            const auto before = ini.sections.size();
            std::string_view rest;
            std::erase_if(ini.sections, [&](const IniSection &section) {
                return !section.name.empty() &&
                       (SameTextAscii(section.name, loc.section) || isBelow(section.name, loc.section, rest));
            });
            return ini.sections.size() != before;
        },
        changed);
    return ok && changed;
}

} // namespace qel::util
