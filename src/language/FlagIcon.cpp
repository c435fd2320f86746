/*
 * Decodes the first image of an icon file's bytes into top-row-first 0xAARRGGBB pixels, and builds
 * two fixed 16×16 pictures from rows of hexadecimal colour indexes. DecodeIcon reads the directory
 * header and the first entry's size and offset, then the bitmap header inside that image. It
 * checks each size it relies on before any pixel is read, then walks the bottom-up rows. Colours
 * come from the palette or straight from the pixel bytes, and pixels the AND mask marks are
 * cleared. The fixed pictures map each row character through a 16-colour table and make one chosen
 * colour fully transparent.
 */
#include "language/FlagIcon.h"

#include <array>

namespace qel::language {

namespace {

// The 16 standard colours as 0xRRGGBB.
constexpr std::array<uint32_t, 16> kStandardColours = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Little-endian reads; callers make sure the bytes exist.
uint32_t u16At(std::string_view b, size_t at)
{
    return static_cast<unsigned char>(b[at]) |
           (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8);
}

uint32_t u32At(std::string_view b, size_t at)
{
    return u16At(b, at) | (u16At(b, at + 2) << 16);
}

TFlagImage fromRows(const char *const rows[16], uint32_t transparentRgb)
{
    TFlagImage image;
    image.width = 16;
    image.height = 16;
    image.pixels.reserve(256);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const char c = rows[y][x];
            // Each character is a digit or an upper-case A–F indexing the colour table; the chosen
            // transparent colour becomes 0, and every other colour gets alpha 0xFF.
            const int index = c <= '9' ? c - '0' : c - 'A' + 10;
            const uint32_t rgb = kStandardColours[static_cast<size_t>(index)];
            image.pixels.push_back(rgb == transparentRgb ? 0u : (0xFF000000u | rgb));
        }
    return image;
}

} // namespace

