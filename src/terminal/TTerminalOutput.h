// The terminal's output area: a read-only plain-text widget holding coloured text. Each chunk
// goes in as one edit block, lines leave from the top in one step, and nothing forces a repaint
// unless the terminal asks (DebugWindowsVisible). Undo is off so that memory stays flat once the
// terminal's limits are reached.
#pragma once

#include "terminal/TTerminalOutputArea.h"

#include <QPlainTextEdit>

#include <QTextCursor>
#include <functional>

namespace qel::terminal {

class TTerminalOutput : public QPlainTextEdit, public TTerminalOutputArea
{
    Q_OBJECT
public:
    explicit TTerminalOutput(QWidget *parent = nullptr);

    void BeginChange() override;
    void RemoveTopLines(int lines) override;
    void AppendChunk(const TChunk &chunk, const TLineTypeRow &row) override;
    void AppendLineBreak() override;
    void EndChange() override;
    void ClearArea() override;
    void RepaintNow() override;
    [[nodiscard]] bool Shown() const override { return isVisible(); }

    // Raised when the area is shown, before it follows the newest line.
    std::function<void()> OnShow;

    // The text a composed byte shows as: bytes that would break or hide the line (control
    // bytes of raw lines) show as their control pictures; bytes from 128 as Latin-1.
    [[nodiscard]] static QChar DisplayChar(unsigned char byte);
    // First line in view (no word wrap, so lines are blocks).
    [[nodiscard]] int FirstVisibleLine() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followEnd();
    void touchPreviousBlock(QTextCursor &cursor);

    bool m_followPending = false;
    bool m_followQueued = false;
    bool m_hadFocus = false;
    bool m_wasAtEnd = true;
    int m_selStart = 0;
    int m_selEnd = 0;
    int m_firstVisible = 0;
    int m_removedLines = 0;
    int m_removedChars = 0;
};

} // namespace qel::terminal
