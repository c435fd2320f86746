// One connection of a TCP transport: the outgoing one (list entry 0, the main channel) or one the
// server accepted (a peer channel of its own, named by this object for as long as it is listed).
//
// Data that cannot be written at once waits in the pending output and goes out on later writable
// notices and ticks, at most WriteLimit() - 10 bytes per write (2038 on accepted connections, 4086
// on the outgoing one).
//
// The process keeps count of the live objects (LiveCount); a count other than 0 when the program
// ends gives the debug notice "nemam te".
#pragma once

#include "comm/TChannelObject.h"
#include "comm/tcp/TTcpSocketLayer.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel::comm {

class VQelTcp;

// Bytes waiting to be written: appended at the back, taken from the front without moving the
// rest each time.
class TTcpPendingOutput
{
public:
    [[nodiscard]] size_t Size() const { return m_data.size() - m_head; }
    [[nodiscard]] bool Empty() const { return Size() == 0; }
    [[nodiscard]] std::string_view View() const { return std::string_view(m_data).substr(m_head); }
    void Append(const char *data, size_t size) { m_data.append(data, size); }
    void Consume(size_t count);
    void Assign(std::string_view data);
    void Clear();

private:
    std::string m_data;
    size_t m_head = 0;
};

class VQelTcpClient : public TChannelObject
{
public:
    static constexpr int32_t kAcceptedWriteLimit = 2048;
    static constexpr int32_t kOutgoingWriteLimit = 4096;

    explicit VQelTcpClient(VQelTcp *owner = nullptr);
    ~VQelTcpClient() override;

    [[nodiscard]] VQelTcp *Owner() const { return m_owner; }
    // The transport's name when the client was made.
    [[nodiscard]] const std::string &Name() const { return m_name; }
    [[nodiscard]] TTcpSocketId Socket() const { return m_socket; }
    // True for the outgoing connection.
    [[nodiscard]] bool AsClient() const { return m_asClient; }
    [[nodiscard]] int32_t WriteLimit() const { return m_writeLimit; }
    [[nodiscard]] bool IsConnected() const { return m_connected; }
    [[nodiscard]] bool DisconnectHandled() const { return m_disconnectHandled; }
    [[nodiscard]] bool DisconnectExpected() const { return m_disconnectExpected; }
    [[nodiscard]] const TTcpPendingOutput &PendingOutput() const { return m_pending; }
    // The peer's address and port (for the outgoing connection, the configured ones until it
    // stands).
    [[nodiscard]] const std::string &Host() const { return m_host; }
    [[nodiscard]] int32_t Port() const { return m_port; }

    // Live VQelTcpClient objects in this process.
    [[nodiscard]] static int LiveCount();
    // Gives the notice "nemam te" when objects are still alive; true when it did. Runs by itself
    // when the program ends.
    static bool NoticeLiveClients();

private:
    friend class VQelTcp;

    VQelTcp *m_owner = nullptr;
    std::string m_name;
    TTcpSocketId m_socket = 0;
    bool m_asClient = false;
    int32_t m_writeLimit = kAcceptedWriteLimit;
    bool m_connected = false;
    bool m_disconnectHandled = false;
    bool m_disconnectExpected = false;
    TTcpPendingOutput m_pending;
    std::string m_host;
    int32_t m_port = 0;
};

} // namespace qel::comm
