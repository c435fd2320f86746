// What the output area holds, as line lengths: the terminal's own account of its output, kept
// without widgets so that bounding (MaxLines, MaxChars) is plain arithmetic. A line break counts
// as two characters (CR LF), as it does in the composed chunks and the log file.
#pragma once

#include "terminal/TChunkComposer.h"

#include <cstdint>
#include <deque>

namespace qel::terminal {

class TOutputLines
{
public:
    TOutputLines() { m_lines.push_back(0); }

    // An empty area has one (empty) line.
    [[nodiscard]] int LineCount() const { return static_cast<int>(m_lines.size()); }
    [[nodiscard]] int64_t Length() const { return m_length; }
    [[nodiscard]] int64_t LineLength(int line) const;
    // Character index at which a line starts; LineCount() gives Length().
    [[nodiscard]] int64_t LineStart(int line) const;
    [[nodiscard]] int64_t LastLineLength() const { return m_lines.back(); }

    void Append(const TChunk &chunk);
    void AppendBreak();
    void Clear();

    // How many lines must leave the top before n more characters are added: zero when the area
    // holds no more than maxLines lines and n more characters stay within maxChars. Otherwise at
    // least the lines beyond maxLines - maxLines / 10, and more while the characters still would
    // not fit; LineCount() means everything goes.
    [[nodiscard]] int LinesToRemove(int64_t n, int maxLines, int maxChars) const;
    // Removes the first `lines` lines (with their breaks) and returns the number of characters
    // removed. Removing LineCount() or more lines empties the area.
    int64_t RemoveTopLines(int lines);

private:
    std::deque<int64_t> m_lines;
    int64_t m_length = 0;
};

} // namespace qel::terminal
