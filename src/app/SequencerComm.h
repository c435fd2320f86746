// Wires the sequencer to the communication components of the main window: the top distributor's
// events drive it and carry its messages, the first UDP transport sends and receives everything,
// and the second one is configured and forwarded but never started.
//
// The terminal and the language texts reach it through the hooks below, so that this stays a
// core class with no widgets: the main window points them at its terminal and language
// components; tests point them at recorders.
#pragma once

#include "app/ScanSequencer.h"

#include <functional>

namespace qel::comm {
class VQelTopDistributor;
class VQelUdp;
} // namespace qel::comm

namespace qel::app {

class TSequencerComm : public TSequencerIo
{
public:
    TSequencerComm(comm::VQelTopDistributor &top, comm::VQelUdp &udp1, comm::VQelUdp &udp2);
    ~TSequencerComm() override;
    TSequencerComm(const TSequencerComm &) = delete;
    TSequencerComm &operator=(const TSequencerComm &) = delete;

    // Installs the sequencer's handlers (and takes the first transport's BroadcastInterface as
    // the interfaces to broadcast on, a device's own interface aside) on the top distributor (timer poll, receive decode, poll
    // and transfer, send transfer) and forwards the second transport's receive event to the top
    // distributor's receive handler. Detach() takes them off again.
    void Attach(TScanSequencer &sequencer);
    void Detach();

    std::function<void(const std::string &text, int lineType)> OnTerminalAddString;
    std::function<void(const std::string &text, int lineType)> OnTerminalAddLine;
    std::function<void()> OnTerminalEndLine;
    std::function<QString(const std::string &key)> OnGetText;

    void SetClientHost(int transport, const std::string &host) override;
    void StartClient() override;
    void SetSendInterface(const std::string &name) override;
    void SendComData(uint32_t &TheTime, const std::string &data) override;
    void TerminalAddString(const std::string &text, int lineType) override;
    void TerminalAddLine(const std::string &text, int lineType) override;
    void TerminalEndLine() override;
    [[nodiscard]] QString GetText(const std::string &key) override;

private:
    comm::VQelTopDistributor &m_top;
    comm::VQelUdp &m_udp1;
    comm::VQelUdp &m_udp2;
    TScanSequencer *m_sequencer = nullptr;
    // The first transport's BroadcastInterface when attached: what "every interface" means.
    std::string m_baseInterface;
};

} // namespace qel::app
