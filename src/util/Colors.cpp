/*
 * Turns stored colours into plain RGB and blends them. ColorToRGB spots a system colour by its
 * high byte and asks the resolver held in a function-local static, which SetSystemColorResolver
 * replaces. When there is no resolver, or it gives nothing, the fixed table answers. BlendColors
 * resolves both sides this way and then interpolates each channel.
 */
#include "util/Colors.h"

#include <algorithm>

namespace qel::util {

namespace {

TSystemColorResolver &resolver()
{
    static TSystemColorResolver instance;
    return instance;
}

// The classic light scheme, used without a desktop palette (core-only programs, tests).
TColor tableColor(int index)
{
    // Indices outside the enum, such as 25 or 31, reach the default and give black.
    switch (index) {
    case COLOR_SCROLLBAR:
        return RGBColor(200, 200, 200);
    case COLOR_BACKGROUND:
        return RGBColor(0, 0, 0);
    case COLOR_ACTIVECAPTION:
        return RGBColor(153, 180, 209);
    case COLOR_INACTIVECAPTION:
        return RGBColor(191, 205, 219);
    case COLOR_MENU:
        return RGBColor(240, 240, 240);
    case COLOR_WINDOW:
        return RGBColor(255, 255, 255);
    case COLOR_WINDOWFRAME:
        return RGBColor(100, 100, 100);
    case COLOR_MENUTEXT:
        return RGBColor(0, 0, 0);
    case COLOR_WINDOWTEXT:
        return RGBColor(0, 0, 0);
    case COLOR_CAPTIONTEXT:
        return RGBColor(0, 0, 0);
    case COLOR_ACTIVEBORDER:
        return RGBColor(180, 180, 180);
    case COLOR_INACTIVEBORDER:
        return RGBColor(244, 247, 252);
    case COLOR_APPWORKSPACE:
        return RGBColor(171, 171, 171);
    case COLOR_HIGHLIGHT:
        return RGBColor(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT:
        return RGBColor(255, 255, 255);
    case COLOR_BTNFACE:
        return RGBColor(240, 240, 240);
    case COLOR_BTNSHADOW:
        return RGBColor(160, 160, 160);
    case COLOR_GRAYTEXT:
        return RGBColor(109, 109, 109);
    case COLOR_BTNTEXT:
        return RGBColor(0, 0, 0);
    case COLOR_INACTIVECAPTIONTEXT:
        return RGBColor(0, 0, 0);
    case COLOR_BTNHIGHLIGHT:
        return RGBColor(255, 255, 255);
    case COLOR_3DDKSHADOW:
        return RGBColor(105, 105, 105);
    case COLOR_3DLIGHT:
        return RGBColor(227, 227, 227);
    case COLOR_INFOTEXT:
        return RGBColor(0, 0, 0);
    case COLOR_INFOBK:
        return RGBColor(255, 255, 225);
    case COLOR_HOTLIGHT:
        return RGBColor(0, 102, 204);
    case COLOR_GRADIENTACTIVECAPTION:
        return RGBColor(185, 209, 234);
    case COLOR_GRADIENTINACTIVECAPTION:
        return RGBColor(215, 228, 242);
    case COLOR_MENUHILIGHT:
        return RGBColor(51, 153, 255);
    case COLOR_MENUBAR:
        return RGBColor(240, 240, 240);
    default:
        return RGBColor(0, 0, 0);
    }
}

// One channel: first 0, second 255, denominator 4 and numerator 1 give 63. First 255 and second 0
// give 255 - 63 = 192, because the quotient rounds toward zero. A numerator of 8 over 4 gives 510,
// which is clamped to 255.
int channel(int first, int second, int denominator, int numerator)
{
    // 64-bit so that any numerator is safe; C++ division rounds toward zero.
    const int64_t value = first + static_cast<int64_t>(numerator) * (second - first) / denominator;
    return static_cast<int>(std::clamp<int64_t>(value, 0, 255));
}

} // namespace

void SetSystemColorResolver(TSystemColorResolver source)
{
    resolver() = std::move(source);
}

TColor ColorToRGB(TColor color)
{
    if (color == clNone)
        return color;
    // Only a high byte of exactly 0x80 marks a system colour, and the low byte is the index:
    // clBtnFace, 0x8000000F, gives 15. Any other high bits are simply masked off below.
    if ((color & 0xFF000000u) == clSystemColor) {
        const int index = static_cast<int>(color & 0xFF);
        if (const TSystemColorResolver &source = resolver()) {
            // The resolver's answer is masked too, so flag bits it returns never leave this
            // function.
            if (const std::optional<TColor> resolved = source(index))
                return *resolved & 0x00FFFFFFu;
        }
        return tableColor(index);
    }
    return color & 0x00FFFFFFu;
}

TColor BlendColors(TColor first, TColor second, int denominator, int numerator)
{
    // Tested before resolving, because ColorToRGB passes clNone through unchanged.
    if (first == clNone || second == clNone)
        return clNone;
    const TColor a = ColorToRGB(first);
    const TColor b = ColorToRGB(second);
    // Tested after resolving, and it returns first as passed, so a system colour comes back
    // unresolved.
    if (denominator == 0)
        return first;
    return RGBColor(channel(RedOf(a), RedOf(b), denominator, numerator),
                    channel(GreenOf(a), GreenOf(b), denominator, numerator),
                    channel(BlueOf(a), BlueOf(b), denominator, numerator));
}

} // namespace qel::util
