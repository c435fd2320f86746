// Stand-ins for the shared text helpers until the utility library provides them; they keep the
// helpers' names and position rules so callers switch over by changing one include.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::app::detail {

// Plain-form tokenizer: the token runs up to the first separator, which is consumed.
inline std::string NextToken(std::size_t &pos, std::string_view text, std::string_view separators)
{
    if (pos >= text.size())
        return {};
    const std::size_t i = text.find_first_of(separators, pos);
    if (i == std::string_view::npos) {
        std::string token(text.substr(pos));
        pos = text.size();
        return token;
    }
    std::string token(text.substr(pos, i - pos));
    pos = i + 1;
    return token;
}

inline bool MatchPrefix(std::size_t &pos, std::string_view text, std::string_view prefix,
                        bool advance = true)
{
    if (pos > text.size() || !text.substr(pos).starts_with(prefix))
        return false;
    if (advance)
        pos += prefix.size();
    return true;
}

inline std::string_view ChooseText(bool condition, std::string_view first, std::string_view second)
{
    return condition ? first : second;
}

inline int GetInteger(std::size_t &pos, std::string_view text, int defaultValue, bool advance = true)
{
    std::size_t i = pos;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    long long value = 0;
    bool any = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        any = true;
        if (value > 1000000)
            break;
        ++i;
    }
    if (!any)
        return defaultValue;
    if (advance)
        pos = i;
    return static_cast<int>(negative ? -value : value);
}

} // namespace qel::app::detail

#include "util/Clock.h"

#include <cstdint>

namespace qel::app::detail {

// More than `interval` ms between the tick counts, across the 32-bit wrap; a clock that ran
// backwards counts as elapsed.
inline bool TickElapsed(uint32_t start, uint32_t interval, uint32_t now)
{
    if (now < start) {
        if (!(start >= 0x80000000u && now < 0x80000000u))
            return true;
        now += 0x80000000u;
        start -= 0x80000000u;
    }
    return now - start > interval;
}

inline bool TickElapsedNow(uint32_t start, uint32_t interval)
{
    return TickElapsed(start, interval, util::GetTickCount());
}

} // namespace qel::app::detail
