#include "comm/udp/VQelUdp.h"

#include "comm/VQelDistributor.h"
#include "comm/VQelTopDistributor.h"
#include "util/Clock.h"
#include "util/NetworkInterfaces.h"
#include "util/TextHelpers.h"
#include "util/TickHelpers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <stdexcept>
#include <system_error>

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

// Errors of a send that mean the source address or the interface is no longer there (the
// interface list read before the send is out of date). A send from a source address that no
// interface has any more is refused as "network unreachable" when it names its interface.
bool IsAddressGone(int error)
{
    return error == EADDRNOTAVAIL || error == EINVAL || error == ENODEV || error == ENXIO || error == ENETUNREACH;
}

bool SameInterfaces(const util::TQelNetworkInterfaceList &a, const util::TQelNetworkInterfaceList &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        return x.Address == y.Address && x.Mask == y.Mask && x.Flags == y.Flags && x.Index == y.Index &&
               x.Name == y.Name;
    });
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
    m_sockets.OnDatagram = [this](int binding, const sockaddr_in &from, const TUdpArrival &arrival,
                                  const char *data, size_t length) { Receipt(binding, from, arrival, data, length); };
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
    if (util::ParseDecimal(value.substr(colon + 1), port))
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
    (void)RefreshInterfaces();

    // One socket on all interfaces serves every interface, present and future (see the header):
    // nothing needs binding again when an interface comes, goes or changes its address.
    const std::vector<TUdpBinding> wanted = {{0, port}};
    m_sockets.Close();
    if (m_sockets.Bindings() != wanted)
        m_sockets.SetBindings(wanted);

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
        if (m_clients.size() > 1 && m_clients.back().get() == peer) {
            m_peerIndex.erase(KeyOf(*peer));
            m_clients.pop_back();
        }
    }
    ForgetPeerKeys();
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

bool VQelUdp::RefreshInterfaces()
{
    util::TQelNetworkInterfaceList fresh;
    (void)util::GetNetworkInterfaces(fresh);
    const bool changed = !SameInterfaces(fresh, m_interfaces);
    if (changed) {
        m_interfaces = std::move(fresh);
        ++m_interfacesGeneration;
    }
    return changed;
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
        SendToPeer(*client, Buffer, length);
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
    if (address == kDirectedBroadcasts || address == kLimitedBroadcast)
        SendBroadcasts(address == kDirectedBroadcasts, static_cast<uint16_t>(port), Buffer, length);
    else
        SendTo(address, port, Buffer, length);
    return true;
}

// The limited broadcast goes out once per usable interface (its first address is the source);
// the directed broadcasts once per usable address, to that address's subnet. The interface list
// is read again first: an address gone or new since the last send is followed at once.
void VQelUdp::SendBroadcasts(bool directed, uint16_t port, const char *data, size_t length)
{
    (void)RefreshInterfaces();
    bool narrowed = false;
    if (!m_broadcastInterface.empty())
        for (const util::TQelNetworkInterface &entry : m_interfaces)
            narrowed = narrowed || (Usable(entry) && entry.Name == m_broadcastInterface);
    // Copied: a failed send reads the list again.
    const util::TQelNetworkInterfaceList interfaces = m_interfaces;
    std::unordered_set<uint32_t> done;
    bool any = false;
    for (const util::TQelNetworkInterface &entry : interfaces) {
        if (!Usable(entry) || (narrowed && entry.Name != m_broadcastInterface))
            continue;
        if (!directed && !done.insert(entry.Index).second)
            continue;
        any = true;
        (void)SendVia(entry, directed ? ntohl(entry.DirectedBroadcast) : 0xFFFFFFFFu, port, data, length, true);
    }
    if (!any)
        NoteSendFailure("", "UdpSend: no usable network interface");
    else
        m_failedSends.erase("");
}

