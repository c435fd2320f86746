/*
 * Implements TTcpSocketLayer on non-blocking IPv4 POSIX sockets, keyed in m_sockets by ids from an
 * increasing counter. Each TSocket moves from Resolving (no descriptor yet) to Connecting to
 * Connected, and updateNotifiers enables its read and write QSocketNotifiers to match that state
 * and the watch flags. Notifier activity runs onAccept, onReadActivity or onWriteActivity, which
 * turn it into Notices. A host name goes to a detached thread, whose answer comes back through the
 * shared mailbox's queue to lookedUp. A notice handler may close the socket or destroy the layer,
 * so the code after a notice looks the socket up again by id or first checks a weak copy of
 * m_alive.
 */
#include "comm/tcp/TTcpPosixSockets.h"

#include "comm/TNoticeQueue.h"
#include "util/SystemHelpers.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace qel::comm {

namespace {

// The errno values the transport tells apart, with their socket error codes. Linux reports a
// send on a connection the peer has closed as EPIPE, which is the "shut down" case here.
struct TErrnoCode
{
    int errnoValue;
    int code;
};
// The scan takes the first match. EPIPE and ESHUTDOWN both give 10058, so a code cannot always be
// turned back into a single errno.
constexpr TErrnoCode kErrnoCodes[] = {
    {EADDRINUSE, 10048}, {EINVAL, 10022},       {ECONNRESET, 10054},   {ECONNABORTED, 10053},
    {EPIPE, 10058},      {ESHUTDOWN, 10058},    {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},
};

// The Lookup error code, used when the resolver gives no address or no lookup thread could be
// started.
constexpr int kHostNotFound = 11001;
// Pending connections beyond this count keep the listening socket readable, so its notifier fires
// again on a later pass of the event loop instead of holding the loop in one long accept burst.
constexpr int kAcceptsPerNotice = 64;

// EINTR is grouped with would-block: the call is simply tried again at the next notice instead of
// being reported as an error.
bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

// For example, TcpSocketError(ECONNREFUSED) gives 10061 from the table, while an errno that is not
// listed is passed on to util::SocketErrorFromErrno.
int TcpSocketError(int errnoValue)
{
    for (const TErrnoCode &entry : kErrnoCodes)
        if (entry.errnoValue == errnoValue)
            return entry.code;
    return util::SocketErrorFromErrno(errnoValue);
}

// The per-socket record. fd stays -1 while Resolving. port is the port to connect to, and
// remotePort is the peer's port as read after the connect or accept. The notifiers are made on
// first need by updateNotifiers and are destroyed before fd in Close.
struct TTcpPosixSockets::TSocket
{
    enum class State { Resolving, Connecting, Connected };
    TTcpSocketId id = 0;
    int fd = -1;
    State state = State::Resolving;
    int port = 0;
    bool watchRead = true;
    bool watchWrite = false;
    std::string remoteHost;
    int remotePort = 0;
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

// The answer carries an id, not a pointer, so the answer for a socket that was closed meanwhile
// finds nothing in lookedUp and is ignored.
struct TTcpPosixSockets::TLookupAnswer
{
    TTcpSocketId id = 0;
    std::vector<uint32_t> addresses;
};

// Shared by the layer and its lookup threads. The queue lives as long as the layer: the layer
// takes it out under the mutex when it goes, so that a lookup ending later finds none.
struct TTcpPosixSockets::TLookupMailbox
{
    std::mutex mutex;
    std::unique_ptr<TNoticeQueue<TLookupAnswer>> queue;

    // Any thread.
    void Deliver(TLookupAnswer answer)
    {
        // The lock orders this push against the destructor taking the queue away. Once the queue
        // has been taken, queue is null and the answer is dropped here.
        std::lock_guard lock(mutex);
        if (queue)
            queue->Push(std::move(answer));
    }
};

std::vector<uint32_t> TTcpPosixSockets::SystemResolve(const std::string &host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // Only IPv4 stream entries are asked for. A nonzero return means found was never set, so there
    // is nothing to free on that path.
    hints.ai_flags = AI_IDN; // a name in national characters is looked up in its ASCII form
    addrinfo *found = nullptr;
    std::vector<uint32_t> addresses;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    // Addresses are stored in host byte order, and startConnect turns them back with htonl. An
    // empty result is reported by lookedUp as host not found.
    for (const addrinfo *a = found; a; a = a->ai_next)
        if (a->ai_family == AF_INET && a->ai_addr)
            addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr.s_addr));
    ::freeaddrinfo(found);
    return addresses;
}

