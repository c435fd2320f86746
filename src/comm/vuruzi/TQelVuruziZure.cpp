/*
 * Chooses one inner transport (a serial port, a bridge device, or a TCP client or listening
 * server) from the port name or config text, and forwards start, stop, send, connected and state
 * calls to the transport of that kind. The inner transports are created on first use and take the
 * settings cached in this object at that moment; later setters update the cache and pass the value
 * on to any transport already created. Their receive and state events come back through the Relay
 * methods, which filter by kind and map the transport's own channel to this component. m_kind is
 * the shared state that every dispatch reads: SetCommPort and SetConfigAsString set it, and they
 * stop the transports of other kinds first. The destructor clears each transport's handlers before
 * releasing it.
 */
#include "comm/vuruzi/TQelVuruziZure.h"

#include "comm/VQelGeneralDistributor.h"
#include "comm/tcp/VQelTcp.h"
#include "util/SystemHelpers.h"
#include "util/TextHelpers.h"

#include <string_view>
#include <vector>

namespace qel::comm {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps at the text's end, so a text shorter than the prefix compares a shorter piece
    // and fails.
    return text.substr(0, prefix.size()) == prefix;
}

// The part after "tcp://" as a listening port: a whole decimal number 1 to 65535, else 0.
int32_t ListeningPort(const std::string &rest)
{
    int32_t port = 0;
    // "502" gives 502; "70000" and "0" give 0, which callers read as "not a server port".
    if (!util::ParseDecimal(rest, port) || port < 1 || port > 65535)
        return 0;
    return port;
}

// Rules 2 to 4 of the kind: a bridge's serial string, a reserved name, else a serial port.
TVuruziKind KindOfDeviceName(const std::string &name)
{
    // The bridge test comes first, so a bridge's serial string is never taken as reserved or
    // serial.
    if (VQelCommCP2112::IsDeviceName(name))
        return vzkBridge;
    if (StartsWith(name, TQelVuruziZure::kReservedPrefix))
        return vzkReserved;
    return vzkSerial;
}

// The kind of a "tcp://" name (rest: what follows the prefix).
TVuruziKind KindOfTcpRest(const std::string &rest)
{
    return ListeningPort(rest) != 0 ? vzkTcpServer : vzkTcpClient;
}

} // namespace

TQelVuruziZure::TQelVuruziZure(util::TComponent *owner, std::string name)
    : VQelCommunicationComponent(owner, std::move(name))
{
}

TQelVuruziZure::~TQelVuruziZure()
{
    // With no kind set, the contract methods find no transport and do nothing while the inner
    // transports are torn down.
    m_kind = vzkNone;
    // The inner transports raise nothing into a component that is going away.
    const auto detach = [](VQelCommunicationComponent *inner) {
        inner->SetOnReceiveData(nullptr);
        inner->SetOnAdvancedReceiveData(nullptr);
        inner->SetOnStateChange(nullptr);
        inner->SetOnAdvancedStateChange(nullptr);
    };
    if (VQelTcp *tcp = m_tcp) {
        // Each pointer is cleared before its transport is detached and freed, so nothing reaching
        // back into this object finds a transport that is going away.
        m_tcp = nullptr;
        detach(tcp);
        tcp->Release();
    }
    if (VQelCommCP2112 *bridge = m_bridge) {
        m_bridge = nullptr;
        detach(bridge);
        // The owner link is cut before the stop and release, so BridgeFreed is not called back
        // into this destructor with a pointer that no longer matches m_bridge.
        bridge->SetOwnerLink(nullptr);
        bridge->StopComm();
        bridge->Release();
    }
    if (TVQSComm32 *serial = m_serial) {
        m_serial = nullptr;
        detach(serial);
        // The serial transport is owned and deleted here; the TCP and bridge transports are
        // Released instead.
        delete serial;
    }
}

TVuruziKind TQelVuruziZure::KindOfPortName(const std::string &name)
{
    if (StartsWith(name, kTcpPrefix))
        return KindOfTcpRest(name.substr(std::string_view(kTcpPrefix).size()));
    return KindOfDeviceName(name);
}

// ---- inner transports -----------------------------------------------------------------------