bool VQelUdp::SendVia(const util::TQelNetworkInterface &entry, uint32_t address, uint16_t port, const char *data,
                      size_t length, bool broadcast)
{
    TUdpVia via{entry.Index, ntohl(entry.Address)};
    for (int attempt = 0;; ++attempt) {
        try {
            m_sockets.SendTo(address, port, data, length, broadcast, &via);
            m_failedSends.erase(entry.Name);
            return true;
        } catch (const std::system_error &e) {
            // The address or the interface went away since the list was read: read it again and
            // try once more through the interface's address now, if it still has one.
            if (attempt == 0 && IsAddressGone(e.code().value()) && RefreshInterfaces()) {
                const util::TQelNetworkInterface *now = nullptr;
                for (const util::TQelNetworkInterface &candidate : m_interfaces)
                    if (!now && Usable(candidate) && candidate.Name == entry.Name)
                        now = &candidate;
                if (now) {
                    via = {now->Index, ntohl(now->Address)};
                    if (broadcast && address != 0xFFFFFFFFu)
                        address = ntohl(now->DirectedBroadcast);
                    continue;
                }
            }
            NoteSendFailure(entry.Name, "UdpSend: " + entry.Name + " (" + util::Ipv4Text(ntohl(entry.Address)) +
                                            "): " + std::strerror(e.code().value()));
            return false;
        }
    }
}

void VQelUdp::NoteSendFailure(const std::string &key, const std::string &text)
{
    if (m_failedSends.insert(key).second && OnError)
        OnError(this, 2, text);
}

