#include "util/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcQelFiles, "qel.files", QtWarningMsg)

namespace qel::util {

TRegularFile::TRegularFile(const std::string &path)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        qCWarning(lcQelFiles, "Skipped %s: not a regular file", path.c_str());
        ::close(fd);
        return;
    }
    // A regular file never blocks; the flag goes, so reads behave as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    m_size = static_cast<int64_t>(info.st_size);
}

TRegularFile::~TRegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int64_t ReadRetrying(int fd, void *buffer, int64_t count)
{
    ssize_t done;
    do {
        done = ::read(fd, buffer, static_cast<size_t>(count));
    } while (done < 0 && errno == EINTR);
    return done;
}

int64_t TRegularFile::Read(void *buffer, int64_t count)
{
    if (m_fd < 0 || count < 0)
        return -1;
    return ReadRetrying(m_fd, buffer, count);
}

std::optional<std::string> ReadRegularFile(const std::string &path, std::uintmax_t maxSize)
{
    TRegularFile file(path);
    if (!file.IsOpen() || static_cast<std::uintmax_t>(file.Size()) > maxSize)
        return std::nullopt;
    // One byte more than the file holds: the read that finds its end needs no larger buffer.
    std::string bytes(static_cast<size_t>(file.Size()) + 1, '\0');
    size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            // The file may have grown since it was opened; read on up to the limit.
            if (bytes.size() > maxSize)
                return std::nullopt;
            bytes.resize(std::min<std::uintmax_t>(maxSize + 1, bytes.size() * 2 + 4096));
        }
        const int64_t got = file.Read(bytes.data() + have, static_cast<int64_t>(bytes.size() - have));
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        have += static_cast<size_t>(got);
    }
    if (have > maxSize)
        return std::nullopt;
    bytes.resize(have);
    return bytes;
}

} // namespace qel::util
