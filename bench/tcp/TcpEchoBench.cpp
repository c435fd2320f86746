// Loopback echo through the TCP transport: a VQelTcp server that sends every received buffer back
// on its channel, and a VQelTcp client that keeps W blocks of 1 KiB in flight (W = 1, 8, 64) and
// sends the next block whenever a whole block has come back. Everything runs on the main
// thread's event loop, as in an application.
//
// The floor is the same echo on plain blocking sockets in one thread (write a block, the server
// side reads it and writes it back, the client side reads it), with the receive buffer the
// transport gives its outgoing connection (8192 bytes) on the client side as well: what is left
// between the two is the transport's own cost. Each case prints MB/s, wall and CPU time of both,
// and the ratio of the transport's rate to the floor's.
#include "comm/tcp/VQelTcp.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace qel::comm;

namespace {

constexpr size_t kBlock = 1024;

struct Measure
{
    double wallS = 0;
    double cpuS = 0;
    [[nodiscard]] double MBps(size_t bytes) const { return static_cast<double>(bytes) / 1e6 / wallS; }
};

double CpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

template <class F> Measure Timed(F &&f)
{
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds();
    f();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), CpuSeconds() - cpu};
}

void ReadExactly(int fd, char *buffer, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::recv(fd, buffer + done, n - done, 0);
        if (got <= 0)
            throw std::runtime_error("plain echo: read failed");
        done += static_cast<size_t>(got);
    }
}

void WriteExactly(int fd, const char *data, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::send(fd, data + done, n - done, MSG_NOSIGNAL);
        if (put <= 0)
            throw std::runtime_error("plain echo: write failed");
        done += static_cast<size_t>(put);
    }
}

// The floor: plain blocking sockets, one thread.
Measure PlainEcho(size_t window, size_t total)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr *>(&local), sizeof local);
    ::listen(listener, 1);
    socklen_t length = sizeof local;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&local), &length);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int receiveBuffer = VQelTcp::kReceiveBufferSize;
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (::connect(client, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
        throw std::runtime_error("plain echo: connect failed");
    const int server = ::accept(listener, nullptr, nullptr);
    std::string block(kBlock, 'p');
    std::string echo(kBlock, '\0');
    const size_t blocks = total / kBlock;
    const Measure m = Timed([&] {
        size_t sent = 0;
        for (; sent < window && sent < blocks; ++sent)
            WriteExactly(client, block.data(), kBlock);
        for (size_t back = 0; back < blocks; ++back) {
            ReadExactly(server, echo.data(), kBlock);
            WriteExactly(server, echo.data(), kBlock);
            ReadExactly(client, echo.data(), kBlock);
            if (sent < blocks) {
                WriteExactly(client, block.data(), kBlock);
                ++sent;
            }
        }
    });
    ::close(server);
    ::close(client);
    ::close(listener);
    return m;
}

// The transport: server and client on the event loop.
Measure TransportEcho(size_t window, size_t total, bool &ok)
{
    VQelTcp server(nullptr, "EchoServer");
    server.SetServerLocalAddress("127.0.0.1");
    server.SetServerPort(0);
    if (!server.StartServer())
        throw std::runtime_error("transport echo: cannot listen");
    server.SetOnAdvancedReceiveData([&server](VQelCommunicationComponent *, TChannel channel, const char *data,
                                              uint16_t length) {
        (void)server.SendChannelData(channel, data, length);
    });

    VQelTcp client(nullptr, "EchoClient");
    client.SetClientHost("127.0.0.1:" + std::to_string(server.ServerPort()));
    const size_t blocks = total / kBlock;
    const std::string block(kBlock, 't');
    size_t sent = 0;
    size_t received = 0;
    client.SetOnReceiveData([&](VQelCommunicationComponent *, const char *, uint16_t length) {
        const size_t before = received / kBlock;
        received += length;
        for (size_t k = before; k < received / kBlock && sent < blocks; ++k, ++sent)
            (void)client.SendData(block.data(), static_cast<int>(kBlock));
    });
    if (!client.StartClient())
        throw std::runtime_error("transport echo: cannot connect");
    while (!client.Connected())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    const Measure m = Timed([&] {
        for (; sent < window && sent < blocks; ++sent)
            (void)client.SendData(block.data(), static_cast<int>(kBlock));
        while (received < blocks * kBlock)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    ok = received == blocks * kBlock;
    client.StopComm();
    server.StopComm();
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    struct Case
    {
        size_t window;
        size_t total;
    };
    int status = 0;
    std::printf("TCP loopback echo, %zu-byte blocks, W blocks in flight; floor: plain blocking sockets, one "
                "thread\n",
                kBlock);
    for (const Case c : {Case{1, 8u << 20}, Case{8, 32u << 20}, Case{64, 64u << 20}}) {
        bool ok = false;
        const Measure floor = PlainEcho(c.window, c.total);
        const Measure tcp = TransportEcho(c.window, c.total, ok);
        if (!ok)
            status = 1;
        std::printf("W=%-3zu %3zu MiB  VQelTcp %7.1f MB/s (wall %.2f s, cpu %.2f s)  plain %7.1f MB/s (wall %.2f s, "
                    "cpu %.2f s)  ratio %.2f%s\n",
                    c.window, c.total >> 20, tcp.MBps(c.total), tcp.wallS, tcp.cpuS, floor.MBps(c.total), floor.wallS,
                    floor.cpuS, tcp.MBps(c.total) / floor.MBps(c.total), ok ? "" : "  (echo incomplete)");
    }
    return status;
}
