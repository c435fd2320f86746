// A socket layer that plays the operating system by script: the test opens and connects sockets,
// puts data to be read, and fires notices; every write is recorded with its size. It shows what
// the kernel hides, such as how a large send is cut into writes.
#pragma once

#include "comm/tcp/TTcpSocketLayer.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qel::test {

// Every socket, outgoing or accepted, lives in the sockets map under an id from one counter
// starting at 1. Entries are kept after closing, so what was written stays readable.
class ScriptedSockets final : public comm::TTcpSocketLayer
{
public:
    struct Socket
    {
        bool open = true;
        bool connected = false;
        std::string host;
        int port = 0;
        std::string toRead;  // what the peer sent and the transport has not read yet
        std::string written; // everything the transport wrote
        // The size of each non-empty write, in order: a 10000-byte send cut into three writes
        // shows as three entries.
        std::vector<size_t> writes;
        size_t room = SIZE_MAX; // bytes the next writes may take in all; then they write 0
        bool watchRead = true;
        bool watchWrite = false;
        // The value the receive-buffer size calls report and change.
        int receiveBuffer = 131072;
    };

    // Listen: 0 or the code to fail with.
    int listenResult = 0;
    // A Listen on port 0 reports 45000. CloseListener resets it to 0.
    int listenPort = 0;
    // Counts every Listen call, the failed ones included.
    int listens = 0;
    std::map<comm::TTcpSocketId, Socket> sockets;

    int Listen(const std::string &, int port) override
    {
        ++listens;
        if (listenResult != 0)
            return listenResult;
        m_listening = true;
        listenPort = port == 0 ? 45000 : port;
        return 0;
    }
    void CloseListener() override
    {
        m_listening = false;
        listenPort = 0;
    }
    bool Listening() const override { return m_listening; }
    int ListenerPort() const override { return m_listening ? listenPort : 0; }

    comm::TTcpSocketId Connect(const std::string &host, int port, int &error) override
    {
        // Connect never fails. The socket starts open but not connected, so reads and writes give
        // 0 until Establish.
        error = 0;
        const comm::TTcpSocketId id = m_next++;
        sockets[id] = Socket{true, false, host, port, {}, {}, {}, SIZE_MAX, true, false, 131072};
        return id;
    }
    void Close(comm::TTcpSocketId socket) override
    {
        // An unknown id is ignored.
        if (auto it = sockets.find(socket); it != sockets.end()) {
            it->second.open = false;
            it->second.connected = false;
        }
    }
    bool IsOpen(comm::TTcpSocketId socket) const override
    {
        const auto it = sockets.find(socket);
        return it != sockets.end() && it->second.open;
    }
    size_t Available(comm::TTcpSocketId socket) override
    {
        const Socket *s = live(socket);
        return s ? s->toRead.size() : 0;
    }
    size_t Read(comm::TTcpSocketId socket, char *buffer, size_t size) override
    {
        Socket *s = live(socket);
        if (!s)
            return 0;
        // With 10 bytes queued and a size of 4, four bytes are returned and six stay queued.
        const size_t n = std::min(size, s->toRead.size());
        s->toRead.copy(buffer, n);
        s->toRead.erase(0, n);
        return n;
    }
    size_t Write(comm::TTcpSocketId socket, const char *data, size_t size) override
    {
        Socket *s = live(socket);
        if (!s)
            return 0;
        // With room 5, a write of 8 takes 5 and leaves room 0, so every later write returns 0.
        // SIZE_MAX is never decremented and means no limit.
        const size_t n = std::min(size, s->room);
        if (s->room != SIZE_MAX)
            s->room -= n;
        // A write that took nothing is not recorded in writes.
        if (n > 0) {
            s->written.append(data, n);
            s->writes.push_back(n);
        }
        return n;
    }
    void WatchReadable(comm::TTcpSocketId socket, bool on) override
    {
        if (auto it = sockets.find(socket); it != sockets.end())
            it->second.watchRead = on;
    }
    void WatchWritable(comm::TTcpSocketId socket, bool on) override
    {
        if (auto it = sockets.find(socket); it != sockets.end())
            it->second.watchWrite = on;
    }
    std::string RemoteHost(comm::TTcpSocketId socket) const override
    {
        const auto it = sockets.find(socket);
        return it == sockets.end() ? std::string() : it->second.host;
    }
    int RemotePort(comm::TTcpSocketId socket) const override
    {
        const auto it = sockets.find(socket);
        return it == sockets.end() ? 0 : it->second.port;
    }
    int ReceiveBufferSize(comm::TTcpSocketId socket) const override
    {
        const auto it = sockets.find(socket);
        return it == sockets.end() ? 0 : it->second.receiveBuffer;
    }
    void SetReceiveBufferSize(comm::TTcpSocketId socket, int bytes) override
    {
        if (auto it = sockets.find(socket); it != sockets.end())
            it->second.receiveBuffer = bytes;
    }

    // Script: an outgoing connection stands / a peer connects to the server.
    void Establish(comm::TTcpSocketId socket)
    {
        Socket &s = sockets.at(socket);
        s.connected = true;
        s.host = "127.0.0.1";
        // The notice fires only after the socket is marked connected, so a handler reading it
        // already sees a live socket.
        Notices.Connect(socket);
    }
    comm::TTcpSocketId Accept(const std::string &host, int port)
    {
        const comm::TTcpSocketId id = m_next++;
        // An accepted socket is connected from the start, unlike one from Connect.
        sockets[id] = Socket{true, true, host, port, {}, {}, {}, SIZE_MAX, true, false, 131072};
        Notices.Connect(id);
        return id;
    }
    void Arrive(comm::TTcpSocketId socket, const std::string &data)
    {
        // The data is queued before the notice, so a handler reading on Readable finds it.
        sockets.at(socket).toRead += data;
        Notices.Readable(socket);
    }
    void Writable(comm::TTcpSocketId socket) { Notices.Writable(socket); }
    void PeerCloses(comm::TTcpSocketId socket)
    {
        // The notice comes before Close, so the transport handles the disconnect while the socket
        // still counts as open.
        Notices.Disconnect(socket);
        Close(socket);
    }
    void Fail(comm::TTcpSocketId socket, comm::TTcpErrorEvent event, int code)
    {
        Notices.Error(socket, event, code);
        // Send and Receive errors leave the socket open; every other event closes it.
        if (event != comm::TTcpErrorEvent::Send && event != comm::TTcpErrorEvent::Receive)
            Close(socket);
    }
    // The id the next Connect or Accept gets.
    [[nodiscard]] comm::TTcpSocketId NextId() const { return m_next; }

private:
    Socket *live(comm::TTcpSocketId socket)
    {
        // Reads, writes and Available need a socket that is both open and connected.
        const auto it = sockets.find(socket);
        return it != sockets.end() && it->second.open && it->second.connected ? &it->second : nullptr;
    }

    bool m_listening = false;
    comm::TTcpSocketId m_next = 1;
};

} // namespace qel::test
