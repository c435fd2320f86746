/*
 * Writes terminal text to a log file, one line per terminal line, and opens that file only when
 * logData first needs it. logData asks Open2 for a file named by MakeFileName from the current
 * date, and Open2 falls back to names that carry the executable's name when the first cannot be
 * opened. convert turns each piece into readable text by the line type's render mode. m_pendingRN
 * and m_prevLineType decide when a CR LF and the stamp-and-prefix header go before a piece. A
 * write that puts nothing in the file closes it, so the next text opens it again.
 */
#include "terminal/VQelLogger.h"

#include "util/Clock.h"
#include "util/TextHelpers.h"
#include "util/TickHelpers.h"

#include <QDate>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::terminal {

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
// TimeStamp rounds the day count to whole milliseconds before splitting it, so the parts carry
// correctly and never read 60 seconds or 1000 ms.
constexpr int64_t kMsPerDay = 86400000;

// Two uppercase hex digits, high nibble first: 27 becomes 1B.
void appendHex(std::string &out, unsigned char b)
{
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 15]);
}
} // namespace

VQelLogger::VQelLogger(util::TComponent *owner, std::string name)
    : util::TComponent(owner, std::move(name)), m_logPath(DefaultLogPath())
{
}

VQelLogger::~VQelLogger()
{
    Close();
}

std::string VQelLogger::DefaultLogPath()
{
    std::string base;
    // XDG_STATE_HOME counts only when it is an absolute path. A relative or empty value falls
    // through to HOME, and with no HOME either the logs go under /tmp. With HOME=/h the result is
    // /h/.local/state/QEL/logs/.
    if (const char *state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        base = state;
    } else if (const char *home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/state";
    } else {
        base = "/tmp";
    }
    // Every branch above leaves base non-empty, so back() is defined here.
    if (base.back() != '/')
        base.push_back('/');
    return base + "QEL/logs/";
}

void VQelLogger::SetLogPath(std::string path)
{
    // The open file belongs to the old path, so it is closed. The failure latch is cleared so that
    // the next text tries the new path.
    Close();
    m_logPath = std::move(path);
    m_openFailed = false;
}

void VQelLogger::SetNewFileStyle(VQelLoggerNewFileStyle style)
{
    m_newFileStyle = style;
    // Unlike SetLogPath, the open file is kept, and the new style takes effect at the next
    // opening. Clearing the latch lets vqlnfExact try again.
    m_openFailed = false;
}

std::string VQelLogger::TimeStamp(double days)
{
    // The value counts days and fractions from day 0, the base date below. A NaN or infinite value
    // prints as that base date at midnight.
    if (!std::isfinite(days))
        days = 0;
    const auto totalMs = static_cast<int64_t>(std::llround(days * static_cast<double>(kMsPerDay)));
    int64_t day = totalMs / kMsPerDay;
    int64_t ms = totalMs % kMsPerDay;
    // The division truncates toward zero, so a negative remainder is moved into the previous day.
    // For example, -0.25 days is -21600000 ms, which gives day 0 and ms -21600000, corrected to
    // day -1 at 18:00:00.000.
    if (ms < 0) {
        ms += kMsPerDay;
        --day;
    }
    const QDate date = QDate(1899, 12, 30).addDays(day);
    // The separator of hours, minutes and seconds is the locale's time separator.
    const std::string separator = util::TimeSeparator();
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d%s%02d%s%02d.%03d", date.year(), date.month(),
                  date.day(), static_cast<int>(ms / 3600000), separator.c_str(),
                  static_cast<int>(ms / 60000 % 60), separator.c_str(), static_cast<int>(ms / 1000 % 60),
                  static_cast<int>(ms % 1000));
    return text;
}

std::string VQelLogger::ExecutableName()
{
    std::error_code ec;
    // The running binary is named by the /proc/self/exe link. Any error yields an empty name,
    // which Open2 uses as it is.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.stem().string();
}

