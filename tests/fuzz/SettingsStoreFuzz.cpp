// The settings file: any bytes read and write back unchanged, a value written reads back exactly,
// a change touches no value and no line but its own, and the one-pass read of a key's subkeys
// answers what the full parse holds.
#include "FuzzSupport.h"
#include "SubKeyTablesCompare.h"
#include "util/AsciiText.h"
#include "util/SettingsIni.h"

#include <functional>
#include <map>

using namespace qel::util;
using settings_ini::File;

namespace {

// Every value of the file by normalised key and name, as reads see them.
std::map<std::pair<std::string, std::string>, std::string> snapshot(const File &file)
{
    std::map<std::pair<std::string, std::string>, std::string> values;
    for (const auto &section : file.Sections())
        for (const auto &[name, value] : file.Values(section.name))
            values.try_emplace({LowerAsciiText(section.name), LowerAsciiText(name)}, value);
    return values;
}

// The subkey tables of `key` read in one pass hold what the full parse of the text holds.
void checkSubKeyTables(const std::string &text, const std::string &key)
{
    FUZZ_CHECK(qel::test::SubKeyTablesDifference(text, key).empty());
}

// Every key the file names, its parent and the first-level key itself.
void checkSubKeyTables(const std::string &text)
{
    checkSubKeyTables(text, "");
    const File file = File::Parse(text);
    for (const auto &section : file.Sections()) {
        checkSubKeyTables(text, section.name);
        const size_t cut = section.name.rfind('\\');
        if (cut != std::string::npos)
            checkSubKeyTables(text, section.name.substr(0, cut));
    }
}

// The lines of `before` that the change may touch are skipped; all others must stay, in order.
void checkLinesKept(const File &before, const std::string &after, const std::function<bool(const std::string &section, const settings_ini::Line &)> &touched)
{
    const std::vector<std::string_view> now = qel::fuzz::SplitAtLf(after);
    size_t at = 0;
    for (const auto &section : before.Sections()) {
        std::vector<const std::string *> kept;
        if (!section.header.empty())
            kept.push_back(&section.header);
        for (const auto &line : section.lines)
            if (!touched(section.name, line))
                kept.push_back(&line.raw);
        for (const std::string *line : kept) {
            while (at < now.size() && now[at] != *line)
                ++at;
            FUZZ_CHECK(at < now.size());
            ++at;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qel::fuzz::TInput in(data, size);
    const uint8_t steps = in.Byte() % 8;
    const std::string original = in.Text(255);

    // Reading and writing back keeps the bytes (a last line gains its line end).
    File file = File::Parse(original);
    std::string text = file.Serialise();
    FUZZ_CHECK(text == original || text == original + '\n');
    FUZZ_CHECK(File::Parse(text).Serialise() == text);
    checkSubKeyTables(original);

    for (uint8_t step = 0; step < steps && !in.Empty(); ++step) {
        const uint8_t op = in.Byte();
        const std::string section = settings_ini::JoinPath(settings_ini::SplitPath(in.Text(12)), 0);
        std::string name = in.Text(8);
        if (name.empty())
            name = "n";
        std::string value = in.Text(16);
        const auto valuesBefore = snapshot(file);
        const File before = file;
        std::function<bool(const std::string &, const settings_ini::Line &)> touched;
        std::function<bool(const std::pair<std::string, std::string> &)> affected;
        const std::string lowSection = LowerAsciiText(section);
        const std::string lowName = LowerAsciiText(name);
        switch (op % 4) {
        case 0:
        case 1:
            file.SetValue(section, name, value);
            touched = [&](const std::string &s, const settings_ini::Line &line) {
                return line.isValue && SameTextAscii(s, section) && SameTextAscii(line.name, name);
            };
            affected = [&](const auto &id) { return id.first == lowSection && id.second == lowName; };
            break;
        case 2:
            file.DeleteValue(section, name);
            touched = [&](const std::string &s, const settings_ini::Line &line) {
                return line.isValue && SameTextAscii(s, section) && SameTextAscii(line.name, name);
            };
            affected = [&](const auto &id) { return id.first == lowSection && id.second == lowName; };
            break;
        default: {
            const std::string otherName = in.Text(4);
            const std::string otherValue = in.Text(4);
            file.ReplaceValues(section, {{name, value}, {otherName, otherValue}});
            if (SameTextAscii(otherName, name))
                value = otherValue; // the last of a repeated name wins
            touched = [&](const std::string &s, const settings_ini::Line &line) {
                return line.isValue && SameTextAscii(s, section);
            };
            affected = [&](const auto &id) { return id.first == lowSection; };
            break;
        }
        }
        text = file.Serialise();
        const File reread = File::Parse(text);
        FUZZ_CHECK(reread.Serialise() == text);
        if (op % 4 < 2 || op % 4 == 3) {
            const settings_ini::Line *line = reread.FindValue(section, name);
            FUZZ_CHECK(line && line->value == value);
        } else {
            FUZZ_CHECK(!reread.FindValue(section, name));
        }
        const auto valuesAfter = snapshot(reread);
        for (const auto &[id, old] : valuesBefore) {
            if (affected(id))
                continue;
            const auto now = valuesAfter.find(id);
            FUZZ_CHECK(now != valuesAfter.end() && now->second == old);
        }
        checkLinesKept(before, text, touched);
        checkSubKeyTables(text, "");
        checkSubKeyTables(text, section);
        file = reread;
    }
    return 0;
}