TVQSComm32 &TQelVuruziZure::Serial()
{
    // Created with the cached line settings, so values set before it existed still apply; every
    // event is routed through a relay tagged Serial.
    if (!m_serial) {
        auto *serial = new TVQSComm32();
        // It opens only when its kind is picked (see AdoptSerial), never by a setting given here.
        serial->SetAutoReconnect(false);
        serial->SetBaudRate(m_baudRate);
        serial->SetParity(m_parity);
        serial->SetDataBits(m_dataBits);
        serial->SetStopBits(m_stopBits);
        // Plain receive data is relayed with no kind check; RelayReceive passes everything on.
        serial->SetOnReceiveData([this](VQelCommunicationComponent *, const char *b, uint16_t n) { RelayReceive(b, n); });
        serial->SetOnAdvancedReceiveData([this](VQelCommunicationComponent *, TChannel c, const char *b, uint16_t n) {
            RelayAdvancedReceive(TSource::Serial, c, b, n);
        });
        serial->SetOnStateChange([this](util::TComponent *, TCommState s) { RelayState(TSource::Serial, s); });
        serial->SetOnAdvancedStateChange([this](VQelCommunicationComponent *, TChannel c, TCommState s) {
            RelayAdvancedState(TSource::Serial, c, s);
        });
        // Stored only once fully set up, so the lazy getters never hand out a half-configured
        // transport.
        m_serial = serial;
    }
    return *m_serial;
}

VQelCommCP2112 &TQelVuruziZure::Bridge()
{
    // Built like the serial transport, with AutoReconnect off until the bridge kind is picked, and
    // with the cached protocol and debug levels.
    if (!m_bridge) {
        auto *bridge = new VQelCommCP2112();
        bridge->SetAutoReconnect(false);
        bridge->SetProtocol(m_protocol);
        bridge->SetDebugLevels(m_debugLevels);
        bridge->SetOnReceiveData([this](VQelCommunicationComponent *, const char *b, uint16_t n) { RelayReceive(b, n); });
        bridge->SetOnAdvancedReceiveData([this](VQelCommunicationComponent *, TChannel c, const char *b, uint16_t n) {
            RelayAdvancedReceive(TSource::Bridge, c, b, n);
        });
        bridge->SetOnStateChange([this](util::TComponent *, TCommState s) { RelayState(TSource::Bridge, s); });
        bridge->SetOnAdvancedStateChange([this](VQelCommunicationComponent *, TChannel c, TCommState s) {
            RelayAdvancedState(TSource::Bridge, c, s);
        });
        // The bridge reports through this link when it is freed, so BridgeFreed can drop the
        // pointer.
        bridge->SetOwnerLink([this](VQelCommCP2112 *freed) { BridgeFreed(freed); });
        m_bridge = bridge;
    }
    return *m_bridge;
}

VQelTcp &TQelVuruziZure::Tcp()
{
    if (!m_tcp) {
        auto *tcp = new VQelTcp();
        tcp->SetOnReceiveData([this](VQelCommunicationComponent *, const char *b, uint16_t n) { RelayReceive(b, n); });
        tcp->SetOnAdvancedReceiveData([this](VQelCommunicationComponent *, TChannel c, const char *b, uint16_t n) {
            RelayAdvancedReceive(TSource::Tcp, c, b, n);
        });
        tcp->SetOnStateChange([this](util::TComponent *, TCommState s) { RelayState(TSource::Tcp, s); });
        tcp->SetOnAdvancedStateChange([this](VQelCommunicationComponent *, TChannel c, TCommState s) {
            RelayAdvancedState(TSource::Tcp, c, s);
        });
        // Takes the distributor cached now; later changes reach it through SetDistributor.
        tcp->SetDistributor(m_distributor);
        m_tcp = tcp;
    }
    return *m_tcp;
}

// The serial transport as the current kind: it takes Grab and AutoReconnect now (the latter
// opens a closed port when on).
void TQelVuruziZure::AdoptSerial()
{
    // Callers create the serial transport before calling this, so m_serial is not null here.
    TVQSComm32 &serial = *m_serial;
    // Each setter is called only on a change, because turning AutoReconnect on opens a closed
    // port.
    if (serial.Grab() != m_grab)
        serial.SetGrab(m_grab);
    if (serial.AutoReconnect() != m_autoReconnect)
        serial.SetAutoReconnect(m_autoReconnect);
}

