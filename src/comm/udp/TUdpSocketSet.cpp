#include "comm/udp/TUdpSocketSet.h"

#include "util/NetworkInterfaces.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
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
    return util::Ipv4Text(address) + ':' + std::to_string(port);
}

bool IsBindRefusal(int error)
{
    return error == EADDRINUSE || error == EADDRNOTAVAIL || error == EACCES || error == EPERM;
}

} // namespace

// A datagram read by the listener, waiting for the main thread.
struct TUdpSocketSet::Queued
{
    int binding = 0;
    sockaddr_in from{};
    TUdpArrival arrival;
    std::string data;
};

// What the listener and the main thread share. The set pointer and the notifier are used on the
// main thread only; the rest is guarded by the mutex. The listener never touches a Qt object: it
// writes the eventfd `notice`, which the main thread's event loop watches, so every hand-over
// goes through the mutex and is visible to thread checkers.
struct TUdpSocketSet::Shared
{
    std::mutex mutex;
    std::condition_variable room; // the queue has room again, or the set stops
    bool stop = false;
    std::deque<Queued> queue;
    std::deque<std::string> reports; // status texts of the listener, for OnStatus
    bool signalled = false;          // `notice` is written, or a drain is running
    int notice = -1;
    TUdpSocketSet *set = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Shared()
    {
        notifier.reset();
        if (notice >= 0)
            ::close(notice);
    }
    // Tells the main thread to drain. Any thread.
    void Signal() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(notice, &one, sizeof one);
    }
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
        throw std::logic_error("TUdpSocketSet: the listener hands datagrams to a QCoreApplication's event loop");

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
    auto shared = std::make_shared<Shared>();
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    shared->notice = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0 || shared->notice < 0) {
        const int error = errno;
        closeAll();
        if (wake >= 0)
            ::close(wake);
        throw std::system_error(error, std::generic_category(), "UDP listener eventfd");
    }
    m_sockets = std::move(sockets);
    m_localPorts = std::move(ports);
    m_grantedReceiveBuffer = granted == INT_MAX ? 0 : granted;
    m_wake = wake;
    shared->set = this;
    shared->notifier = std::make_unique<QSocketNotifier>(shared->notice, QSocketNotifier::Read);
    // The connection's context is the notifier, so a drain never outlives the notifier; the
    // lambda holds the shared state weakly, as the notifier belongs to it.
    QObject::connect(shared->notifier.get(), &QSocketNotifier::activated, shared->notifier.get(),
                     [weak = std::weak_ptr<Shared>(shared)] {
                         if (const std::shared_ptr<Shared> alive = weak.lock())
                             Drain(alive);
                     });
    m_shared = std::move(shared);
    m_listener = std::thread(&TUdpSocketSet::Listen, this, m_shared, m_sockets, m_wake);
    return true;
}

