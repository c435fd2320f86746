// A settable clock for tests: while it lives, the library's tick counter and date-time read from
// it. Advance it by hand to cross timeouts, the 32-bit wrap or midnight without waiting.
#pragma once

#include "util/Clock.h"

namespace qel::test {

class TestClock
{
public:
    explicit TestClock(uint32_t tick = 1000, double now = 46000.5) : m_tick(tick), m_now(now)
    {
        util::SetTickSource([this] { return m_tick; });
        util::SetDateTimeSource([this] { return m_now; });
    }
    ~TestClock()
    {
        util::SetTickSource({});
        util::SetDateTimeSource({});
    }
    TestClock(const TestClock &) = delete;
    TestClock &operator=(const TestClock &) = delete;

    // Moves both clocks on by `ms` milliseconds (the tick wraps like the real one).
    void advance(uint32_t ms)
    {
        m_tick += ms;
        m_now += static_cast<double>(ms) / 86400000.0;
    }
    void setTick(uint32_t tick) { m_tick = tick; }
    void setNow(double now) { m_now = now; }
    [[nodiscard]] uint32_t tick() const { return m_tick; }
    [[nodiscard]] double now() const { return m_now; }

private:
    uint32_t m_tick;
    double m_now;
};

} // namespace qel::test
