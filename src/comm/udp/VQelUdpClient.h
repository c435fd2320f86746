// One remote end of a UDP transport: the main client (the configured target of main-channel sends)
// or a peer from which a datagram has arrived. A peer is the channel object of its channel: it
// stays the same object for as long as the peer is known (until the transport's ShutDownAll).
#pragma once

#include "comm/TChannelObject.h"

#include <cstdint>
#include <string>

namespace qel::comm {

class VQelUdp;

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

private:
    VQelUdp *m_owner;
    std::string m_address;
    int32_t m_port;
};

} // namespace qel::comm
