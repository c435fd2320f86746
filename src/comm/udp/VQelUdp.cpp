#include "comm/udp/VQelUdp.h"

#include "comm/VQelDistributor.h"
#include "util/Clock.h"
#include "util/TickHelpers.h"

#include <arpa/inet.h>
#include <charconv>
#include <netdb.h>
#include <stdexcept>

namespace qel::comm {

namespace {

constexpr uint32_t kRetryIntervalMs = 20000;
constexpr const char *kLimitedBroadcast = "255.255.255.255";
constexpr const char *kDirectedBroadcasts = "255.255.255.255b";

// Up and not loopback: the transport binds to it and broadcasts on it.
bool Usable(const util::TQelNetworkInterface &entry)
{
    return (entry.Flags & (util::kIffUp | util::kIffLoopback)) == util::kIffUp;
}

// A decimal integer, optionally signed, and nothing else.
bool ParseDecimal(const std::string &text, int32_t &value)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    int32_t parsed = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, parsed);
    if (ec != std::errc() || ptr != end || begin == end)
        return false;
    value = parsed;
    return true;
}

} // namespace

// The internal distributor. It also watches the Distributor for its owner: removal notices are
// mutual in the component model, so a top distributor that drops its own notice of this
// transport (setting another ComHandler, or while being destroyed) drops the transport's notice
// with it; the internal distributor's notice is a separate one and survives that.
class VQelUdp::TInternalDistributor : public VQelDistributor
{
public:
    explicit TInternalDistributor(VQelUdp *udp) : VQelDistributor(udp, "VQelUdp_Distributor"), m_udp(udp) {}

    void Notification(util::TComponent *component, util::TOperation operation) override
    {
        VQelDistributor::Notification(component, operation);
        if (operation == util::TOperation::opRemove && component && component == m_udp->m_distributor)
            m_udp->m_distributor = nullptr;
    }

private:
    VQelUdp *m_udp;
};

VQelUdp::VQelUdp(util::TComponent *owner, std::string name)
    : VQelCommunicationComponent(owner, std::move(name))
{
    m_clients.reserve(9);
    m_clients.push_back(std::make_unique<VQelUdpClient>(this));
    m_internal = new TInternalDistributor(this);
    // It hangs below our Distributor only; it must not attach itself anywhere when loading ends.
    m_internal->SetAutomaticConnect(false);
    m_internal->OnTimerPoll = [this](VQelGeneralDistributor *, uint32_t &TheTime) { RetryTick(TheTime); };
    m_sockets.OnDatagram = [this](int binding, const sockaddr_in &from, const char *data, size_t length) {
        Receipt(binding, from, data, length);
    };
    m_sockets.OnStatus = [this](bool connected, const std::string &text) { SocketStatus(connected, text); };
}

VQelUdp::~VQelUdp()
{
    try {
        StopServer();
        StopClient();
    } catch (...) {
        // A handler failed while the transport is going away; the sockets are closed below.
    }
    m_sockets.OnDatagram = nullptr;
    m_sockets.OnStatus = nullptr;
    m_sockets.Close();
    m_clients.clear();
    SetDistributor(nullptr);
    delete m_internal;
    m_internal = nullptr;
}

VQelUdpClient *VQelUdp::GetClient(int32_t i) const
{
    if (i < 0 || i >= ClientCount())
        throw std::out_of_range("VQelUdp::GetClient: index " + std::to_string(i));
    return m_clients[static_cast<size_t>(i) + 1].get();
}

void VQelUdp::SetDistributor(VQelGeneralDistributor *value)
{
    if (m_distributor && m_internal)
        m_internal->SetDistributor(nullptr);
    // The removal notice of the old distributor is kept: notices are mutual in the component
    // model, and dropping ours would also stop a top distributor that uses this transport as its
    // ComHandler from hearing that the transport goes away. Notification compares pointers, so
    // a stale notice does no harm.
    m_distributor = value;
    if (value) {
        FreeNotification(value);
        if (m_internal) {
            m_internal->FreeNotification(value);
            m_internal->SetDistributor(value);
        }
    }
}

void VQelUdp::Notification(util::TComponent *component, util::TOperation operation)
{
    VQelCommunicationComponent::Notification(component, operation);
    if (operation == util::TOperation::opRemove && component && component == m_distributor)
        m_distributor = nullptr;
}

void VQelUdp::Loaded()
{
    VQelCommunicationComponent::Loaded();
    NameInternalDistributor(Name());
}

void VQelUdp::SetName(std::string name)
{
    util::TComponent::SetName(std::move(name));
    if (!IsLoading())
        NameInternalDistributor(Name());
}

