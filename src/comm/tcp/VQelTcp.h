// The transport for TCP: client and server in one object.
//
// As a client it keeps one outgoing connection to ClientHost:ClientPort, the main channel; as a
// server it listens on ServerLocalAddress:ServerPort and every accepted connection is a channel of
// its own, named by its VQelTcpClient. The client list holds the outgoing connection at entry 0
// (nullptr while there is none) and the accepted ones after it, in order of arrival.
//
//     auto *tcp = new VQelTcp(window, "Tcp1");
//     tcp->SetDistributor(top);          // the internal distributor's tick reconnects and flushes
//     top->SetComHandler(tcp);           // received data goes into the distributor tree
//     tcp->SetConfigAsString("device.local:502 :6000");   // client to device.local:502, server on 6000
//     (void)tcp->StartComm();
//
// Sending never blocks: what cannot be written at once waits in the connection's pending output
// and goes out on writable notices and ticks. While the outgoing connection is being set up again
// (a lost connection is retried at once, then every 20 seconds), main-channel data waits in entry
// 0's pending output and is carried over to each further attempt. The pending output of one
// connection is capped (PendingOutputLimit): a peer that stops reading is reported through
// OnError and dropped rather than let the output grow without limit.
//
// Every notice of the socket layer is handled on the main thread. While one of the transport's
// own handlers runs (and with it the application's receive and state events), further notices
// wait in a queue and are replayed, in order, when it returns; Release() from inside an event
// frees the transport only after that.
#pragma once

#include "comm/VQelCommunicationComponent.h"
#include "comm/VQelItemOperation.h"
#include "comm/VQelTransportDistributor.h"
#include "comm/tcp/TTcpSocketLayer.h"
#include "comm/tcp/VQelTcpClient.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::comm {

using VQelTcpClientChange = std::function<void(VQelTcp *Sender, VQelTcpClient *Client, VQelItemOperation op)>;
// May set Client to an object of its own (derived from VQelTcpClient, made with the transport as
// owner); the transport frees it.
using VQelTcpCreateClient = std::function<void(VQelTcp *Sender, VQelTcpClient *&Client, bool asClient)>;
using VQelTcpErrorEvent =
    std::function<void(VQelTcp *Sender, VQelTcpClient *&Client, const std::string &desc, int code)>;

// A socket notice waiting for the transport's handlers to return.
struct VQelTcp_PendingEvent
{
    enum Kind : uint8_t { Data = 0, Connect = 1, Readable = 2, Writable = 3, Disconnect = 4 };
    Kind kind = Data;
    TTcpSocketId socket = 0;
    std::string data; // Data only
};

// The texts of the settings dialog, as shown and as typed.
struct TTcpConfigDialogValues
{
    std::string Host;
    std::string Port;
};
// Shows the settings dialog over the values; true on OK (the values then hold what was typed).
using TTcpConfigDialogProc = std::function<bool(TTcpConfigDialogValues &values)>;

class VQelTcp : public VQelCommunicationComponent
{
public:
    static constexpr uint32_t kReconnectIntervalMs = 20000;
    static constexpr int kReceiveBufferSize = 8192;
    static constexpr size_t kReadChunk = 60000;
    static constexpr size_t kDefaultPendingOutputLimit = 4u << 20;

    // sockets: the socket layer; TTcpPosixSockets when none is given.
    explicit VQelTcp(util::TComponent *owner = nullptr, std::string name = {},
                     std::unique_ptr<TTcpSocketLayer> sockets = nullptr);
    ~VQelTcp() override;

    VQelTcpClientChange OnClientChange;
    VQelTcpCreateClient OnCreateClient;
    VQelTcpErrorEvent OnError;