// A null resolver falls back to the system one, so m_resolver is never empty.
TTcpPosixSockets::TTcpPosixSockets(TResolver resolver)
    : m_resolver(resolver ? std::move(resolver) : TResolver(SystemResolve))
{
}

TTcpPosixSockets::~TTcpPosixSockets()
{
    // The handlers are cleared first, so nothing done during teardown reaches the owner.
    Notices = {};
    // Close erases the entry, so taking begin() repeatedly empties the map.
    while (!m_sockets.empty())
        Close(m_sockets.begin()->first);
    CloseListener();
    // The queue is moved out under the lock and destroyed after the lock is released. A lookup
    // thread still running holds the mailbox through its own shared_ptr and then finds no queue.
    if (m_mailbox) {
        std::unique_ptr<TNoticeQueue<TLookupAnswer>> queue;
        {
            std::lock_guard lock(m_mailbox->mutex);
            queue = std::move(m_mailbox->queue);
        }
    }
}

TTcpPosixSockets::TSocket *TTcpPosixSockets::find(TTcpSocketId socket) const
{
    const auto it = m_sockets.find(socket);
    return it == m_sockets.end() ? nullptr : it->second.get();
}

// Ids start at 1 and only grow, so 0 never names a socket and a closed id is not handed out again.
TTcpSocketId TTcpPosixSockets::add(std::unique_ptr<TSocket> socket)
{
    const TTcpSocketId id = m_nextId++;
    socket->id = id;
    m_sockets.emplace(id, std::move(socket));
    return id;
}

int TTcpPosixSockets::Listen(const std::string &localAddress, int port)
{
    // An earlier listener is always closed first, so a failed Listen leaves no listener at all.
    CloseListener();
    // Out-of-range ports and unparsable addresses give 10022 before any descriptor is made.
    if (port < 0 || port > 65535)
        return 10022;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (localAddress.empty())
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (inet_pton(AF_INET, localAddress.c_str(), &local.sin_addr) != 1)
        return 10022;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return TcpSocketError(errno);
    // A server restarted on its port must not wait for the old connections' TIME_WAIT; a port
    // another socket listens on is still refused.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The error is computed before close, because close may change errno.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int error = TcpSocketError(errno);
        ::close(fd);
        return error;
    }
    // The actual port is read back. With port 0 the kernel picks a free one, and this read is how
    // ListenerPort learns it.
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
    m_listenFd = fd;
    m_listenPort = ntohs(local.sin_port);
    m_listenNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // Using m_context as the connection's context ties the slot to the layer's lifetime.
    QObject::connect(m_listenNotifier.get(), &QSocketNotifier::activated, &m_context, [this] { onAccept(); });
    return 0;
}

void TTcpPosixSockets::CloseListener()
{
    m_listenNotifier.reset();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
    m_listenPort = 0;
}

