// One remote end of a UDP transport: the main client (the configured target of main-channel sends)
// or a peer from which a datagram has arrived. A peer is the channel object of its channel: it
// stays the same object for as long as the peer is known (until the transport's ShutDownAll, or
// until it is evicted as the least recently heard of when the transport's peer limit is reached).
//
// A peer also knows how it was reached: the interface its datagrams arrived on and the local
// address (with that interface's netmask) they were meant for. Sends to the peer leave through
// that interface, from that address.
#pragma once

#include "comm/TChannelObject.h"

#include <cstdint>
#include <string>

namespace qel::comm {

class VQelUdp;

// How a peer's datagrams reached this host. Addresses in host byte order; 0 when unknown.
struct TUdpPeerPath
{
    uint32_t InterfaceIndex = 0;
    std::string InterfaceName;
    uint32_t LocalAddress = 0;
    uint32_t LocalMask = 0;
};

class VQelUdpClient : public TChannelObject
{
public:
    explicit VQelUdpClient(VQelUdp *owner, std::string address = {}, int32_t port = -1)
        : m_owner(owner), m_address(std::move(address)), m_port(port)
    {
    }

    [[nodiscard]] VQelUdp *Owner() const { return m_owner; }
    // Dotted IPv4 text of a peer; for the main client whatever ClientAddress holds.
    [[nodiscard]] const std::string &Address() const { return m_address; }
    void SetAddress(std::string value) { m_address = std::move(value); }
    // -1: none.
    [[nodiscard]] int32_t Port() const { return m_port; }
    void SetPort(int32_t value) { m_port = value; }

    // The arrival interface and local address of the peer's datagrams (empty for the main client).
    [[nodiscard]] const TUdpPeerPath &Path() const { return m_path; }
    void SetPath(TUdpPeerPath path) { m_path = std::move(path); }

    // Which reading of the transport's interface list the path was taken from.
    [[nodiscard]] uint64_t PathGeneration() const { return m_pathGeneration; }
    void SetPathGeneration(uint64_t value) { m_pathGeneration = value; }

    // The transport's receipt count when the peer was last heard of (for eviction).
    [[nodiscard]] uint64_t LastHeard() const { return m_lastHeard; }
    void SetLastHeard(uint64_t value) { m_lastHeard = value; }

private:
    VQelUdp *m_owner;
    std::string m_address;
    int32_t m_port;
    TUdpPeerPath m_path;
    uint64_t m_lastHeard = 0;
    uint64_t m_pathGeneration = 0;
};

} // namespace qel::comm
