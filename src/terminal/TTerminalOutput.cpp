#include "terminal/TTerminalOutput.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace qel::terminal {

namespace {
QTextCharFormat colourFormat(uint32_t rgb)
{
    QTextCharFormat format;
    format.setForeground(QColor(static_cast<QRgb>(0xFF000000u | rgb)));
    format.setFontWeight(QFont::Normal);
    format.setFontItalic(false);
    format.setFontUnderline(false);
    return format;
}
} // namespace

TTerminalOutput::TTerminalOutput(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Read-only, yet selectable and focusable so that the user can read and copy.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QChar TTerminalOutput::DisplayChar(unsigned char byte)
{
    if (byte < 32 && byte != '\t')
        return QChar(static_cast<char16_t>(0x2400 + byte));
    if (byte == 127)
        return QChar(static_cast<char16_t>(0x2421));
    return QChar(static_cast<char16_t>(byte));
}

int TTerminalOutput::FirstVisibleLine() const
{
    return verticalScrollBar()->value();
}

void TTerminalOutput::BeginChange()
{
    m_hadFocus = hasFocus();
    const QTextCursor cursor = textCursor();
    m_selStart = cursor.selectionStart();
    m_selEnd = cursor.selectionEnd();
    m_firstVisible = FirstVisibleLine();
    // A follow still waiting for the event loop counts as being at the newest line.
    m_wasAtEnd = m_followPending || verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    m_removedLines = 0;
    m_removedChars = 0;
}

void TTerminalOutput::RemoveTopLines(int lines)
{
    QTextDocument *doc = document();
    if (lines <= 0)
        return;
    if (lines >= doc->blockCount()) {
        m_removedChars += doc->characterCount();
        m_removedLines += doc->blockCount();
        clear();
        return;
    }
    const int cut = doc->findBlockByNumber(lines).position();
    QTextCursor cursor(doc);
    // Inside an edit block the cursor does not lay out lines to find its x position.
    cursor.beginEditBlock();
    cursor.setPosition(0);
    cursor.setPosition(cut, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    m_removedChars += cut;
    m_removedLines += lines;
}

void TTerminalOutput::AppendChunk(const TChunk &chunk, const TLineTypeRow &row)
{
    const QTextCharFormat normal = colourFormat(row.Colour);
    const QTextCharFormat special = colourFormat(row.SpecialColour);
    QTextCursor cursor(document());
    // One edit block per chunk; inside it the cursor never lays out lines to find its x
    // position, so a hidden area costs no text shaping at all.
    cursor.beginEditBlock();
    QTextDocument *doc = document();
    cursor.setPosition(doc->characterCount() - 1);
    touchPreviousBlock(cursor);

    const std::string &text = chunk.Text;
    const auto size = static_cast<int64_t>(text.size());
    size_t nextBreak = 0;
    size_t nextRun = 0;
    QString piece;
    int64_t pos = 0;
    while (pos < size) {
        const int64_t breakAt = nextBreak < chunk.Breaks.size() ? chunk.Breaks[nextBreak] : size;
        if (pos == breakAt) {
            cursor.insertBlock();
            pos += 2;
            ++nextBreak;
            continue;
        }
        while (nextRun < chunk.SpecialRuns.size() &&
               chunk.SpecialRuns[nextRun].Start + chunk.SpecialRuns[nextRun].Length <= pos)
            ++nextRun;
        bool inRun = false;
        int64_t end = breakAt;
        if (nextRun < chunk.SpecialRuns.size()) {
            const auto &run = chunk.SpecialRuns[nextRun];
            if (run.Start <= pos) {
                inRun = true;
                end = std::min(end, run.Start + run.Length);
            } else {
                end = std::min(end, run.Start);
            }
        }
        piece.resize(static_cast<qsizetype>(end - pos));
        QChar *out = piece.data();
        for (int64_t i = pos; i < end; ++i)
            *out++ = DisplayChar(static_cast<unsigned char>(text[static_cast<size_t>(i)]));
        cursor.insertText(piece, inRun ? special : normal);
        pos = end;
    }
    cursor.endEditBlock();
}

void TTerminalOutput::touchPreviousBlock(QTextCursor &cursor)
{
    // The plain-text layout lays a block out again at once when an edit stays inside that one
    // block, visible or not; shaping a long line costs far more than the insertion itself. An
    // edit that also touches the block before is laid out only when painted, so the previous
    // block's format is set again (unchanged) within the same edit block.
    const QTextBlock last = cursor.block();
    const QTextBlock previous = last.previous();
    if (!previous.isValid())
        return;
    const int at = cursor.position();
    cursor.setPosition(previous.position());
    cursor.setBlockFormat(previous.blockFormat());
    cursor.setPosition(at);
}

void TTerminalOutput::AppendLineBreak()
{
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(document()->characterCount() - 1);
    cursor.insertBlock();
    cursor.endEditBlock();
}

void TTerminalOutput::EndChange()
{
    // The area takes the focus whenever its window is activated (it is the window's first
    // control), so focus alone does not mean that someone reads older lines: a reader who sits at
    // the newest line with nothing selected keeps following it, or the output would seem to stop.
    if (!m_hadFocus || (m_wasAtEnd && m_selStart == m_selEnd)) {
        // Nobody is reading: follow the newest line. A hidden area does that when it is shown,
        // so that lines nobody sees are never laid out.
        // Several lines arriving in one pass of the event loop are followed once.
        m_followPending = true;
        if (isVisible() && !m_followQueued) {
            m_followQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_followQueued = false;
                    if (m_followPending && isVisible())
                        followEnd();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    // The user is reading or selecting: keep the selection on the same text and the view on
    // the same lines, allowing for what left the top.
    m_followPending = false;
    const int start = std::max(0, m_selStart - m_removedChars);
    const int end = std::max(start, m_selEnd - m_removedChars);
    QTextCursor cursor(document());
    const int last = document()->characterCount() - 1;
    cursor.setPosition(std::min(start, last));
    cursor.setPosition(std::min(end, last), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    // The view goes back to the line that was first in view (minus the lines that left the
    // top). Qt scrolls by whole lines, so no extra line is added to make up for rounding.
    const int d = (m_firstVisible - m_removedLines) - FirstVisibleLine();
    verticalScrollBar()->setValue(FirstVisibleLine() + d);
    if (window()->isVisible())
        setFocus();
}

void TTerminalOutput::followEnd()
{
    m_followPending = false;
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
    // The newest block may not be laid out yet (see touchPreviousBlock), and then the caret has
    // no place to scroll to; the scroll range counts lines and is up to date, so the last line
    // is brought into view by it.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TTerminalOutput::showEvent(QShowEvent *event)
{
    QPlainTextEdit::showEvent(event);
    if (OnShow)
        OnShow();
    if (m_followPending)
        followEnd();
}

void TTerminalOutput::ClearArea()
{
    clear();
}

void TTerminalOutput::RepaintNow()
{
    viewport()->repaint();
}

} // namespace qel::terminal
