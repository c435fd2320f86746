/*
 * Reads the library's two clocks. Each public reader first asks a function kept in a
 * function-local static, and reads the system clock when that function is empty.
 */
#include "util/Clock.h"

#include <ctime>

namespace qel::util {

namespace {
TickSource &tickSource()
{
    static TickSource source;
    return source;
}

DateTimeSource &dateTimeSource()
{
    static DateTimeSource source;
    return source;
}
} // namespace

uint32_t SystemTickCount()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened to 64 bits so that seconds times 1000 cannot overflow; the final cast keeps only the
    // low 32 bits, so 4294967296 ms reads as 0.
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

double SystemNow()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    const time_t secs = ts.tv_sec;
    ::localtime_r(&secs, &local);
    // Days from 1899-12-30 to 1970-01-01, then the local wall-clock seconds.
    constexpr double kUnixEpochDays = 25569.0;
    // tm_gmtoff adds the local offset, daylight time included; with secs 0 and an offset of 3600
    // the result is 25569 + 1/24.
    const double localSecs = static_cast<double>(secs) + static_cast<double>(local.tm_gmtoff) +
                             static_cast<double>(ts.tv_nsec) / 1e9;
    return kUnixEpochDays + localSecs / 86400.0;
}

uint32_t GetTickCount()
{
    const TickSource &source = tickSource();
    return source ? source() : SystemTickCount();
}

double Now()
{
    const DateTimeSource &source = dateTimeSource();
    return source ? source() : SystemNow();
}

void SetTickSource(TickSource source)
{
    tickSource() = std::move(source);
}

void SetDateTimeSource(DateTimeSource source)
{
    dateTimeSource() = std::move(source);
}

} // namespace qel::util
