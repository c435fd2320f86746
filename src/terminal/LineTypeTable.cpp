/*
 * Maps each terminal line type to its marker, render mode, colours and log prefix, and provides a
 * lookup that sends an out-of-range type to the no-type row. Rows are listed in enum order, so
 * LineTypeRow can index the array directly by the type's value. Moving a row or inserting one out
 * of place would make every later type read another type's row, and nothing here checks that each
 * row's LineType matches its index.
 */
#include "terminal/LineTypeTable.h"

namespace qel::terminal {

namespace {
// These short aliases keep each table row on one line, and they are visible only in this file.
constexpr auto T = TRenderMode::Text;
constexpr auto H = TRenderMode::Hex;
constexpr auto R = TRenderMode::Raw;
} // namespace

// The out markers begin with a blank so that sent lines stand out against received ones; the
// log prefixes never do.
const std::array<TLineTypeRow, VQelTerminal_LineTypeCount> LineTypeTable = {{
    {VQelTerminal_ltInLine, "+ ", T, 0x000000, 0x0000FF, "+ "},
    {VQelTerminal_ltOutLine, " - ", T, 0x000000, 0x0000FF, "- "},
    {VQelTerminal_ltInBin, "+ #", H, 0x0000FF, 0x000000, "+ #"},
    {VQelTerminal_ltOutBin, " - #", H, 0x0000FF, 0x000000, "- #"},
    {VQelTerminal_ltInText, "+ ", T, 0x0000FF, 0x000000, "+ "},
    {VQelTerminal_ltOutText, " - ", T, 0x0000FF, 0x000000, "- "},
    {VQelTerminal_ltExtra, "E ", R, 0x800080, 0x800080, "E "},
    {VQelTerminal_ltExtraR, "E ", R, 0xFF0000, 0xFF0000, "! "},
    {VQelTerminal_ltExtraG, "E ", R, 0x008000, 0x008000, "EG "},
    {VQelTerminal_ltExtraB, "E ", R, 0x000080, 0x000080, "EB "},
    {VQelTerminal_ltExtraRR, "E ", R, 0xA00000, 0xA00000, "!R "},
    {VQelTerminal_ltExtraA, "E ", R, 0x0080FF, 0x0080FF, "A "},
    {VQelTerminal_ltPlusBrown, "+ ", T, 0x502820, 0x805020, "+B "},
    {VQelTerminal_ltMinusBrown, " - ", T, 0x502820, 0x805020, "-B "},
    {VQelTerminal_ltPlusBrown2, "+ ", R, 0x502820, 0x805020, "+B "},
    {VQelTerminal_ltMinusBrown2, " - ", R, 0x502820, 0x805020, "-B "},
    {VQelTerminal_ltBinPlusBrown, "+ #", H, 0x502820, 0x000000, "+B#"},
    {VQelTerminal_ltBinMinusBrown, " - #", H, 0x502820, 0x000000, "-B#"},
    {VQelTerminal_ltPlusGrey, "+ ", T, 0x5A5A5A, 0x282828, "+G "},
    {VQelTerminal_ltMinusGrey, " - ", T, 0x5A5A5A, 0x282828, "-G "},
    {VQelTerminal_ltPlusGrey2, "+ ", R, 0x5A5A5A, 0x282828, "+G "},
    {VQelTerminal_ltMinusGrey2, " - ", R, 0x5A5A5A, 0x282828, "-G "},
    {VQelTerminal_ltBinPlusGrey, "+ #", H, 0x5A5A5A, 0x000000, "+G#"},
    {VQelTerminal_ltBinMinusGrey, " - #", H, 0x5A5A5A, 0x000000, "-G#"},
    {VQelTerminal_ltPlusMag, "+ ", T, 0x800080, 0x400040, "+M "},
    {VQelTerminal_ltMinusMag, " - ", T, 0x800080, 0x400040, "-M "},
    {VQelTerminal_ltPlusBlue, "+ ", T, 0x0000C0, 0x000080, "+L "},
    {VQelTerminal_ltMinusBlue, " - ", T, 0x0000C0, 0x000080, "-L "},
    {VQelTerminal_lt_NoType, "? ", T, 0xFF0000, 0xFF0000, "? "},
}};

const TLineTypeRow &LineTypeRow(int lineType)
{
    // Negative values and values at or past the count, such as -1 or 29, fall back to row 28, the
    // no-type row, so the caller still gets a reference into the table.
    if (lineType < 0 || lineType >= VQelTerminal_LineTypeCount)
        return LineTypeTable[VQelTerminal_lt_NoType];
    // The cast happens only after the range check, so a negative int never becomes a huge unsigned
    // index.
    return LineTypeTable[static_cast<size_t>(lineType)];
}

} // namespace qel::terminal