std::optional<TFlagImage> DecodeIcon(std::string_view b)
{
    // Needs the 6-byte header plus one 16-byte directory entry, reserved word 0, type 1 and at
    // least one image.
    if (b.size() < 6 + 16 || u16At(b, 0) != 0 || u16At(b, 2) != 1 || u16At(b, 4) < 1)
        return std::nullopt;
    // The first entry's image size sits at byte 8 and its offset at byte 12, after the 6-byte
    // header.
    const uint32_t dataSize = u32At(b, 6 + 8);
    const uint32_t offset = u32At(b, 6 + 12);
    // Compares the size against the bytes left after the offset, so offset + dataSize cannot
    // overflow; 40 bytes is the smallest header read below.
    if (offset > b.size() || dataSize > b.size() - offset || dataSize < 40)
        return std::nullopt;
    const std::string_view d = b.substr(offset, dataSize);
    const uint32_t headerSize = u32At(d, 0);
    const auto width = static_cast<int32_t>(u32At(d, 4));
    // The stored height covers the colour rows and the mask together, hence it must be even and is
    // halved.
    const auto doubleHeight = static_cast<int32_t>(u32At(d, 8));
    const uint32_t bpp = u16At(d, 14);
    const uint32_t compression = u32At(d, 16);
    uint32_t coloursUsed = u32At(d, 32);
    if (headerSize < 40 || headerSize > d.size() || compression != 0 || width <= 0 || width > 256 ||
        doubleHeight <= 0 || doubleHeight > 512 || doubleHeight % 2 != 0)
        return std::nullopt;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return std::nullopt;
    const int height = doubleHeight / 2;
    // A palette count of 0 means a full palette for the depth, e.g. 16 entries at 4 bits; deeper
    // images use no palette.
    if (bpp <= 8 && coloursUsed == 0)
        coloursUsed = 1u << bpp;
    if (bpp > 8)
        coloursUsed = 0;
    if (coloursUsed > 256)
        return std::nullopt;
    const size_t paletteAt = headerSize;
    // Rows are padded to whole 4-byte words: 16 pixels at 4 bits give 8 bytes, and the 1-bit mask
    // row gives 4.
    const size_t rowBytes = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
    const size_t maskRowBytes = ((static_cast<size_t>(width) + 31) / 32) * 4;
    const size_t pixelsAt = paletteAt + coloursUsed * 4;
    const size_t maskAt = pixelsAt + rowBytes * static_cast<size_t>(height);
    // The mask is optional; without it pixels keep their own alpha. The check below ensures every
    // colour row, which ends at maskAt, lies inside the data.
    const bool hasMask = maskAt + maskRowBytes * static_cast<size_t>(height) <= d.size();
    if (maskAt > d.size())
        return std::nullopt;

    TFlagImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int row = 0; row < height; ++row) {
        const int y = height - 1 - row; // bottom row first
        const size_t rowAt = pixelsAt + rowBytes * static_cast<size_t>(row);
        for (int x = 0; x < width; ++x) {
            uint32_t argb = 0;
            const auto ux = static_cast<size_t>(x);
            if (bpp <= 8) {
                const size_t bit = ux * bpp;
                const auto byte = static_cast<unsigned char>(d[rowAt + bit / 8]);
                // Indexes are packed high bits first: at 4 bits, x = 1 starts at bit 4, giving a
                // shift of 0, the low nibble. An index past the palette leaves the pixel
                // transparent.
                const uint32_t index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                if (index < coloursUsed) {
                    const size_t at = paletteAt + index * 4;
                    // Palette entries are stored blue, green, red, then an unused byte.
                    argb = 0xFF000000u |
                           (static_cast<uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16) |
                           (static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8) |
                           static_cast<unsigned char>(d[at]);
                }
            } else {
                const size_t at = rowAt + ux * (bpp / 8);
                argb = (static_cast<uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16) |
                       (static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8) |
                       static_cast<unsigned char>(d[at]);
                // 32-bit pixels carry their own alpha in the fourth byte; 24-bit pixels are
                // opaque.
                argb |= bpp == 32 ? static_cast<uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24
                                  : 0xFF000000u;
            }
            if (hasMask) {
                const auto maskByte =
                    static_cast<unsigned char>(d[maskAt + maskRowBytes * static_cast<size_t>(row) + ux / 8]);
                // A set mask bit, high bit for the leftmost pixel, makes the pixel fully
                // transparent.
                if (maskByte & (0x80 >> (ux % 8)))
                    argb = 0;
            }
            image.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + ux] = argb;
        }
    }
    return image;
}

TFlagImage WhiteBoardImage()
{
    static const char *const rows[16] = {
        "F6F6F6F6F6F6F6F6", "6F6F6F6F6F6F6F6F", "F6F6F6F6F6F6F6F6", "6F6F6F6F6F6F6F6F",
        "F6F6F6F6F6F6F6F6", "6F6F6F6F6F6F6F6F", "F6F6F6F6F6F6F6F6", "6F6F6F6F6F6F6F6F",
        "F6F6F6F6F6F6F6F6", "6F6F6F6F6F6F6F6F", "F6F6F6F6F6F6F6F6", "6F6F6F6F6F6F6F6F",
        "F6F6F6F6F6F6F6F6", "6F6F6F6F6F6F6F6F", "F6F6F6F6F6F6F6F6", "6F6F6F6F6F6F6F6F"};
    TFlagImage image = fromRows(rows, 0x008080);
    image.name = "WhiteBoard";
    return image;
}

TFlagImage TwoFlagsImage(bool tealTransparent)
{
    static const char *const rows[16] = {
        "6666000066660066", "6000FFFF0000F066", "60CCCCFFFFFFF066", "60CCCCCCFFFFF906",
        "660CCCC999999906", "660CC99999999906", "660C900009999006", "6600066660000666",
        "6666000066660066", "6000FCC90000F066", "60F9FFF9CC9FC066", "60CF99999FFF9906",
        "66099FFF9999FC06", "660CF9CC9FF99F06", "660F90000CCFF006", "6600066660000666"};
    // The choice of transparent colour gives two variants of one picture.
    TFlagImage image = fromRows(rows, tealTransparent ? 0x008080 : 0xFFFFFF);
    image.name = "TwoFlags";
    return image;
}

} // namespace qel::language
