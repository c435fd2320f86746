// Colour mixing of the controls on QColor: each of red, green and blue moves from the first colour
// toward the second by numerator / denominator, through the library's BlendColors.
#pragma once

#include "util/Colors.h"

#include <QColor>

namespace qel::controls {

[[nodiscard]] inline util::TColor ToTColor(const QColor &colour)
{
    return util::RGBColor(colour.red(), colour.green(), colour.blue());
}

[[nodiscard]] inline QColor FromTColor(util::TColor colour)
{
    return QColor(util::RedOf(colour), util::GreenOf(colour), util::BlueOf(colour));
}

[[nodiscard]] inline QColor MixColors(const QColor &first, const QColor &second, int denominator,
                                      int numerator)
{
    return FromTColor(util::BlendColors(ToTColor(first), ToTColor(second), denominator, numerator));
}

// Moves a colour `percent` % toward another.
[[nodiscard]] inline QColor MoveColor(const QColor &colour, const QColor &toward, int percent)
{
    return MixColors(colour, toward, 100, percent);
}

} // namespace qel::controls