void TTcpPosixSockets::onAccept()
{
    // A Connect handler may destroy the layer, which is checked after each notice. A handler may
    // also close the listener, which the m_listenFd test in the loop condition catches.
    const std::weak_ptr<char> alive = m_alive;
    for (int k = 0; k < kAcceptsPerNotice && m_listenFd >= 0; ++k) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd =
            ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            // ECONNABORTED means the peer gave up before its connection was accepted, which is
            // treated like an empty queue rather than an error.
            if (WouldBlock(error) || error == ECONNABORTED)
                return;
            int code = TcpSocketError(error);
            // An accept error has no socket, so it is reported with id 0. A handler's change to
            // code is not used here.
            if (Notices.Error)
                Notices.Error(0, TTcpErrorEvent::Accept, code);
            return;
        }
        auto s = std::make_unique<TSocket>();
        s->fd = fd;
        s->state = TSocket::State::Connected;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        s->remoteHost = text;
        s->remotePort = ntohs(peer.sin_port);
        // The reference is taken before the move; the map keeps the object at a stable address, so
        // ref stays valid after add.
        TSocket &ref = *s;
        const TTcpSocketId id = add(std::move(s));
        // An accepted socket is Connected at once, so its read watch is on and its write watch off
        // (the defaults) before the Connect notice.
        updateNotifiers(ref);
        if (Notices.Connect)
            Notices.Connect(id);
        if (alive.expired())
            return;
    }
}

TTcpSocketId TTcpPosixSockets::Connect(const std::string &host, int port, int &error)
{
    error = 0;
    if (port <= 0 || port > 65535 || host.empty()) {
        error = 10022;
        return 0;
    }
    auto s = std::make_unique<TSocket>();
    s->port = port;
    in_addr address{};
    // A valid dotted IPv4 address connects right away. Anything else is taken as a name: the
    // socket is added while still Resolving, with fd -1, and its id is returned before the lookup
    // ends.
    if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
        error = startConnect(*s, ntohl(address.s_addr));
        // On failure nothing was added, and s is freed at return; the caller gets 0 with the code
        // in error.
        if (error != 0)
            return 0;
        TSocket &ref = *s;
        const TTcpSocketId id = add(std::move(s));
        // While Connecting, only the write notifier is enabled; its activation reports the outcome
        // of the connect.
        updateNotifiers(ref);
        return id;
    }
    const TTcpSocketId id = add(std::move(s));
    startLookup(id, host);
    return id;
}