// The serial port of a new name. An open port reopens under it (its own CommPort setter); a closed
// one takes the name as when it is loaded, without the closing report its setter would queue,
// which would reach the relays after the port has opened again.
void TQelVuruziZure::SelectSerialPort(const std::string &name)
{
    TVQSComm32 &serial = Serial();
    if (serial.Connected()) {
        serial.SetCommPort(name);
    } else {
        serial.BeginLoading();
        serial.SetCommPort(name);
        serial.EndLoading();
    }
    // Applied after the name, so with AutoReconnect on a closed port opens under the new name, not
    // the old one.
    AdoptSerial();
}

// A transport of another kind is stopped and stays so: without its AutoReconnect no setting
// passed on to it opens it again.
void TQelVuruziZure::StopSerialForOtherKind()
{
    // Cleared before the stop, so the transport is already without AutoReconnect when it closes.
    m_serial->SetAutoReconnect(false);
    m_serial->StopComm();
}

void TQelVuruziZure::StopBridgeForOtherKind()
{
    m_bridge->SetAutoReconnect(false);
    m_bridge->StopComm();
}

void TQelVuruziZure::StopOthers(TVuruziKind kind)
{
    // Transports never created are skipped, and vzkNone or vzkReserved stops every transport that
    // exists.
    if (m_serial && kind != vzkSerial)
        StopSerialForOtherKind();
    if (m_bridge && kind != vzkBridge)
        StopBridgeForOtherKind();
    if (m_tcp) {
        // Both TCP roles share one transport, so each role is stopped unless it is the kind;
        // vzkTcpClient stops only the server, vzkSerial stops both.
        if (kind != vzkTcpServer)
            m_tcp->StopServer();
        if (kind != vzkTcpClient)
            m_tcp->StopClient();
    }
}

void TQelVuruziZure::BridgeFreed(VQelCommCP2112 *freed)
{
    // A freed pointer that is not the current bridge leaves m_bridge as it is and only logs a
    // debug notice.
    if (freed == m_bridge)
        m_bridge = nullptr;
    else
        util::DebugNotice("to asi melo sedet");
}

// ---- port name and config text ---------------------------------------------------------------

void TQelVuruziZure::SetCommPort(const std::string &Value)
{
    // Returns early only for the same name while connected; the same name while closed goes
    // through again and may start the port.
    if (Value == m_commPort && Connected())
        return;
    m_commPort = Value;
    const TVuruziKind kind = KindOfPortName(Value);
    const bool wasConnected = Connected();
    StopOthers(kind);
    m_kind = kind;
    const bool start = wasConnected || m_autoReconnect;
    switch (kind) {
    case vzkBridge: {
        VQelCommCP2112 &bridge = Bridge();
        bridge.SetDeviceName(Value);
        // Stopped after the name changes and whatever its state, so it runs under the new name
        // only if start is true.
        bridge.StopComm();
        if (start)
            (void)bridge.StartComm();
        // Set after the start decision, since the bridge's AutoReconnect may still be off from
        // creation or from StopBridgeForOtherKind.
        bridge.SetAutoReconnect(m_autoReconnect);
        break;
    }
    case vzkSerial:
        SelectSerialPort(Value);
        break;
    case vzkTcpClient: {
        VQelTcp &tcp = Tcp();
        // Stopped before the host changes: a started client would otherwise be restarted by the
        // host setter, only to be stopped again here.
        tcp.StopComm();
        tcp.SetClientHost(Value.substr(std::string_view(kTcpPrefix).size()));
        if (start)
            (void)tcp.StartClient();
        break;
    }
    case vzkTcpServer: {
        VQelTcp &tcp = Tcp();
        // The port cannot be 0 here, since the kind was found to be a server from this same rest.
        tcp.SetServerPort(ListeningPort(Value.substr(std::string_view(kTcpPrefix).size())));
        tcp.StopComm();
        if (start)
            (void)tcp.StartServer();
        break;
    }
    case vzkNone:
    case vzkReserved:
        break;
    }
}

