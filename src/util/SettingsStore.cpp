/*
 * Maps registry-style key paths onto one INI file per first-level key in a folder, and answers
 * every call by finding and reading that file afresh, keeping no state but the folder. Each method
 * splits its path with locate, finds the file with locateFile, and hands the bytes to
 * settings_ini::File (or SubKeyTables) for the work on sections and values. Writes go through
 * modify, which takes the file's lock, reads the file again, applies a change to the parsed File
 * and saves it through QSaveFile. The lock is held from that read until after the write, so a
 * change made by another process since is not overwritten.
 */
#include "util/SettingsStore.h"

#include "util/AsciiText.h"
#include "util/RegularFile.h"
#include "util/SettingsIni.h"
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

using settings_ini::File;
using settings_ini::IsBelow;

// The file name of a first-level key: every byte outside A-Z a-z 0-9 _ - and blank as "%XX".
std::string encodeFileName(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // The cast makes bytes above 0x7F compare and shift as 128..255 rather than as negative
        // chars.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
            c == ' ') {
            out += ch;
        } else {
            // Each escaped byte becomes "%" and its two nibbles; "a.b" ('.' is 0x2E) becomes
            // "a%2Eb".
            out += '%';
            out += HexDigit(c >> 4);
            out += HexDigit(c & 15);
        }
    }
    return out;
}

// Settings files are small; anything beyond this is not one of ours and reads as empty.
constexpr std::uintmax_t kMaxFileSize = 64u * 1024u * 1024u;

QString fileNameFor(std::string_view firstKey)
{
    return QFile::decodeName(QByteArray::fromStdString(encodeFileName(firstKey))) +
           QStringLiteral(".ini");
}