// A peer is answered through the interface its datagrams came in on, from the address they were
// meant for: a device outside the host's subnets is reached on its own link all the same.
void VQelUdp::SendToPeer(VQelUdpClient &peer, const char *data, size_t length)
{
    const int32_t port = peer.Port();
    if (port < 0 || port > 65535)
        throw std::invalid_argument("UDP send: port " + std::to_string(port) + " out of range");
    in_addr target{};
    const TUdpPeerPath &path = peer.Path();
    if (path.InterfaceIndex == 0 || path.LocalAddress == 0 || inet_pton(AF_INET, peer.Address().c_str(), &target) != 1) {
        SendTo(peer.Address(), port, data, length);
        return;
    }
    TUdpVia via{path.InterfaceIndex, path.LocalAddress};
    try {
        m_sockets.SendTo(ntohl(target.s_addr), static_cast<uint16_t>(port), data, length, false, &via);
    } catch (const std::system_error &e) {
        if (!IsAddressGone(e.code().value()))
            throw;
        // The interface or its address is gone: the routes decide.
        (void)RefreshInterfaces();
        SendTo(peer.Address(), port, data, length);
    }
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

TUdpPeerPath VQelUdp::PathOf(const TUdpArrival &arrival)
{
    TUdpPeerPath path;
    path.InterfaceIndex = arrival.interfaceIndex;
    path.LocalAddress = arrival.localAddress;
    for (int pass = 0; pass < 2 && path.InterfaceName.empty(); ++pass) {
        // The list may not know the interface yet (it came up after the last read): once more.
        if (pass == 1 && !RefreshInterfaces())
            break;
        for (const util::TQelNetworkInterface &entry : m_interfaces) {
            if (entry.Index != arrival.interfaceIndex)
                continue;
            if (path.InterfaceName.empty() || ntohl(entry.Address) == arrival.localAddress) {
                path.InterfaceName = entry.Name;
                path.LocalMask = ntohl(entry.Mask);
            }
        }
    }
    if (path.InterfaceName.empty() && arrival.interfaceIndex != 0) {
        char name[IF_NAMESIZE] = {};
        if (if_indextoname(arrival.interfaceIndex, name))
            path.InterfaceName = name;
    }
    return path;
}

VQelUdp::TPeerKey VQelUdp::KeyOf(const VQelUdpClient &peer)
{
    in_addr a{};
    (void)inet_pton(AF_INET, peer.Address().c_str(), &a);
    return {ntohl(a.s_addr), peer.Path().InterfaceIndex, static_cast<uint16_t>(peer.Port())};
}

void VQelUdp::ForgetPeerKeys()
{
    if (m_clients.size() <= 1)
        m_peerIndex.clear();
}

// Drops the least recently heard of quarter of the peers, each reported as ShutDownAll reports
// its peers and forgotten by the top distributor; the others keep their order.
void VQelUdp::EvictIdlePeers()
{
    std::vector<VQelUdpClient *> peers;
    peers.reserve(m_clients.size() - 1);
    for (size_t i = 1; i < m_clients.size(); ++i)
        peers.push_back(m_clients[i].get());
    const size_t count = std::max<size_t>(static_cast<size_t>(m_peerLimit) / 4, 1);
    if (peers.size() < count)
        return;
    std::nth_element(peers.begin(), peers.begin() + static_cast<std::ptrdiff_t>(count - 1), peers.end(),
                     [](const VQelUdpClient *a, const VQelUdpClient *b) { return a->LastHeard() < b->LastHeard(); });
    const uint64_t newestEvicted = peers[count - 1]->LastHeard();
    std::unordered_set<VQelUdpClient *> victims;
    for (size_t i = 1; i < m_clients.size() && victims.size() < count; ++i)
        if (m_clients[i]->LastHeard() <= newestEvicted)
            victims.insert(m_clients[i].get());
    auto *top = dynamic_cast<VQelTopDistributor *>(m_distributor);
    for (VQelUdpClient *peer : victims) {
        if (OnClientChange)
            OnClientChange(this, peer, vqioRemove);
        DoStateChange(peer, CommStateDisconnected);
        if (top)
            (void)top->DeleteChannel(peer);
    }
    // A handler may have shut the peers down meanwhile: only what is still listed goes.
    size_t kept = 1;
    for (size_t i = 1; i < m_clients.size(); ++i) {
        VQelUdpClient *peer = m_clients[i].get();
        if (victims.count(peer)) {
            m_peerIndex.erase(KeyOf(*peer));
            m_clients[i].reset();
        } else {
            m_clients[kept++] = std::move(m_clients[i]);
        }
    }
    m_clients.resize(kept);
}

void VQelUdp::Receipt(int, const sockaddr_in &from, const TUdpArrival &arrival, const char *data, size_t length)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    const std::string address = text;
    const int32_t port = ntohs(from.sin_port);
    ++m_receipts;

    VQelUdpClient *client = nullptr;
    bool mainClient = false;
    if (m_clients.front()->Port() == port && m_clients.front()->Address() == address) {
        client = m_clients.front().get();
        mainClient = true;
    } else {
        const TPeerKey key{ntohl(from.sin_addr.s_addr), arrival.interfaceIndex, static_cast<uint16_t>(port)};
        if (auto it = m_peerIndex.find(key); it != m_peerIndex.end()) {
            client = it->second;
            client->SetLastHeard(m_receipts);
            // The interface may have another address or netmask since the peer was first heard.
            if (client->Path().LocalAddress != arrival.localAddress || client->PathGeneration() != m_interfacesGeneration) {
                client->SetPath(PathOf(arrival));
                client->SetPathGeneration(m_interfacesGeneration);
            }
        } else {
            if (ClientCount() >= m_peerLimit)
                EvictIdlePeers();
            // The list grows in steps, as the peers of a scan arrive in bursts.
            const size_t count = m_clients.size() - 1;
            if (m_clients.size() + 1 > m_clients.capacity())
                m_clients.reserve(count + count / 10 + 9 + 1);
            m_clients.push_back(std::make_unique<VQelUdpClient>(this, address, port));
            client = m_clients.back().get();
            client->SetPath(PathOf(arrival));
            client->SetPathGeneration(m_interfacesGeneration);
            client->SetLastHeard(m_receipts);
            m_peerIndex.emplace(key, client);
            if (OnClientChange)
                OnClientChange(this, client, vqioAdd);
            DoStateChange(client, CommStateConnected);
            // A handler may have shut the peers down meanwhile; then the datagram has no channel.
            auto again = m_peerIndex.find(key);
            if (again == m_peerIndex.end() || again->second != client)
                return;
        }
    }
    const TAdvancedEventReceiveData handler = OnAdvancedReceiveData();
    if (handler)
        handler(this, mainClient ? MainChannel() : client, data, static_cast<uint16_t>(length));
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
