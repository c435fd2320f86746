// The library's clocks running at real speed, but movable forward: waits that are not what a
// test looks at (the 19 s before a rescan) are skipped instead of slept.
#pragma once

#include "util/Clock.h"

#include <cstdint>

namespace qel::test {

class ShiftedClock
{
public:
    ShiftedClock()
    {
        util::SetTickSource([this] { return util::SystemTickCount() + m_offsetMs; });
        util::SetDateTimeSource([this] { return util::SystemNow() + m_offsetMs / 86400000.0; });
    }
    ~ShiftedClock()
    {
        util::SetTickSource({});
        util::SetDateTimeSource({});
    }
    ShiftedClock(const ShiftedClock &) = delete;
    ShiftedClock &operator=(const ShiftedClock &) = delete;
    void Skip(uint32_t ms) { m_offsetMs += ms; }

private:
    uint32_t m_offsetMs = 0;
};

} // namespace qel::test