std::string VQelLogger::MakeFileName(const std::string &text) const
{
    std::string name;
    // With the date styles every '*' in LogPath becomes the text, so logs/qel-*.log with text T
    // gives logs/qel-T.log. With no '*' the text is appended, which names a file inside the folder
    // when LogPath ends in '/'.
    switch (m_newFileStyle) {
    case vqlnfOnOpen:
    case vqlnfDaily:
        if (m_logPath.find('*') != std::string::npos) {
            for (char c : m_logPath) {
                if (c == '*')
                    name += text;
                else
                    name.push_back(c);
            }
        } else {
            name = m_logPath + text;
        }
        break;
    case vqlnfExact:
        name = m_logPath;
        // LogPath is the whole name, except that an empty path or a folder path still gets the
        // text as its file name.
        if (name.empty() || name.back() == '/')
            name += text;
        break;
    default:
        name = m_logPath + text;
        break;
    }
    std::error_code ec;
    // A relative name is made absolute against the working directory at this moment. If that
    // fails, the name is returned as built.
    auto absolute = std::filesystem::absolute(std::filesystem::path(name), ec);
    return ec ? name : absolute.string();
}

bool VQelLogger::tryOpen(const std::string &fileName, bool createNew)
{
    // There is no O_APPEND: Open2 seeks to the end once after opening. O_EXCL makes the open fail
    // on an existing file, which sends Open2 on to its next name.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (createNew)
        flags |= O_EXCL;
    if (m_openFlags & kWriteThrough)
        flags |= O_DSYNC;
    const int fd = ::open(fileName.c_str(), flags, 0644);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_openFileName = fileName;
    return true;
}

bool VQelLogger::Open2(const std::string &date)
{
    // An open file is reused whatever date it was opened for. logData closes it first when the
    // date changes under vqlnfDaily.
    if (IsOpen())
        return true;
    // m_openFailed is set only for vqlnfExact, so that style stops trying until SetLogPath or
    // SetNewFileStyle clears the latch. The other styles retry on every text.
    if (m_openFailed || m_newFileStyle == vqlnfDisabled)
        return false;

    const std::string first = MakeFileName(date);
    std::error_code ec;
    const auto folder = std::filesystem::path(first).parent_path();
    // A folder that cannot be made leaves the latch unset, so the next text tries again.
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder, ec))
            return false;
    }

    const bool createNew = (m_options & vqloDisableAppend) != 0;
    if (!tryOpen(first, createNew)) {
        if (m_newFileStyle == vqlnfExact) {
            m_openFailed = true;
            return false;
        }
        // The fallback names are "<date> <exe>", then "<date> <exe>-1" up to "-9". Each is tried
        // only while nothing is open.
        const std::string withExe = date + " " + ExecutableName();
        tryOpen(MakeFileName(withExe), createNew);
        // The last name is taken whatever is in it, so that a log goes somewhere in the end.
        for (int i = 1; i <= 9 && !IsOpen(); ++i)
            tryOpen(MakeFileName(withExe + "-" + std::to_string(i)), createNew && i < 9);
    }
    if (!IsOpen())
        return false;

    m_openDate = date;
    // An empty file, or a failed seek, means the first line needs no leading break. An existing
    // file normally gets one break first, which after the CR LF that Close left gives a blank
    // line; vqloSmoothAppend skips that break.
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end <= 0)
        m_pendingRN = 2;
    else
        m_pendingRN = (m_options & vqloSmoothAppend) ? 2 : 1;
    m_openFailed = false;
    return true;
}

int64_t VQelLogger::WriteBuffer(const char *bytes, int64_t n)
{
    if (!IsOpen() || n <= 0)
        return 0;
    // A write interrupted by a signal before it wrote anything is simply repeated.
    auto writeOnce = [this](const char *data, int64_t size) -> int64_t {
        ssize_t w;
        do {
            w = ::write(m_fd, data, static_cast<size_t>(size));
        } while (w < 0 && errno == EINTR);
        return w;
    };
    const int64_t first = writeOnce(bytes, n);
    if (first == n)
        return n;
    // A short write is completed with the rest once; writing all n bytes again would repeat
    // what already reached the file.
    const int64_t done = first > 0 ? first : 0;
    const int64_t second = writeOnce(bytes + done, n - done);
    // If the second write fails, the count from the first is still returned. Callers therefore see
    // a result below 1 only when nothing reached the file.
    if (second < 0)
        return done > 0 ? done : second;
    return done + second;
}