void TUdpSocketSet::Close()
{
    if (m_shared) {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->stop = true;
            // Datagrams read but not yet taken are dropped with the set (a drain running now,
            // perhaps the caller of this Close, finds the queue empty and the set gone).
            m_shared->queue.clear();
        }
        m_shared->room.notify_all();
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

// On the main thread, when the notice eventfd is readable: the listener's status reports, then
// the queued datagrams in the order read, one receipt at a time, until the queue is empty or the
// time budget of this pass is spent; then the rest waits for the next pass (the eventfd is
// written again), after whatever else the event loop has to do (timers, paints, input).
void TUdpSocketSet::Drain(std::shared_ptr<Shared> shared)
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(shared->notice, &count, sizeof count);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainBudgetMs);
    for (;;) {
        std::string report;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->reports.empty())
                break;
            report = std::move(shared->reports.front());
            shared->reports.pop_front();
        }
        if (shared->set && shared->set->OnStatus)
            shared->set->OnStatus(false, report);
    }
    for (;;) {
        Queued next;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stop || shared->queue.empty()) {
                shared->signalled = false;
                return;
            }
            const bool wasFull = shared->queue.size() >= kQueueCapacity;
            next = std::move(shared->queue.front());
            shared->queue.pop_front();
            if (wasFull)
                shared->room.notify_one();
        }
        TUdpSocketSet *set = shared->set;
        if (!set)
            return;
        // A copy: the receipt may close or free the set.
        const DatagramHandler handler = set->OnDatagram;
        try {
            if (handler)
                handler(next.binding, next.from, next.arrival, next.data.data(), next.data.size());
        } catch (...) {
            // The receipt failed on the main thread: the datagram is lost, the rest go on. (The
            // handler itself reports what it can.)
        }
        if (!shared->set)
            return; // closed or freed by the receipt: the rest went with it
        if (std::chrono::steady_clock::now() >= deadline) {
            std::lock_guard lock(shared->mutex);
            if (shared->stop || shared->queue.empty()) {
                shared->signalled = false;
                return;
            }
            shared->Signal(); // the next pass, still signalled
            return;
        }
    }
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
        std::lock_guard lock(shared->mutex);
        shared->reports.push_back(std::move(text));
        if (!shared->signalled) {
            shared->signalled = true;
            shared->Signal();
        }
    };
    // One batch of reads: buffers, addresses and control data for kBatch datagrams.
    std::vector<char> buffers(kBatch * kMaxDatagram);
    std::vector<sockaddr_in> froms(kBatch);
    std::vector<std::array<char, CMSG_SPACE(sizeof(in_pktinfo))>> controls(kBatch);
    std::vector<iovec> ios(kBatch);
    std::vector<mmsghdr> messages(kBatch);
    std::vector<Queued> batch;
    batch.reserve(kBatch);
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
            const short events = fds[i].revents;
            if (!(events & (POLLIN | POLLERR)))
                continue;
            // A full batch is read again at once, without waiting in poll first.
            bool more = true;
            while (more) {
                for (unsigned k = 0; k < kBatch; ++k) {
                    ios[k] = {buffers.data() + k * kMaxDatagram, kMaxDatagram};
                    mmsghdr &m = messages[k];
                    m = {};
                    m.msg_hdr.msg_name = &froms[k];
                    m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
                    m.msg_hdr.msg_iov = &ios[k];
                    m.msg_hdr.msg_iovlen = 1;
                    m.msg_hdr.msg_control = controls[k].data();
                    m.msg_hdr.msg_controllen = controls[k].size();
                }
                const int n = ::recvmmsg(fds[i].fd, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
                if (n < 0) {
                    const int error = errno;
                    if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR)
                        report(std::string("receive: ") + std::strerror(error));
                    break;
                }
                more = static_cast<unsigned>(n) == kBatch;
                batch.clear();
                for (int k = 0; k < n; ++k) {
                    const msghdr &message = messages[static_cast<size_t>(k)].msg_hdr;
                    // Longer than the buffer: it cannot be read whole, so it is dropped.
                    if (message.msg_flags & MSG_TRUNC)
                        continue;
                    Queued q;
                    q.binding = static_cast<int>(i);
                    q.from = froms[static_cast<size_t>(k)];
                    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c;
                         c = CMSG_NXTHDR(const_cast<msghdr *>(&message), c)) {
                        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                            in_pktinfo info{};
                            std::memcpy(&info, CMSG_DATA(c), sizeof info);
                            q.arrival.interfaceIndex = static_cast<uint32_t>(info.ipi_ifindex);
                            q.arrival.localAddress = ntohl(info.ipi_spec_dst.s_addr);
                        }
                    }
                    q.data.assign(static_cast<const char *>(message.msg_iov->iov_base),
                                  messages[static_cast<size_t>(k)].msg_len);
                    batch.push_back(std::move(q));
                }
                // Into the queue, waiting for room while it is full (the socket's own buffer keeps
                // what arrives meanwhile); the main thread is asked to drain when it is not already.
                std::unique_lock lock(shared->mutex);
                for (Queued &q : batch) {
                    shared->room.wait(lock,
                                      [&] { return shared->stop || shared->queue.size() < kQueueCapacity; });
                    if (shared->stop)
                        return;
                    shared->queue.push_back(std::move(q));
                    if (!shared->signalled) {
                        shared->signalled = true;
                        shared->Signal();
                    }
                }
            }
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
