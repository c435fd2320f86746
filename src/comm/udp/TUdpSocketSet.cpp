#include "comm/udp/TUdpSocketSet.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace qel::comm {

namespace {

std::string EndpointText(uint32_t address, uint16_t port)
{
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return std::string(text) + ':' + std::to_string(port);
}

bool IsBindRefusal(int error)
{
    return error == EADDRINUSE || error == EADDRNOTAVAIL || error == EACCES || error == EPERM;
}

} // namespace

// What the listener and the main thread share. The set pointer is read and cleared on the main
// thread only; the rest is guarded by the mutex.
struct TUdpSocketSet::Shared
{
    std::mutex mutex;
    std::condition_variable done;
    bool stop = false;
    uint64_t completed = 0;
    TUdpSocketSet *set = nullptr;
    QObject *mainThread = nullptr;
};

TUdpSocketSet::TUdpSocketSet() = default;

TUdpSocketSet::~TUdpSocketSet()
{
    Close();
}

void TUdpSocketSet::SetBindings(std::vector<TUdpBinding> bindings)
{
    if (IsOpen())
        throw std::logic_error("TUdpSocketSet: bindings change while open");
    m_bindings = std::move(bindings);
}

uint16_t TUdpSocketSet::LocalPort(int binding) const
{
    if (binding < 0 || static_cast<size_t>(binding) >= m_localPorts.size())
        return 0;
    return m_localPorts[static_cast<size_t>(binding)];
}

bool TUdpSocketSet::Open()
{
    if (IsOpen())
        return true;
    QObject *app = QCoreApplication::instance();
    if (!app)
        throw std::logic_error("TUdpSocketSet: the listener hands datagrams to a QCoreApplication");

    std::vector<int> sockets;
    std::vector<uint16_t> ports;
    auto closeAll = [&sockets] {
        for (int fd : sockets)
            ::close(fd);
    };
    int granted = INT_MAX;
    for (const TUdpBinding &binding : m_bindings) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            const int error = errno;
            closeAll();
            throw std::system_error(error, std::generic_category(), "UDP socket");
        }
        sockets.push_back(fd);
        // Deliberately no SO_REUSEADDR or SO_REUSEPORT: the address stays ours alone.
        // The arrival interface and local address come with every datagram.
        const int on = 1;
        if (::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
            const int error = errno;
            closeAll();
            throw std::system_error(error, std::generic_category(), "UDP IP_PKTINFO");
        }
        // A large receive buffer keeps a burst of replies while the main thread is busy.
        // SO_RCVBUFFORCE goes beyond the system limit where the process may (CAP_NET_ADMIN).
        const int request = m_requestedReceiveBuffer;
        if (request > 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &request, sizeof request) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &request, sizeof request);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(binding.address);
        local.sin_port = htons(binding.port);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
            const int error = errno;
            closeAll();
            if (!IsBindRefusal(error))
                throw std::system_error(error, std::generic_category(),
                                        "UDP bind " + EndpointText(binding.address, binding.port));
            if (OnStatus)
                OnStatus(false, "Cannot bind " + EndpointText(binding.address, binding.port) + ": " +
                                    std::strerror(error));
            return false;
        }
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
        ports.push_back(ntohs(bound.sin_port));
        int size = 0;
        socklen_t sizeLength = sizeof size;
        if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &sizeLength) == 0)
            granted = std::min(granted, size);
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        closeAll();
        throw std::system_error(error, std::generic_category(), "UDP listener eventfd");
    }
    m_sockets = std::move(sockets);
    m_localPorts = std::move(ports);
    m_grantedReceiveBuffer = granted == INT_MAX ? 0 : granted;
    m_wake = wake;
    m_shared = std::make_shared<Shared>();
    m_shared->set = this;
    m_shared->mainThread = app;
    m_listener = std::thread(&TUdpSocketSet::Listen, this, m_shared, m_sockets, m_wake);
    return true;
}

void TUdpSocketSet::Close()
{
    if (m_shared) {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->stop = true;
        }
        m_shared->done.notify_all();
        m_shared->set = nullptr;
    }
    if (m_wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
    if (m_listener.joinable())
        m_listener.join();
    for (int fd : m_sockets)
        ::close(fd);
    if (m_wake >= 0)
        ::close(m_wake);
    m_wake = -1;
    m_sockets.clear();
    m_localPorts.clear();
    m_shared.reset();
    m_grantedReceiveBuffer = 0;
}

