// The per-user settings store: our stand-in for the current user's registry hive. Language
// override stores, the terminal's input history and the application key live here.
//
// Layout on disk
// - Folder: $QEL_SETTINGS_DIR when set and not empty, else $XDG_CONFIG_HOME/QEL, else
//   ~/.config/QEL. Created on the first write.
// - Key paths are registry paths under the current user, separated by "\"; empty parts are
//   ignored, so "\0405", "0405" and "0405\" name the same key and "" (or "\") is the root.
//   Key and value names compare without regard to ASCII case, as the registry does; the case
//   given when a name is created is kept.
// - One INI file per first-level key: "Software\QEL s.r.o.\QEL IP Configurator\History" lives
//   in "Software.ini". The first-level key's own values come before any section header; every
//   deeper key is a section named by the rest of the path, "[QEL s.r.o.\QEL IP Configurator\History]".
//   A section header without values is a key without values. A key exists when its section
//   exists or any key below it does; a first-level key exists when its file does.
// - File names carry the first-level key's bytes, with every byte outside A-Z a-z 0-9 _ - and
//   blank written as "%" and two upper-case hex digits (so "." and ".." can never name a file).
// - Values are lines "name=value" (the first "=" splits). Names and values are byte strings;
//   control bytes, DEL and "%" (and in names "=", and "[", ";", "#" or a blank at a name's start)
//   are written as "%" and two hex digits, in section names also "[", "]" and a blank at either
//   end. Nothing is trimmed, so every value written reads back exactly.
// - A rewrite keeps every line it does not change byte for byte: comments, blank lines, CR LF
//   line ends, headers as they were written. A section repeated by a hand edit stays where it
//   is; its blocks together form the key, and the first value of a name answers.
// - Values carry no type: an integer is stored as its decimal text, and ReadInteger reads a
//   value whose whole text is a decimal 32-bit integer (else the default).
//
// Robustness: a missing, unreadable or corrupt file, or anything but a regular file (a FIFO
// under a store's name is never opened for reading), reads as empty (every read gives its
// default); any bytes are accepted. Every write reads the file afresh, changes it and replaces
// it atomically (a temporary file renamed over it) under a lock file, so a crash never leaves
// a half-written file and two processes do not lose each other's changes.
#pragma once

#include "util/SettingsIni.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::util {

class TSettingsStore
{
public:
    // The store in the folder the environment names (see above).
    TSettingsStore();
    // A store in the given folder (tests, tools).
    explicit TSettingsStore(QString directory);

    // The folder the environment names, without creating it.
    [[nodiscard]] static QString DefaultDirectory();
    [[nodiscard]] const QString &Directory() const { return m_directory; }

    // True when the key exists; with canCreate a missing key (and its parents) is created and
    // true is returned when that worked. The root always exists.
    [[nodiscard]] bool OpenKey(std::string_view path, bool canCreate);
    [[nodiscard]] bool KeyExists(std::string_view path) const;

    [[nodiscard]] bool ValueExists(std::string_view path, std::string_view name) const;
    [[nodiscard]] std::string ReadString(std::string_view path, std::string_view name,
                                         std::string_view defaultValue = {}) const;
    [[nodiscard]] int32_t ReadInteger(std::string_view path, std::string_view name,
                                      int32_t defaultValue = 0) const;
    // Writes create the key when needed. They return false when the file cannot be written, or
    // for the root, which holds no values.
    bool WriteString(std::string_view path, std::string_view name, std::string_view value);
    bool WriteInteger(std::string_view path, std::string_view name, int32_t value);
    // Makes the key hold exactly these values, in this order, in one write (a list such as the
    // terminal's input history is stored at once rather than value by value). Creates the key.
    bool ReplaceValues(std::string_view path, const std::vector<std::pair<std::string, std::string>> &values);

    // The key's values (name and value) in file order, in one read.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> ReadValues(std::string_view path) const;
    // The key's direct subkeys with their values, in file order, in one read of the file (a
    // batch of look-ups reads the store once, however many values it holds); none when the
    // key does not exist.
    using TSubKeyValues = settings_ini::SubKey;
    [[nodiscard]] std::optional<std::vector<TSubKeyValues>> ReadSubKeyValues(std::string_view path) const;
    // The same, filed for look-ups in one pass over the file (see SubKeyTables): what a reader
    // that only asks for values by name needs.
    [[nodiscard]] std::optional<settings_ini::SubKeyTables> ReadSubKeyTables(std::string_view path) const;

    // Names of the key's values and of its direct subkeys, in file order (empty for a missing key).
    [[nodiscard]] std::vector<std::string> ValueNames(std::string_view path) const;
    [[nodiscard]] std::vector<std::string> SubKeyNames(std::string_view path) const;

    // True when something was deleted. DeleteKey removes the key with everything below it; the
    // root cannot be deleted.
    bool DeleteValue(std::string_view path, std::string_view name);
    bool DeleteKey(std::string_view path);

private:
    [[nodiscard]] std::optional<std::string> findValue(std::string_view path, std::string_view name) const;

    QString m_directory;
};

} // namespace qel::util
