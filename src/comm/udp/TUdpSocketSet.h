// The UDP transport's sockets: one datagram socket per binding (an interface address, or all
// interfaces) and one listener thread for all of them.
//
// No socket shares its address: neither SO_REUSEADDR nor SO_REUSEPORT is set, so no other
// process (of this user or another) can bind the same address and port and take the datagrams
// meant for us. Every socket reports, with each datagram, the interface it arrived on and the
// local address it was meant for (IP_PKTINFO), and a send can name the interface and source
// address it leaves by; so one socket on all interfaces serves every interface, and the path a
// datagram takes never depends on where the last one came from.
//
// The listener waits up to 1000 ms at a time (poll) for any socket to become readable, reads what
// is there in batches (recvmmsg, datagrams of at most 8192 bytes) and appends it to a bounded queue
// (a mutex and condition variables guard it); while the queue is full it waits for room, and the
// socket's own receive buffer keeps what arrives meanwhile. The listener tells the main thread
// through an eventfd that its event loop watches (the listener touches no Qt object, so every
// hand-over goes through the mutex and thread checkers see it). The main thread takes the queued
// datagrams in the order read, one OnDatagram at a time, in drains: a drain runs until the queue
// is empty or kDrainBudgetMs have passed, then signals the next behind whatever else waits in the
// event loop, so the windows stay responsive under a flood. Only one drain is signalled or running
// at a time, so datagrams never overtake each other, and none is delivered while an OnDatagram
// runs (also when it runs a nested event loop).
//
// The main thread can close the set (and join the listener) at any moment, even from inside
// OnDatagram: closing drops the datagrams still queued, and the drain stops at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <vector>

namespace qel::comm {

// Where a datagram arrived: the interface and the local address it was meant for (for a
// broadcast, the address the interface answers from). Host byte order; 0 when unknown.
struct TUdpArrival
{
    uint32_t interfaceIndex = 0;
    uint32_t localAddress = 0;
};

// The way out of a send: the interface it leaves through and its source address (host byte
// order). A limited broadcast sent this way leaves through that interface whatever the routes say,
// and a unicast to an address no route knows is taken to be on that interface's link.
struct TUdpVia
{
    uint32_t interfaceIndex = 0;
    uint32_t sourceAddress = 0;
};

struct TUdpBinding
{
    uint32_t address = 0; // host byte order; 0 = all interfaces
    uint16_t port = 0;    // 0 = any free port
    friend bool operator==(const TUdpBinding &, const TUdpBinding &) = default;
};

class TUdpSocketSet
{
public:
    // binding: index of the binding that received; data valid during the call only.
    using DatagramHandler = std::function<void(int binding, const sockaddr_in &from,
                                               const TUdpArrival &arrival, const char *data, size_t length)>;
    // A status report of the socket layer: connected or not, and its text.
    using StatusHandler = std::function<void(bool connected, const std::string &text)>;

    static constexpr size_t kMaxDatagram = 8192;
    static constexpr int kWaitMs = 1000;
    // Datagrams read per receive call, datagrams queued for the main thread at most, and the time
    // one drain of the queue may take on the main thread before it lets other events run.
    static constexpr unsigned kBatch = 32;
    static constexpr size_t kQueueCapacity = 4096;
    static constexpr int kDrainBudgetMs = 10;
    // Room for a burst of replies from many devices while the main thread takes them one by one.
    static constexpr int kDefaultReceiveBuffer = 8 << 20;

    TUdpSocketSet();
    ~TUdpSocketSet();
    TUdpSocketSet(const TUdpSocketSet &) = delete;
    TUdpSocketSet &operator=(const TUdpSocketSet &) = delete;

    [[nodiscard]] const std::vector<TUdpBinding> &Bindings() const { return m_bindings; }
    // Only while closed.
    void SetBindings(std::vector<TUdpBinding> bindings);

    // Opens every binding and starts the listener. False when an address cannot be bound
    // (in use, not available, not permitted): the report goes to OnStatus and all sockets stay
    // closed. Any other failure throws std::system_error.
    [[nodiscard]] bool Open();
    // Stops and joins the listener, closes the sockets. Main thread only.
    void Close();
    [[nodiscard]] bool IsOpen() const { return !m_sockets.empty(); }

    // Sends one datagram from the first binding, through the interface and from the source
    // address of via when given (else as the routes say). With broadcast, the socket's broadcast
    // permission is on for this send only. Throws std::system_error when the socket layer refuses.
    void SendTo(uint32_t address, uint16_t port, const char *data, size_t length, bool broadcast,
                const TUdpVia *via = nullptr);

    // The local port a binding got (after Open), 0 when closed.
    [[nodiscard]] uint16_t LocalPort(int binding) const;
    // Receive buffer the kernel granted to the sockets (the smallest), 0 when closed.
    [[nodiscard]] int GrantedReceiveBuffer() const { return m_grantedReceiveBuffer; }
    void SetRequestedReceiveBuffer(int bytes) { m_requestedReceiveBuffer = bytes; }

    DatagramHandler OnDatagram;
    StatusHandler OnStatus;

private:
    struct Queued;
    struct Shared;
    void Listen(std::shared_ptr<Shared> shared, std::vector<int> sockets, int wake);
    static void Drain(std::shared_ptr<Shared> shared);

    std::vector<TUdpBinding> m_bindings;
    std::vector<int> m_sockets;
    std::vector<uint16_t> m_localPorts;
    int m_wake = -1; // eventfd that ends the listener's wait
    std::thread m_listener;
    std::shared_ptr<Shared> m_shared;
    int m_requestedReceiveBuffer = kDefaultReceiveBuffer;
    int m_grantedReceiveBuffer = 0;
};

} // namespace qel::comm