void TUdpSocketSet::Listen(std::shared_ptr<Shared> shared, std::vector<int> sockets, int wake)
{
    std::vector<pollfd> fds;
    for (int fd : sockets)
        fds.push_back({fd, POLLIN, 0});
    fds.push_back({wake, POLLIN, 0});
    auto stopping = [&shared] {
        std::lock_guard lock(shared->mutex);
        return shared->stop;
    };
    auto report = [&shared](std::string text) {
        QMetaObject::invokeMethod(
            shared->mainThread,
            [shared, text = std::move(text)] {
                if (shared->set && shared->set->OnStatus)
                    shared->set->OnStatus(false, text);
            },
            Qt::QueuedConnection);
    };
    uint64_t sequence = 0;
    char buffer[kMaxDatagram];
    while (!stopping()) {
        const int ready = ::poll(fds.data(), fds.size(), kWaitMs);
        if (ready < 0) {
            if (errno != EINTR) {
                report(std::string("poll: ") + std::strerror(errno));
                ::usleep(100000);
            }
            continue;
        }
        if (ready == 0)
            continue;
        if (fds.back().revents)
            break;
        for (size_t i = 0; i + 1 < fds.size(); ++i) {
            if (stopping())
                return;
            const short events = fds[i].revents;
            if (!(events & (POLLIN | POLLERR)))
                continue;
            sockaddr_in from{};
            iovec io{buffer, sizeof buffer};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(fds[i].fd, &message, MSG_DONTWAIT);
            if (n < 0) {
                const int error = errno;
                if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR)
                    report(std::string("receive: ") + std::strerror(error));
                continue;
            }
            // Longer than the buffer: it cannot be read whole, so it is dropped.
            if (message.msg_flags & MSG_TRUNC)
                continue;
            TUdpArrival arrival;
            for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    arrival.interfaceIndex = static_cast<uint32_t>(info.ipi_ifindex);
                    arrival.localAddress = ntohl(info.ipi_spec_dst.s_addr);
                }
            }
            const uint64_t mine = ++sequence;
            const int binding = static_cast<int>(i);
            QMetaObject::invokeMethod(
                shared->mainThread,
                [shared, binding, from, arrival, data = std::string(buffer, static_cast<size_t>(n)), mine] {
                    if (TUdpSocketSet *set = shared->set) {
                        // A copy: the receipt may free the transport, and this set with it.
                        const DatagramHandler handler = set->OnDatagram;
                        try {
                            if (handler)
                                handler(binding, from, arrival, data.data(), data.size());
                        } catch (...) {
                            // The receipt failed on the main thread: the datagram is lost, the
                            // listener goes on. (The handler itself reports what it can.)
                        }
                    }
                    {
                        std::lock_guard lock(shared->mutex);
                        shared->completed = mine;
                    }
                    shared->done.notify_all();
                },
                Qt::QueuedConnection);
            std::unique_lock lock(shared->mutex);
            shared->done.wait(lock, [&] { return shared->stop || shared->completed >= mine; });
            if (shared->stop)
                return;
        }
    }
}

void TUdpSocketSet::SendTo(uint32_t address, uint16_t port, const char *data, size_t length, bool broadcast,
                           const TUdpVia *via)
{
    if (!IsOpen())
        throw std::system_error(ENOTCONN, std::generic_category(), "UDP send on a closed socket set");
    const int fd = m_sockets.front();
    int previous = 0;
    socklen_t previousLength = sizeof previous;
    if (broadcast) {
        ::getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &previous, &previousLength);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    iovec io{const_cast<char *>(data), length};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (via) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = static_cast<int>(via->interfaceIndex);
        info.ipi_spec_dst.s_addr = htonl(via->sourceAddress);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    const ssize_t sent = ::sendmsg(fd, &message, 0);
    const int error = errno;
    if (broadcast)
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &previous, sizeof previous);
    if (sent < 0)
        throw std::system_error(error, std::generic_category(), "UDP send to " + EndpointText(address, port));
}

} // namespace qel::comm
