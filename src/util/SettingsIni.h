// The text form of one settings store file (see SettingsStore.h for the layout) and the changes
// the store makes to it. Every line read keeps its bytes: a rewrite changes only the lines of the
// values written or deleted, so comments, blank lines, line ends and hand-written headers of
// everything else stay exactly as they were.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qel::util::settings_ini {

struct Line
{
    std::string raw; // the bytes of the line without its LF
    bool isValue = false;
    std::string name;  // decoded, for values
    std::string value; // decoded, for values
};

struct Section
{
    std::string name;   // decoded and normalised; empty for the first-level key itself
    std::string header; // the header line as read; empty for a section made since
    std::vector<Line> lines;
};

// A direct subkey of a key with its values in file order, each name once (its first value).
struct SubKey
{
    std::string name; // as it first appears in the file
    std::vector<std::pair<std::string, std::string>> values;
};

// A file: sections[0] holds the lines before any header (the first-level key's own values).
// A section may appear more than once (a hand edit); all its blocks together form the key, the
// first value of a name answering.
class File
{
public:
    File();

    [[nodiscard]] static File Parse(std::string_view bytes);
    [[nodiscard]] std::string Serialise() const;

    [[nodiscard]] const std::vector<Section> &Sections() const { return m_sections; }
    // Indexes (in file order) of the blocks of a section, ASCII case ignored.
    [[nodiscard]] std::vector<size_t> Blocks(std::string_view name) const;
    [[nodiscard]] bool HasSection(std::string_view name) const { return !Blocks(name).empty(); }

    // The value called `name` (ASCII case ignored), if any.
    [[nodiscard]] const Line *FindValue(std::string_view section, std::string_view name) const;
    // The key's values in file order, each name once (its first value).
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> Values(std::string_view section) const;
    // The same, moved out of the file (whose values are empty afterwards): for a file read only
    // to hand its values on.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> TakeValues(std::string_view section);
    // The direct subkeys of the key `key` (a normalised path below the first-level key, empty
    // for that key itself) in file order, each once, with their values, moved out of the file;
    // none when the file has no such key. A subkey implied only by a deeper one has no values.
    [[nodiscard]] std::optional<std::vector<SubKey>> TakeSubKeyValues(std::string_view key);

    // Each returns true when it changed the file.
    bool AddSection(std::string_view name);
    bool SetValue(std::string_view section, std::string_view name, std::string_view value);
    bool ReplaceValues(std::string_view section, const std::vector<std::pair<std::string, std::string>> &values);
    bool DeleteValue(std::string_view section, std::string_view name);
    // Removes the section and every section below it (never the first-level key's own lines).
    bool DeleteTree(std::string_view name);

private:
    void reindex();
    Section &obtain(std::string_view name);
    // Adds a value line at the end of a section's values (before its trailing blank lines).
    void appendValue(size_t block, std::string_view name, std::string_view value);

    std::vector<Section> m_sections;
    std::unordered_map<std::string, std::vector<size_t>> m_index; // lower-case name -> blocks
};

// The direct subkeys of one key and their values, read for look-ups only: the answers of
// File::Parse(bytes).TakeSubKeyValues(key), made in one pass over the bytes that decodes only the
// names and values it keeps (in place, in its own copy of the bytes) and files them in hashed
// tables that ignore ASCII case, with no line objects and no lower-cased copies.
class SubKeyTables
{
public:
    SubKeyTables();
    SubKeyTables(SubKeyTables &&) noexcept;
    SubKeyTables &operator=(SubKeyTables &&) noexcept;
    ~SubKeyTables();

    // None when the bytes hold no key `key` (as for TakeSubKeyValues).
    [[nodiscard]] static std::optional<SubKeyTables> Read(std::string bytes, std::string_view key);

    // The value called `name` of the subkey `subKey` (ASCII case ignored in both), if any. The
    // text lives as long as the tables.
    [[nodiscard]] std::optional<std::string_view> Find(std::string_view subKey, std::string_view name) const;
    [[nodiscard]] size_t SubKeyCount() const;
    [[nodiscard]] bool HasSubKey(std::string_view subKey) const;
    // The number of values of a subkey (0 for one that is missing).
    [[nodiscard]] size_t ValueCount(std::string_view subKey) const;

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

// The line of a value as the store writes it.
[[nodiscard]] std::string ValueLine(std::string_view name, std::string_view value);
// The header line of a section as the store writes it.
[[nodiscard]] std::string HeaderLine(std::string_view name);
// The non-empty parts of a "\"-separated key path, and parts joined back from index `from`.
[[nodiscard]] std::vector<std::string> SplitPath(std::string_view path);
[[nodiscard]] std::string JoinPath(const std::vector<std::string> &parts, size_t from);
// True when section `section` lies below key `key` ("a\b" below "a", ASCII case ignored; every
// non-empty section lies below the empty key); `rest` is the part after the separator.
bool IsBelow(std::string_view section, std::string_view key, std::string_view &rest);
// Undoes the "%" escapes of names, values and section names.
[[nodiscard]] std::string Decode(std::string_view text);

} // namespace qel::util::settings_ini
