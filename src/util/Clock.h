// The two clocks the library reads: the 32-bit millisecond tick counter, which wraps around after
// about 49.7 days, and the local date-time as days (one millisecond is 1/86400000 day).
// Both can be replaced, so tests can put the tick just before the wrap or move to midnight.
#pragma once

#include <cstdint>
#include <functional>

namespace qel::util {

using TickSource = std::function<uint32_t()>;
using DateTimeSource = std::function<double()>;

// Milliseconds of CLOCK_MONOTONIC cut to 32 bits, or what the installed source says.
[[nodiscard]] uint32_t GetTickCount();
// Local date and time as days since 1899-12-30, the fraction being the time of day.
[[nodiscard]] double Now();

// Install a source; an empty function restores the system clock.
void SetTickSource(TickSource source);
void SetDateTimeSource(DateTimeSource source);

// The system clocks, whatever source is installed.
[[nodiscard]] uint32_t SystemTickCount();
[[nodiscard]] double SystemNow();

} // namespace qel::util