void VQelUdp::NameInternalDistributor(const std::string &name)
{
    if (!m_internal)
        return;
    try {
        m_internal->SetName(name + "_FDistributor");
    } catch (const std::invalid_argument &) {
        // A name that would clash keeps the old one; the distributor is found by pointer anyway.
    }
}

std::string VQelUdp::ClientHost() const
{
    if (ClientPort() < 0)
        return ClientAddress();
    return ClientAddress() + ':' + std::to_string(ClientPort());
}

void VQelUdp::SetClientHost(const std::string &value)
{
    const size_t colon = value.find(':');
    if (colon == std::string::npos) {
        SetClientAddress(value);
        return;
    }
    SetClientAddress(value.substr(0, colon));
    int32_t port = 0;
    if (ParseDecimal(value.substr(colon + 1), port))
        SetClientPort(port);
}

TCommState VQelUdp::GetState()
{
    return m_sockets.IsOpen() ? CommStateConnected : CommStateDisconnected;
}

bool VQelUdp::StartComm()
{
    StartServer();
    StartClient();
    return true;
}

void VQelUdp::StopComm()
{
    StopServer();
    StopClient();
}

void VQelUdp::StartServer()
{
    m_serverWanted = true;
    OpenSockets();
}

void VQelUdp::StopServer()
{
    m_serverWanted = false;
    ShutDownAll();
}

void VQelUdp::StartClient()
{
    m_clientStarted = true;
    m_clientState = CommStateConnected;
    DoStateChange(nullptr, CommStateConnected);
}

void VQelUdp::StopClient()
{
    m_clientStarted = false;
    // Peers stay listed and ServerState stays as it is; the sockets close.
    if (!m_serverWanted || m_serverPort < 0)
        m_sockets.Close();
}

void VQelUdp::OpenSockets()
{
    m_lastOpenAttempt = util::GetTickCount();
    if (m_serverState == CommStateConnected || m_serverState == CommStateFirst)
        ShutDownAll();
    if (m_serverPort < 0 && !m_clientStarted)
        return;
    if (m_serverPort > 65535)
        throw std::invalid_argument("UDP: server port " + std::to_string(m_serverPort) + " out of range");
    const uint16_t port = m_serverPort >= 0 && m_serverWanted ? static_cast<uint16_t>(m_serverPort) : 0;
    (void)util::GetNetworkInterfaces(m_interfaces);
    m_refreshInterfaces = false;

    // One binding per usable interface, in list order, then one on all interfaces.
    std::vector<TUdpBinding> wanted;
    for (const util::TQelNetworkInterface &entry : m_interfaces)
        if (Usable(entry))
            wanted.push_back({ntohl(entry.Address), port});
    wanted.push_back({0, port});
    // The bindings are rebuilt whenever they differ from the interfaces now (not only when their
    // number or port changed): an interface that got another address would otherwise keep a
    // binding that can never succeed, and the retry would fail for ever.
    m_sockets.Close();
    if (m_sockets.Bindings() != wanted)
        m_sockets.SetBindings(std::move(wanted));

    m_opening = true;
    bool opened = false;
    try {
        opened = m_sockets.Open();
    } catch (...) {
        m_opening = false;
        throw;
    }
    m_opening = false;
    const TCommState result = opened ? CommStateConnected : CommStateFailed;
    if (result != m_serverState || (m_clientStarted && result != m_clientState)) {
        m_serverState = result;
        if (m_clientStarted)
            m_clientState = result;
        DoStateChange(nullptr, result);
    }
}

void VQelUdp::ShutDownAll()
{
    while (m_clients.size() > 1) {
        VQelUdpClient *peer = m_clients.back().get();
        if (OnClientChange)
            OnClientChange(this, peer, vqioRemove);
        DoStateChange(peer, CommStateDisconnected);
        // A handler may have shut down already (re-entrance): free only what is still ours.
        if (m_clients.size() > 1 && m_clients.back().get() == peer)
            m_clients.pop_back();
    }
    m_sockets.Close();
    if (m_serverState != CommStateDisconnected) {
        m_serverState = CommStateDisconnected;
        DoStateChange(nullptr, CommStateDisconnected);
    }
}

void VQelUdp::RetryTick(uint32_t TheTime)
{
    if (!m_sockets.IsOpen() && m_serverWanted && m_serverPort >= 0 &&
        util::TickElapsed(m_lastOpenAttempt, kRetryIntervalMs, TheTime))
        StartServer();
}

void VQelUdp::RefreshInterfacesIfNeeded()
{
    if (m_interfaces.empty() || m_refreshInterfaces) {
        (void)util::GetNetworkInterfaces(m_interfaces);
        m_refreshInterfaces = false;
    }
}

