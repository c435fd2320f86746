// The TCP socket layer on non-blocking POSIX sockets (IPv4), watched by QSocketNotifier on the
// main thread's event loop.
//
// - Connecting: a dotted address connects at once (non-blocking; the outcome comes when the
//   socket turns writable). A host name is looked up by QHostInfo, which resolves on Qt's own
//   lookup thread and hands the answer back to the main thread, so a name that takes seconds to
//   resolve never holds up the window; the connect starts when the answer arrives. A failed
//   lookup is an Error notice (TTcpErrorEvent::Lookup, 11001).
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
#include <memory>
#include <unordered_map>

class QSocketNotifier;
class QHostInfo;

namespace qel::comm {

// The socket error code of an errno value from a socket call.
[[nodiscard]] int TcpSocketError(int errnoValue);

class TTcpPosixSockets final : public TTcpSocketLayer
{
public:
    TTcpPosixSockets();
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
    TSocket *find(TTcpSocketId socket) const;
    TTcpSocketId add(std::unique_ptr<TSocket> socket);
    // Starts the non-blocking connect; 0 or the socket error code.
    int startConnect(TSocket &s, uint32_t address);
    void lookedUp(TTcpSocketId id, const QHostInfo &info);
    void updateNotifiers(TSocket &s);
    void onAccept();
    void onReadActivity(TTcpSocketId id);
    void onWriteActivity(TTcpSocketId id);
    // Raises an Error notice and closes the socket when it is still open afterwards.
    void failAndClose(TTcpSocketId id, TTcpErrorEvent event, int code);

    QObject m_context; // lookups answer to it; gone with the layer, their answers with it
    std::unordered_map<TTcpSocketId, std::unique_ptr<TSocket>> m_sockets;
    TTcpSocketId m_nextId = 1;
    int m_listenFd = -1;
    int m_listenPort = 0;
    std::unique_ptr<QSocketNotifier> m_listenNotifier;
    // Lets a notifier's slot see that a handler destroyed the layer.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

} // namespace qel::comm
