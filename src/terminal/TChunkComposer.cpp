/*
 * Turns a run of terminal bytes into display text for one line type. When a new line starts, it
 * first closes any open line, then writes the header and marker, then renders each byte in the
 * row's mode, inserting soft breaks once the column passes the limit. Compose records the offset
 * of every inserted CRLF and the spans of "<#XX>" groups so the caller can colour them.
 * StartColumn carries the column over when a chunk continues an open line. The size pass uses
 * RenderedWidth while the write pass hard-codes the same widths, so the two must be changed
 * together.
 */
#include "terminal/TChunkComposer.h"

#include <cstdio>

namespace qel::terminal {

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isPlainTextByte(unsigned char b)
{
    return b >= 32 && b <= 127;
}
} // namespace

int TChunkComposer::RenderedWidth(TRenderMode mode, unsigned char byte)
{
    switch (mode) {
    case TRenderMode::Text:
        // A non-plain byte becomes a five-character "<#XX>" group; for example, 0x0A is written as
        // "<#0A>".
        return isPlainTextByte(byte) ? 1 : 5;
    case TRenderMode::Hex:
        return 3;
    case TRenderMode::Raw:
        return 1;
    }
    return 1;
}

std::string TChunkComposer::Header(bool showCount, bool showTime, int count, std::string_view timeText)
{
    char number[16];
    // The count is right-aligned in four places, so 7 gives "   7", while 12345 takes five places
    // and widens the header.
    std::snprintf(number, sizeof number, "%4d", count);
    std::string header;
    if (showCount && showTime) {
        header.append(number).append(" @ ").append(timeText).append(": ");
    } else if (showCount) {
        header.append(number).append(": ");
    } else if (showTime) {
        header.append(timeText).append(": ");
    }
    return header;
}

TChunk TChunkComposer::Compose(const TComposeInput &input)
{
    // A null row pointer falls back to the no-type row, which renders as Text with the "? "
    // marker.
    const TLineTypeRow &row = input.Row ? *input.Row : LineTypeRow(VQelTerminal_lt_NoType);
    const int64_t maxColumn = input.MaxCharsPerLine;
    TChunk chunk;

    // Count first, fill afterwards: a chunk of any length costs one allocation.
    int64_t size = 0;
    if (input.NewLine)
        size += (input.LineOpen ? 2 : 0) + static_cast<int64_t>(input.Header.size() + row.Marker.size());
    // The column leaves out the CRLF that closes the previous line; for example, a 5-character
    // header plus the " - " marker starts the column at 8.
    int64_t column = input.NewLine ? size - (input.LineOpen ? 2 : 0) : input.StartColumn;
    for (unsigned char b : input.Data) {
        // The break test runs before each byte and only fires once the column is already past the
        // limit, so a line can overrun maxColumn by up to one rendered width; for example, with
        // maxColumn 10 a group written at column 9 leaves column 14.
        if (column > maxColumn) {
            size += 2;
            column = 0;
        }
        const int w = RenderedWidth(row.Mode, b);
        size += w;
        column += w;
    }
    chunk.Text.reserve(static_cast<size_t>(size));

    std::string &out = chunk.Text;
    if (input.NewLine) {
        if (input.LineOpen) {
            chunk.Breaks.push_back(0);
            out.append("\r\n");
        }
        out.append(input.Header).append(row.Marker);
        column = static_cast<int64_t>(input.Header.size() + row.Marker.size());
    } else {
        column = input.StartColumn;
    }

    for (unsigned char b : input.Data) {
        // Lines break only between data bytes, never inside a rendered group; the
        // continuation has no marker.
        if (column > maxColumn) {
            chunk.Breaks.push_back(static_cast<int64_t>(out.size()));
            out.append("\r\n");
            column = 0;
        }
        switch (row.Mode) {
        case TRenderMode::Text:
            if (isPlainTextByte(b)) {
                out.push_back(static_cast<char>(b));
                column += 1;
            } else {
                const auto start = static_cast<int64_t>(out.size());
                // Neighbouring groups form one run, so recolouring stays one step per run.
                if (!chunk.SpecialRuns.empty() &&
                    chunk.SpecialRuns.back().Start + chunk.SpecialRuns.back().Length == start)
                    chunk.SpecialRuns.back().Length += 5;
                else
                    chunk.SpecialRuns.push_back({start, 5});
                out.append("<#");
                out.push_back(kHexDigits[b >> 4]);
                out.push_back(kHexDigits[b & 15]);
                out.push_back('>');
                column += 5;
            }
            break;
        case TRenderMode::Hex:
            out.push_back(' ');
            out.push_back(kHexDigits[b >> 4]);
            out.push_back(kHexDigits[b & 15]);
            column += 3;
            break;
        case TRenderMode::Raw:
            out.push_back(static_cast<char>(b));
            column += 1;
            break;
        }
    }
    return chunk;
}

} // namespace qel::terminal
