// The terminal's line types: each one selects a marker, a rendering of the bytes, a colour, a
// special colour for the bytes that text rendering shows as "<#XX>" groups, and the prefix the
// logger writes in front of its lines. The table is constant; row i describes line type i.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qel::terminal {

enum VQelTerminal_LineType : uint8_t {
    VQelTerminal_ltInLine = 0,
    VQelTerminal_ltOutLine = 1,
    VQelTerminal_ltInBin = 2,
    VQelTerminal_ltOutBin = 3,
    VQelTerminal_ltInText = 4,
    VQelTerminal_ltOutText = 5,
    VQelTerminal_ltExtra = 6,
    VQelTerminal_ltExtraR = 7,
    VQelTerminal_ltExtraG = 8,
    VQelTerminal_ltExtraB = 9,
    VQelTerminal_ltExtraRR = 10,
    VQelTerminal_ltExtraA = 11,
    VQelTerminal_ltPlusBrown = 12,
    VQelTerminal_ltMinusBrown = 13,
    VQelTerminal_ltPlusBrown2 = 14,
    VQelTerminal_ltMinusBrown2 = 15,
    VQelTerminal_ltBinPlusBrown = 16,
    VQelTerminal_ltBinMinusBrown = 17,
    VQelTerminal_ltPlusGrey = 18,
    VQelTerminal_ltMinusGrey = 19,
    VQelTerminal_ltPlusGrey2 = 20,
    VQelTerminal_ltMinusGrey2 = 21,
    VQelTerminal_ltBinPlusGrey = 22,
    VQelTerminal_ltBinMinusGrey = 23,
    VQelTerminal_ltPlusMag = 24,
    VQelTerminal_ltMinusMag = 25,
    VQelTerminal_ltPlusBlue = 26,
    VQelTerminal_ltMinusBlue = 27,
    // Never shown: wherever a line type is remembered it means that no line is open.
    VQelTerminal_lt_NoType = 28,
};

inline constexpr int VQelTerminal_LineTypeCount = 29;

// How the bytes of a line are shown.
enum class TRenderMode : uint8_t {
    Text, // 32..127 as themselves, any other byte as "<#XX>" in the special colour
    Hex,  // every byte as a blank and two upper-case hex digits
    Raw,  // every byte as itself
};

struct TLineTypeRow
{
    VQelTerminal_LineType LineType;
    std::string_view Marker;
    TRenderMode Mode;
    uint32_t Colour;        // 0xRRGGBB
    uint32_t SpecialColour; // 0xRRGGBB
    std::string_view LogPrefix;
};

extern const std::array<TLineTypeRow, VQelTerminal_LineTypeCount> LineTypeTable;

// The row of a line type; a value outside the table gives the row of VQelTerminal_lt_NoType.
[[nodiscard]] const TLineTypeRow &LineTypeRow(int lineType);

// Received texts are types 0, 2 and 4; sent texts 1, 3 and 5. They drive the timing fields.
[[nodiscard]] constexpr bool IsInLineType(int lineType)
{
    return lineType == VQelTerminal_ltInLine || lineType == VQelTerminal_ltInBin ||
           lineType == VQelTerminal_ltInText;
}
[[nodiscard]] constexpr bool IsOutLineType(int lineType)
{
    return lineType == VQelTerminal_ltOutLine || lineType == VQelTerminal_ltOutBin ||
           lineType == VQelTerminal_ltOutText;
}

} // namespace qel::terminal
