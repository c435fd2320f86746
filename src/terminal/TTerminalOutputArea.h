// What the terminal needs from the widget that shows its output. The terminal composes chunks
// and does the bounding arithmetic itself; the output area only shows coloured plain text, drops
// lines from the top and keeps the reader's view while it changes.
#pragma once

#include "terminal/LineTypeTable.h"
#include "terminal/TChunkComposer.h"

namespace qel::terminal {

class TTerminalOutputArea
{
public:
    virtual ~TTerminalOutputArea() = default;

    // Before a change: note focus, selection and first visible line, and drop the focus.
    virtual void BeginChange() = 0;
    // Removes the first `lines` lines with their breaks (all lines: the area becomes empty).
    virtual void RemoveTopLines(int lines) = 0;
    // Appends a chunk in one edit step: the row's colour, the special runs in its special colour.
    virtual void AppendChunk(const TChunk &chunk, const TLineTypeRow &row) = 0;
    // Appends a line break.
    virtual void AppendLineBreak() = 0;
    // After a change: caret to the end without focus; with focus, scroll position and selection
    // kept (shifted by the removed lines) and the focus given back.
    virtual void EndChange() = 0;
    virtual void ClearArea() = 0;
    // Repaints at once (only asked for while DebugWindowsVisible is set).
    virtual void RepaintNow() = 0;
    // False while nobody can see the area: the terminal then keeps what it adds raw and composes
    // it when the area is shown (the widget tells it through TTerminalCore::ShowPending) or read.
    [[nodiscard]] virtual bool Shown() const { return true; }
};

} // namespace qel::terminal
