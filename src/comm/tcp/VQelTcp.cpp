/*
 * Implements the VQelTcp transport over a TTcpSocketLayer (the POSIX one unless another is given).
 * The outgoing client connection is kept in slot 0 of m_clients, and accepted server connections
 * follow from slot 1. Socket notices enter through the Notices handlers set in the constructor.
 * While one of the transport's handlers is running (m_lockCount above 0), further notices wait in
 * m_pendingEvents, and replay runs them once the count drops to 0. THandlerScope also counts
 * nesting, so clients taken off the list wait in m_retired and a Release waits until the outermost
 * scope closes. Outgoing data goes straight to the socket when nothing is pending, otherwise into
 * the client's m_pending buffer, which writable notices drain. Tick reconnects, restarts the
 * server and polls reading and writing.
 */
#include "comm/tcp/VQelTcp.h"

#include "comm/tcp/TTcpPosixSockets.h"
#include "util/Clock.h"
#include "util/SystemHelpers.h"
#include "util/TextHelpers.h"
#include "util/TickHelpers.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>

namespace qel::comm {

namespace {

// Reading stops after this much per notice, so that a peer sending without pause cannot keep
// the event loop (and with it the window) from running; the notice comes again at once.
constexpr size_t kReadBudget = 1u << 20;

// Socket error codes that end a connection when a send or a receive reports them: shut down,
// reset by the peer, aborted here.
constexpr int kShutDown = 10058;
// Send or receive errors with these codes are treated by errorNotice as the end of the connection,
// not just as a report.
constexpr int kReset = 10054;
constexpr int kAborted = 10053;
// Reported when a connection's pending output passes the limit.
constexpr int kNoBufferSpace = 10055;

// One function-local static shared by all transports. It stays empty until SetConfigDialog
// installs a dialog.
TTcpConfigDialogProc &ConfigDialog()
{
    static TTcpConfigDialogProc dialog;
    return dialog;
}

// Formats an endpoint as host:port. An empty host gives ":port", which SetConfigAsString reads
// back as an empty address.
std::string Endpoint(const std::string &host, int32_t port)
{
    return host + ':' + std::to_string(port);
}

} // namespace

// One of the transport's own handlers (handler true: the lock count is raised, and the queue is
// replayed when it drops to 0) or any operation that may take clients off the list (retired
// clients are freed, and a Release made meanwhile served, once no such scope is open).
class VQelTcp::THandlerScope
{
public:
    // Every scope raises m_depth; handler scopes also raise m_lockCount. The destructor calls
    // leave, which may delete the transport, so nothing may touch members after a scope has
    // closed.
    THandlerScope(VQelTcp *tcp, bool handler) : m_tcp(tcp), m_handler(handler)
    {
        if (handler)
            ++tcp->m_lockCount;
        ++tcp->m_depth;
    }
    ~THandlerScope() { m_tcp->leave(m_handler); }
    THandlerScope(const THandlerScope &) = delete;
    THandlerScope &operator=(const THandlerScope &) = delete;

private:
    VQelTcp *m_tcp;
    bool m_handler;
};

VQelTcp::VQelTcp(util::TComponent *owner, std::string name, std::unique_ptr<TTcpSocketLayer> sockets)
    : VQelCommunicationComponent(owner, std::move(name)),
      m_sockets(sockets ? std::move(sockets) : std::make_unique<TTcpPosixSockets>())
{
    // Slot 0 is kept for the outgoing client even while it is null, so accepted clients always
    // start at index 1.
    m_clients.push_back(nullptr);
    m_internal = new VQelTransportDistributor(this, "VQelTcp_Distributor");
    m_internal->OnTimerPoll = [this](VQelGeneralDistributor *, uint32_t &TheTime) {
        // Tick may end in freeing the transport (a Release made inside it): the internal
        // distributor then outlives it until the tree's walk has left it (see the destructor).
        const std::weak_ptr<char> alive = m_alive;
        // m_inTick tells the destructor that the distributor's handler is still on the stack. It
        // is reset only if Tick did not free the transport.
        m_inTick = true;
        Tick(TheTime);
        if (!alive.expired())
            m_inTick = false;
    };
    TTcpSocketLayer::TNotices &notices = m_sockets->Notices;
    notices.Connect = [this](TTcpSocketId socket) { connectNotice(socket); };
    notices.Readable = [this](TTcpSocketId socket) { readableNotice(socket); };
    notices.Writable = [this](TTcpSocketId socket) { writableNotice(socket); };
    notices.Disconnect = [this](TTcpSocketId socket) { disconnectNotice(socket); };
    // The handler may set code to 0; errorNotice always does, to mark the error as handled.
    notices.Error = [this](TTcpSocketId socket, TTcpErrorEvent event, int &code) {
        errorNotice(socket, event, code);
    };
}

VQelTcp::~VQelTcp()
{
    if (!m_released && Connected())
        util::DebugNotice(Name() + ": Od nyncka se vola Free2 nebo aspon StopComm, tak si to zapamatuj");
    if (m_lockCount > 0)
        util::DebugNotice("to asi neustojime");
    // From here on nothing frees the transport a second time, also not a Release made by a handler
    // of the events StopComm raises.
    m_destroying = true;
    m_freeAfterReplay = false;
    SetDistributor(nullptr);
    StopComm();
    // The notices are cleared only after StopComm, so its events still ran through the handlers.
    // From here on, Close reaches no handler of this half-destroyed object.
    m_sockets->Notices = {};
    // Slot 0 may be null, which the check skips. Each listed client's socket is closed before the
    // object is deleted.
    for (VQelTcpClient *client : m_clients) {
        if (client) {
            m_sockets->Close(client->m_socket);
            delete client;
        }
    }
    m_clients.clear();
    for (VQelTcpClient *client : m_retired)
        delete client;
    m_retired.clear();
    // The layer goes before the internal distributor, after every socket has been closed through
    // it.
    m_sockets.reset();
    VQelTransportDistributor *internal = m_internal;
    m_internal = nullptr;
    if (m_inTick) {
        // Freed from inside the internal distributor's own tick (whose handler is still running,
        // so it stays as it is): the distributor tree's walk still holds the distributor, so it
        // goes when the event loop next runs. It is detached already and hears no more ticks.
        RemoveComponent(internal);
        QObject *app = QCoreApplication::instance();
        if (app)
            QMetaObject::invokeMethod(app, [internal] { delete internal; }, Qt::QueuedConnection);
    } else {
        delete internal;
    }
}

// ------------------------------------------------------------------ properties

void VQelTcp::SetClientHost(const std::string &Value)
{
    // An empty value also clears the port, and no restart takes place.
    if (Value.empty()) {
        m_clientPort = 0;
        m_clientHost.clear();
        return;
    }
    // A non-handler scope, so a client that StopClient retires is freed when this function
    // returns.
    THandlerScope scope(this, false);
    const bool restart = m_clientStarted;
    if (restart)
        StopClient();
    std::string host = Value;
    // The last ":" that is neither the first nor the last character.
    if (host.size() >= 3) {
        // The search starts at size-2, so a trailing colon is never taken. For example, "srv:8080"
        // gives host "srv" and port 8080. "srv:" and ":80" stay whole as hosts, because the colon
        // is last or first. "srv:+5" is refused by the plus test.
        const size_t colon = host.rfind(':', host.size() - 2);
        int32_t port = 0;
        if (colon != std::string::npos && colon >= 1 && util::ParseDecimal(host.substr(colon + 1), port) && port >= 0 &&
            host[colon + 1] != '+') {
            m_clientPort = port;
            host.resize(colon);
        }
    }
    m_clientHost = host;
    // The restart happens after host and port are both in place, so the connect uses the new pair.
    if (restart)
        (void)StartClient();
}

void VQelTcp::SetServerLocalAddress(const std::string &Value)
{
    if (Connected())
        StopServer();
    // The value is only stored; it takes effect at the next StartServer.
    m_serverLocalAddress = Value;
}

int32_t VQelTcp::ServerPort() const
{
    // While listening, this reports the port actually bound. With port 0 set, that is the port the
    // system chose.
    return m_listening ? m_sockets->ListenerPort() : m_serverPort;
}

void VQelTcp::SetServerPort(int32_t Value)
{
    if (Connected())
        StopServer();
    m_serverPort = Value;
}

void VQelTcp::SetDistributor(VQelGeneralDistributor *Value)
{
    // The transport asks for the notice too (notices are mutual: a top distributor that uses this
    // transport as its ComHandler hears through it that the transport goes away).
    if (Value)
        FreeNotification(Value);
    if (m_internal)
        m_internal->SetTarget(Value);
}

void VQelTcp::Loaded()
{
    VQelCommunicationComponent::Loaded();
    // During loading, a rename is not followed, so the name is applied once here after loading.
    m_internal->FollowName(Name());
}

void VQelTcp::SetName(std::string name)
{
    util::TComponent::SetName(std::move(name));
    if (!IsLoading())
        m_internal->FollowName(Name());
}

VQelTcpClient *VQelTcp::GetClient(int32_t i) const
{
    // Public indices skip slot 0, so GetClient(0) is m_clients[1], the first accepted connection.
    if (i < 0 || i >= ClientCount()) {
        util::DebugNotice("VQelTcp.GetClient: index je za rohem");
        return nullptr;
    }
    return m_clients[static_cast<size_t>(i) + 1];
}

VQelTcpClient *VQelTcp::FindClient(TTcpSocketId socket) const
{
    const int index = indexOf(socket);
    // Unlike GetClient, this can return the outgoing client from slot 0.
    return index < 0 ? nullptr : m_clients[static_cast<size_t>(index)];
}

int VQelTcp::indexOf(const VQelTcpClient *client) const
{
    if (!client)
        return -1;
    for (size_t i = 0; i < m_clients.size(); ++i)
        if (m_clients[i] == client)
            return static_cast<int>(i);
    return -1;
}

int VQelTcp::indexOf(TTcpSocketId socket) const
{
    // Socket 0 never matches, so a stopped client whose socket was zeroed is not found by socket.
    if (socket == 0)
        return -1;
    for (size_t i = 0; i < m_clients.size(); ++i)
        if (m_clients[i] && m_clients[i]->m_socket == socket)
            return static_cast<int>(i);
    return -1;
}

bool VQelTcp::queued(TTcpSocketId socket, VQelTcp_PendingEvent::Kind kind) const
{
    return std::any_of(m_pendingEvents.begin(), m_pendingEvents.end(),
                       [&](const VQelTcp_PendingEvent &e) { return e.socket == socket && e.kind == kind; });
}

void VQelTcp::dropQueued(TTcpSocketId socket, bool disconnectsOnly)
{
    std::erase_if(m_pendingEvents, [&](const VQelTcp_PendingEvent &e) {
        // With disconnectsOnly set, queued Data and other kinds for the socket stay in the queue.
        return e.socket == socket && (!disconnectsOnly || e.kind == VQelTcp_PendingEvent::Disconnect);
    });
}

VQelTcpClient *VQelTcp::makeClient(bool asClient)
{
    VQelTcpClient *client = nullptr;
    // OnCreateClient may supply its own object; a default one is made if it leaves client null.
    // The write limit follows the direction in both cases.
    if (OnCreateClient)
        raise([&] { OnCreateClient(this, client, asClient); });
    if (!client)
        client = new VQelTcpClient(this);
    client->m_asClient = asClient;
    client->m_writeLimit = asClient ? VQelTcpClient::kOutgoingWriteLimit : VQelTcpClient::kAcceptedWriteLimit;
    return client;
}

void VQelTcp::reportError(VQelTcpClient *client, const std::string &text, int code)
{
    if (OnError) {
        VQelTcpClient *argument = client;
        // Status messages such as "Connected to" also go through OnError, told apart by the code
        // the caller passes.
        raise([&] { OnError(this, argument, text, code); });
    }
}

void VQelTcp::retire(int index)
{
    VQelTcpClient *client = m_clients[static_cast<size_t>(index)];
    // Slot 0 is nulled rather than erased, so the outgoing slot keeps index 0. Erasing a later
    // slot shifts the indices behind it, which is why callers look clients up again with indexOf.
    if (index == 0)
        m_clients[0] = nullptr;
    else
        m_clients.erase(m_clients.begin() + index);
    // Retired clients are only freed in freeRetired, which leave calls when the outermost scope
    // closes. Pointers held by running handlers therefore stay valid.
    m_retired.push_back(client);
}

void VQelTcp::freeRetired()
{
    std::vector<VQelTcpClient *> retired;
    // The list is taken out before any delete, so m_retired is empty while the destructors run.
    retired.swap(m_retired);
    for (VQelTcpClient *client : retired)
        delete client;
}

template <class F> void VQelTcp::raise(F &&f)
{
    // The application's handlers run on the event loop's behalf: what they throw stops here, so
    // the transport's bookkeeping (lock count, queue, client list) stays whole.
    try {
        f();
    } catch (const std::exception &e) {
        LogError(0, std::string("VQelTcp: event handler failed: ") + e.what());
    } catch (...) {
        LogError(0, "VQelTcp: event handler failed");
    }
}

// ------------------------------------------------------------------ contract

bool VQelTcp::StartComm()
{
    // Both are tried with no short-circuit; the result is true if either one started.
    const bool server = StartServer();
    const bool client = StartClient();
    return server || client;
}

void VQelTcp::StopComm()
{
    StopServer();
    StopClient();
}

bool VQelTcp::SendData(const char *Buffer, int Count)
{
    if (!m_clients.front())
        return false;
    return SendChannelData(m_clients.front(), Buffer, Count);
}

bool VQelTcp::SendChannelData(TChannel Channel, const char *Buffer, int Count)
{
    // A count of 0 with a null buffer is allowed and leads to the success path.
    if (Count < 0 || (Count > 0 && !Buffer))
        return false;
    // A Write that fails raises an Error notice, whose handlers can retire the client. This scope
    // keeps the object alive until the function returns.
    THandlerScope scope(this, false);
    VQelTcpClient *client = nullptr;
    if (!Channel || Channel == this) {
        // The main channel, named nullptr or (TreatMainChannelAsNil false) this transport.
        client = m_clients.front();
        if (!client)
            return false;
    } else {
        // Compare first: a channel that is neither listed nor waiting to be freed is looked at
        // only to tell a connection object from anything else.
        for (VQelTcpClient *listed : m_clients)
            if (listed && listed == Channel)
                client = listed;
        if (!client) {
            VQelTcpClient *stray = nullptr;
            for (VQelTcpClient *retired : m_retired)
                if (retired == Channel)
                    stray = retired;
            if (!stray)
                stray = dynamic_cast<VQelTcpClient *>(Channel);
            // Code 4 when the channel is a connection object, listed as retired or found by type,
            // and code 5 for anything else.
            reportError(stray, "Writing to non-existing Client", stray ? 4 : 5);
            return false;
        }
    }
    // A stopped client (socket 0) or one whose disconnect is already under way accepts no data.
    if (client->m_socket == 0 || client->m_disconnectHandled)
        return false;
    const auto count = static_cast<size_t>(Count);
    size_t written = 0;
    if (client->m_connected) {
        // Writing straight to the socket only when nothing is pending keeps bytes in order. For
        // example, were m_writeLimit 4096 and Count 10000, at most 4086 bytes go to Write, and the
        // rest is queued.
        if (client->m_pending.Empty() && count > 0)
            written = m_sockets->Write(client->m_socket, Buffer,
                                       std::min(count, static_cast<size_t>(client->m_writeLimit - 10)));
    } else if (!m_clientStarted) {
        // The client is neither connected nor started, so there is nothing to send to. A started
        // client that is still connecting keeps its data in m_pending, and handleConnect sends it.
        return false;
    }
    if (written == count)
        return true;
    // The write may have raised handlers that removed the client; if so the data is dropped rather
    // than queued on an object that is leaving.
    if (indexOf(client) < 0 || client->m_disconnectHandled)
        return false; // the connection went away while writing
    client->m_pending.Append(Buffer + written, count - written);
    // The whole pending buffer counts toward the limit, so one oversized call or many small ones
    // both end the connection.
    if (client->m_pending.Size() > m_pendingOutputLimit) {
        dropOverflowing(client);
        return false;
    }
    // While still connecting, writable watching is not used, because the layer's write notifier is
    // reporting the connect.
    if (client->m_connected)
        m_sockets->WatchWritable(client->m_socket, true);
    return true;
}

void VQelTcp::dropOverflowing(VQelTcpClient *client)
{
    const TTcpSocketId socket = client->m_socket;
    // The pending data is discarded before the report. The connection is then ended like a peer
    // close, unless a handler already removed the client.
    client->m_pending.Clear();
    reportError(client, util::SysErrorText(kNoBufferSpace), 1);
    if (indexOf(client) < 0)
        return;
    disconnectNotice(socket);
    m_sockets->Close(socket);
}

void VQelTcp::GetConfigAsString(std::string &S)
{
    S = Endpoint(m_clientHost, m_clientPort);
    const int32_t serverPort = ServerPort();
    // A negative server port leaves the server part out. For example, client "srv" port 5000 with
    // server address empty and port 6000 gives "srv:5000 :6000".
    if (serverPort >= 0)
        S += ' ' + Endpoint(m_serverLocalAddress, serverPort);
}

std::string VQelTcp::ConfigAsString()
{
    std::string text;
    GetConfigAsString(text);
    return text;
}

void VQelTcp::SetConfigAsString(const std::string &S)
{
    THandlerScope scope(this, false);
    // A started client is started once, with host and port both in place.
    const bool restart = m_clientStarted;
    // StopClient clears m_clientStarted, so SetClientHost below does not restart on its own. The
    // one restart at the end uses the final host and port.
    if (restart)
        StopClient();
    size_t pos = 0;
    SetClientHost(util::NextToken(pos, S, ":"));
    m_clientPort = util::GetInteger(pos, S, m_clientPort, true);
    if (pos < S.size() && S[pos] == ' ')
        ++pos;
    // If there is no second part, the port stays -1, and StartServer then declines to listen.
    int32_t serverPort = -1;
    if (pos < S.size()) {
        bool consume = true;
        std::string item;
        util::NextTokenEx(pos, S, ":", item, consume);
        if (consume) {
            SetServerLocalAddress(item);
            serverPort = util::GetInteger(pos, S, -1, true);
        } else {
            size_t at = 0;
            serverPort = util::GetInteger(at, item, -1, true);
        }
    }
    SetServerPort(serverPort);
    if (restart)
        (void)StartClient();
}

bool VQelTcp::ShowConfigDialog()
{
    // The dialog edits a copy of host and port text. Nothing changes unless it returns true.
    const TTcpConfigDialogProc &dialog = ConfigDialog();
    if (!dialog) {
        util::DebugNotice("VQelTcp.ShowConfigDialog: no dialog installed");
        return false;
    }
    TTcpConfigDialogValues values{m_clientHost, std::to_string(m_clientPort)};
    if (!dialog(values))
        return false;
    ApplyConfigDialog(values.Host, values.Port);
    return true;
}

void VQelTcp::SetConfigDialog(TTcpConfigDialogProc dialog)
{
    ConfigDialog() = std::move(dialog);
}

void VQelTcp::ApplyConfigDialog(const std::string &hostText, const std::string &portText)
{
    int32_t port = m_clientPort;
    // The port field is trimmed and parsed; text that does not parse keeps the old port.
    if (util::ParseDecimal(util::TrimText(portText), port))
        m_clientPort = port;
    // The host goes last, so a host entered as "srv:7000" overrides the port field. Its restart,
    // if any, uses the final pair.
    SetClientHost(hostText);
}

void VQelTcp::Release()
{
    if (m_destroying)
        return;
    m_released = true;
    // With no scope open, the object is deleted at once. Otherwise the outermost leave deletes it
    // once the lock count is 0.
    if (m_lockCount == 0 && m_depth == 0) {
        delete this;
        return;
    }
    m_freeAfterReplay = true;
}

// ------------------------------------------------------------------ server and client

bool VQelTcp::StartServer()
{
    THandlerScope scope(this, false);
    // Any earlier listener and every accepted client are dropped first.
    StopServer();
    if (m_serverPort < 0)
        return false;
    m_listening = true;
    // Every failure to listen leaves the server closed (the tick tries again); a port that is in
    // use and an address that is not valid are the usual ones.
    if (m_sockets->Listen(m_serverLocalAddress, m_serverPort) != 0)
        m_listening = false;
    // This is set whether or not the listen succeeded, so a failed server is tried again by Tick.
    m_serverWanted = true;
    if (m_listening) {
        // The overall state follows the outgoing connection: Connected only while its socket is
        // open.
        m_state = m_clientSocket != 0 && m_sockets->IsOpen(m_clientSocket) ? CommStateConnected
                                                                           : CommStateDisconnected;
        raise([&] { DoStateChange(nullptr, m_state); });
    }
    return m_listening;
}

void VQelTcp::StopServer()
{
    THandlerScope scope(this, false);
    const bool wasListening = m_listening;
    // The loop runs from the last slot down to 1. Sockets are closed and their queued events
    // dropped before any handler runs, so no queued notice reaches a client being removed.
    for (size_t i = m_clients.size(); i-- > 1;) {
        m_sockets->Close(m_clients[i]->m_socket);
        dropQueued(m_clients[i]->m_socket, false);
    }
    m_sockets->CloseListener();
    m_serverWanted = false;
    m_listening = false;
    // Clients are retired from the back, so the index stays size-1. Each handler runs after its
    // client is off the list.
    while (m_clients.size() > 1) {
        VQelTcpClient *client = m_clients.back();
        retire(static_cast<int>(m_clients.size()) - 1);
        if (OnClientChange)
            raise([&] { OnClientChange(this, client, vqioRemove); });
        // The peer's channel goes with it: whoever keeps data for it forgets it here.
        raise([&] { DoStateChange(client, CommStateDisconnected); });
    }
    if (wasListening)
        raise([&] { DoStateChange(nullptr, m_state); });
}

bool VQelTcp::StartClient()
{
    THandlerScope scope(this, false);
    std::string survivors;
    // Data queued while an earlier attempt was still connecting is carried over to the new attempt
    // instead of being lost.
    if (VQelTcpClient *entry = m_clients.front(); entry && entry->m_socket != 0 && !entry->m_connected)
        survivors = entry->m_pending.View();
    StopClient();
    if (m_clientPort <= 0)
        return false;
    m_lastConnectAttempt = util::GetTickCount();
    int error = 0;
    const TTcpSocketId socket = m_sockets->Connect(m_clientHost, m_clientPort, error);
    if (socket == 0)
        return false;
    m_clientSocket = socket;
    m_clientStarted = true;
    VQelTcpClient *entry = m_clients.front();
    // The slot-0 object is reused when StopClient left it in place; only its socket was zeroed.
    if (!entry) {
        entry = makeClient(true);
        m_clients.front() = entry;
    }
    entry->m_asClient = true;
    entry->m_pending.Assign(survivors);
    entry->m_socket = socket;
    entry->m_host = m_clientHost;
    entry->m_port = m_clientPort;
    entry->m_connected = false;
    entry->m_disconnectHandled = false;
    entry->m_disconnectExpected = false;
    entry->m_writeLimit = VQelTcpClient::kOutgoingWriteLimit;
    // A status report through OnError with code 3.
    reportError(entry, "Connecting to " + Endpoint(m_clientHost, m_clientPort), 3);
    return true;
}

void VQelTcp::StopClient()
{
    THandlerScope scope(this, false);
    const TTcpSocketId socket = m_clientSocket;
    VQelTcpClient *entry = m_clients.front();
    const bool listed = socket != 0 && entry && entry->m_socket == socket;
    // Open, or closed by the peer with its end still waiting in the queue.
    if (socket != 0 && (m_sockets->IsOpen(socket) || (listed && entry->m_connected))) {
        if (listed)
            entry->m_disconnectExpected = !entry->m_connected;
        // Handled at once, also from inside a handler: the caller closed it and is told now.
        THandlerScope handler(this, true);
        handleDisconnect(socket);
    }
    m_clientStarted = false;
    // The reconnect wait starts from the configured interval again.
    m_currentReconnectInterval = m_reconnectInterval;
    if (VQelTcpClient *kept = m_clients.front())
        kept->m_socket = 0;
}

// ------------------------------------------------------------------ socket notices

void VQelTcp::connectNotice(TTcpSocketId socket)
{
    THandlerScope scope(this, true);
    // A connect is always queued, even when no handler is running. The scope's leave replays it at
    // once, so every connect is handled by handleConnect from the queue.
    m_pendingEvents.push_back({VQelTcp_PendingEvent::Connect, socket, {}});
}

void VQelTcp::handleConnect(TTcpSocketId socket)
{
    const int index = indexOf(socket);
    // An index of 1 or more means the socket is already an accepted client. Index 0 falls through
    // as the outgoing connection.
    if (index >= 1) {
        reportError(m_clients[static_cast<size_t>(index)], "Client connecting twice", 0);
        return;
    }
    const std::string host = m_sockets->RemoteHost(socket);
    const int32_t port = m_sockets->RemotePort(socket);
    if (socket != m_clientSocket) {
        VQelTcpClient *client = makeClient(false);
        client->m_socket = socket;
        client->m_host = host;
        client->m_port = port;
        // The client is listed before the report, so handlers can find it. m_connected is only set
        // after the report.
        m_clients.push_back(client);
        reportError(client, "Connected from " + Endpoint(host, port), 1);
        client->m_connected = true;
        if (OnClientChange)
            raise([&] { OnClientChange(this, client, vqioAdd); });
        raise([&] { DoStateChange(client, CommStateConnected); });
        return;
    }
    VQelTcpClient *entry = m_clients.front();
    if (!entry) {
        util::DebugNotice("jiste false?");
        entry = makeClient(true);
        m_clients.front() = entry;
    }
    entry->m_socket = socket;
    entry->m_host = host;
    entry->m_port = port;
    reportError(entry, "Connected to " + Endpoint(host, port), 1);
    // The configured receive buffer size is applied only to the outgoing connection, and only when
    // it differs.
    if (m_sockets->ReceiveBufferSize(socket) != m_receiveBufferSize)
        m_sockets->SetReceiveBufferSize(socket, m_receiveBufferSize);
    entry->m_connected = true;
    if (OnClientChange)
        raise([&] { OnClientChange(this, entry, vqioAdd); });
    m_state = CommStateConnected;
    raise([&] { DoStateChange(nullptr, CommStateConnected); });
    // What was sent while connecting goes out now.
    if (m_clients.front() == entry && entry->m_socket == socket && !entry->m_pending.Empty()) {
        writeSome(entry);
    }
}

void VQelTcp::readableNotice(TTcpSocketId socket)
{
    THandlerScope scope(this, true);
    // This scope already counts 1, so a count above 1 means another handler is running. Reading is
    // deferred once, and the watch is switched off so the notifier does not fire again and again
    // until replay turns it back on.
    if (m_lockCount > 1) {
        if (!queued(socket, VQelTcp_PendingEvent::Readable))
            m_pendingEvents.push_back({VQelTcp_PendingEvent::Readable, socket, {}});
        m_sockets->WatchReadable(socket, false);
        return;
    }
    readAll(socket);
}

void VQelTcp::readAll(TTcpSocketId socket)
{
    std::unique_ptr<char[]> buffer;
    size_t total = 0;
    // Reading stops once a queued Disconnect exists for the socket, so data read later cannot get
    // ahead of what is already in the queue. It also stops at 1 MiB (1u << 20) per call; the rest
    // waits for the next notice.
    while (total < kReadBudget && !queued(socket, VQelTcp_PendingEvent::Disconnect)) {
        const size_t ready = m_sockets->Available(socket);
        if (ready == 0)
            break;
        if (!buffer)
            buffer.reset(new char[kReadChunk]);
        const bool wasListed = indexOf(socket) >= 0;
        const size_t got = m_sockets->Read(socket, buffer.get(), std::min(ready, kReadChunk));
        if (got == 0)
            break;
        total += got;
        deliver(socket, buffer.get(), got, false);
        // A socket that was never listed keeps being read, because its data goes into the queue
        // behind a pending Connect.
        if (wasListed && indexOf(socket) < 0)
            break; // a handler dropped the connection
    }
}

void VQelTcp::deliver(TTcpSocketId socket, const char *data, size_t size, bool cached)
{
    const int index = indexOf(socket);
    // Data for slot 0 goes to DoReceiveData. Accepted clients go to the advanced handler with the
    // client object.
    if (index == 0) {
        raise([&] { DoReceiveData(data, size); });
    } else if (index > 0) {
        VQelTcpClient *client = m_clients[static_cast<size_t>(index)];
        if (const TAdvancedEventReceiveData &handler = OnAdvancedReceiveData())
            raise([&] { handler(this, client, data, static_cast<uint16_t>(size)); });
    } else if (!cached && queued(socket, VQelTcp_PendingEvent::Connect)) {
        m_pendingEvents.push_back({VQelTcp_PendingEvent::Data, socket, std::string(data, size)});
    } else {
        reportError(nullptr, cached ? "Cached data came from unconnected socket" : "Data came from unconnected socket",
                    2);
    }
}

void VQelTcp::writableNotice(TTcpSocketId socket)
{
    THandlerScope scope(this, true);
    if (m_lockCount > 1) {
        if (!queued(socket, VQelTcp_PendingEvent::Writable))
            m_pendingEvents.push_back({VQelTcp_PendingEvent::Writable, socket, {}});
        m_sockets->WatchWritable(socket, false);
        return;
    }
    writePending(socket);
}

void VQelTcp::writePending(TTcpSocketId socket)
{
    // Socket 0, as passed by Tick, means every connection.
    if (socket != 0) {
        const int index = indexOf(socket);
        if (index >= 0)
            writeSome(m_clients[static_cast<size_t>(index)]);
        else
            m_sockets->WatchWritable(socket, false);
        return;
    }
    // Every connection, last first; the list is copied, as a failing write may shorten it.
    const std::vector<VQelTcpClient *> clients = m_clients;
    for (size_t i = clients.size(); i-- > 0;)
        if (clients[i] && indexOf(clients[i]) >= 0)
            writeSome(clients[i]);
}

void VQelTcp::writeSome(VQelTcpClient *client)
{
    const TTcpSocketId socket = client->m_socket;
    if (!client->m_connected || socket == 0)
        return;
    if (!client->m_pending.Empty()) {
        const std::string_view pending = client->m_pending.View();
        // At most m_writeLimit - 10 bytes go out per call, and only the bytes actually written are
        // consumed.
        const size_t n = std::min(pending.size(), static_cast<size_t>(client->m_writeLimit - 10));
        client->m_pending.Consume(m_sockets->Write(socket, pending.data(), n));
    }
    // The watch stays on only while data is left and the same connection is still listed.
    if (indexOf(client) >= 0 && client->m_socket == socket)
        m_sockets->WatchWritable(socket, !client->m_pending.Empty());
}

void VQelTcp::disconnectNotice(TTcpSocketId socket)
{
    THandlerScope scope(this, true);
    if (m_lockCount > 1) {
        // The unread data is taken out now, because the layer closes the socket once this notice
        // returns. It is queued ahead of the Disconnect.
        queueRemainingData(socket);
        m_pendingEvents.push_back({VQelTcp_PendingEvent::Disconnect, socket, {}});
        return;
    }
    handleDisconnect(socket);
}

void VQelTcp::queueRemainingData(TTcpSocketId socket)
{
    const int index = indexOf(socket);
    VQelTcpClient *client = index >= 0 ? m_clients[static_cast<size_t>(index)] : nullptr;
    // Also a connection whose connect notice still waits: its last bytes must not be lost.
    if (client ? client->m_disconnectHandled : !queued(socket, VQelTcp_PendingEvent::Connect))
        return;
    // The flag also stops handleDisconnect from reading again and makes SendChannelData refuse.
    if (client)
        client->m_disconnectHandled = true;
    std::unique_ptr<char[]> buffer(new char[kReadChunk]);
    for (;;) {
        const size_t ready = m_sockets->Available(socket);
        if (ready == 0)
            break;
        const size_t got = m_sockets->Read(socket, buffer.get(), std::min(ready, kReadChunk));
        if (got == 0)
            break;
        m_pendingEvents.push_back({VQelTcp_PendingEvent::Data, socket, std::string(buffer.get(), got)});
    }
}

void VQelTcp::handleDisconnect(TTcpSocketId socket)
{
    if (const int index = indexOf(socket); index >= 0) {
        VQelTcpClient *client = m_clients[static_cast<size_t>(index)];
        // Remaining data is delivered before the client leaves the list, and only once per client.
        if (!client->m_disconnectHandled) {
            client->m_disconnectHandled = true;
            if (client->m_connected)
                readAll(socket);
        }
        // The client is looked up again, because the data handlers may have removed it or shifted
        // its index.
        const int now = indexOf(client);
        if (now >= 0) {
            const bool expected = client->m_disconnectExpected;
            retire(now);
            if (OnClientChange)
                raise([&] { OnClientChange(this, client, vqioRemove); });
            // An expected disconnect, such as a stopped attempt that never connected, is removed
            // from the list without a state change.
            if (!expected) {
                if (now == 0) {
                    m_state = CommStateDisconnected;
                    raise([&] { DoStateChange(nullptr, CommStateDisconnected); });
                } else {
                    raise([&] { DoStateChange(client, CommStateDisconnected); });
                }
            }
        }
    }
    m_sockets->Close(socket);
    // Only queued Disconnect entries are dropped, so a second Disconnect for this socket does not
    // run again.
    dropQueued(socket, true);
}

void VQelTcp::errorNotice(TTcpSocketId socket, TTcpErrorEvent event, int &code)
{
    THandlerScope scope(this, true);
    const bool sendOrReceive = event == TTcpErrorEvent::Send || event == TTcpErrorEvent::Receive;
    // Here the lock count includes this scope, so the Disconnect always waits in the queue and
    // runs when the handler's scope closes.
    if (sendOrReceive && (code == kShutDown || code == kReset || code == kAborted)) {
        // Handled as the end of the connection; inside this handler it waits in the queue.
        queueRemainingData(socket);
        m_pendingEvents.push_back({VQelTcp_PendingEvent::Disconnect, socket, {}});
    }
    // A Disconnect error on the outgoing socket is marked expected and closed here, so its later
    // handling raises no Disconnected state.
    if (event == TTcpErrorEvent::Disconnect && socket == m_clientSocket) {
        if (VQelTcpClient *entry = m_clients.front(); entry && entry->m_socket == socket)
            entry->m_disconnectExpected = true;
        m_sockets->Close(socket);
    }
    if (const int index = indexOf(socket); index >= 0) {
        VQelTcpClient *client = m_clients[static_cast<size_t>(index)];
        reportError(client, util::SysErrorText(code), 1);
        // A handler reporting code 0 still gets the text but does not move the state to Failed.
        if (code != 0) {
            m_state = CommStateFailed;
            raise([&] { DoStateChange(index == 0 ? nullptr : client, CommStateFailed); });
        }
    }
    // Zero tells the layer the error has been dealt with.
    code = 0;
}

// ------------------------------------------------------------------ queue and tick

void VQelTcp::replay()
{
    // This guard keeps a nested leave from starting a second replay while one is running.
    if (m_replaying)
        return;
    m_replaying = true;
    while (!m_pendingEvents.empty() && m_lockCount == 0) {
        VQelTcp_PendingEvent event = std::move(m_pendingEvents.front());
        m_pendingEvents.pop_front();
        // Each event runs with the lock raised, so notices that arrive meanwhile queue up behind
        // it instead of nesting.
        ++m_lockCount;
        bool stop = false;
        switch (event.kind) {
        case VQelTcp_PendingEvent::Data:
            if (indexOf(event.socket) < 0) {
                reportError(nullptr, "Cached data came from unconnected socket", 2);
                // Cached data for a connection that is gone ends this replay. The events left
                // behind wait for the next time the lock count drops to 0.
                stop = true;
            } else {
                deliver(event.socket, event.data.data(), event.data.size(), true);
            }
            break;
        case VQelTcp_PendingEvent::Connect:
            handleConnect(event.socket);
            break;
        case VQelTcp_PendingEvent::Readable:
            if (!queued(event.socket, VQelTcp_PendingEvent::Disconnect)) {
                // This turns back on the read watch that readableNotice turned off when it
                // deferred the read.
                m_sockets->WatchReadable(event.socket, true);
                readAll(event.socket);
            }
            break;
        case VQelTcp_PendingEvent::Writable:
            if (!queued(event.socket, VQelTcp_PendingEvent::Disconnect))
                writePending(event.socket);
            break;
        case VQelTcp_PendingEvent::Disconnect:
            handleDisconnect(event.socket);
            break;
        }
        --m_lockCount;
        if (stop)
            break;
    }
    m_replaying = false;
}

bool VQelTcp::leave(bool handler)
{
    // Replay runs before the depth drops, so clients retired during replay are not freed while its
    // handlers are still using them.
    if (handler && --m_lockCount == 0)
        replay();
    // Returns false only when this call deleted the transport.
    if (--m_depth > 0 || m_destroying)
        return true;
    freeRetired();
    if (m_freeAfterReplay && m_lockCount == 0) {
        delete this;
        return false;
    }
    return true;
}

void VQelTcp::Tick(uint32_t TheTime)
{
    THandlerScope scope(this, false);
    if (m_reconnectInterval != 0 &&
        util::TickElapsed(m_lastConnectAttempt, m_currentReconnectInterval, TheTime)) {
        m_currentReconnectInterval = m_reconnectInterval;
        m_lastConnectAttempt = TheTime;
        const VQelTcpClient *entry = m_clients.front();
        // A started client is reconnected only when it has no live, connected socket.
        if (m_clientStarted && (!entry || entry->m_socket == 0 || !entry->m_connected))
            (void)StartClient();
        if (m_serverWanted && !m_listening)
            (void)StartServer();
    }
    // While a handler is running, polling is skipped; the queue takes care of the rest.
    if (m_lockCount != 0)
        return;
    // Socket ids are copied first, since handlers may change the list. Slot 0 is polled only while
    // the client is started, and a stopped slot with socket 0 fails indexOf and is skipped.
    std::vector<TTcpSocketId> sockets;
    for (size_t i = 0; i < m_clients.size(); ++i)
        if (m_clients[i] && (i > 0 || m_clientStarted))
            sockets.push_back(m_clients[i]->m_socket);
    for (TTcpSocketId socket : sockets)
        if (indexOf(socket) >= 0)
            readableNotice(socket);
    // Pending output is flushed on every tick, in addition to what writable notices send.
    writableNotice(0);
}

} // namespace qel::comm
