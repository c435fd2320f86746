// The one-pass read of a key's subkeys against the full parse of the same bytes: the same
// subkeys and, in each, the same values, found under the names as written and with their
// letters' case flipped. Shared by the settings tests and the settings fuzz target.
#pragma once

#include "util/SettingsIni.h"

#include <string>

namespace qel::test {

inline std::string FlipAsciiCase(std::string text)
{
    for (char &c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            c = static_cast<char>(c ^ 0x20);
    return text;
}

// The first difference found, described; empty when the two reads agree.
inline std::string SubKeyTablesDifference(const std::string &bytes, const std::string &key)
{
    using util::settings_ini::File;
    using util::settings_ini::SubKeyTables;
    const auto full = File::Parse(bytes).TakeSubKeyValues(key);
    const auto fast = SubKeyTables::Read(bytes, key);
    if (fast.has_value() != full.has_value())
        return full ? "the one-pass read finds no such key" : "the one-pass read finds a key the parse lacks";
    if (!full)
        return {};
    if (fast->SubKeyCount() != full->size())
        return "subkey count " + std::to_string(fast->SubKeyCount()) + " instead of " + std::to_string(full->size());
    for (const auto &sub : *full) {
        if (!fast->HasSubKey(sub.name) || !fast->HasSubKey(FlipAsciiCase(sub.name)))
            return "subkey [" + sub.name + "] missing";
        if (fast->ValueCount(sub.name) != sub.values.size())
            return "value count of [" + sub.name + "] " + std::to_string(fast->ValueCount(sub.name)) + " instead of "
                + std::to_string(sub.values.size());
        for (const auto &[name, value] : sub.values)
            for (const bool flipped : {false, true}) {
                const auto found = flipped ? fast->Find(FlipAsciiCase(sub.name), FlipAsciiCase(name))
                                           : fast->Find(sub.name, name);
                if (!found || *found != value)
                    return "[" + sub.name + "] " + name + (flipped ? " (case flipped)" : "") + " reads "
                        + (found ? "\"" + std::string(*found) + "\"" : std::string("nothing")) + " instead of \""
                        + value + "\"";
            }
    }
    return {};
}

} // namespace qel::test
