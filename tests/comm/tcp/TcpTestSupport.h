// Helpers of the TCP transport tests: plain sockets on 127.0.0.1 playing the other side (a peer
// that connects to the transport's server, a server the transport connects to), all non-blocking
// so that the main thread's event loop keeps running while they wait, and a recorder of the
// transport's events.
#pragma once

#include "EventLoopWait.h"
#include "comm/tcp/VQelTcp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qel::test {

inline sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

inline uint16_t LocalPortOf(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
    return ntohs(a.sin_port);
}

// Open descriptors of this process.
inline size_t OpenDescriptorCount()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// One end of a plain TCP connection on 127.0.0.1, non-blocking.
class RawPeer
{
public:
    explicit RawPeer(int fd) : m_fd(fd) { ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK); }
    ~RawPeer() { Close(); }
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    // Connects to 127.0.0.1:port (the loopback connect completes at once or is refused).
    static std::unique_ptr<RawPeer> ConnectTo(uint16_t port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = Loopback(port);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
            ::close(fd);
            throw std::runtime_error("RawPeer: connect to port " + std::to_string(port) + " failed");
        }
        return std::make_unique<RawPeer>(fd);
    }

    [[nodiscard]] int Fd() const { return m_fd; }
    [[nodiscard]] uint16_t LocalPort() const { return LocalPortOf(m_fd); }
    [[nodiscard]] std::string Name() const { return "127.0.0.1:" + std::to_string(LocalPort()); }

    // Sends everything, running the event loop while the socket is full.
    bool Send(const std::string &data, int ms = 10000)
    {
        size_t done = 0;
        return WaitUntil(
            [&] {
                while (done < data.size()) {
                    const ssize_t n = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    done += static_cast<size_t>(n);
                }
                return done == data.size();
            },
            ms, 100);
    }

    // Reads what has arrived, without waiting.
    std::string ReadNow()
    {
        std::string out;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                m_eof = m_eof || n == 0;
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

    // Runs the event loop until at least n bytes have arrived (all of them are returned).
    std::string ReadAtLeast(size_t n, int ms = 5000)
    {
        std::string out;
        (void)WaitUntil(
            [&] {
                out += ReadNow();
                return out.size() >= n;
            },
            ms, 100);
        return out;
    }

    // Runs the event loop until the other side has closed the connection.
    bool WaitForEof(int ms = 5000)
    {
        return WaitUntil(
            [&] {
                (void)ReadNow();
                return m_eof;
            },
            ms, 100);
    }

    // Ends the connection with a reset instead of an orderly close.
    void Reset()
    {
        const linger hard{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        Close();
    }

    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_eof = false;
};

// A plain listening socket on 127.0.0.1 with a system-chosen port (or a given one).
class RawListener
{
public:
    explicit RawListener(uint16_t port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in local = Loopback(port);
        if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0 || ::listen(m_fd, 16) != 0)
            throw std::runtime_error("RawListener: cannot listen");
        m_port = LocalPortOf(m_fd);
    }
    ~RawListener() { ::close(m_fd); }
    RawListener(const RawListener &) = delete;
    RawListener &operator=(const RawListener &) = delete;

    [[nodiscard]] uint16_t Port() const { return m_port; }

    // Runs the event loop until a connection comes; nullptr when none came in time.
    std::unique_ptr<RawPeer> Accept(int ms = 5000)
    {
        int fd = -1;
        (void)WaitUntil(
            [&] {
                fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                return fd >= 0;
            },
            ms, 100);
        return fd >= 0 ? std::make_unique<RawPeer>(fd) : nullptr;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A port nothing listens on: one the system just handed out and took back.
inline uint16_t ClosedPort()
{
    RawListener probe;
    return probe.Port();
}

// Starts a transport's server on 127.0.0.1 with a system-chosen port; returns the port (0 when it
// could not listen).
inline uint16_t ListenOnLoopback(comm::VQelTcp &tcp)
{
    tcp.SetServerLocalAddress("127.0.0.1");
    tcp.SetServerPort(0);
    if (!tcp.StartServer())
        return 0;
    return static_cast<uint16_t>(tcp.ServerPort());
}

// Everything a transport reports, in order, as text lines: "state nil 2", "state <peer> 1",
// "client add <peer>", "client remove <peer>", "data nil 5", "data <peer> 5",
// "error 1 Connected from 127.0.0.1:40000", where <peer> is the connection's host:port (the
// outgoing connection is "main").
class TcpRecorder
{
public:
    // Declare it after the transport: it takes its handlers away again when it goes.
    explicit TcpRecorder(comm::VQelTcp &tcp, bool recordData = true) : m_tcp(tcp)
    {
        tcp.SetOnAdvancedStateChange(
            [this](comm::VQelCommunicationComponent *, comm::TChannel channel, comm::TCommState state) {
                events.push_back("state " + Name(channel) + ' ' + std::to_string(int(state)));
            });
        tcp.OnClientChange = [this](comm::VQelTcp *, comm::VQelTcpClient *client, comm::VQelItemOperation op) {
            events.push_back(std::string("client ") + (op == comm::vqioAdd ? "add " : "remove ") + Name(client));
        };
        if (recordData)
            tcp.SetOnAdvancedReceiveData([this](comm::VQelCommunicationComponent *, comm::TChannel channel,
                                                const char *buffer, uint16_t length) {
                events.push_back("data " + Name(channel) + ' ' + std::to_string(length));
                received[Name(channel)].append(buffer, length);
            });
        tcp.OnError = [this](comm::VQelTcp *, comm::VQelTcpClient *&, const std::string &desc, int code) {
            events.push_back("error " + std::to_string(code) + ' ' + desc);
        };
    }
    ~TcpRecorder()
    {
        m_tcp.SetOnAdvancedStateChange(nullptr);
        m_tcp.SetOnAdvancedReceiveData(nullptr);
        m_tcp.OnClientChange = nullptr;
        m_tcp.OnError = nullptr;
    }
    TcpRecorder(const TcpRecorder &) = delete;
    TcpRecorder &operator=(const TcpRecorder &) = delete;

    std::string Name(comm::TChannel channel) const
    {
        if (!channel)
            return "nil";
        auto *client = dynamic_cast<comm::VQelTcpClient *>(channel);
        if (!client)
            return "self";
        if (client->AsClient())
            return "main";
        return client->Host() + ':' + std::to_string(client->Port());
    }

    [[nodiscard]] size_t Count(const std::string &prefix) const
    {
        size_t n = 0;
        for (const auto &e : events)
            n += e.rfind(prefix, 0) == 0;
        return n;
    }
    [[nodiscard]] bool Has(const std::string &event) const
    {
        for (const auto &e : events)
            if (e == event)
                return true;
        return false;
    }
    // The events without the data lines (their cut depends on the kernel).
    [[nodiscard]] std::vector<std::string> Lifecycle() const
    {
        std::vector<std::string> out;
        for (const auto &e : events)
            if (e.rfind("data ", 0) != 0)
                out.push_back(e);
        return out;
    }

    std::vector<std::string> events;
    std::map<std::string, std::string> received;

private:
    comm::VQelTcp &m_tcp;
};

} // namespace qel::test
