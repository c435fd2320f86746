// Reading local files that the program does not own (settings, language texts) without letting
// them stall it: a file is opened without waiting (O_NONBLOCK), and only a regular file is read.
// A FIFO, a device or a socket under such a name is skipped with a note on the "qel.files"
// logging category, since opening or reading one could wait for ever.
#pragma once

#include <QLoggingCategory>
#include <cstdint>
#include <optional>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcQelFiles)

namespace qel::util {

class TRegularFile
{
public:
    explicit TRegularFile(const std::string &path);
    ~TRegularFile();
    TRegularFile(const TRegularFile &) = delete;
    TRegularFile &operator=(const TRegularFile &) = delete;

    // False when the file is missing, unreadable or not a regular file.
    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
    [[nodiscard]] int64_t Size() const { return m_size; }
    // Bytes read (0 at the end), -1 on an error.
    [[nodiscard]] int64_t Read(void *buffer, int64_t count);

private:
    int m_fd = -1;
    int64_t m_size = 0;
};

// read(2) that goes on after an interruption by a signal: bytes read, 0 at the end, -1 on an error.
[[nodiscard]] int64_t ReadRetrying(int fd, void *buffer, int64_t count);

// The whole content of a regular file; nullopt when it cannot be read, is not a regular file or
// is larger than maxSize bytes.
[[nodiscard]] std::optional<std::string> ReadRegularFile(const std::string &path, std::uintmax_t maxSize);

} // namespace qel::util
