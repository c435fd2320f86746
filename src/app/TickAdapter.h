// Stand-ins for the shared tick helpers until the utility library builds them; same names and
// rules, so callers switch over by changing one include.
#pragma once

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
