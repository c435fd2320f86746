// Elapsed-time tests on the 32-bit millisecond tick counter, which wraps around after about
// 49.7 days, and the display of durations and times of day.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qel::util {

// True when more than `interval` ms lie between the tick counts `start` and `now`. A `now`
// below `start` is a wrap when `start` has its top bit set and `now` has not; otherwise the
// clock ran backwards and the interval counts as elapsed.
[[nodiscard]] bool TickElapsed(uint32_t start, uint32_t interval, uint32_t now);
// TickElapsed with now = GetTickCount() (util/Clock.h, settable in tests).
[[nodiscard]] bool TickElapsedNow(uint32_t start, uint32_t interval);
// a := (a - b) modulo 2^32: the difference of two tick counts across a wrap.
void WrapSub(uint32_t &a, uint32_t b);

// Formats a duration (isSpan) or the time of day of a date-time (days, fraction = time) as
// hours, minutes and seconds with the locale's time separator and `decimals` (0-7) fraction
// digits: FormatDuration(0.5, 3, false, 1) is "12:00:00.000". Hours take 1 digit below
// 10 hours, 2 below 100 hours and as many as needed (up to 6) beyond; minHourDigits asks for
// at least that many (at most 6). Seconds are limited to +-2e9; a negative value is written
// with a leading "-", and a value that is not a number counts as 0.
[[nodiscard]] std::string FormatDuration(double days, int decimals, bool isSpan, int minHourDigits);

// The time separator comes from this source (the language engine installs the current
// locale's); without one it is ":". An empty function restores ":".
using TTimeSeparatorSource = std::function<std::string()>;
void SetTimeSeparatorSource(TTimeSeparatorSource source);
[[nodiscard]] std::string TimeSeparator();

} // namespace qel::util
