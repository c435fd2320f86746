/*
 * Adapts the sequencer to the top distributor and the two UDP transports. Attach installs lambdas
 * on the distributor's timer, decode, poll and transfer events that forward into the sequencer,
 * and Detach clears them all and puts the first transport's broadcast interface back. Received
 * data reaches the sequencer with the sender's address and path when the channel is a UDP client,
 * else with a null peer. The terminal and text calls go to optional hooks, so an unset hook makes
 * them do nothing, and GetText then returns the key itself.
 */
#include "app/SequencerComm.h"

#include "comm/VQelTopDistributor.h"
#include "comm/udp/VQelUdp.h"
#include "comm/udp/VQelUdpClient.h"

namespace qel::app {

namespace {

// The sender of a message when its channel is a peer of a UDP transport.
bool peerOf(comm::TChannel channel, TPeer &peer)
{
    // Only a UDP client channel carries an address and path; any other channel leaves peer
    // untouched and yields false, so the callers pass null instead.
    const auto *client = dynamic_cast<const comm::VQelUdpClient *>(channel);
    if (!client)
        return false;
    peer.Address = client->Address();
    peer.Port = client->Port();
    const comm::TUdpPeerPath &path = client->Path();
    peer.Reach.Interface = path.InterfaceName;
    // A zero local address means no path is known: both local texts stay empty rather than being
    // formatted from zero.
    peer.Reach.LocalAddress = path.LocalAddress ? Ipv4Text(path.LocalAddress) : std::string();
    peer.Reach.LocalMask = path.LocalAddress ? Ipv4Text(path.LocalMask) : std::string();
    return true;
}

} // namespace

TSequencerComm::TSequencerComm(comm::VQelTopDistributor &top, comm::VQelUdp &udp1, comm::VQelUdp &udp2)
    : m_top(top), m_udp1(udp1), m_udp2(udp2)
{
}

TSequencerComm::~TSequencerComm()
{
    // Detaching here keeps the distributor's and transports' handlers from calling into a
    // destroyed object through the captured this.
    Detach();
}

void TSequencerComm::Attach(TScanSequencer &sequencer)
{
    m_sequencer = &sequencer;
    // Every handler checks m_sequencer on each call, so a call after it has been nulled does
    // nothing.
    m_top.OnTimerPoll = [this](comm::VQelGeneralDistributor *, uint32_t &TheTime) {
        if (m_sequencer)
            m_sequencer->TimerPoll(TheTime);
    };
    // Every datagram is one message: claim whatever the channel has received, as valid.
    m_top.OnAdvancedRecvDecode = [](comm::VQelGeneralDistributor *Sender, comm::TChannel Channel, uint32_t &) {
        // A null buffer gives length 0; otherwise the whole buffer is claimed as one message, so a
        // datagram is never split.
        const std::string *buffer = Sender->GetComBuffer(Channel, 0);
        Sender->SetComLength(Channel, 0, buffer ? static_cast<int>(buffer->size()) : 0);
        Sender->SetComFailed(Channel, 0, false);
    };
    m_top.OnAdvancedRecvPoll = [this](comm::VQelGeneralDistributor *, comm::TChannel Channel, uint32_t &,
                                      const std::string &Data, bool &processed) {
        if (!m_sequencer)
            return;
        // peer lives on this stack frame; the pointer the sequencer gets is valid only for the
        // duration of the call.
        TPeer peer;
        m_sequencer->RecvPoll(peerOf(Channel, peer) ? &peer : nullptr, Data, processed);
    };
    m_top.OnAdvancedRecvTransfer = [this](comm::VQelGeneralDistributor *, comm::TChannel Channel, uint32_t &,
                                          const std::string &Data, comm::VQelGeneralDistributor *Lowest, bool) {
        if (!m_sequencer)
            return;
        TPeer peer;
        // Only whether a lowest distributor was given is passed on, not the distributor itself.
        m_sequencer->RecvTransfer(peerOf(Channel, peer) ? &peer : nullptr, Data, Lowest != nullptr);
    };
    m_top.OnAdvancedSendTransfer = [this](comm::VQelGeneralDistributor *, comm::TChannel, uint32_t &,
                                          const std::string &Data, comm::VQelGeneralDistributor *, bool) {
        if (m_sequencer)
            m_sequencer->SendTransfer(Data);
    };
    // Broadcasts meant for every interface keep to the one the transport was narrowed to (if any).
    m_baseInterface = m_udp1.BroadcastInterface();
    // An interface that fails a send is noted on the terminal (the transport reports it once).
    m_udp1.OnError = [this](util::TComponent *, int severity, const std::string &text) {
        // Only severity 2 reaches the terminal; reports of any other severity are dropped.
        if (severity == 2)
            TerminalAddLine(text, SeqLineExtra);
    };
    // The forwarder captures the distributor and the second transport themselves rather than this,
    // and hands that transport's datagrams to the distributor as received on it.
    comm::VQelTopDistributor *top = &m_top;
    comm::VQelUdp *udp2 = &m_udp2;
    m_udp2.SetOnAdvancedReceiveData([top, udp2](comm::VQelCommunicationComponent *, comm::TChannel Channel,
                                          const char *Buffer, uint16_t BufferLength) {
        top->ReceiveHandler(udp2, Channel, Buffer, BufferLength);
    });
}

void TSequencerComm::Detach()
{
    if (!m_sequencer)
        return;
    m_sequencer = nullptr;
    m_top.OnTimerPoll = nullptr;
    m_top.OnAdvancedRecvDecode = nullptr;
    m_top.OnAdvancedRecvPoll = nullptr;
    m_top.OnAdvancedRecvTransfer = nullptr;
    m_top.OnAdvancedSendTransfer = nullptr;
    m_udp2.SetOnAdvancedReceiveData(nullptr);
    m_udp1.OnError = nullptr;
    // Undoes any narrowing to one device's interface that SetSendInterface made while attached.
    m_udp1.SetBroadcastInterface(m_baseInterface);
}

void TSequencerComm::SetSendInterface(const std::string &name)
{
    // An empty name falls back to the interface in force at Attach, not to no restriction at all.
    m_udp1.SetBroadcastInterface(name.empty() ? m_baseInterface : name);
}

// Any transport number other than 2 selects the first transport.
void TSequencerComm::SetClientHost(int transport, const std::string &host)
{
    (transport == 2 ? m_udp2 : m_udp1).SetClientHost(host);
}

void TSequencerComm::StartClient()
{
    m_udp1.StartClient();
}

void TSequencerComm::SendComData(uint32_t &TheTime, const std::string &data)
{
    m_top.SendComData(TheTime, data);
}

void TSequencerComm::TerminalAddString(const std::string &text, int lineType)
{
    if (OnTerminalAddString)
        OnTerminalAddString(text, lineType);
}

void TSequencerComm::TerminalAddLine(const std::string &text, int lineType)
{
    if (OnTerminalAddLine)
        OnTerminalAddLine(text, lineType);
}

void TSequencerComm::TerminalEndLine()
{
    if (OnTerminalEndLine)
        OnTerminalEndLine();
}

QString TSequencerComm::GetText(const std::string &key)
{
    return OnGetText ? OnGetText(key) : QString::fromStdString(key);
}

} // namespace qel::app