void TQelVuruziZure::SetConfigAsString(const std::string &S)
{
    // Kept as the text GetConfigAsString returns when no transport of the kind exists, as for
    // vzkReserved.
    m_configText = S;
    TVuruziKind kind;
    std::string rest;
    if (StartsWith(S, kTcpPrefix)) {
        rest = S.substr(std::string_view(kTcpPrefix).size());
        kind = KindOfTcpRest(rest);
    } else {
        size_t pos = 0;
        // Only the first word of the text decides the kind; the whole text goes to the transport.
        kind = KindOfDeviceName(util::NextWord(pos, S));
    }
    StopOthers(kind);
    switch (kind) {
    case vzkBridge:
        Bridge().SetConfigAsString(S);
        // The port name is read back from the bridge, so it matches what the bridge parsed from
        // the text.
        m_commPort = m_bridge->DeviceName();
        m_bridge->SetAutoReconnect(m_autoReconnect);
        break;
    case vzkSerial: {
        TVQSComm32 &serial = Serial();
        // A negative timeout throws; what was taken before it still counts here.
        const auto copyBack = [&] {
            m_commPort = serial.CommPort();
            m_baudRate = serial.BaudRate();
            // m_kind is set here too, because a throw skips the assignment at the end of this
            // method.
            m_kind = kind;
        };
        try {
            serial.SetConfigAsString(S);
        } catch (...) {
            copyBack();
            throw;
        }
        copyBack();
        // Grab and AutoReconnect are applied only when the whole text was taken.
        AdoptSerial();
        break;
    }
    case vzkTcpClient:
        // The client gets only the text after the prefix, and the port name is rebuilt from what
        // the transport reports back.
        Tcp().SetConfigAsString(rest);
        m_commPort = kTcpPrefix + m_tcp->ConfigAsString();
        break;
    case vzkTcpServer: {
        const int32_t port = ListeningPort(rest);
        Tcp().SetServerPort(port);
        m_commPort = kTcpPrefix + std::to_string(port);
        break;
    }
    case vzkNone:
    case vzkReserved:
        break;
    }
    // Unlike SetCommPort, nothing is started here; only transports of other kinds are stopped.
    m_kind = kind;
}

void TQelVuruziZure::GetConfigAsString(std::string &S)
{
    // The text is rebuilt from the transport of the current kind, so it shows the settings now in
    // force rather than the text last given.
    switch (m_kind) {
    case vzkBridge:
        if (m_bridge) {
            m_bridge->GetConfigAsString(S);
            return;
        }
        break;
    case vzkSerial:
        if (m_serial) {
            m_serial->GetConfigAsString(S);
            return;
        }
        break;
    case vzkTcpClient:
        if (m_tcp) {
            S = kTcpPrefix + m_tcp->ConfigAsString();
            return;
        }
        break;
    case vzkTcpServer:
        if (m_tcp) {
            S = kTcpPrefix + std::to_string(m_tcp->ServerPort());
            return;
        }
        break;
    case vzkNone:
    case vzkReserved:
        break;
    }
    // Used for vzkNone, vzkReserved, and a kind whose transport was never created.
    S = m_configText;
}

std::string TQelVuruziZure::ConfigAsString()
{
    std::string S;
    GetConfigAsString(S);
    return S;
}

// ---- the contract ----------------------------------------------------------------------------

bool TQelVuruziZure::StartComm()
{
    // Returns false when the kind's transport does not exist or the kind is none or reserved.
    switch (m_kind) {
    case vzkBridge:
        return m_bridge && m_bridge->StartComm();
    case vzkSerial:
        return m_serial && m_serial->StartComm();
    case vzkTcpClient:
        return m_tcp && m_tcp->StartClient();
    case vzkTcpServer:
        return m_tcp && m_tcp->StartServer();
    case vzkNone:
    case vzkReserved:
        break;
    }
    return false;
}

void TQelVuruziZure::StopComm()
{
    switch (m_kind) {
    case vzkBridge:
        if (m_bridge)
            m_bridge->StopComm();
        break;
    case vzkSerial:
        if (m_serial)
            m_serial->StopComm();
        break;
    case vzkTcpClient:
        if (m_tcp)
            m_tcp->StopClient();
        break;
    case vzkTcpServer:
        if (m_tcp)
            m_tcp->StopServer();
        break;
    case vzkNone:
    case vzkReserved:
        break;
    }
}

