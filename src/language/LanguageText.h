// One language text: INI-like lines that map a section (a window) and a key (a component name)
// to a value. Here are the pieces of the format that do not need the language set: splitting
// into lines, the byte order mark and 8-bit files, continuation lines, the preparation for
// look-up (lines sorted inside their sections, section ends remembered), finding a raw value in
// one text, and the quick probe of a file's LanguageId.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::language {

using TLines = std::vector<std::string>;

// CR, LF and CR LF each end a line. A text ending with a line end has no empty last line.
[[nodiscard]] TLines SplitLines(std::string_view text);
// Removes the byte order mark EF BB BF from the start of the first line; true when it was there.
bool StripByteOrderMark(TLines &lines);
// Converts 8-bit lines in the given code page (0: the host's) to UTF-8.
void ConvertLinesToUtf8(TLines &lines, int codePage);
// Joins continuation lines (a trimmed line ending in a quote or a character code and "+",
// followed by a line beginning with a quote or "#"), from the end of the text towards its start.
void JoinContinuationLines(TLines &lines);

// Reads a language file as lines of UTF-8: a leading byte order mark is removed, a file without
// one is converted from the host's ANSI code page. Continuation lines are not joined here.
// nullopt when the file cannot be read or is larger than kMaxLanguageFileSize.
inline constexpr std::uintmax_t kMaxLanguageFileSize = 16u * 1024u * 1024u;
[[nodiscard]] std::optional<TLines> ReadLanguageFile(const std::string &path);

// An integer as language texts write it: decimal, or hexadecimal after "0x" (or "$"), with an
// optional sign and leading blanks. nullopt for anything else, or a value beyond 32 bits.
[[nodiscard]] std::optional<int> ParseLanguageInteger(std::string_view text);

// The LanguageId of a language file, read without loading it: in blocks of 31 bytes, after a
// "[General]" line the first line beginning with "LanguageId=" gives the value (at most 199
// characters, a surrounding pair of double quotes dropped). Lines end only with CR LF. nullopt
// when the file cannot be read or the value is missing, empty or not an integer.
[[nodiscard]] std::optional<int> ProbeLanguageId(const std::string &path);

// Kinds of lines inside a section, in their sorted order.
enum class TLineKind : uint8_t { Header = 0, Wildcard = 1, Key = 2, Other = 3 };

// A language text with an optional look-up index. Until Prepare() runs, look-ups scan the lines;
// afterwards each section's lines are sorted (header, wildcard keys, keys, the rest) and keys are
// found by binary search. Both give the same answers.
class TLanguageText
{
public:
    TLanguageText() = default;
    explicit TLanguageText(TLines lines) : m_lines(std::move(lines)) {}

    [[nodiscard]] const TLines &Lines() const { return m_lines; }
    // Replaces the lines; the text is unprepared afterwards.
    void SetLines(TLines lines);
    // Gives the lines for changing them; the text is unprepared afterwards.
    [[nodiscard]] TLines &EditLines();
    [[nodiscard]] bool IsPrepared() const { return m_prepared; }
    [[nodiscard]] bool IsEmpty() const { return m_lines.empty(); }

    // Sorts the lines for look-up and builds the index.
    void Prepare();

    // The raw value of fullKey in section, found by the rules of one text: the longest qualifying
    // section (the section itself, a prefix of it followed by "." or "_", or "[]") that holds the
    // key answers; in a section an exact key beats a wildcard key. When a wildcard key answered,
    // wildcardRest is the part of fullKey its final "*" matched (empty otherwise).
    [[nodiscard]] bool Find(std::string_view section, std::string_view fullKey, std::string &raw,
                            std::string &wildcardRest) const;

private:
    struct TSectionIndex
    {
        std::string name;
        uint32_t wildcardBegin = 0; // first wildcard line
        uint32_t keyBegin = 0;      // first key line
        uint32_t keyEnd = 0;        // behind the last key line
        uint32_t end = 0;           // next header (or the end of the text)
    };

    bool findPrepared(std::string_view section, std::string_view fullKey, std::string &raw,
                      std::string &rest) const;
    bool findUnprepared(std::string_view section, std::string_view fullKey, std::string &raw,
                        std::string &rest) const;

    TLines m_lines;
    bool m_prepared = false;
    std::vector<TSectionIndex> m_sections;
};

// Classification of one line by its trimmed form.
struct TLineInfo
{
    TLineKind kind = TLineKind::Other;
    std::string_view key;   // key or pattern: the untrimmed line up to its first "="
    std::string_view value; // the untrimmed rest behind the first "=" (empty without one)
    std::string_view name;  // a header's section name
};
[[nodiscard]] TLineInfo ClassifyLine(std::string_view line);

// True when a section named `name` may answer a request for `section`.
[[nodiscard]] bool SectionQualifies(std::string_view name, std::string_view section);

} // namespace qel::language
