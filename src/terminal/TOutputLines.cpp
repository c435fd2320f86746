/*
 * Tracks the output area as a deque of line lengths, whose last entry is the open line, plus a
 * total length in which each break counts two characters. Append and AppendBreak grow it from
 * composed chunks, and LinesToRemove and RemoveTopLines shrink it from the top. Length stays equal
 * to the sum of the line lengths plus two per break.
 */
#include "terminal/TOutputLines.h"

#include <algorithm>

namespace qel::terminal {

int64_t TOutputLines::LineLength(int line) const
{
    if (line < 0 || line >= LineCount())
        return 0;
    return m_lines[static_cast<size_t>(line)];
}

int64_t TOutputLines::LineStart(int line) const
{
    if (line <= 0)
        return 0;
    if (line >= LineCount())
        return m_length;
    int64_t start = 0;
    for (int i = 0; i < line; ++i)
        start += m_lines[static_cast<size_t>(i)] + 2;
    return start;
}

void TOutputLines::Append(const TChunk &chunk)
{
    int64_t from = 0;
    for (int64_t pos : chunk.Breaks) {
        // Each break closes the last line with the bytes since the previous break and opens an
        // empty one; from = pos + 2 skips the CR LF itself.
        m_lines.back() += pos - from;
        m_lines.push_back(0);
        from = pos + 2;
    }
    m_lines.back() += static_cast<int64_t>(chunk.Text.size()) - from;
    m_length += static_cast<int64_t>(chunk.Text.size());
}

void TOutputLines::AppendBreak()
{
    m_lines.push_back(0);
    m_length += 2;
}

void TOutputLines::Clear()
{
    m_lines.assign(1, 0);
    m_length = 0;
}

int TOutputLines::LinesToRemove(int64_t n, int maxLines, int maxChars) const
{
    const int count = LineCount();
    if (count <= maxLines && m_length + n <= maxChars)
        return 0;
    // With maxLines 1100, keep is 990, so 1101 lines lose at least 111 at once, which leaves slack
    // before the next trim.
    const int keep = maxLines - maxLines / 10;
    int first = std::max(0, count - keep);
    int64_t cut = LineStart(first);
    const int64_t needed = m_length + n - maxChars;
    while (cut < needed && first < count) {
        cut += m_lines[static_cast<size_t>(first)] + 2;
        ++first;
        // The last line has no trailing break, so removing every line cuts exactly the whole
        // length.
        if (first == count)
            cut = m_length;
    }
    return first;
}

int64_t TOutputLines::RemoveTopLines(int lines)
{
    if (lines <= 0)
        return 0;
    if (lines >= LineCount()) {
        const int64_t removed = m_length;
        Clear();
        return removed;
    }
    int64_t removed = 0;
    for (int i = 0; i < lines; ++i) {
        removed += m_lines.front() + 2;
        m_lines.pop_front();
    }
    m_length -= removed;
    return removed;
}

} // namespace qel::terminal