bool TQelVuruziZure::SendData(const char *Buffer, int Count)
{
    switch (m_kind) {
    case vzkBridge:
        return m_bridge && m_bridge->SendData(Buffer, Count);
    case vzkSerial:
        return m_serial && m_serial->SendData(Buffer, Count);
    case vzkTcpClient:
        return m_tcp && m_tcp->SendChannelData(nullptr, Buffer, Count);
    case vzkTcpServer: {
        if (!m_tcp)
            return false;
        // A connection may go away while the block is written to another: each is looked up
        // again before it gets its copy.
        std::vector<VQelTcpClient *> clients;
        // The connections are listed first, so one that closes during a send does not shift the
        // loop's indices.
        for (int32_t i = 0; i < m_tcp->ClientCount(); ++i)
            clients.push_back(m_tcp->GetClient(i));
        for (VQelTcpClient *client : clients) {
            for (int32_t i = 0; i < m_tcp->ClientCount(); ++i)
                if (m_tcp->GetClient(i) == client) {
                    (void)m_tcp->SendChannelData(client, Buffer, Count);
                    break;
                }
        }
        // Returns true whatever the single sends returned, even with no connections.
        return true;
    }
    case vzkNone:
    case vzkReserved:
        break;
    }
    return false;
}

bool TQelVuruziZure::TcpClientOpen() const
{
    const VQelTcpClient *client = m_tcp ? m_tcp->MainClient() : nullptr;
    // Open means the main client has a socket and the transport's socket set still holds it open.
    return client && client->Socket() != 0 && m_tcp->Sockets().IsOpen(client->Socket());
}

bool TQelVuruziZure::TcpServerConnected() const
{
    // A listening server counts as connected only once at least one peer has connected.
    return m_tcp && m_tcp->Listening() && m_tcp->ClientCount() > 0;
}

bool TQelVuruziZure::Connected()
{
    switch (m_kind) {
    case vzkBridge:
        return m_bridge && m_bridge->Connected();
    case vzkSerial:
        return m_serial && m_serial->Connected();
    case vzkTcpClient:
        return TcpClientOpen();
    case vzkTcpServer:
        return TcpServerConnected();
    case vzkNone:
    case vzkReserved:
        break;
    }
    return false;
}

TCommState TQelVuruziZure::GetState()
{
    switch (m_kind) {
    case vzkBridge:
        return m_bridge ? m_bridge->GetState() : CommStateDisconnected;
    case vzkSerial:
        return m_serial ? m_serial->GetState() : CommStateDisconnected;
    case vzkTcpClient:
        return m_tcp ? m_tcp->GetState() : CommStateDisconnected;
    case vzkTcpServer:
        // The server's state is derived from its listening and peer count, not taken from the
        // transport's own state.
        return TcpServerConnected() ? CommStateConnected : CommStateDisconnected;
    case vzkNone:
    case vzkReserved:
        break;
    }
    return CommStateDisconnected;
}

// ---- relays ------------------------------------------------------------------------------------

bool TQelVuruziZure::SourceMatchesKind(TSource source) const
{
    // Before any kind is chosen, events from every source pass.
    if (m_kind == vzkNone)
        return true;
    switch (source) {
    case TSource::Serial:
        return m_kind == vzkSerial;
    case TSource::Bridge:
        return m_kind == vzkBridge;
    case TSource::Tcp:
        // Both TCP roles share one transport, so its events pass for either TCP kind.
        return m_kind == vzkTcpClient || m_kind == vzkTcpServer;
    }
    return false;
}

TChannel TQelVuruziZure::MapChannel(TChannel channel)
{
    // An inner transport given as the channel becomes this component; null and any other channel,
    // such as a TCP peer, pass unchanged.
    if (channel && (channel == m_serial || channel == m_bridge || channel == m_tcp))
        return this;
    return channel;
}

void TQelVuruziZure::RelayReceive(const char *Buffer, uint16_t BufferLength)
{
    if (m_onReceiveData)
        m_onReceiveData(this, Buffer, BufferLength);
}

