// Flag pictures of the languages: the icon a language text carries in its IconString (the
// hexadecimal text of an icon file) decoded into pixels, and the two pictures the language
// chooser draws besides the flags. Pixels only: the widget layer turns them into pixmaps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::language {

// A picture of width x height pixels, 0xAARRGGBB, top row first.
struct TFlagImage
{
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Decodes an icon file (the first image of its directory; 1, 4, 8, 24 or 32 bits per pixel,
// at most 256 x 256) with its transparency mask. nullopt for anything malformed.
[[nodiscard]] std::optional<TFlagImage> DecodeIcon(std::string_view bytes);

// The white board drawn behind the current language's flag (teal transparent).
[[nodiscard]] TFlagImage WhiteBoardImage();
// Two flags: the picture of a language menu without an image of its own (white transparent);
// with tealTransparent the copy used as the menu item's own picture.
[[nodiscard]] TFlagImage TwoFlagsImage(bool tealTransparent = false);

} // namespace qel::language
