// The transport for UDP over IPv4.
//
// One object holds a set of receiving sockets (one bound to each usable interface, up and not
// loopback, and one bound to all interfaces, all on the same local port) with one listener
// thread; the main client (ClientHost: the target of main-channel sends); the peers
// (VQelUdpClient), one per remote address and port a datagram came from, each a channel of its
// own; and an internal distributor whose timer tick retries a failed bind every 20 seconds.
//
//     auto *udp = new VQelUdp(window, "VQelUdp1");
//     udp->SetDistributor(top);                 // gives the retry tick
//     top->SetComHandler(udp);                  // receives, and sends through SendData
//     udp->SetClientHost("255.255.255.255:111");
//     udp->StartClient();
//     udp->SendData("3\0\0\0\0\0\0\0", 8);    // the limited broadcast, from the first interface
//
// Main-channel sends understand three forms of ClientAddress: "255.255.255.255" (the limited
// broadcast, with the broadcast permission on for that send only), "255.255.255.255b" (one
// datagram to the directed broadcast address of each usable interface) and any other address or
// host name (resolved at each send).
//
// Every event runs on the main thread: the listener hands each datagram over and waits until it
// has been processed before it reads the next (see TUdpSocketSet.h).
#pragma once

#include "comm/VQelCommunicationComponent.h"
#include "comm/VQelItemOperation.h"
#include "comm/udp/TUdpSocketSet.h"
#include "comm/udp/VQelUdpClient.h"
#include "util/NetworkInterfaces.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
    void SetName(std::string name);

    // Inspection: the local port of a binding (the last one is bound to all interfaces), the
    // number of bindings, the receive buffer the kernel granted, the binding sends go from.
    [[nodiscard]] uint16_t LocalPort(int binding) const { return m_sockets.LocalPort(binding); }
    [[nodiscard]] int BindingCount() const { return static_cast<int>(m_sockets.Bindings().size()); }
    [[nodiscard]] int GrantedReceiveBuffer() const { return m_sockets.GrantedReceiveBuffer(); }
    [[nodiscard]] int SendingBinding() const { return m_sockets.SendingBinding(); }
    // Receive buffer asked for at the next open (bytes).
    void SetReceiveBufferRequest(int bytes) { m_sockets.SetRequestedReceiveBuffer(bytes); }

    void Notification(util::TComponent *component, util::TOperation operation) override;

protected:
    void Loaded() override;

private:
    class TInternalDistributor;
    void Receipt(int binding, const sockaddr_in &from, const char *data, size_t length);
    void SocketStatus(bool connected, const std::string &text);
    void RefreshInterfacesIfNeeded();
    void SendTo(const std::string &address, int32_t port, const char *data, size_t length);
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
    bool m_refreshInterfaces = true;
    bool m_opening = false;
    util::TQelNetworkInterfaceList m_interfaces;
};

} // namespace qel::comm