void TQelVuruziZure::RelayAdvancedReceive(TSource source, TChannel Channel, const char *Buffer,
                                          uint16_t BufferLength)
{
    const TChannel channel = MapChannel(Channel);
    // Serial data on a channel other than the main one is dropped; bridge and TCP peer channels
    // pass.
    if (channel != nullptr && channel != this && source == TSource::Serial)
        return;
    if (m_onAdvancedReceiveData)
        m_onAdvancedReceiveData(this, channel, Buffer, BufferLength);
}

// Whether a CommStateDisconnected must go before this state, given what was relayed last.
static bool NeedsDisconnectFirst(TCommState State, bool kindSet, bool &connectedReported)
{
    // Trace: Connected then Connected again returns false, then true, so listeners see
    // Disconnected before the second Connected; any other state resets the flag.
    if (State != CommStateConnected) {
        connectedReported = false;
        return false;
    }
    // Before a kind is chosen, the flag is neither read nor set.
    if (!kindSet)
        return false;
    const bool twice = connectedReported;
    connectedReported = true;
    return twice;
}

void TQelVuruziZure::RelayState(TSource source, TCommState State)
{
    if (!SourceMatchesKind(source))
        return;
    // Worked out before the listener check, so the flag follows the states even when no listener
    // is set.
    const bool disconnectFirst = NeedsDisconnectFirst(State, m_kind != vzkNone, m_connectedReported);
    if (!m_onStateChange)
        return;
    if (disconnectFirst)
        m_onStateChange(this, CommStateDisconnected);
    m_onStateChange(this, State);
}

void TQelVuruziZure::RelayAdvancedState(TSource source, TChannel Channel, TCommState State)
{
    if (!SourceMatchesKind(source))
        return;
    const TChannel channel = MapChannel(Channel);
    // The rule is the main channel's: each peer of a listening port comes and goes on its own
    // channel, and a second peer's arrival is no disconnection of the first.
    const bool mainChannel = channel == nullptr || channel == this;
    // For a peer channel the main channel's flag is neither read nor changed.
    const bool disconnectFirst =
        mainChannel && NeedsDisconnectFirst(State, m_kind != vzkNone, m_connectedReportedAdvanced);
    if (!m_onAdvancedStateChange)
        return;
    if (disconnectFirst)
        m_onAdvancedStateChange(this, channel, CommStateDisconnected);
    m_onAdvancedStateChange(this, channel, State);
}

// ---- settings passed on ------------------------------------------------------------------------

void TQelVuruziZure::SetAutoReconnect(bool value)
{
    // Cached for SetCommPort and AdoptSerial, which hand it to the transport when its kind is
    // picked.
    m_autoReconnect = value;
    // Only the transport of the current kind takes it: another kind's stays stopped.
    if (m_serial && m_kind == vzkSerial)
        m_serial->SetAutoReconnect(value);
    if (m_bridge && m_kind == vzkBridge)
        m_bridge->SetAutoReconnect(value);
}

void TQelVuruziZure::SetBaudRate(TBaudRate value)
{
    // Line settings are passed on whatever the kind, since they do not open the port.
    m_baudRate = value;
    if (m_serial)
        m_serial->SetBaudRate(value);
}

uint32_t TQelVuruziZure::BaudRateInt() const { return BaudRateValue(m_baudRate); }

void TQelVuruziZure::SetBaudRateInt(uint32_t value)
{
    TBaudRate rate;
    // A value with no matching rate leaves the rate unchanged.
    if (BaudRateFromValue(value, rate))
        SetBaudRate(rate);
}

void TQelVuruziZure::SetParity(TParity value)
{
    m_parity = value;
    if (m_serial)
        m_serial->SetParity(value);
}

void TQelVuruziZure::SetStopBits(TStopBits value)
{
    m_stopBits = value;
    if (m_serial)
        m_serial->SetStopBits(value);
}

void TQelVuruziZure::SetDataBits(TDataBits value)
{
    m_dataBits = value;
    if (m_serial)
        m_serial->SetDataBits(value);
}

void TQelVuruziZure::SetGrab(VQelCommGrabCommand value)
{
    m_grab = value;
    // Taking part in a port's hand-over may open it: only for the current kind.
    if (m_serial && m_kind == vzkSerial)
        m_serial->SetGrab(value);
}