bool VQelUdp::SendData(const char *Buffer, int Count)
{
    return SendChannelData(nullptr, Buffer, Count);
}

bool VQelUdp::SendChannelData(TChannel Channel, const char *Buffer, int Count)
{
    if (Count < 0 || (Count > 0 && !Buffer))
        return false;
    const size_t length = static_cast<size_t>(Count);
    if (Channel && Channel != this) {
        auto *client = dynamic_cast<VQelUdpClient *>(Channel);
        // A peer kept after StopClient closed the sockets has nothing to send from.
        if (!client || !m_sockets.IsOpen())
            return false;
        SendTo(client->Address(), client->Port(), Buffer, length);
        return true;
    }
    if (!m_clientStarted)
        return false;
    if (!m_sockets.IsOpen())
        StartServer();
    if (m_clientState != CommStateConnected || !m_sockets.IsOpen())
        return true;
    const std::string &address = ClientAddress();
    const int32_t port = ClientPort();
    if (port < 0 || port > 65535)
        throw std::invalid_argument("UDP send: port " + std::to_string(port) + " out of range");
    if (address == kDirectedBroadcasts) {
        RefreshInterfacesIfNeeded();
        // Linux refuses a directed broadcast without the broadcast permission (EACCES), so it is
        // switched on around each of these sends too.
        for (const util::TQelNetworkInterface &entry : m_interfaces)
            if (Usable(entry))
                m_sockets.SendTo(ntohl(entry.DirectedBroadcast), static_cast<uint16_t>(port), Buffer, length,
                                 true);
    } else if (address == kLimitedBroadcast) {
        RefreshInterfacesIfNeeded();
        m_sockets.SendTo(0xFFFFFFFFu, static_cast<uint16_t>(port), Buffer, length, true);
    } else {
        SendTo(address, port, Buffer, length);
    }
    return true;
}

void VQelUdp::SendTo(const std::string &address, int32_t port, const char *data, size_t length)
{
    if (port < 0 || port > 65535)
        throw std::invalid_argument("UDP send: port " + std::to_string(port) + " out of range");
    in_addr resolved{};
    if (inet_pton(AF_INET, address.c_str(), &resolved) != 1) {
        // A host name, resolved at each send.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *found = nullptr;
        const int error =
            address.empty() ? EAI_NONAME : ::getaddrinfo(address.c_str(), nullptr, &hints, &found);
        if (error != 0 || !found)
            throw std::runtime_error("UDP send: cannot resolve \"" + address + "\": " + gai_strerror(error));
        resolved = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    m_sockets.SendTo(ntohl(resolved.s_addr), static_cast<uint16_t>(port), data, length, false);
}

void VQelUdp::Receipt(int, const sockaddr_in &from, const char *data, size_t length)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    const std::string address = text;
    const int32_t port = ntohs(from.sin_port);

    size_t index = m_clients.size();
    for (size_t i = 0; i < m_clients.size(); ++i) {
        if (m_clients[i]->Port() == port && m_clients[i]->Address() == address) {
            index = i;
            break;
        }
    }
    VQelUdpClient *client = nullptr;
    if (index == m_clients.size()) {
        // The list grows in steps, as the peers of a scan arrive in bursts.
        const size_t count = m_clients.size() - 1;
        if (m_clients.size() + 1 > m_clients.capacity())
            m_clients.reserve(count + count / 10 + 9 + 1);
        m_clients.push_back(std::make_unique<VQelUdpClient>(this, address, port));
        client = m_clients.back().get();
        if (OnClientChange)
            OnClientChange(this, client, vqioAdd);
        DoStateChange(client, CommStateConnected);
        // A handler may have shut the peers down meanwhile; then the datagram has no channel.
        if (m_clients.size() <= index || m_clients[index].get() != client)
            return;
    } else {
        client = m_clients[index].get();
    }
    const TAdvancedEventReceiveData handler = OnAdvancedReceiveData();
    if (handler)
        handler(this, index == 0 ? MainChannel() : client, data, static_cast<uint16_t>(length));
}

void VQelUdp::SocketStatus(bool connected, const std::string &text)
{
    if (OnError)
        OnError(this, 1, "UdpStatus: " + text);
    // A report made while OpenSockets opens the set (a bind refused) is carried by OpenSockets'
    // own result, which reports the state once; taking it here as well would report the closed
    // set as disconnected first and then as failed, on every retry.
    if (m_opening)
        return;
    const TCommState state =
        connected ? CommStateConnected : (m_sockets.IsOpen() ? CommStateFailed : CommStateDisconnected);
    if (state != m_serverState) {
        m_serverState = state;
        DoStateChange(nullptr, state);
    }
}

} // namespace qel::comm
