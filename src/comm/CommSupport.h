// Private helpers of the communication library: the wrap-safe elapsed-time test and the
// developer notice for points that should not be reached (no visible effect; enable the
// "qel.debugnotice" logging category to see them).
#pragma once

#include <QLoggingCategory>
#include <cstdint>
#include <string_view>

namespace qel::comm::detail {

Q_DECLARE_LOGGING_CATEGORY(lcDebugNotice)

// More than `interval` ms lie between the tick counts `start` and `now`; a counter that ran
// backwards counts as elapsed, a wrap past 2^32 is recognised by the top bits.
[[nodiscard]] inline bool TickElapsed(uint32_t start, uint32_t interval, uint32_t now)
{
    if (now < start) {
        constexpr uint32_t kHalf = 0x80000000u;
        if (!((start & kHalf) && !(now & kHalf)))
            return true;
        now += kHalf;
        start -= kHalf;
    }
    return now - start > interval;
}

void DebugNotice(std::string_view text);

} // namespace qel::comm::detail