    // The outgoing connection; a port of 0 or below means none.
    [[nodiscard]] const std::string &ClientHost() const { return m_clientHost; }
    // Empty: port 0 and no host. Otherwise a started client is stopped and started again around
    // the change, and "host:port" (split at the last ":" that is neither the first nor the last
    // character, when a decimal number 0 or above follows it) sets the port too.
    void SetClientHost(const std::string &Value);
    [[nodiscard]] int32_t ClientPort() const { return m_clientPort; }
    void SetClientPort(int32_t Value) { m_clientPort = Value; }

    // The server; ServerPort below 0: none. Both setters stop the server first while the
    // transport is connected. ServerPort reads as the port actually listened on while listening.
    [[nodiscard]] const std::string &ServerLocalAddress() const { return m_serverLocalAddress; }
    void SetServerLocalAddress(const std::string &Value);
    [[nodiscard]] int32_t ServerPort() const;
    void SetServerPort(int32_t Value);

    // The distributor the internal one hangs below (its tick runs Tick).
    [[nodiscard]] VQelGeneralDistributor *Distributor() const { return m_internal ? m_internal->Target() : nullptr; }
    void SetDistributor(VQelGeneralDistributor *Value);
    [[nodiscard]] VQelDistributor *InternalDistributor() const { return m_internal; }

    // The accepted connections, counted from 0; GetClient gives nullptr (and a debug notice) for
    // an index out of range. MainClient is list entry 0, the outgoing connection, or nullptr.
    [[nodiscard]] int32_t ClientCount() const { return static_cast<int32_t>(m_clients.size()) - 1; }
    [[nodiscard]] VQelTcpClient *GetClient(int32_t i) const;
    [[nodiscard]] VQelTcpClient *MainClient() const { return m_clients.front(); }
    // The connection object of a listed socket, or nullptr.
    [[nodiscard]] VQelTcpClient *FindClient(TTcpSocketId socket) const;

    [[nodiscard]] TCommState State() const { return m_state; }
    [[nodiscard]] bool Listening() const { return m_listening; }
    [[nodiscard]] bool ServerWanted() const { return m_serverWanted; }
    [[nodiscard]] bool ClientStarted() const { return m_clientStarted; }
    [[nodiscard]] uint32_t LastConnectAttempt() const { return m_lastConnectAttempt; }
    [[nodiscard]] uint32_t CurrentReconnectInterval() const { return m_currentReconnectInterval; }
    // 20000 ms; 0 turns the reconnect tick off.
    [[nodiscard]] uint32_t ReconnectInterval() const { return m_reconnectInterval; }
    void SetReconnectInterval(uint32_t ms) { m_reconnectInterval = ms; }
    [[nodiscard]] int ReceiveBufferSize() const { return m_receiveBufferSize; }
    // Most bytes one connection may have waiting; beyond it the connection is dropped.
    [[nodiscard]] size_t PendingOutputLimit() const { return m_pendingOutputLimit; }
    void SetPendingOutputLimit(size_t bytes) { m_pendingOutputLimit = bytes; }
    [[nodiscard]] int LockCount() const { return m_lockCount; }
    [[nodiscard]] const std::deque<VQelTcp_PendingEvent> &PendingEvents() const { return m_pendingEvents; }
    [[nodiscard]] bool Released() const { return m_released; }
    [[nodiscard]] TTcpSocketLayer &Sockets() { return *m_sockets; }

    // The contract.
    bool StartComm() override;
    void StopComm() override;
    bool SendData(const char *Buffer, int Count) override;
    bool SendChannelData(TChannel Channel, const char *Buffer, int Count) override;
    [[nodiscard]] bool Connected() override { return m_state == CommStateConnected; }
    [[nodiscard]] TCommState GetState() override { return m_state; }
    // "host:port", followed by " localaddress:serverport" when a server port is set.
    void GetConfigAsString(std::string &S) override;
    [[nodiscard]] std::string ConfigAsString();
    // Reads "host:port localaddress:serverport" and the older "host:port serverport".
    void SetConfigAsString(const std::string &S) override;
    // The settings dialog (host and port). The dialog itself lives in the widget layer, which
    // installs it with SetConfigDialog (qel_comm_tcp_dialog: InstallTcpConfigDialog); without
    // one nothing is shown and the result is false.
    bool ShowConfigDialog() override;
    static void SetConfigDialog(TTcpConfigDialogProc dialog);
    // What OK in the dialog does: the port text read as a number (the old port when it is not
    // one), then the host text through SetClientHost.
    void ApplyConfigDialog(const std::string &hostText, const std::string &portText);
    // Frees the transport now, or, inside one of its handlers, once the queued notices have been
    // replayed.
    void Release() override;

