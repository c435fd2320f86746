/*
 * Routes each added text to the output area, the terminal log file and the logger. AddChars starts
 * a new line when the type differs from the last one, bumps that type's counter and builds the
 * header. It then either keeps the raw text back while the area is hidden, or shows what was kept
 * followed by the new text. show composes a chunk, makes room, appends it to both m_lines and the
 * area, and writes it to the log file. m_lines must mirror the area, so every append and top
 * removal is done on both.
 */
#include "terminal/TTerminalCore.h"

#include "terminal/TChunkComposer.h"
#include "util/Clock.h"
#include "util/TickHelpers.h"

namespace qel::terminal {

TTerminalCore::TTerminalCore(util::TComponent *owner, std::string name)
    : util::TComponent(owner, std::move(name))
{
}

TTerminalCore::~TTerminalCore()
{
    m_logFile.Close();
    m_logger.reset();
}

void TTerminalCore::Loaded()
{
    util::TComponent::Loaded();
    // The first timing field is measured from two seconds before loading; the unsigned subtraction
    // wraps if the tick count is smaller.
    m_lastEventTick = util::GetTickCount() - 2000u;
}

void TTerminalCore::SetOutputArea(TTerminalOutputArea *area)
{
    m_area = area;
    // Texts kept back for the previous area are discarded, not handed to the new one.
    m_pending.clear();
    m_pendingBytes = 0;
    m_pendingLines = 0;
    m_pendingDropped = false;
}

const TOutputLines &TTerminalCore::OutputLines() const
{
    // Showing kept-back text changes state, hence the const_cast; the returned account then
    // matches the area.
    const_cast<TTerminalCore *>(this)->ShowPending();
    return m_lines;
}

void TTerminalCore::TimingChanged(bool, const std::string &) {}

void TTerminalCore::SetMaxLines(int value)
{
    if (value > 0)
        m_maxLines = value;
}

void TTerminalCore::SetMaxChars(int value)
{
    if (value > 0)
        m_maxChars = value;
}

int TTerminalCore::LineCounts(int lineType) const
{
    if (lineType < 0 || lineType >= VQelTerminal_LineTypeCount)
        return 0;
    return m_lineCounts[static_cast<size_t>(lineType)];
}

std::string TTerminalCore::HeaderTimeText(double days)
{
    return util::FormatDuration(days, 3, false, 1);
}

void TTerminalCore::SetLogFileName(const std::string &name)
{
    // Returning on the same name avoids reopening, which would append another blank-line
    // separator, since Open writes one each time.
    if (name == m_logFileName)
        return;
    ShowPending(); // kept back while no file was open: they belong to the area only
    m_logFile.Close();
    m_logFileName = name;
    if (!m_logFileName.empty())
        (void)m_logFile.Open(m_logFileName); // a file that cannot be opened is simply not written
}

VQelLogger &TTerminalCore::ensureLogger()
{
    if (!m_logger) {
        m_logger = std::make_unique<VQelLogger>();
        // The new logger starts with vqlnfOnOpen, the value LoggerNamingStyle reports while none
        // exists, so creating it changes no visible setting.
        m_logger->SetNewFileStyle(vqlnfOnOpen);
    }
    return *m_logger;
}

std::string TTerminalCore::LoggerFilename() const
{
    return m_logger ? m_logger->LogPath() : std::string();
}

void TTerminalCore::SetLoggerFilename(const std::string &path)
{
    // Setting a default while no logger exists does nothing, so no logger is created just to hold
    // defaults; the same holds for the two setters below.
    if (path.empty() && !m_logger)
        return;
    ensureLogger().SetLogPath(path);
}

VQelLoggerNewFileStyle TTerminalCore::LoggerNamingStyle() const
{
    return m_logger ? m_logger->NewFileStyle() : vqlnfOnOpen;
}

void TTerminalCore::SetLoggerNamingStyle(VQelLoggerNewFileStyle style)
{
    if (style == vqlnfOnOpen && !m_logger)
        return;
    if (!m_logger)
        ensureLogger().SetLogPath({});
    m_logger->SetNewFileStyle(style);
}

uint32_t TTerminalCore::LoggerOpenFlags() const
{
    return m_logger ? m_logger->NewFileOpenFlags() : VQelLogger::kWriteThrough;
}

void TTerminalCore::SetLoggerOpenFlags(uint32_t flags)
{
    if (flags == VQelLogger::kWriteThrough && !m_logger)
        return;
    if (!m_logger)
        ensureLogger().SetLogPath({});
    m_logger->SetNewFileOpenFlags(flags);
}

void TTerminalCore::repaintIfDebug()
{
    if (m_debugWindowsVisible && m_area)
        m_area->RepaintNow();
}

void TTerminalCore::makeRoom(int64_t n)
{
    // The same number of lines leaves m_lines and the area, keeping their line numbering in step;
    // m_area must be set.
    const int lines = m_lines.LinesToRemove(n, m_maxLines, m_maxChars);
    if (lines <= 0)
        return;
    m_lines.RemoveTopLines(lines);
    m_area->RemoveTopLines(lines);
    repaintIfDebug();
}

bool TTerminalCore::keepBack() const
{
    // Text is kept back only for an existing but hidden area, with no log file open and debug
    // windows off, since those repaint on every change.
    return m_area && !m_area->Shown() && !m_logFile.IsOpen() && !m_debugWindowsVisible;
}

void TTerminalCore::keep(TPendingText text)
{
    m_pendingBytes += static_cast<int64_t>(text.Data.size() + text.Header.size());
    // A text that starts a line and a line end each count as one line.
    if (text.NewLine || text.Type == VQelTerminal_lt_NoType)
        ++m_pendingLines;
    m_pending.push_back(std::move(text));
    // Every byte shows as at least one character: once the newer texts alone exceed a limit of
    // the area, the older ones (and what the area holds) would have left its top anyway.
    if (m_pendingBytes <= m_maxChars && m_pendingLines <= m_maxLines)
        return;
    auto dropFront = [this] {
        const TPendingText &front = m_pending.front();
        m_pendingBytes -= static_cast<int64_t>(front.Data.size() + front.Header.size());
        if (front.NewLine || front.Type == VQelTerminal_lt_NoType)
            --m_pendingLines;
        m_pending.pop_front();
    };
    // The newest text always stays, even alone over a limit: one 70000-byte text with maxChars
    // 65535 is kept.
    while (m_pending.size() > 1 && (m_pendingBytes > m_maxChars || m_pendingLines > m_maxLines))
        dropFront();
    // Start at the beginning of a line.
    while (m_pending.size() > 1 && !m_pending.front().NewLine)
        dropFront();
    // Set whenever a limit was exceeded, so ShowPending clears m_lines and the area before
    // showing, since their content would have left the top.
    m_pendingDropped = true;
}

void TTerminalCore::ShowPending()
{
    if (!m_area || (m_pending.empty() && !m_pendingDropped))
        return;
    std::deque<TPendingText> pending;
    // The queue is moved out and the counters are reset before showing, so member state is already
    // empty while the texts are composed.
    pending.swap(m_pending);
    m_pendingBytes = 0;
    m_pendingLines = 0;
    if (m_pendingDropped) {
        m_pendingDropped = false;
        m_lines.Clear();
        m_area->ClearArea();
        // The first text now starts in an empty area, so no break must be composed to end a
        // previous line.
        if (!pending.empty())
            pending.front().LineOpen = false;
    }
    for (const TPendingText &text : pending) {
        if (text.Type == VQelTerminal_lt_NoType)
            showBreak(false);
        else
            show(text.Type, text.Data, text.NewLine, text.LineOpen, text.Header, false);
    }
}

void TTerminalCore::show(VQelTerminal_LineType type, std::string_view bytes, bool newLine, bool lineOpen,
                         std::string_view header, bool toLogFile)
{
    const TLineTypeRow &row = LineTypeRow(type);
    TComposeInput input;
    input.Row = &row;
    input.Data = bytes;
    input.NewLine = newLine;
    input.LineOpen = lineOpen;
    // A continued line resumes at the last shown line's column, so breaks after MaxCharsPerLine
    // count the part already shown.
    input.StartColumn = m_lines.LastLineLength();
    input.MaxCharsPerLine = m_maxCharsPerLine;
    input.Header = header;
    const TChunk chunk = TChunkComposer::Compose(input);

    m_area->BeginChange();
    // Room is made for the whole chunk before appending, inside the area's BeginChange/EndChange
    // bracket.
    makeRoom(static_cast<int64_t>(chunk.Text.size()));
    m_lines.Append(chunk);
    m_area->AppendChunk(chunk, row);
    repaintIfDebug();
    if (toLogFile && m_logFile.IsOpen())
        m_logFile.Write(chunk.Text, m_logFileMaxLen);
    m_area->EndChange();
    repaintIfDebug();
}

void TTerminalCore::showBreak(bool toLogFile)
{
    m_area->BeginChange();
    makeRoom(2);
    m_lines.AppendBreak();
    m_area->AppendLineBreak();
    repaintIfDebug();
    m_area->EndChange();
    repaintIfDebug();
    if (toLogFile && m_logFile.IsOpen())
        m_logFile.Write("\r\n", m_logFileMaxLen);
}

void TTerminalCore::AddChars(const char *data, int64_t count, VQelTerminal_LineType lineType)
{
    if (count <= 0 || !data || m_ignoreAddChars)
        return;
    const uint32_t now = util::GetTickCount();
    const std::string_view bytes(data, static_cast<size_t>(count));
    // Values at or past VQelTerminal_LineTypeCount become no type: such text is neither shown nor
    // logged, but it still resets LastLineType below.
    const bool known = lineType < VQelTerminal_LineTypeCount;
    const VQelTerminal_LineType type = known ? lineType : VQelTerminal_lt_NoType;

    if (m_area && type != VQelTerminal_lt_NoType) {
        // Out "AB" followed by In "C" gives newLine and lineOpen true: the composer ends the Out
        // line before the new header.
        const bool newLine = type != m_lastLineType;
        const bool lineOpen = m_lastLineType != VQelTerminal_lt_NoType;
        std::string header;
        if (newLine) {
            int &counter = m_lineCounts[type];
            // The counter goes from 999999 back to 0.
            counter = (counter + 1) % 1000000;
            if (m_showOptions & (vqtsoShowLineCounts | vqtsoShowTimes))
                header = TChunkComposer::Header(m_showOptions & vqtsoShowLineCounts,
                                                m_showOptions & vqtsoShowTimes, counter,
                                                HeaderTimeText(util::Now()));
        }
        if (keepBack()) {
            keep({type, newLine, lineOpen, std::move(header), std::string(bytes)});
        } else {
            // Kept text goes first, so the area shows texts in the order they arrived.
            ShowPending();
            show(type, bytes, newLine, lineOpen, header, true);
        }
    }

    if (m_logger && !m_logger->LogPath().empty() && type != VQelTerminal_lt_NoType)
        m_logger->logData(type, bytes);

    m_lastLineType = type;

    const bool in = IsInLineType(type);
    if (in || IsOutLineType(type)) {
        uint32_t elapsed = now;
        // In and out events share m_lastEventTick, so each time is measured from whichever event
        // came last.
        util::WrapSub(elapsed, m_lastEventTick);
        std::string &field = in ? m_debugInTime : m_debugOutTime;
        field = std::to_string(elapsed);
        m_lastEventTick = now;
        TimingChanged(in, field);
    }
}

void TTerminalCore::AddString(std::string_view text, VQelTerminal_LineType lineType)
{
    AddChars(text.data(), static_cast<int64_t>(text.size()), lineType);
}

void TTerminalCore::AddLine(std::string_view text, VQelTerminal_LineType lineType)
{
    AddString(text, lineType);
    EndLine();
}

void TTerminalCore::EndLine()
{
    if (m_lastLineType != VQelTerminal_lt_NoType && m_area) {
        if (keepBack()) {
            // A kept line end has no type and empty data; keep counts it as a line.
            keep({VQelTerminal_lt_NoType, false, true, {}, {}});
        } else {
            ShowPending();
            showBreak(true);
        }
        // Only an open line is ended, so a second EndLine adds no empty line.
        m_lastLineType = VQelTerminal_lt_NoType;
    }
    // The logger gets the line end even without an area or an open line.
    if (m_logger)
        m_logger->logData(VQelTerminal_lt_NoType, {});
}

void TTerminalCore::ClearOutput()
{
    m_pending.clear();
    m_pendingBytes = 0;
    m_pendingLines = 0;
    m_pendingDropped = false;
    m_lines.Clear();
    if (m_area)
        m_area->ClearArea();
    m_lastLineType = VQelTerminal_lt_NoType;
    // Counters restart, so the next header of each type shows 1.
    m_lineCounts.fill(0);
}

} // namespace qel::terminal
