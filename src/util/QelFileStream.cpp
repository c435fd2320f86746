/*
 * Wraps a POSIX file descriptor that is opened with open(2) and optionally locked with flock(2),
 * and maps the stream calls onto read, write, lseek, fstat and ftruncate. The constructor either
 * ends with an open, locked descriptor or throws EFCreateError carrying the errno value, closing
 * any descriptor it opened first. The destructor closes the descriptor.
 */
#include "util/QelFileStream.h"

#include "util/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::util {

EFCreateError::EFCreateError(const std::string &fileName, int errorCode)
    : std::runtime_error("Cannot create file " + fileName), m_errorCode(errorCode)
{
}

TQelFileStream::TQelFileStream(const std::string &fileName, int access, int sharing, int creation,
                               mode_t attributes)
    : m_fileName(fileName)
{
    // open is repeated while a signal interrupts it.
    do {
        m_fd = ::open(fileName.c_str(), access | creation | O_CLOEXEC, attributes);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        throw EFCreateError(fileName, errno);
    if (sharing != 0 && ::flock(m_fd, sharing | LOCK_NB) != 0) {
        // errno is saved before close, which may overwrite it.
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        throw EFCreateError(fileName, error);
    }
}

TQelFileStream::~TQelFileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int64_t TQelFileStream::Read(void *buffer, int64_t count)
{
    if (count < 0)
        return -1;
    // A single read call, repeated only on EINTR, so it may return fewer bytes than asked for.
    return ReadRetrying(m_fd, buffer, count);
}

int64_t TQelFileStream::Write(const void *buffer, int64_t count)
{
    if (count < 0)
        return -1;
    const auto *bytes = static_cast<const char *>(buffer);
    int64_t total = 0;
    // write may take only part of the buffer, and the loop goes on from where it stopped: 10 bytes
    // written of 25 leaves 15 for the next call.
    while (total < count) {
        const ssize_t done = ::write(m_fd, bytes + total, static_cast<size_t>(count - total));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            // Bytes already written are reported instead of the error, so -1 means that nothing
            // was written.
            return total > 0 ? total : -1;
        }
        if (done == 0)
            break;
        total += done;
    }
    return total;
}

bool TQelFileStream::WriteText(const std::string &text)
{
    return Write(text.data(), static_cast<int64_t>(text.size())) == static_cast<int64_t>(text.size());
}

int64_t TQelFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // Any origin other than the first two is treated as soEnd.
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(m_fd, static_cast<off_t>(offset), whence);
}

int64_t TQelFileStream::Position() const
{
    return ::lseek(m_fd, 0, SEEK_CUR);
}

int64_t TQelFileStream::Size() const
{
    struct stat info
    {
    };
    if (::fstat(m_fd, &info) != 0)
        return -1;
    return info.st_size;
}

bool TQelFileStream::SetSize(int64_t size)
{
    // A negative size is refused before ftruncate is called.
    return size >= 0 && ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
}

} // namespace qel::util