// These create the serial transport if it is absent, whatever the kind; their values are not
// cached here, so they live only in that transport.
const VQSComm32Chars &TQelVuruziZure::Chars() { return Serial().Chars(); }
void TQelVuruziZure::SetChars(const VQSComm32Chars &value) { Serial().SetChars(value); }
const VQSComm32Options &TQelVuruziZure::Options() { return Serial().Options(); }
void TQelVuruziZure::SetOptions(const VQSComm32Options &value) { Serial().SetOptions(value); }
const VQSComm32Signals &TQelVuruziZure::Signals() { return Serial().Signals(); }
void TQelVuruziZure::SetSignals(const VQSComm32Signals &value) { Serial().SetSignals(value); }
const VQSComm32Timeouts &TQelVuruziZure::Timeouts() { return Serial().Timeouts(); }
void TQelVuruziZure::SetTimeouts(const VQSComm32Timeouts &value) { Serial().SetTimeouts(value); }

void TQelVuruziZure::SetProtocolCP2112(TProtocolCP2112 value)
{
    m_protocol = value;
    if (m_bridge)
        m_bridge->SetProtocol(value);
}

void TQelVuruziZure::SetCP2112DebugLevels(VQelCommCP2112debugLevels value)
{
    m_debugLevels = value;
    if (m_bridge)
        m_bridge->SetDebugLevels(value);
}

void TQelVuruziZure::SetDistributor(VQelGeneralDistributor *value)
{
    // Registers for removal notice, so Notification can drop the pointer when the distributor goes
    // away.
    if (value)
        FreeNotification(value);
    m_distributor = value;
    if (m_tcp)
        m_tcp->SetDistributor(value);
}

void TQelVuruziZure::Notification(util::TComponent *component, util::TOperation operation)
{
    VQelCommunicationComponent::Notification(component, operation);
    // Only the cached pointer is cleared here; the TCP transport is not told.
    if (operation == util::TOperation::opRemove && component == m_distributor)
        m_distributor = nullptr;
}

// ---- serial line events ------------------------------------------------------------------------

template <class E> E TQelVuruziZure::LineEvent(E TVQSComm32::*field) const
{
    // Without a serial transport the handler reads as empty.
    return m_serial ? m_serial->*field : E{};
}

template <class E> void TQelVuruziZure::SetLineEvent(E TVQSComm32::*field, E handler)
{
    // Clearing a handler creates no transport; setting a non-empty one creates the serial
    // transport.
    if (!handler && !m_serial)
        return;
    Serial().*field = std::move(handler);
}