void VQelLogger::Close()
{
    if (IsOpen()) {
        // m_pendingRN of 2 means the file already stands at a line start. Otherwise the open line
        // is ended before closing.
        if (m_pendingRN != 2)
            WriteBuffer("\r\n", 2);
        ::close(m_fd);
        m_fd = -1;
    }
    m_openFileName.clear();
    m_openDate.clear();
    m_prevLineType = VQelTerminal_lt_NoType;
    m_pendingRN = 1;
}

// Raw turns a, TAB, b and byte 1 into the characters a\tb\x01. Text turns OK followed by CR LF
// into OK and sets stripped, and turns byte 27 into <#1B>. Bytes from 128 pass unchanged in Raw
// but are escaped in Text.
std::string VQelLogger::convert(TRenderMode mode, std::string_view text, bool &stripped)
{
    std::string out;
    stripped = false;
    switch (mode) {
    case TRenderMode::Hex:
        out = util::BytesToHexText(text);
        break;
    case TRenderMode::Raw:
        out.reserve(text.size());
        for (unsigned char b : text) {
            switch (b) {
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\\':
                out.append("\\\\");
                break;
            default:
                if (b < 32) {
                    out.append("\\x");
                    appendHex(out, b);
                } else {
                    out.push_back(static_cast<char>(b));
                }
            }
        }
        break;
    case TRenderMode::Text: {
        size_t end = text.size();
        // At most four trailing CR or LF bytes are dropped. stripped tells logData that the
        // terminal line ended here.
        for (int i = 0; i < 4 && end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n'); ++i)
            --end;
        stripped = end != text.size();
        out.reserve(end);
        for (unsigned char b : text.substr(0, end)) {
            if (b >= 32 && b <= 127) {
                out.push_back(static_cast<char>(b));
            } else {
                out.append("<#");
                appendHex(out, b);
                out.push_back('>');
            }
        }
        break;
    }
    }
    return out;
}

void VQelLogger::logData(VQelTerminal_LineType lineType, std::string_view text)
{
    // With logging disabled and no file open, nothing is done. A file that is already open is
    // still written.
    if (!IsOpen() && m_newFileStyle == vqlnfDisabled)
        return;

    // NoType ends the current line: a CR LF is written unless the file already stands at a line
    // start. State 2 then means the next text starts without another break. All of this happens
    // even when no file is open.
    if (lineType == VQelTerminal_lt_NoType) {
        if (IsOpen() && m_pendingRN != 2 && WriteBuffer("\r\n", 2) < 1)
            Close();
        m_prevLineType = VQelTerminal_lt_NoType;
        m_pendingRN = 2;
        return;
    }
    // An empty piece of the same line type adds nothing. An empty piece of a new type still writes
    // its header.
    if (text.empty() && lineType == m_prevLineType)
        return;

    const std::string stamp = TimeStamp(util::Now());
    // The stamp always starts with the ten characters yyyy-mm-dd, and these name the file.
    const std::string date = stamp.substr(0, 10);
    if (m_newFileStyle == vqlnfDaily && date != m_openDate)
        Close();
    if (!IsOpen())
        Open2(date);
    if (!IsOpen())
        return;

    // m_pendingRN is 0 in the middle of a line, 1 when a break is owed before the next text, and 2
    // at a line start. A header (the owed break, the stamp, the prefix) goes first when a break
    // was owed or the line type changed.
    const int wasPending = m_pendingRN;
    m_pendingRN = 0;
    const TLineTypeRow &row = LineTypeRow(lineType);
    bool stripped = false;
    std::string converted = convert(row.Mode, text, stripped);
    if (stripped)
        m_pendingRN = 1;

    std::string result;
    if (wasPending == 1 || lineType != m_prevLineType) {
        if (wasPending != 2)
            result.append("\r\n");
        if (m_options & vqlofDate)
            result.append(stamp).append(": ");
        if (m_options & vqlofLinetype)
            result.append(row.LogPrefix);
    }
    result.append(converted);
    m_prevLineType = lineType;

    // When the write puts nothing in the file, the file is closed, so the next text reopens it, by
    // the fallback names if needed.
    if (!result.empty() && WriteBuffer(result.data(), static_cast<int64_t>(result.size())) < 1)
        Close();
}

} // namespace qel::terminal
