// Composition of one chunk of terminal output: the line break that ends an open line, the line
// header with counter and time, the marker, the bytes rendered by the line type's mode, and the
// breaks after MaxCharsPerLine. No widgets here: the output area and the terminal log file are
// both fed from the composed chunk.
#pragma once

#include "terminal/LineTypeTable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::terminal {

// One composed piece of output.
struct TChunk
{
    // The bytes exactly as composed (CR LF pairs included); the terminal log file gets these.
    std::string Text;
    // Runs shown in the row's special colour: start and length in Text.
    struct TRun
    {
        int64_t Start;
        int64_t Length;
    };
    std::vector<TRun> SpecialRuns;
    // Positions in Text where a line break of the composition (a CR LF pair) begins. Bytes of a
    // raw line that happen to be CR or LF are data, not breaks, and are not listed.
    std::vector<int64_t> Breaks;
};

struct TComposeInput
{
    const TLineTypeRow *Row = nullptr;
    std::string_view Data;
    bool NewLine = false;      // the line type differs from the open line's
    bool LineOpen = false;     // a line is open at the end of the output area
    std::string_view Header;   // header text of a new line (counter, time)
    int64_t StartColumn = 0;   // length of the last shown line, for a continued line
    int MaxCharsPerLine = 500; // a line is broken once its column count exceeds this
};

class TChunkComposer
{
public:
    [[nodiscard]] static TChunk Compose(const TComposeInput &input);

    // The header of a new line: "%4d @ time: ", "%4d: ", "time: " or nothing.
    [[nodiscard]] static std::string Header(bool showCount, bool showTime, int count,
                                            std::string_view timeText);

    // Number of characters a byte takes in a mode (text: 1 or 5, hex: 3, raw: 1).
    [[nodiscard]] static int RenderedWidth(TRenderMode mode, unsigned char byte);
};

} // namespace qel::terminal
