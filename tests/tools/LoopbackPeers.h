// The other end of a port under test: a TCP server or client on 127.0.0.1 with a port the
// system picks, and a pseudo-terminal pair whose slave stands for a serial device. Reads never
// block: the tests poll them while the event loop of the program under test runs.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::test {

// An owned file descriptor.
class TFd
{
public:
    TFd() = default;
    explicit TFd(int fd) : m_fd(fd) {}
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    TFd(TFd &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    TFd &operator=(TFd &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    ~TFd() { reset(); }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }

    // Appends what can be read now to `into`; false once the other end has closed.
    bool Drain(std::string &into) const
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got > 0) {
                into.append(buffer, static_cast<size_t>(got));
                continue;
            }
            if (got == 0)
                return false;
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
    }
    [[nodiscard]] bool WriteAll(const std::string &bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                ::usleep(1000);
                continue;
            }
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_fd = -1;
};

inline void SetNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

inline sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening socket on 127.0.0.1 with a port the system picked (0 when that failed).
inline TFd ListenOnLoopback(uint16_t &port)
{
    port = 0;
    TFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 8) != 0 || ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return TFd();
    port = ntohs(address.sin_port);
    return fd;
}

// A connection accepted now, or an invalid one.
inline TFd AcceptNow(const TFd &listener)
{
    TFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    return fd;
}

// A port on 127.0.0.1 that nothing listens on (picked by the system, then given back).
inline uint16_t UnusedLoopbackPort()
{
    uint16_t port = 0;
    TFd probe = ListenOnLoopback(port);
    return port;
}

// A connection to 127.0.0.1:port, non-blocking once it stands; invalid when refused.
inline TFd ConnectToLoopback(uint16_t port)
{
    TFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(port);
    if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return TFd();
    SetNonBlocking(fd.get());
    return fd;
}

// A pseudo-terminal: the master end for the test, the slave's path for the program under test.
struct TPtyPair
{
    TFd master;
    std::string slavePath;

    [[nodiscard]] static TPtyPair Open()
    {
        TPtyPair pair;
        TFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!master.valid() || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
            return pair;
        const char *name = ::ptsname(master.get());
        if (!name)
            return pair;
        pair.slavePath = name;
        SetNonBlocking(master.get());
        pair.master = std::move(master);
        return pair;
    }
};

} // namespace qel::test