void TTcpPosixSockets::startLookup(TTcpSocketId id, const std::string &host)
{
    // The mailbox and its queue are made once. The queue's callback runs lookedUp for each answer.
    if (!m_mailbox) {
        m_mailbox = std::make_shared<TLookupMailbox>();
        m_mailbox->queue = std::make_unique<TNoticeQueue<TLookupAnswer>>(
            "TCP transport", [this](TLookupAnswer &answer) { lookedUp(answer); });
    }
    try {
        // The thread holds copies of the mailbox pointer, the resolver, the host and the id, and
        // nothing of the layer itself, so it may outlive the layer.
        std::thread([mailbox = m_mailbox, resolver = m_resolver, host, id] {
            TLookupAnswer answer{id, {}};
            try {
                answer.addresses = resolver(host);
            } catch (...) { // a resolver that fails leaves no address: the name is not found
            }
            mailbox->Deliver(std::move(answer));
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: the name is not found, reported like any other failed lookup.
        m_mailbox->Deliver({id, {}});
    }
}

int TTcpPosixSockets::startConnect(TSocket &s, uint32_t address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return TcpSocketError(errno);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(static_cast<uint16_t>(s.port));
    // A non-blocking connect normally returns EINPROGRESS. An immediate success is also left in
    // Connecting, and onWriteActivity settles it. On failure the descriptor is closed and s is
    // left as it was.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        const int error = TcpSocketError(errno);
        ::close(fd);
        return error;
    }
    s.fd = fd;
    s.state = TSocket::State::Connecting;
    return 0;
}

void TTcpPosixSockets::lookedUp(const TLookupAnswer &answer)
{
    TSocket *s = find(answer.id);
    // Answers for sockets that are closed or no longer Resolving are ignored.
    if (!s || s->state != TSocket::State::Resolving)
        return;
    if (answer.addresses.empty()) {
        failAndClose(answer.id, TTcpErrorEvent::Lookup, kHostNotFound);
        return;
    }
    // Only the first address is tried; the others in the answer are not used.
    const int error = startConnect(*s, answer.addresses.front());
    if (error != 0) {
        failAndClose(answer.id, TTcpErrorEvent::Connect, error);
        return;
    }
    updateNotifiers(*s);
}

void TTcpPosixSockets::Close(TTcpSocketId socket)
{
    const auto it = m_sockets.find(socket);
    if (it == m_sockets.end())
        return;
    // The entry leaves the map before teardown, so an unknown or already closed id returns early
    // and closing twice does nothing.
    std::unique_ptr<TSocket> s = std::move(it->second);
    m_sockets.erase(it);
    // The notifiers go before the descriptor: a notifier must never watch a closed (and perhaps
    // reused) descriptor. Qt lets a notifier be destroyed from inside its own activation.
    s->read.reset();
    s->write.reset();
    if (s->fd >= 0)
        ::close(s->fd);
}

bool TTcpPosixSockets::IsOpen(TTcpSocketId socket) const
{
    return find(socket) != nullptr;
}

void TTcpPosixSockets::updateNotifiers(TSocket &s)
{
    if (s.fd < 0)
        return;
    const TTcpSocketId id = s.id;
    // Each notifier is made once per socket and afterwards only enabled or disabled. The id is
    // captured, not the record, so a slot for a closed socket finds nothing.
    if (!s.read) {
        s.read = std::make_unique<QSocketNotifier>(s.fd, QSocketNotifier::Read);
        QObject::connect(s.read.get(), &QSocketNotifier::activated, &m_context, [this, id] { onReadActivity(id); });
    }
    if (!s.write) {
        s.write = std::make_unique<QSocketNotifier>(s.fd, QSocketNotifier::Write);
        QObject::connect(s.write.get(), &QSocketNotifier::activated, &m_context,
                         [this, id] { onWriteActivity(id); });
    }
    // The enabled notifiers per state are: Connecting, write only; Connected, read if watchRead
    // and write if watchWrite; Resolving, none, since it has no fd yet.
    const bool connected = s.state == TSocket::State::Connected;
    s.read->setEnabled(connected && s.watchRead);
    // While connecting, writability tells that the connect has finished.
    s.write->setEnabled(s.state == TSocket::State::Connecting || (connected && s.watchWrite));
}

void TTcpPosixSockets::failAndClose(TTcpSocketId id, TTcpErrorEvent event, int code)
{
    const std::weak_ptr<char> alive = m_alive;
    // The handler may set this copy to 0; the value is not used afterwards. Close runs only if the
    // layer survived, and it does nothing if the handler already closed the socket.
    int reported = code;
    if (Notices.Error)
        Notices.Error(id, event, reported);
    if (!alive.expired())
        Close(id);
}

void TTcpPosixSockets::onReadActivity(TTcpSocketId id)
{
    TSocket *s = find(id);
    if (!s || s->state != TSocket::State::Connected)
        return;
    int ready = 0;
    // With bytes queued in the kernel, Readable is raised without a peek. The peek below only runs
    // when FIONREAD reports nothing, to tell end of stream from a reset.
    if (::ioctl(s->fd, FIONREAD, &ready) == 0 && ready > 0) {
        if (Notices.Readable)
            Notices.Readable(id);
        return;
    }
    char probe = 0;
    const ssize_t n = ::recv(s->fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        if (Notices.Readable)
            Notices.Readable(id);
    } else if (n == 0) {
        const std::weak_ptr<char> alive = m_alive;
        if (Notices.Disconnect)
            Notices.Disconnect(id);
        if (!alive.expired())
            Close(id);
    } else if (!WouldBlock(errno)) {
        failAndClose(id, TTcpErrorEvent::Receive, TcpSocketError(errno));
    }
}

void TTcpPosixSockets::onWriteActivity(TTcpSocketId id)
{
    TSocket *s = find(id);
    if (!s)
        return;
    if (s->state == TSocket::State::Connecting) {
        // SO_ERROR holds the result of the non-blocking connect. If getsockopt itself fails, its
        // errno is taken as the error.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0) {
            failAndClose(id, TTcpErrorEvent::Connect, TcpSocketError(error));
            return;
        }
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        if (::getpeername(s->fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0) {
            // Writable without a peer: the connect failed after all.
            failAndClose(id, TTcpErrorEvent::Connect, TcpSocketError(ECONNREFUSED));
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        s->remoteHost = text;
        s->remotePort = ntohs(peer.sin_port);
        // The state is Connected and the notifiers are switched before the Connect notice, so a
        // handler that reads or writes during the notice finds a connected socket.
        s->state = TSocket::State::Connected;
        updateNotifiers(*s);
        if (Notices.Connect)
            Notices.Connect(id);
        return;
    }
    // A socket still Resolving has no notifier, so only Connected reaches Writable here.
    if (s->state == TSocket::State::Connected && Notices.Writable)
        Notices.Writable(id);
}

size_t TTcpPosixSockets::Available(TTcpSocketId socket)
{
    const TSocket *s = find(socket);
    if (!s || s->state != TSocket::State::Connected)
        return 0;
    int ready = 0;
    // A failing ioctl or a negative count both read as 0, which callers take as nothing to read.
    if (::ioctl(s->fd, FIONREAD, &ready) != 0 || ready < 0)
        return 0;
    return static_cast<size_t>(ready);
}

size_t TTcpPosixSockets::Read(TTcpSocketId socket, char *buffer, size_t size)
{
    const TSocket *s = find(socket);
    if (!s || s->state != TSocket::State::Connected || size == 0)
        return 0;
    // A return of 0 (peer closed) gives 0 without a notice. The close is reported by
    // onReadActivity's peek. A real error raises Error but does not close the socket.
    const ssize_t n = ::recv(s->fd, buffer, size, MSG_DONTWAIT);
    if (n > 0)
        return static_cast<size_t>(n);
    if (n < 0 && !WouldBlock(errno)) {
        int code = TcpSocketError(errno);
        if (Notices.Error)
            Notices.Error(socket, TTcpErrorEvent::Receive, code);
    }
    return 0;
}

size_t TTcpPosixSockets::Write(TTcpSocketId socket, const char *data, size_t size)
{
    const TSocket *s = find(socket);
    if (!s || s->state != TSocket::State::Connected || size == 0)
        return 0;
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE, so it comes back as EPIPE
    // and thus as 10058.
    const ssize_t n = ::send(s->fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0)
        return static_cast<size_t>(n);
    if (!WouldBlock(errno)) {
        int code = TcpSocketError(errno);
        if (Notices.Error)
            Notices.Error(socket, TTcpErrorEvent::Send, code);
    }
    return 0;
}

void TTcpPosixSockets::WatchReadable(TTcpSocketId socket, bool on)
{
    if (TSocket *s = find(socket)) {
        // The flag is stored even while connecting or resolving and takes effect once the socket
        // is Connected.
        s->watchRead = on;
        updateNotifiers(*s);
    }
}

void TTcpPosixSockets::WatchWritable(TTcpSocketId socket, bool on)
{
    if (TSocket *s = find(socket)) {
        s->watchWrite = on;
        updateNotifiers(*s);
    }
}

std::string TTcpPosixSockets::RemoteHost(TTcpSocketId socket) const
{
    const TSocket *s = find(socket);
    return s ? s->remoteHost : std::string();
}

int TTcpPosixSockets::RemotePort(TTcpSocketId socket) const
{
    const TSocket *s = find(socket);
    return s ? s->remotePort : 0;
}

int TTcpPosixSockets::ReceiveBufferSize(TTcpSocketId socket) const
{
    const TSocket *s = find(socket);
    if (!s || s->fd < 0)
        return 0;
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(s->fd, SOL_SOCKET, SO_RCVBUF, &value, &length) != 0)
        return 0;
    // Linux reports twice the value that was set, so this halves it. For example, after setting
    // 65536 the kernel reports 131072 and this returns 65536.
    return value / 2;
}

void TTcpPosixSockets::SetReceiveBufferSize(TTcpSocketId socket, int bytes)
{
    const TSocket *s = find(socket);
    // Failures are not reported. Because of the halving above, the value read back matches the
    // bytes passed here.
    if (s && s->fd >= 0)
        ::setsockopt(s->fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

} // namespace qel::comm
