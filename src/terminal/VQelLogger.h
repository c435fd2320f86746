// The logger behind the terminal: writes the terminal's traffic to log files whose names carry
// the date, one line per terminal line, each optionally headed by a time stamp and the line
// type's log prefix. It converts the bytes by the line type's render mode so that the file stays
// readable, and opens, names and rolls its files by itself. Nothing here ever reports a failure:
// a file or folder that cannot be made, a file another program holds, or a full disk only means
// that this text is not written; the next text tries again.
#pragma once

#include "terminal/LineTypeTable.h"
#include "util/Component.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qel::terminal {

enum VQelLoggerNewFileStyle : uint8_t {
    vqlnfDisabled = 0, // no file is opened
    vqlnfExact = 1,    // one file whose name is LogPath itself
    vqlnfOnOpen = 2,   // a file named by the date of the day it is opened
    vqlnfDaily = 3,    // as vqlnfOnOpen, and a new file when the date changes
};

// The options are a set; each value is its bit.
enum VQelLoggerOption : uint8_t {
    vqlofDate = 1u << 0,         // each line starts with the time stamp and ": "
    vqlofLinetype = 1u << 1,     // each line starts with the line type's log prefix
    vqloDisableAppend = 1u << 2, // an existing file is not appended to; another name is tried
    vqloSmoothAppend = 1u << 3,  // appending to a non-empty file starts without an extra break
};
using VQelLoggerOptions = uint8_t;

class VQelLogger : public util::TComponent
{
public:
    // The bit that asks for writing through to the disk (the default of NewFileOpenFlags).
    static constexpr uint32_t kWriteThrough = 0x80000000u;

    explicit VQelLogger(util::TComponent *owner = nullptr, std::string name = {});
    ~VQelLogger() override;

    // Where logs go unless told otherwise: $XDG_STATE_HOME/QEL/logs/, by default
    // ~/.local/state/QEL/logs/ (a folder the user can always write; the trailing separator makes
    // the date the file name).
    [[nodiscard]] static std::string DefaultLogPath();

    [[nodiscard]] VQelLoggerOptions Options() const { return m_options; }
    void SetOptions(VQelLoggerOptions options) { m_options = options; }
    [[nodiscard]] const std::string &LogPath() const { return m_logPath; }
    void SetLogPath(std::string path);
    [[nodiscard]] VQelLoggerNewFileStyle NewFileStyle() const { return m_newFileStyle; }
    void SetNewFileStyle(VQelLoggerNewFileStyle style);
    // Only the write-through bit means something here (it opens with O_DSYNC); other bits are
    // kept but have no Linux counterpart.
    [[nodiscard]] uint32_t NewFileOpenFlags() const { return m_openFlags; }
    void SetNewFileOpenFlags(uint32_t flags) { m_openFlags = flags; }

    // One piece of terminal text; VQelTerminal_lt_NoType ends the current line.
    void logData(VQelTerminal_LineType lineType, std::string_view text);
    // Ends the open line in the file and closes it.
    void Close();
    // Tries the names for `date` in turn; true when a file is open afterwards.
    bool Open2(const std::string &date);
    // The file name for a text (a date, or a date and the executable's name) by NewFileStyle,
    // made absolute.
    [[nodiscard]] std::string MakeFileName(const std::string &text) const;
    // Writes the bytes; a short write is completed once more. Returns the bytes written in the
    // end (below 1 when nothing could be written).
    int64_t WriteBuffer(const char *bytes, int64_t n);

    // State, for the terminal and for tests.
    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
    [[nodiscard]] const std::string &OpenFileName() const { return m_openFileName; }
    [[nodiscard]] const std::string &OpenDate() const { return m_openDate; }
    [[nodiscard]] bool OpenFailed() const { return m_openFailed; }
    [[nodiscard]] int PendingRN() const { return m_pendingRN; }
    [[nodiscard]] VQelTerminal_LineType PrevLineType() const { return m_prevLineType; }

    // "yyyy-mm-dd hh:mm:ss.zzz" of a date-time in days (the first ten characters are the date).
    [[nodiscard]] static std::string TimeStamp(double days);
    // The running executable's file name without its extension.
    [[nodiscard]] static std::string ExecutableName();

private:
    bool tryOpen(const std::string &fileName, bool createNew);
    [[nodiscard]] static std::string convert(TRenderMode mode, std::string_view text, bool &stripped);

    VQelLoggerOptions m_options = vqlofDate | vqlofLinetype;
    std::string m_logPath;
    VQelLoggerNewFileStyle m_newFileStyle = vqlnfOnOpen;
    uint32_t m_openFlags = kWriteThrough;

    int m_fd = -1;
    std::string m_openFileName;
    std::string m_openDate;
    VQelTerminal_LineType m_prevLineType = VQelTerminal_lt_NoType;
    int m_pendingRN = 1;
    bool m_openFailed = false;
};

} // namespace qel::terminal
