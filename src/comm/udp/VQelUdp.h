// The transport for UDP over IPv4.
//
// One object holds one receiving socket on all interfaces with one listener thread; the main
// client (ClientHost: the target of main-channel sends); the peers (VQelUdpClient), one per
// remote address, port and arrival interface a datagram came from, each a channel of its own; and
// an internal distributor whose timer tick retries a failed bind every 20 seconds.
//
//     auto *udp = new VQelUdp(window, "VQelUdp1");
//     udp->SetDistributor(top);                 // gives the retry tick
//     top->SetComHandler(udp);                  // receives, and sends through SendData
//     udp->SetClientHost("255.255.255.255:111");
//     udp->StartClient();
//     udp->SendData("3\0\0\0\0\0\0\0", 8);    // the limited broadcast, out of every interface
//
// Main-channel sends understand three forms of ClientAddress: "255.255.255.255" (the limited
// broadcast: one datagram out of each usable interface, up and not loopback, from that
// interface's address), "255.255.255.255b" (one datagram to the directed broadcast address of
// each usable interface, out of that interface) and any other address or host name (resolved at
// each send, routed as the host's routes say). The interface list is read again before every
// broadcast, so interfaces that come, go or change their address are followed at once; an
// interface that fails a send is reported once through OnError (severity 2, "UdpSend: ...") and
// the others go on. SetBroadcastInterface narrows the broadcasts to one interface, for messages
// meant for a device whose interface is known.
//
// Why one socket on all interfaces and not one per interface address: the kernel tells, for each
// datagram, the interface it came in on and the local address it was meant for (IP_PKTINFO), and
// each send can name its interface and source address; so nothing has to be bound again when
// the network changes, a host without a default route still broadcasts (the interface is named,
// no route is looked up), and the way out never depends on who sent the last datagram. The
// socket shares its port with nobody (no SO_REUSEADDR, no SO_REUSEPORT), so no other process can
// bind the transport's address and port and read its replies.
//
// The peers are bounded: beyond PeerLimit, the least recently heard of are dropped (a quarter of
// the limit at a time), each reported like a peer of ShutDownAll (vqioRemove, then disconnected)
// and forgotten by the top distributor (DeleteChannel) when that is the transport's Distributor.
// Peers are found by address, port and interface in constant time.
//
// Every event runs on the main thread: the listener hands each datagram over and waits until it
// has been processed before it reads the next (see TUdpSocketSet.h).
#pragma once

#include "comm/VQelCommunicationComponent.h"
#include "comm/VQelItemOperation.h"
#include "comm/udp/TUdpSocketSet.h"
#include "comm/udp/VQelUdpClient.h"
#include "util/NetworkInterfaces.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qel::comm {

class VQelGeneralDistributor;
class VQelDistributor;

class VQelUdp;

// Error and status texts: severity 1 for the socket layer's status reports ("UdpStatus: ...").
using TQelGenericErrorProc =
    std::function<void(util::TComponent *Sender, int severity, const std::string &text)>;
using VQelUdpClientChange = std::function<void(VQelUdp *Sender, VQelUdpClient *Client, VQelItemOperation op)>;

class VQelUdp : public VQelCommunicationComponent
{
public:
    explicit VQelUdp(util::TComponent *owner = nullptr, std::string name = {});
    ~VQelUdp() override;

    TQelGenericErrorProc OnError;
    VQelUdpClientChange OnClientChange;

    // The distributor the internal one is attached to (for the retry tick).
    [[nodiscard]] VQelGeneralDistributor *Distributor() const { return m_distributor; }
    void SetDistributor(VQelGeneralDistributor *value);
    [[nodiscard]] VQelDistributor *InternalDistributor() const { return m_internal; }

    // Local port to bind; below 0: none configured (-1 after construction). Takes effect at the
    // next OpenSockets.
    [[nodiscard]] int32_t ServerPort() const { return m_serverPort; }
    void SetServerPort(int32_t value) { m_serverPort = value; }

    // "address:port", or the address alone while the port is below 0. Writing splits at the
    // first colon; a port text that is not a number keeps the old port.
    [[nodiscard]] std::string ClientHost() const;
    void SetClientHost(const std::string &value);
    [[nodiscard]] const std::string &ClientAddress() const { return m_clients.front()->Address(); }
    void SetClientAddress(std::string value) { m_clients.front()->SetAddress(std::move(value)); }
    [[nodiscard]] int32_t ClientPort() const { return m_clients.front()->Port(); }
    void SetClientPort(int32_t value) { m_clients.front()->SetPort(value); }

    // Main-channel broadcasts go out of this interface only (a device name such as "eth1");
    // empty, or a name no usable interface has now: out of every usable interface.
    [[nodiscard]] const std::string &BroadcastInterface() const { return m_broadcastInterface; }
    void SetBroadcastInterface(std::string name) { m_broadcastInterface = std::move(name); }

    // At most this many peers are kept (at least 4); see above.
    static constexpr int32_t kDefaultPeerLimit = 16384;
    [[nodiscard]] int32_t PeerLimit() const { return m_peerLimit; }
    void SetPeerLimit(int32_t value) { m_peerLimit = std::max<int32_t>(value, 4); }