// The file of a first-level key: the exact name when present, else one whose key matches
// without regard to case, else the exact name (for creation). `found` tells which.
QString locateFile(const QString &directory, std::string_view firstKey, bool &found)
{
    // The exact encoded name is tried first, so the directory is scanned only when that file is
    // absent.
    const QString exact = directory + QLatin1Char('/') + fileNameFor(firstKey);
    found = QFileInfo::exists(exact);
    if (found)
        return exact;
    const QStringList entries =
        QDir(directory).entryList({QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden);
    for (const QString &entry : entries) {
        // chopped(4) drops ".ini"; the rest is decoded back to key bytes and compared ignoring
        // ASCII case. When several files differ only in case, the first in entryList order wins.
        const std::string key = settings_ini::Decode(QFile::encodeName(entry.chopped(4)).toStdString());
        if (SameTextAscii(key, firstKey)) {
            found = true;
            return directory + QLatin1Char('/') + entry;
        }
    }
    // Nothing matched: the exact name is returned, with found left false, so a write creates it.
    return exact;
}

File readFile(const QString &path)
{
    const std::optional<std::string> bytes = ReadRegularFile(QFile::encodeName(path).toStdString(), kMaxFileSize);
    // When ReadRegularFile gives no bytes the key reads as an empty File, so every lookup falls
    // back to its default.
    return bytes ? File::Parse(*bytes) : File();
}

bool writeFile(const QString &path, const File &ini)
{
    QSaveFile file(path);
    // A failed open leaves the existing file untouched and reports failure.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const std::string text = ini.Serialise();
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    // A short write cancels the save, so the old file stays in place rather than a partial one.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // commit replaces the target only when all bytes were written; its result is the caller's
    // success.
    return file.commit();
}

// For "Software\QEL\History", parts is {Software, QEL, History} and section is the rest from index
// 1, "QEL\History"; the root gives no parts and an empty section.
struct Location
{
    std::vector<std::string> parts;
    std::string section; // the path below the first-level key
};

Location locate(std::string_view path)
{
    Location loc;
    loc.parts = settings_ini::SplitPath(path);
    loc.section = settings_ini::JoinPath(loc.parts, 1);
    return loc;
}

// The bytes of a key path's first-level key's file (empty when it cannot be read); none when
// the path is the root or the file is missing.
std::optional<std::string> readKeyBytes(const QString &directory, const Location &loc)
{
    if (loc.parts.empty())
        return std::nullopt;
    bool found = false;
    const QString file = locateFile(directory, loc.parts.front(), found);
    if (!found)
        return std::nullopt;
    // A file that exists but cannot be read gives empty bytes rather than none, so the key still
    // counts as existing.
    return ReadRegularFile(QFile::encodeName(file).toStdString(), kMaxFileSize).value_or(std::string());
}

// The file of a key path's first-level key, read; none when the path is the root or the file is missing.
std::optional<File> readKeyFile(const QString &directory, const Location &loc)
{
    std::optional<std::string> bytes = readKeyBytes(directory, loc);
    if (!bytes)
        return std::nullopt;
    return File::Parse(*bytes);
}

// Runs a read-change-write of one first-level key's file under its lock. `change` returns
// whether it changed anything; the result is false when writing failed.
template <typename Change>
bool modify(const QString &directory, std::string_view firstKey, bool create, Change change, bool &changed)
{
    changed = false;
    bool found = false;
    const QString path = locateFile(directory, firstKey, found);
    // A missing file with create off means nothing to change: success, with changed left false.
    if (!found && !create)
        return true;
    // The folder is made before the lock, since the lock file lives inside it.
    if (!QDir().mkpath(directory))
        return false;
    const QString lockPath = path + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    // A lock older than 10 s is taken as stale; tryLock below waits at most 5 s.
    lock.setStaleLockTime(10000);
    // Go on without the lock when it cannot be had: losing a concurrent change is better than
    // losing this one. Something other than a file under the lock's name (a FIFO) is never
    // opened, as reading it could wait for ever.
    const QFileInfo lockInfo(lockPath);
    const bool lockUsable = !lockInfo.exists() || lockInfo.isFile() || lockInfo.isSymLink();
    const bool locked = lockUsable && lock.tryLock(5000);
    // The file is read only after the lock is tried, so the change applies to the latest contents.
    File ini = readFile(path);
    changed = change(ini);
    // Writing is skipped only when nothing changed and the file existed; a new file is written
    // even when the change did nothing, so creating a first-level key creates its file.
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
    // QEL_SETTINGS_DIR wins over XDG_CONFIG_HOME, which wins over ~/.config; an empty variable
    // counts as unset.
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
    const std::optional<File> ini = readKeyFile(m_directory, loc);
    if (!ini)
        return false;
    // A path of one part is the first-level key, which exists whenever its file does.
    if (loc.section.empty())
        return true;
    std::string_view rest;
    for (const auto &section : ini->Sections())
        if (SameTextAscii(section.name, loc.section) || IsBelow(section.name, loc.section, rest))
            return true;
    return false;
}

bool TSettingsStore::OpenKey(std::string_view path, bool canCreate)
{
    // An existing key is answered without a write; this also covers the root, so loc.parts.front()
    // below always has a part.
    if (KeyExists(path))
        return true;
    if (!canCreate)
        return false;
    const Location loc = locate(path);
    bool changed = false;
    return modify(
        m_directory, loc.parts.front(), true, [&](File &ini) { return ini.AddSection(loc.section); }, changed);
}

std::optional<std::string> TSettingsStore::findValue(std::string_view path, std::string_view name) const
{
    const Location loc = locate(path);
    if (const std::optional<File> ini = readKeyFile(m_directory, loc))
        if (const settings_ini::Line *line = ini->FindValue(loc.section, name))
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
    // Blanks around the number are dropped, but the rest must be exactly one decimal integer.
    const std::string_view bare = TrimmedBytes(*text);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(bare.data(), bare.data() + bare.size(), value);
    // Trailing text ("12x"), a "+" sign, an empty value or a number outside int32_t (from_chars
    // reports out of range) all give the default.
    if (error != std::errc() || end != bare.data() + bare.size() || bare.empty())
        return defaultValue;
    return value;
}

bool TSettingsStore::WriteString(std::string_view path, std::string_view name, std::string_view value)
{
    const Location loc = locate(path);
    // The root holds no values and an empty name cannot be written as a line, so both fail before
    // the file is touched.
    if (loc.parts.empty() || name.empty())
        return false;
    bool changed = false;
    return modify(
        m_directory, loc.parts.front(), true, [&](File &ini) { return ini.SetValue(loc.section, name, value); },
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
        m_directory, loc.parts.front(), true, [&](File &ini) { return ini.ReplaceValues(loc.section, values); },
        changed);
}

std::vector<std::string> TSettingsStore::ValueNames(std::string_view path) const
{
    std::vector<std::string> names;
    // Names come from ReadValues, so each appears once, in file order, with the case of its first
    // value.
    for (auto &[name, value] : ReadValues(path))
        names.push_back(std::move(name));
    return names;
}

std::vector<std::pair<std::string, std::string>> TSettingsStore::ReadValues(std::string_view path) const
{
    const Location loc = locate(path);
    if (const std::optional<File> ini = readKeyFile(m_directory, loc))
        return ini->Values(loc.section);
    return {};
}

std::optional<std::vector<TSettingsStore::TSubKeyValues>> TSettingsStore::ReadSubKeyValues(std::string_view path) const
{
    const Location loc = locate(path);
    std::optional<File> ini = readKeyFile(m_directory, loc);
    if (!ini)
        return std::nullopt;
    // The parsed file is local, so its values are moved out rather than copied.
    return ini->TakeSubKeyValues(loc.section);
}

std::optional<settings_ini::SubKeyTables> TSettingsStore::ReadSubKeyTables(std::string_view path) const
{
    const Location loc = locate(path);
    std::optional<std::string> bytes = readKeyBytes(m_directory, loc);
    if (!bytes)
        return std::nullopt;
    // The bytes are moved in; SubKeyTables decodes in place in its own copy and answers from it.
    return settings_ini::SubKeyTables::Read(std::move(*bytes), loc.section);
}

std::vector<std::string> TSettingsStore::SubKeyNames(std::string_view path) const
{
    std::vector<std::string> names;
    const Location loc = locate(path);
    // At the root the subkeys are the first-level keys, one per file, listed in name order.
    if (loc.parts.empty()) {
        std::unordered_set<std::string> known;
        const QStringList entries =
            QDir(m_directory).entryList({QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &entry : entries) {
            std::string key = settings_ini::Decode(QFile::encodeName(entry.chopped(4)).toStdString());
            // Names that decode to nothing or hold a "\" cannot be a single key part and are
            // skipped; names equal ignoring ASCII case are listed once, the first in name order.
            if (!key.empty() && key.find('\\') == std::string::npos && known.insert(LowerAsciiText(key)).second)
                names.push_back(std::move(key));
        }
        return names;
    }
    if (const std::optional<std::vector<TSubKeyValues>> keys = ReadSubKeyValues(path))
        for (const auto &key : *keys)
            names.push_back(key.name);
    return names;
}

bool TSettingsStore::DeleteValue(std::string_view path, std::string_view name)
{
    const Location loc = locate(path);
    if (loc.parts.empty())
        return false;
    bool changed = false;
    const bool ok = modify(
        m_directory, loc.parts.front(), false, [&](File &ini) { return ini.DeleteValue(loc.section, name); },
        changed);
    // True only when a value was actually removed and the rewrite succeeded.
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
        // A first-level key is deleted by removing its whole file; this path takes no lock.
        return found && QFile::remove(file);
    }
    bool changed = false;
    const bool ok = modify(
        m_directory, loc.parts.front(), false, [&](File &ini) { return ini.DeleteTree(loc.section); }, changed);
    return ok && changed;
}

} // namespace qel::util
