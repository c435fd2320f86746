// The terminal's own plain log file: a copy of exactly what the output area showed, kept below a
// size limit by moving its newest nine tenths to the front whenever it grows past the limit.
// Other programs may read (and write) the file while the terminal has it open. Failures never
// surface: a file that cannot be opened simply is not written, and write errors are ignored, so
// writing resumes by itself once the disk has room again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel::terminal {

class TTerminalLogFile
{
public:
    TTerminalLogFile() = default;
    ~TTerminalLogFile();
    TTerminalLogFile(const TTerminalLogFile &) = delete;
    TTerminalLogFile &operator=(const TTerminalLogFile &) = delete;

    // Opens (creating when missing) for reading and writing, moves to the end and writes
    // CR LF CR LF, so that every opening starts after a blank line. False when it cannot open.
    bool Open(const std::string &fileName);
    void Close();
    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }

    // Appends the bytes and then trims the file to keep = maxLen div 10 * 9 bytes when it is
    // larger than maxLen (or 4 GiB or more).
    void Write(std::string_view bytes, int64_t maxLen);

private:
    void trim(int64_t maxLen);

    int m_fd = -1;
};

} // namespace qel::terminal
