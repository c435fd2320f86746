/*
 * Implements the tick-counter tests and the duration formatting declared alongside. FormatDuration
 * turns days into seconds, rounds them into whole seconds and a fraction, and joins hours, minutes
 * and seconds with TimeSeparator(). The separator comes from one function-local source, which
 * SetTimeSeparatorSource replaces.
 */
#include "util/TickHelpers.h"

#include "util/Clock.h"

#include <algorithm>
#include <cmath>

namespace qel::util {

namespace {
// A function-local static, so it exists before the first call to SetTimeSeparatorSource or
// TimeSeparator.
TTimeSeparatorSource &timeSeparatorSource()
{
    static TTimeSeparatorSource source;
    return source;
}

// Left-pads with zeros up to width; a longer digit string is returned unchanged.
std::string padded(int64_t value, int width)
{
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return digits;
}
} // namespace

bool TickElapsed(uint32_t start, uint32_t interval, uint32_t now)
{
    constexpr uint32_t kTopBit = 0x80000000u;
    if (now < start) {
        if (!((start & kTopBit) != 0 && (now & kTopBit) == 0))
            return true;
        // Moving both values by 2^31 keeps the difference across the wrap: start 0xFFFFFF00 and
        // now 0x100 become 0x7FFFFF00 and 0x80000100, 512 apart.
        now += kTopBit;
        start -= kTopBit;
    }
    return now - start > interval;
}

bool TickElapsedNow(uint32_t start, uint32_t interval)
{
    return TickElapsed(start, interval, GetTickCount());
}

void WrapSub(uint32_t &a, uint32_t b)
{
    a -= b;
}

std::string FormatDuration(double days, int decimals, bool isSpan, int minHourDigits)
{
    decimals = std::clamp(decimals, 0, 7);
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;

    if (!std::isfinite(days))
        days = std::isnan(days) ? 0.0 : (days > 0 ? 2e9 : -2e9);
    double seconds = isSpan ? days * 86400.0 : (days - std::trunc(days)) * 86400.0;
    seconds = std::clamp(seconds, -2e9, 2e9);
    const bool negative = seconds < 0;
    seconds = std::fabs(seconds);

    int64_t fraction = std::llround((seconds - std::trunc(seconds)) * static_cast<double>(scale));
    // With 4 or more decimals, a fraction one unit away from a whole second snaps to it.
    if (scale > 1000 && fraction == scale - 1)
        fraction = scale;
    if (scale > 1000 && fraction == 1)
        fraction = 0;
    int64_t whole = 0;
    // A fraction rounded up to a full second carries into whole: 59.6 s with 0 decimals gives
    // fraction 1, so whole 60, shown as 0:01:00.
    if (fraction >= scale) {
        whole = std::llround(seconds);
        fraction = 0;
    } else {
        whole = std::llround(seconds - static_cast<double>(fraction) / static_cast<double>(scale));
    }

    int hourDigits = whole < 36000 ? 1 : 2;
    if (whole >= 360000)
        hourDigits = static_cast<int>(std::to_string(whole / 3600).size());
    hourDigits = std::max(hourDigits, std::min(minHourDigits, 6));

    const std::string separator = TimeSeparator();
    // "-" only when a nonzero value is written, so a tiny negative value rounds to an unsigned
    // zero.
    std::string text = negative && (whole != 0 || fraction != 0) ? "-" : "";
    text += padded(whole / 3600, hourDigits) + separator + padded(whole / 60 % 60, 2) + separator +
            padded(whole % 60, 2);
    if (decimals > 0)
        text += '.' + padded(fraction, decimals);
    return text;
}

void SetTimeSeparatorSource(TTimeSeparatorSource source)
{
    timeSeparatorSource() = std::move(source);
}

std::string TimeSeparator()
{
    const TTimeSeparatorSource &source = timeSeparatorSource();
    return source ? source() : std::string(":");
}

} // namespace qel::util