    // The host's interfaces as last read; RefreshInterfaces reads them again and tells whether
    // they changed.
    [[nodiscard]] const util::TQelNetworkInterfaceList &Interfaces() const { return m_interfaces; }
    bool RefreshInterfaces();

    // The peers, counted from 0.
    [[nodiscard]] int32_t ClientCount() const { return static_cast<int32_t>(m_clients.size()) - 1; }
    [[nodiscard]] VQelUdpClient *GetClient(int32_t i) const;
    // The main client (list entry 0).
    [[nodiscard]] VQelUdpClient *MainClient() const { return m_clients.front().get(); }

    [[nodiscard]] TCommState ServerState() const { return m_serverState; }
    [[nodiscard]] TCommState ClientState() const { return m_clientState; }

    // The contract.
    bool StartComm() override;
    void StopComm() override;
    bool SendData(const char *Buffer, int Count) override;
    bool SendChannelData(TChannel Channel, const char *Buffer, int Count) override;
    [[nodiscard]] bool Connected() override { return m_sockets.IsOpen(); }
    [[nodiscard]] TCommState GetState() override;

    void StartServer();
    void StopServer();
    void StartClient();
    void StopClient();
    // Opens the socket set (reading the interface list again); see the .cpp for the steps.
    void OpenSockets();
    // Drops every peer (each reported as removed and disconnected), closes the socket set.
    void ShutDownAll();

    // The retry check run by the internal distributor's OnTimerPoll.
    void RetryTick(uint32_t TheTime);

    // Renames the transport and, outside loading, its internal distributor with it.
    void SetName(std::string name) override;

    // Inspection: the local port of a binding (there is one, on all interfaces), the number of
    // bindings, the receive buffer the kernel granted.
    [[nodiscard]] uint16_t LocalPort(int binding) const { return m_sockets.LocalPort(binding); }
    [[nodiscard]] int BindingCount() const { return static_cast<int>(m_sockets.Bindings().size()); }
    [[nodiscard]] int GrantedReceiveBuffer() const { return m_sockets.GrantedReceiveBuffer(); }
    // Receive buffer asked for at the next open (bytes).
    void SetReceiveBufferRequest(int bytes) { m_sockets.SetRequestedReceiveBuffer(bytes); }

    void Notification(util::TComponent *component, util::TOperation operation) override;

protected:
    void Loaded() override;

private:
    class TInternalDistributor;
    struct TPeerKey
    {
        uint32_t address;
        uint32_t interfaceIndex;
        uint16_t port;
        friend bool operator==(const TPeerKey &, const TPeerKey &) = default;
    };
    struct TPeerKeyHash
    {
        size_t operator()(const TPeerKey &k) const noexcept
        {
            const uint64_t v = (uint64_t(k.address) << 32) ^ (uint64_t(k.interfaceIndex) << 16) ^ k.port;
            return std::hash<uint64_t>()(v * 0x9E3779B97F4A7C15ull);
        }
    };

    void Receipt(int binding, const sockaddr_in &from, const TUdpArrival &arrival, const char *data,
                 size_t length);
    void SocketStatus(bool connected, const std::string &text);
    void SendTo(const std::string &address, int32_t port, const char *data, size_t length);
    void SendBroadcasts(bool directed, uint16_t port, const char *data, size_t length);
    void SendToPeer(VQelUdpClient &peer, const char *data, size_t length);
    // One send out of an interface; false (and the failure noted once) when it failed.
    bool SendVia(const util::TQelNetworkInterface &entry, uint32_t address, uint16_t port, const char *data,
                 size_t length, bool broadcast);
    void NoteSendFailure(const std::string &key, const std::string &text);
    [[nodiscard]] TUdpPeerPath PathOf(const TUdpArrival &arrival);
    void EvictIdlePeers();
    [[nodiscard]] static TPeerKey KeyOf(const VQelUdpClient &peer);
    void ForgetPeerKeys();
    void NameInternalDistributor(const std::string &name);

    VQelGeneralDistributor *m_distributor = nullptr;
    VQelDistributor *m_internal = nullptr;
    int32_t m_serverPort = -1;
    // Entry 0: the main client; entries 1.. the peers.
    std::vector<std::unique_ptr<VQelUdpClient>> m_clients;
    TUdpSocketSet m_sockets;
    uint32_t m_lastOpenAttempt = 0;
    TCommState m_serverState = CommStateDisconnected;
    TCommState m_clientState = CommStateFailed;
    bool m_serverWanted = false;
    bool m_clientStarted = false;
    bool m_opening = false;
    util::TQelNetworkInterfaceList m_interfaces;
    uint64_t m_interfacesGeneration = 0; // counts the changes of m_interfaces
    std::string m_broadcastInterface;
    // Peers by address, port and arrival interface.
    std::unordered_map<TPeerKey, VQelUdpClient *, TPeerKeyHash> m_peerIndex;
    int32_t m_peerLimit = kDefaultPeerLimit;
    uint64_t m_receipts = 0;
    // Interfaces (by name; "" for none at all) whose latest send failed: noted once until one
    // succeeds again.
    std::unordered_set<std::string> m_failedSends;
};

} // namespace qel::comm