    bool StartServer();
    void StopServer();
    bool StartClient();
    void StopClient();

    // The internal distributor's tick: reconnect and relisten, then read and write what waits.
    void Tick(uint32_t TheTime);

    // Renames the transport and, outside loading, its internal distributor with it.
    void SetName(std::string name);

protected:
    void Loaded() override;

private:
    class THandlerScope;

    // Socket notices.
    void connectNotice(TTcpSocketId socket);
    void readableNotice(TTcpSocketId socket);
    void writableNotice(TTcpSocketId socket);
    void disconnectNotice(TTcpSocketId socket);
    void errorNotice(TTcpSocketId socket, TTcpErrorEvent event, int &code);

    void handleConnect(TTcpSocketId socket);
    void readAll(TTcpSocketId socket);
    void deliver(TTcpSocketId socket, const char *data, size_t size, bool cached);
    void writePending(TTcpSocketId socket);
    void writeSome(VQelTcpClient *client);
    void handleDisconnect(TTcpSocketId socket);
    void queueRemainingData(TTcpSocketId socket);
    void replay();
    // Leaves a scope (see THandlerScope): returns false when the transport has been freed.
    bool leave(bool handler);
    // Raises an application event; what it throws is logged and dropped.
    template <class F> void raise(F &&f);

    [[nodiscard]] int indexOf(const VQelTcpClient *client) const;
    [[nodiscard]] int indexOf(TTcpSocketId socket) const;
    [[nodiscard]] bool queued(TTcpSocketId socket, VQelTcp_PendingEvent::Kind kind) const;
    void dropQueued(TTcpSocketId socket, bool disconnectsOnly);
    VQelTcpClient *makeClient(bool asClient);
    void reportError(VQelTcpClient *client, const std::string &text, int code);
    // Takes a client off the list (entry 0 becomes nullptr) and keeps it until no handler of
    // this transport runs any more, so that callers up the stack may still compare it.
    void retire(int index);
    void freeRetired();
    void dropOverflowing(VQelTcpClient *client);

    int32_t m_clientPort = 0;
    std::string m_clientHost;
    VQelTransportDistributor *m_internal = nullptr;
    TCommState m_state = CommStateDisconnected;
    std::string m_serverLocalAddress;
    int32_t m_serverPort = -1;
    std::vector<VQelTcpClient *> m_clients; // owned; entry 0 may be nullptr
    bool m_released = false;
    bool m_freeAfterReplay = false;
    int32_t m_lockCount = 0;
    std::deque<VQelTcp_PendingEvent> m_pendingEvents;
    std::unique_ptr<TTcpSocketLayer> m_sockets;
    TTcpSocketId m_clientSocket = 0;
    bool m_serverWanted = false;
    bool m_listening = false;
    bool m_clientStarted = false;
    uint32_t m_lastConnectAttempt = 0;
    uint32_t m_currentReconnectInterval = 0;
    uint32_t m_reconnectInterval = kReconnectIntervalMs;
    int m_receiveBufferSize = kReceiveBufferSize;
    size_t m_pendingOutputLimit = kDefaultPendingOutputLimit;
    std::vector<VQelTcpClient *> m_retired;
    int m_depth = 0;
    bool m_replaying = false;
    bool m_inTick = false;
    bool m_destroying = false;
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

} // namespace qel::comm