TNotifyEvent TQelVuruziZure::OnBreak() const { return LineEvent(&TVQSComm32::OnBreak); }
void TQelVuruziZure::SetOnBreak(TNotifyEvent handler) { SetLineEvent(&TVQSComm32::OnBreak, std::move(handler)); }
TEventChangeLines TQelVuruziZure::OnChangedCTS() const { return LineEvent(&TVQSComm32::OnChangedCTS); }
void TQelVuruziZure::SetOnChangedCTS(TEventChangeLines handler)
{
    SetLineEvent(&TVQSComm32::OnChangedCTS, std::move(handler));
}
TEventChangeLines TQelVuruziZure::OnChangedDSR() const { return LineEvent(&TVQSComm32::OnChangedDSR); }
void TQelVuruziZure::SetOnChangedDSR(TEventChangeLines handler)
{
    SetLineEvent(&TVQSComm32::OnChangedDSR, std::move(handler));
}
TNotifyEvent TQelVuruziZure::OnErrorFrame() const { return LineEvent(&TVQSComm32::OnErrorFrame); }
void TQelVuruziZure::SetOnErrorFrame(TNotifyEvent handler)
{
    SetLineEvent(&TVQSComm32::OnErrorFrame, std::move(handler));
}
TNotifyEvent TQelVuruziZure::OnErrorOverrun() const { return LineEvent(&TVQSComm32::OnErrorOverrun); }
void TQelVuruziZure::SetOnErrorOverrun(TNotifyEvent handler)
{
    SetLineEvent(&TVQSComm32::OnErrorOverrun, std::move(handler));
}
TNotifyEvent TQelVuruziZure::OnErrorParity() const { return LineEvent(&TVQSComm32::OnErrorParity); }
void TQelVuruziZure::SetOnErrorParity(TNotifyEvent handler)
{
    SetLineEvent(&TVQSComm32::OnErrorParity, std::move(handler));
}
TNotifyEvent TQelVuruziZure::OnErrorBreak() const { return LineEvent(&TVQSComm32::OnErrorBreak); }
void TQelVuruziZure::SetOnErrorBreak(TNotifyEvent handler)
{
    SetLineEvent(&TVQSComm32::OnErrorBreak, std::move(handler));
}
TEventError TQelVuruziZure::OnErrorOther() const { return LineEvent(&TVQSComm32::OnErrorOther); }
void TQelVuruziZure::SetOnErrorOther(TEventError handler)
{
    SetLineEvent(&TVQSComm32::OnErrorOther, std::move(handler));
}
TEventChangeLines TQelVuruziZure::OnRing() const { return LineEvent(&TVQSComm32::OnRing); }
void TQelVuruziZure::SetOnRing(TEventChangeLines handler) { SetLineEvent(&TVQSComm32::OnRing, std::move(handler)); }
TEventChangeLines TQelVuruziZure::OnChangedRLSD() const { return LineEvent(&TVQSComm32::OnChangedRLSD); }
void TQelVuruziZure::SetOnChangedRLSD(TEventChangeLines handler)
{
    SetLineEvent(&TVQSComm32::OnChangedRLSD, std::move(handler));
}
TNotifyEvent TQelVuruziZure::OnRxChar() const { return LineEvent(&TVQSComm32::OnRxChar); }
void TQelVuruziZure::SetOnRxChar(TNotifyEvent handler) { SetLineEvent(&TVQSComm32::OnRxChar, std::move(handler)); }
TNotifyEvent TQelVuruziZure::OnRxFlag() const { return LineEvent(&TVQSComm32::OnRxFlag); }
void TQelVuruziZure::SetOnRxFlag(TNotifyEvent handler) { SetLineEvent(&TVQSComm32::OnRxFlag, std::move(handler)); }
TNotifyEvent TQelVuruziZure::OnTxEmpty() const { return LineEvent(&TVQSComm32::OnTxEmpty); }
void TQelVuruziZure::SetOnTxEmpty(TNotifyEvent handler)
{
    SetLineEvent(&TVQSComm32::OnTxEmpty, std::move(handler));
}

// ---- assign ------------------------------------------------------------------------------------

void TQelVuruziZure::Assign(const TQelVuruziZure &other)
{
    if (&other == this)
        return;
    // Every setting is copied before the port name, so SetCommPort finds the cache complete and
    // starts with the other's AutoReconnect.
    SetBaudRate(other.m_baudRate);
    SetParity(other.m_parity);
    SetStopBits(other.m_stopBits);
    SetDataBits(other.m_dataBits);
    // Handlers the other object lacks are empty, so they create no serial transport here.
    SetOnBreak(other.OnBreak());
    SetOnChangedCTS(other.OnChangedCTS());
    SetOnChangedDSR(other.OnChangedDSR());
    SetOnErrorFrame(other.OnErrorFrame());
    SetOnErrorOverrun(other.OnErrorOverrun());
    SetOnErrorParity(other.OnErrorParity());
    SetOnErrorBreak(other.OnErrorBreak());
    SetOnErrorOther(other.OnErrorOther());
    SetOnRing(other.OnRing());
    SetOnChangedRLSD(other.OnChangedRLSD());
    SetOnRxChar(other.OnRxChar());
    SetOnRxFlag(other.OnRxFlag());
    SetOnTxEmpty(other.OnTxEmpty());
    SetGrab(other.m_grab);
    SetProtocolCP2112(other.m_protocol);
    SetCP2112DebugLevels(other.m_debugLevels);
    SetAutoReconnect(other.m_autoReconnect);
    m_configText = other.m_configText;
    // If this object already has the same name and is connected, this returns early and leaves the
    // port as it is.
    SetCommPort(other.m_commPort);
}

} // namespace qel::comm
