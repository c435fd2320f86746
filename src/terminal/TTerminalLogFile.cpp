#include "terminal/TTerminalLogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qel::terminal {

namespace {
// Repeats a read or write until all `size` bytes are done; `step(done)` handles the bytes after
// the first `done` and returns what the system call returns. False on an error or at the end of
// the file.
template <typename Step> bool repeatAll(size_t size, Step step)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes everything it can; errors (a full disk, a device that refuses) are dropped on purpose.
void writeAll(int fd, const char *data, size_t size)
{
    repeatAll(size, [&](size_t done) { return ::write(fd, data + done, size - done); });
}

bool preadAll(int fd, char *data, size_t size, off_t offset)
{
    return repeatAll(size, [&](size_t done) {
        return ::pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
    });
}

bool pwriteAll(int fd, const char *data, size_t size, off_t offset)
{
    return repeatAll(size, [&](size_t done) {
        return ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
    });
}
} // namespace

TTerminalLogFile::~TTerminalLogFile()
{
    Close();
}

bool TTerminalLogFile::Open(const std::string &fileName)
{
    Close();
    if (fileName.empty())
        return false;
    const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    ::lseek(m_fd, 0, SEEK_END);
    writeAll(m_fd, "\r\n\r\n", 4);
    return true;
}

void TTerminalLogFile::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void TTerminalLogFile::Write(std::string_view bytes, int64_t maxLen)
{
    if (m_fd < 0)
        return;
    // Another program may have written or cut the file meanwhile: always append at its end.
    ::lseek(m_fd, 0, SEEK_END);
    writeAll(m_fd, bytes.data(), bytes.size());
    trim(maxLen);
}

void TTerminalLogFile::trim(int64_t maxLen)
{
    struct stat st
    {
    };
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const int64_t size = st.st_size;
    constexpr int64_t k4GiB = int64_t{1} << 32;
    if (size <= maxLen && size < k4GiB)
        return;
    int64_t keep = maxLen > 0 ? maxLen / 10 * 9 : 0;
    if (keep > size)
        keep = size;
    // Only a complete read of the newest part may replace the file's start; otherwise leave it.
    std::vector<char> tail(static_cast<size_t>(keep));
    if (keep > 0 && !preadAll(m_fd, tail.data(), tail.size(), static_cast<off_t>(size - keep)))
        return;
    if (keep > 0 && !pwriteAll(m_fd, tail.data(), tail.size(), 0))
        return;
    if (::ftruncate(m_fd, static_cast<off_t>(keep)) != 0)
        return;
    ::lseek(m_fd, 0, SEEK_END);
}

} // namespace qel::terminal
