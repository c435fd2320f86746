// Helpers of the UDP transport tests: running the main thread's event loop until something has
// arrived (the listener hands datagrams over through it), plain sockets to play the peer, and a
// recorder of the transport's events.
#pragma once

#include "EventLoopWait.h"
#include "comm/udp/VQelUdp.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qel::test {

inline uint32_t Ip(const char *text)
{
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1)
        throw std::invalid_argument(text);
    return ntohl(a.s_addr);
}

// A plain UDP socket standing for a device or another program.
class PlainUdp
{
public:
    explicit PlainUdp(const char *address = "127.0.0.1", uint16_t port = 0, bool reuse = false)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (reuse)
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(Ip(address));
        local.sin_port = htons(port);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
            throw std::runtime_error("PlainUdp: bind failed");
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &length);
        m_port = ntohs(local.sin_port);
        timeval timeout{0, 200000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~PlainUdp() { ::close(m_fd); }
    PlainUdp(const PlainUdp &) = delete;
    PlainUdp &operator=(const PlainUdp &) = delete;

    [[nodiscard]] uint16_t Port() const { return m_port; }
    void SetBroadcast(bool on) const
    {
        const int value = on ? 1 : 0;
        ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof value);
    }

    // Room for a burst (beyond the system's limit where allowed, as root in the test namespaces).
    void SetReceiveBuffer(int bytes) const
    {
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }

    void SendTo(const std::string &data, const char *address, uint16_t port) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(Ip(address));
        to.sin_port = htons(port);
        if (::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0)
            throw std::runtime_error("PlainUdp: send failed");
    }

    // One datagram (waits up to 200 ms); false when none came.
    bool Receive(std::string &data, std::string &fromAddress, uint16_t &fromPort) const
    {
        char buffer[65536];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
        if (n < 0)
            return false;
        data.assign(buffer, static_cast<size_t>(n));
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        fromAddress = text;
        fromPort = ntohs(from.sin_port);
        return true;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// Everything a transport reports, in order, as text lines such as "state nil 2",
// "state peer 127.0.0.1:4000 1", "client add 127.0.0.1:4000", "data peer 127.0.0.1:4000 5",
// "data nil 3", "error 1 UdpStatus: ...".
class UdpRecorder
{
public:
    // Declare it after the transport: it takes its handlers away again when it goes.
    explicit UdpRecorder(comm::VQelUdp &udp) : m_udp(udp)
    {
        udp.SetOnAdvancedStateChange(
            [this](comm::VQelCommunicationComponent *, comm::TChannel channel, comm::TCommState state) {
                events.push_back("state " + Name(channel) + ' ' + std::to_string(int(state)));
            });
        udp.OnClientChange = [this](comm::VQelUdp *, comm::VQelUdpClient *client,
                                    comm::VQelItemOperation op) {
            events.push_back(std::string("client ") + (op == comm::vqioAdd ? "add " : "remove ") +
                             client->Address() + ':' + std::to_string(client->Port()));
        };
        udp.SetOnAdvancedReceiveData([this](comm::VQelCommunicationComponent *, comm::TChannel channel,
                                            const char *buffer, uint16_t length) {
            events.push_back("data " + Name(channel) + ' ' + std::to_string(length));
            data.emplace_back(buffer, length);
            channels.push_back(channel);
        });
        udp.OnError = [this](util::TComponent *, int severity, const std::string &text) {
            events.push_back("error " + std::to_string(severity) + ' ' + text);
        };
    }

    ~UdpRecorder()
    {
        m_udp.SetOnAdvancedStateChange(nullptr);
        m_udp.SetOnAdvancedReceiveData(nullptr);
        m_udp.OnClientChange = nullptr;
        m_udp.OnError = nullptr;
    }
    UdpRecorder(const UdpRecorder &) = delete;
    UdpRecorder &operator=(const UdpRecorder &) = delete;

    static std::string Name(comm::TChannel channel)
    {
        if (!channel)
            return "nil";
        if (auto *client = dynamic_cast<comm::VQelUdpClient *>(channel))
            return "peer " + client->Address() + ':' + std::to_string(client->Port());
        return "self";
    }

    [[nodiscard]] size_t Count(const std::string &prefix) const
    {
        size_t n = 0;
        for (const auto &e : events)
            n += e.rfind(prefix, 0) == 0;
        return n;
    }

    std::vector<std::string> events;
    std::vector<std::string> data;
    std::vector<comm::TChannel> channels;

private:
    comm::VQelUdp &m_udp;
};

} // namespace qel::test
