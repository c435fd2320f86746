// A file opened with exactly the open flags its user gives, served as a byte stream. The log
// writers use it for appending with sharing, creating new files and truncating.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace qel::util {

// The file-creation error: "Cannot create file <name>". ErrorCode() keeps the errno value.
class EFCreateError : public std::runtime_error
{
public:
    EFCreateError(const std::string &fileName, int errorCode);
    [[nodiscard]] int ErrorCode() const { return m_errorCode; }

private:
    int m_errorCode;
};

class TQelFileStream
{
public:
    enum TSeekOrigin { soBeginning, soCurrent, soEnd };

    // access: O_RDONLY, O_WRONLY or O_RDWR, optionally with O_APPEND and the like.
    // sharing: 0 (others may do anything), LOCK_SH (others may read) or LOCK_EX (nobody else
    //   may lock it), taken with flock without waiting; a file locked against us fails to open.
    // creation: O_CREAT, O_EXCL, O_TRUNC as wanted (0 opens an existing file).
    // attributes: the permission bits of a created file.
    // The file is opened with access | creation (and O_CLOEXEC); on failure EFCreateError.
    TQelFileStream(const std::string &fileName, int access, int sharing, int creation,
                   mode_t attributes = 0644);
    ~TQelFileStream();
    TQelFileStream(const TQelFileStream &) = delete;
    TQelFileStream &operator=(const TQelFileStream &) = delete;

    // Bytes read or written, -1 on an error.
    [[nodiscard]] int64_t Read(void *buffer, int64_t count);
    int64_t Write(const void *buffer, int64_t count);
    // Writes the whole text; false when not all of it was written.
    bool WriteText(const std::string &text);
    // The new position, -1 on an error.
    int64_t Seek(int64_t offset, TSeekOrigin origin);
    [[nodiscard]] int64_t Position() const;
    [[nodiscard]] int64_t Size() const;
    // Cuts or extends the file to the size; false on an error.
    bool SetSize(int64_t size);

    [[nodiscard]] int Handle() const { return m_fd; }
    [[nodiscard]] const std::string &FileName() const { return m_fileName; }

private:
    std::string m_fileName;
    int m_fd = -1;
};

} // namespace qel::util
