// The terminal component without its window: line types, line counters and times, composition
// of chunks, bounding of the output area, the terminal log file and the hand-over to the logger.
// VQelTerminal (qel_terminal_widgets) adds the window and its controls on top of this; tests and
// tools can drive this part headless through any TTerminalOutputArea.
#pragma once

#include "terminal/LineTypeTable.h"
#include "terminal/TOutputLines.h"
#include "terminal/TTerminalLogFile.h"
#include "terminal/TTerminalOutputArea.h"
#include "terminal/VQelLogger.h"
#include "util/Component.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace qel::terminal {

// What precedes the marker of each new line; a set, each value being its bit.
enum VQelTerminal_ShowOption : uint8_t {
    vqtsoShowLineCounts = 1u << 0,
    vqtsoShowTimes = 1u << 1,
};
using VQelTerminal_ShowOptions = uint8_t;

class TTerminalCore : public util::TComponent
{
public:
    explicit TTerminalCore(util::TComponent *owner = nullptr, std::string name = {});
    ~TTerminalCore() override;

    // Adding text.
    void AddChars(const char *data, int64_t count, VQelTerminal_LineType lineType);
    void AddString(std::string_view text, VQelTerminal_LineType lineType);
    void AddLine(std::string_view text, VQelTerminal_LineType lineType);
    void EndLine();
    void ClearOutput();

    // Properties.
    [[nodiscard]] bool IgnoreAddChars() const { return m_ignoreAddChars; }
    void SetIgnoreAddChars(bool value) { m_ignoreAddChars = value; }
    [[nodiscard]] int MaxLines() const { return m_maxLines; }
    void SetMaxLines(int value); // values of 0 and below are ignored
    [[nodiscard]] int MaxChars() const { return m_maxChars; }
    void SetMaxChars(int value); // values of 0 and below are ignored
    [[nodiscard]] int MaxCharsPerLine() const { return m_maxCharsPerLine; }
    void SetMaxCharsPerLine(int value) { m_maxCharsPerLine = value; }
    [[nodiscard]] VQelTerminal_ShowOptions ShowOptions() const { return m_showOptions; }
    void SetShowOptions(VQelTerminal_ShowOptions value) { m_showOptions = value; }
    [[nodiscard]] bool DebugWindowsVisible() const { return m_debugWindowsVisible; }
    virtual void SetDebugWindowsVisible(bool value) { m_debugWindowsVisible = value; }

    [[nodiscard]] const std::string &LogFileName() const { return m_logFileName; }
    void SetLogFileName(const std::string &name);
    [[nodiscard]] int64_t LogFileMaxLen() const { return m_logFileMaxLen; }
    void SetLogFileMaxLen(int64_t value) { m_logFileMaxLen = value; }
    [[nodiscard]] bool LogFileOpen() const { return m_logFile.IsOpen(); }

    // The owned logger's settings; setting one to a value other than its default creates it.
    [[nodiscard]] std::string LoggerFilename() const;
    void SetLoggerFilename(const std::string &path);
    [[nodiscard]] VQelLoggerNewFileStyle LoggerNamingStyle() const;
    void SetLoggerNamingStyle(VQelLoggerNewFileStyle style);
    [[nodiscard]] uint32_t LoggerOpenFlags() const;
    void SetLoggerOpenFlags(uint32_t flags);
    [[nodiscard]] VQelLogger *Logger() const { return m_logger.get(); }

    // State.
    [[nodiscard]] VQelTerminal_LineType LastLineType() const { return m_lastLineType; }
    [[nodiscard]] int LineCounts(int lineType) const;
    [[nodiscard]] uint32_t LastEventTick() const { return m_lastEventTick; }
    // Texts of the DebugInTime and DebugOutTime fields (kept whether the fields show or not).
    [[nodiscard]] const std::string &DebugInTimeText() const { return m_debugInTime; }
    [[nodiscard]] const std::string &DebugOutTimeText() const { return m_debugOutTime; }
    // The terminal's account of what the output area holds (text kept back while the area was
    // hidden is shown first).
    [[nodiscard]] const TOutputLines &OutputLines() const;

    // Composes and shows the text kept back while the output area was hidden. While hidden (and
    // no terminal log file is open, which gets every chunk as it comes), texts and line ends are
    // kept raw, with their line headers, within the output area's own limits (MaxChars bytes,
    // MaxLines lines): older ones could not be in view anyway. Line counters, LastLineType, the
    // timing fields and the logger move on at once as always.
    void ShowPending();
    // Bytes of text kept back (for tests and benchmarks).
    [[nodiscard]] int64_t PendingBytes() const { return m_pendingBytes; }

    // The time of day as the line headers show it: 9:05:03.120.
    [[nodiscard]] static std::string HeaderTimeText(double days);

protected:
    void Loaded() override;
    // The widget side attaches its output area here, and detaches it (nullptr) when the window
    // goes; without one the terminal only logs.
    void SetOutputArea(TTerminalOutputArea *area);
    [[nodiscard]] TTerminalOutputArea *OutputArea() const { return m_area; }
    // Called after a timing field's text changed (in: DebugInTime, else DebugOutTime).
    virtual void TimingChanged(bool in, const std::string &text);

private:
    // A text kept back while the area is hidden; Type VQelTerminal_lt_NoType stands for a line end.
    struct TPendingText
    {
        VQelTerminal_LineType Type;
        bool NewLine;
        bool LineOpen;
        std::string Header;
        std::string Data;
    };

    VQelLogger &ensureLogger();
    void makeRoom(int64_t n);
    void repaintIfDebug();
    [[nodiscard]] bool keepBack() const;
    void keep(TPendingText text);
    void show(VQelTerminal_LineType type, std::string_view bytes, bool newLine, bool lineOpen,
              std::string_view header, bool toLogFile);
    void showBreak(bool toLogFile);

    bool m_ignoreAddChars = false;
    int m_maxLines = 1100;
    int m_maxChars = 65535;
    int m_maxCharsPerLine = 500;
    VQelTerminal_ShowOptions m_showOptions = 0;
    bool m_debugWindowsVisible = false;
    std::string m_logFileName;
    int64_t m_logFileMaxLen = 1000000;

    VQelTerminal_LineType m_lastLineType = VQelTerminal_lt_NoType;
    std::array<int, VQelTerminal_LineTypeCount> m_lineCounts{};
    uint32_t m_lastEventTick = 0;
    std::string m_debugInTime;
    std::string m_debugOutTime;

    TOutputLines m_lines;
    TTerminalOutputArea *m_area = nullptr;
    std::deque<TPendingText> m_pending;
    int64_t m_pendingBytes = 0;
    int m_pendingLines = 0;
    bool m_pendingDropped = false; // older texts were dropped: what the area holds goes too
    TTerminalLogFile m_logFile;
    std::unique_ptr<VQelLogger> m_logger;
};

} // namespace qel::terminal
