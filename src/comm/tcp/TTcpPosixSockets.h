// The TCP socket layer on non-blocking POSIX sockets (IPv4), watched by QSocketNotifier on the
// main thread's event loop.
//
// - Connecting: a dotted address connects at once (non-blocking; the outcome comes when the
//   socket turns writable). A host name is looked up on a thread of its own, which hands the
//   answer to the main thread through a notice queue (TNoticeQueue), so a name that takes seconds
//   to resolve never holds up the window; the connect starts with the first IPv4 address of the
//   answer. A failed lookup is an Error notice (TTcpErrorEvent::Lookup, 11001). A socket closed
//   while its name is looked up, or a layer destroyed meanwhile, lets the lookup run out on its
//   thread; its answer is dropped.
// - The end of a connection: a readable notice with nothing to read is a peek at the socket; an
//   orderly close gives Disconnect, a reset gives Error(Receive, 10054).
// - Error codes: errno values go through one small table to the socket error codes the transport
//   acts on (address in use, invalid argument, connection reset / aborted / shut down, refused);
//   the others through util::SocketErrorFromErrno.
// - The receive buffer size reads as the value that was set: Linux reports twice that (its
//   bookkeeping share), which is halved here.
// - Sends never raise SIGPIPE (MSG_NOSIGNAL); a send to a closed peer is Error(Send, 10058).
#pragma once

#include "comm/tcp/TTcpSocketLayer.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace qel::comm {

// The socket error code of an errno value from a socket call.
[[nodiscard]] int TcpSocketError(int errnoValue);

class TTcpPosixSockets final : public TTcpSocketLayer
{
public:
    // Looks a host name up (on a lookup thread): its IPv4 addresses in host byte order, none when
    // the name is unknown.
    using TResolver = std::function<std::vector<uint32_t>(const std::string &host)>;
    // The system's resolver (getaddrinfo).
    [[nodiscard]] static std::vector<uint32_t> SystemResolve(const std::string &host);

    explicit TTcpPosixSockets(TResolver resolver = SystemResolve);
    ~TTcpPosixSockets() override;

    [[nodiscard]] int Listen(const std::string &localAddress, int port) override;
    void CloseListener() override;
    [[nodiscard]] bool Listening() const override { return m_listenFd >= 0; }
    [[nodiscard]] int ListenerPort() const override { return m_listenPort; }

    [[nodiscard]] TTcpSocketId Connect(const std::string &host, int port, int &error) override;
    void Close(TTcpSocketId socket) override;
    [[nodiscard]] bool IsOpen(TTcpSocketId socket) const override;

    [[nodiscard]] size_t Available(TTcpSocketId socket) override;
    size_t Read(TTcpSocketId socket, char *buffer, size_t size) override;
    size_t Write(TTcpSocketId socket, const char *data, size_t size) override;
    void WatchReadable(TTcpSocketId socket, bool on) override;
    void WatchWritable(TTcpSocketId socket, bool on) override;

    [[nodiscard]] std::string RemoteHost(TTcpSocketId socket) const override;
    [[nodiscard]] int RemotePort(TTcpSocketId socket) const override;
    [[nodiscard]] int ReceiveBufferSize(TTcpSocketId socket) const override;
    void SetReceiveBufferSize(TTcpSocketId socket, int bytes) override;

    // Open sockets, the listening one included (for leak checks).
    [[nodiscard]] size_t OpenCount() const { return m_sockets.size() + (m_listenFd >= 0 ? 1 : 0); }

private:
    struct TSocket;
    struct TLookupAnswer;
    struct TLookupMailbox;
    TSocket *find(TTcpSocketId socket) const;
    TTcpSocketId add(std::unique_ptr<TSocket> socket);
    // Starts the non-blocking connect; 0 or the socket error code.
    int startConnect(TSocket &s, uint32_t address);
    void startLookup(TTcpSocketId id, const std::string &host);
    void lookedUp(const TLookupAnswer &answer);
    void updateNotifiers(TSocket &s);
    void onAccept();
    void onReadActivity(TTcpSocketId id);
    void onWriteActivity(TTcpSocketId id);
    // Raises an Error notice and closes the socket when it is still open afterwards.
    void failAndClose(TTcpSocketId id, TTcpErrorEvent event, int code);

    QObject m_context; // the notifiers' slots run in it; gone with the layer
    TResolver m_resolver;
    // Where the lookup threads leave their answers; made at the first lookup.
    std::shared_ptr<TLookupMailbox> m_mailbox;
    std::unordered_map<TTcpSocketId, std::unique_ptr<TSocket>> m_sockets;
    TTcpSocketId m_nextId = 1;
    int m_listenFd = -1;
    int m_listenPort = 0;
    std::unique_ptr<QSocketNotifier> m_listenNotifier;
    // Lets a notifier's slot see that a handler destroyed the layer.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

} // namespace qel::comm
