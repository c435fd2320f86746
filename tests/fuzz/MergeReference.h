// The merge of INI-style line lists written the plain way: every source line looks through the
// target from the start. Slow on large texts, but obviously right; the fuzz targets and tests
// hold the fast merge to it.
#pragma once

#include "util/AsciiText.h"
#include "util/TextHelpers.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::fuzz {

// The name between the brackets after trimming: "  [Net] " gives "Net" and "[]" gives an empty
// name. Anything shorter than two bytes or not bracketed gives nullopt.
inline std::optional<std::string_view> referenceHeader(std::string_view line)
{
    const std::string_view bare = util::TrimmedBytes(line);
    if (bare.size() < 2 || bare.front() != '[' || bare.back() != ']')
        return std::nullopt;
    return bare.substr(1, bare.size() - 2);
}

// Leading '=' bytes are skipped, then the key runs to the next '=' or the end: "==a=b" gives "a",
// "x" gives "x", "=" gives an empty key.
inline std::string_view referenceKey(std::string_view line)
{
    size_t start = 0;
    while (start < line.size() && line[start] == '=')
        ++start;
    const size_t end = line.find('=', start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Lines before any header, blank lines and the lines of an excluded section are dropped. The
// result tells whether target changed at all.
inline bool ReferenceMerge(std::vector<std::string> &target, const std::vector<std::string> &source, bool replace,
                           const std::vector<std::string> &excluded)
{
    bool changed = false;
    size_t header = 0;
    bool inSection = false;
    auto blank = [](std::string_view line) { return util::TrimmedBytes(line).empty(); };
    for (const std::string &line : source) {
        if (const std::optional<std::string_view> name = referenceHeader(line)) {
            // Cleared first, so the lines under an excluded header are skipped until the next
            // header.
            inSection = false;
            bool skip = false;
            for (const auto &mask : excluded)
                skip = skip || util::MatchesMask(mask, *name);
            if (skip)
                continue;
            size_t found = 0;
            // The first target header with exactly this name; the comparison keeps case.
            while (found < target.size() && referenceHeader(target[found]) != name)
                ++found;
            if (found == target.size()) {
                // An empty line is added before a new section unless the target is empty or
                // already ends with one.
                if (!target.empty() && !target.back().empty())
                    target.emplace_back();
                target.push_back('[' + std::string(*name) + ']');
                found = target.size() - 1;
                changed = true;
            }
            header = found;
            inSection = true;
            continue;
        }
        if (!inSection || blank(line))
            continue;
        const std::string_view key = referenceKey(line);
        size_t limit = header + 1;
        while (limit < target.size() && !referenceHeader(target[limit]))
            ++limit;
        size_t match = limit;
        // An empty key never matches, so such a line is always inserted.
        if (!key.empty())
            for (size_t i = header + 1; i < limit && match == limit; ++i)
                if (referenceKey(target[i]) == key)
                    match = i;
        // A matching key is rewritten only in replace mode, and counts as a change only when the
        // text differs.
        if (match < limit) {
            if (replace && target[match] != line) {
                target[match] = line;
                changed = true;
            }
            continue;
        }
        // Replace mode puts new lines straight under the header. Otherwise they go after the
        // section's last non-blank line, e.g. header at 0 with "a=1" and "" gives insertAt 2, so
        // trailing blanks stay below.
        size_t insertAt = header + 1;
        if (!replace)
            for (size_t i = header + 1; i < limit; ++i)
                if (!blank(target[i]))
                    insertAt = i + 1;
        target.insert(target.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
        changed = true;
    }
    return changed;
}

} // namespace qel::fuzz
