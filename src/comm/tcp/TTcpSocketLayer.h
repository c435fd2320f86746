// The TCP transport's view of the operating system's stream sockets: one listening socket and any
// number of connections, each named by an id that is never reused, and the notices they give.
//
// Every notice arrives on the main thread, from the event loop (never from inside a call of this
// interface, except an Error notice raised by a failing Read or Write):
//   Connect(id)      an outgoing connection is established, or a connection was accepted (new id)
//   Readable(id)     data is ready to read
//   Writable(id)     the connection takes more data (only while watched, see WatchWritable)
//   Disconnect(id)   the peer closed the connection; data still unread may be read during the
//                    notice, after which the layer closes the socket
//   Error(id, ev, code)  a socket call failed with a socket error code (10000 + ..., see
//                    util::SysErrorText); after an error of a connection that is not a plain
//                    send or receive failure (connect, name lookup) the layer closes the socket
// Close never raises a notice: whoever closes knows it. A socket's id stays valid (reading as
// closed) after it is closed, so a notice queued for later finds nothing rather than a new
// connection that happens to get the same descriptor.
//
// TTcpPosixSockets is the real layer; tests put a scripted one in its place where the kernel
// cannot be made to behave in a given way (how a large send is cut into writes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qel::comm {

using TTcpSocketId = uint64_t; // 0: no socket

enum class TTcpErrorEvent : uint8_t { General, Send, Receive, Connect, Disconnect, Accept, Lookup };

class TTcpSocketLayer
{
public:
    struct TNotices
    {
        std::function<void(TTcpSocketId)> Connect;
        std::function<void(TTcpSocketId)> Readable;
        std::function<void(TTcpSocketId)> Writable;
        std::function<void(TTcpSocketId)> Disconnect;
        // The handler may set code to 0 to say it has dealt with the error.
        std::function<void(TTcpSocketId, TTcpErrorEvent, int &code)> Error;
    };

    TTcpSocketLayer() = default;
    virtual ~TTcpSocketLayer() = default;
    TTcpSocketLayer(const TTcpSocketLayer &) = delete;
    TTcpSocketLayer &operator=(const TTcpSocketLayer &) = delete;

    TNotices Notices;

    // Listens on a dotted IPv4 address (empty: all interfaces) and port (0: any free port).
    // Returns 0 or the socket error code (10048 address in use, 10022 invalid argument, ...).
    [[nodiscard]] virtual int Listen(const std::string &localAddress, int port) = 0;
    // Closes the listening socket; accepted connections stay open.
    virtual void CloseListener() = 0;
    [[nodiscard]] virtual bool Listening() const = 0;
    // The port the listening socket got; 0 while not listening.
    [[nodiscard]] virtual int ListenerPort() const = 0;

    // Starts connecting to a dotted address or a host name (looked up without blocking the
    // caller). Returns the new socket's id, or 0 and a socket error code in error when no socket
    // could be started at all. The outcome is a Connect or an Error notice.
    [[nodiscard]] virtual TTcpSocketId Connect(const std::string &host, int port, int &error) = 0;
    virtual void Close(TTcpSocketId socket) = 0;
    // Open: connecting or connected, not closed.
    [[nodiscard]] virtual bool IsOpen(TTcpSocketId socket) const = 0;

    // Bytes ready to read now.
    [[nodiscard]] virtual size_t Available(TTcpSocketId socket) = 0;
    // Bytes read or written; 0 when none could be (would block, closed, or failed: a failure
    // raises an Error notice first).
    virtual size_t Read(TTcpSocketId socket, char *buffer, size_t size) = 0;
    virtual size_t Write(TTcpSocketId socket, const char *data, size_t size) = 0;

    // Readable notices come while watched (the default); a transport that cannot take data now
    // stops watching, so that the notice does not come again and again.
    virtual void WatchReadable(TTcpSocketId socket, bool on) = 0;
    // Writable notices come while watched (off by default).
    virtual void WatchWritable(TTcpSocketId socket, bool on) = 0;

    // The peer's dotted address and port; empty and 0 when not connected.
    [[nodiscard]] virtual std::string RemoteHost(TTcpSocketId socket) const = 0;
    [[nodiscard]] virtual int RemotePort(TTcpSocketId socket) const = 0;
    // The receive buffer size option; 0 when closed.
    [[nodiscard]] virtual int ReceiveBufferSize(TTcpSocketId socket) const = 0;
    virtual void SetReceiveBufferSize(TTcpSocketId socket, int bytes) = 0;
};

} // namespace qel::comm
