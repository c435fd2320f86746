// The root of a distributor tree: it owns the byte buffers of every channel in both directions,
// the transport it sends through (ComHandler) and the timer that drives the tree.
//
//     auto *top = new VQelTopDistributor(window, "VQelTopDistributor1");
//     top->SetAutomaticCreate(false);
//     top->SetTimer(timer1);            // TTimer, interval 20 ms: each tick runs TimerTick
//     top->SetComHandler(udp1);         // installs ReceiveHandler as udp1's OnAdvancedReceiveData
//     top->OnTimerPoll = [](VQelGeneralDistributor *, uint32_t &TheTime) { ... };
//     top->SendComData(TheTime, bytes);            // main channel
//     top->SendComData(peer, TheTime, bytes);      // a peer channel
//     top->DeleteChannel(peer);                    // when the transport reports the peer gone
//     top->DeleteChannel(nullptr);                 // when communication ends
//
// Received bytes are appended to the channel's receive buffer and processed at once (the poll
// cycle, ProcessBuffer); sent bytes go to the transport and then through the same cycle on the
// send buffer, so monitors see outgoing traffic through the same events. Everything runs on the
// main thread; the cycle guards itself against re-entrance from its handlers.
#pragma once

#include "comm/VQelCommunicationComponent.h"
#include "comm/VQelGeneralDistributor.h"

#include <memory>
#include <unordered_map>

namespace qel::comm {

class TTimer;

using TDistributorUpdateComHandlerProc = std::function<void(
    VQelGeneralDistributor *Sender, VQelCommunicationComponent *&handler, TChannel &channel)>;
using TDistributorUpdateComSendRecvProc =
    std::function<void(VQelGeneralDistributor *&Sender, TChannel &channel)>;

// One buffer: a channel in one direction.
struct VQelDistributor_TopDataRecord
{
    bool Busy = false;           // ProcessBuffer is running on this buffer
    bool Rerun = false;          // data came while Busy: the running loop makes another pass
    int32_t TransferredMark = 0; // leading bytes of Data already given to the transfer events
    std::string Data;            // the buffer
    TChannel Channel = nullptr;  // nullptr for the main channel
    bool Deleted = false;        // the channel is forgotten, or (main channel) not yet in use
};

class VQelTopDistributor : public VQelGeneralDistributor
{
public:
    explicit VQelTopDistributor(util::TComponent *owner = nullptr, std::string name = {});
    ~VQelTopDistributor() override;

    using VQelGeneralDistributor::GetComBuffer;
    using VQelGeneralDistributor::SendComData;

    // The timer whose ticks run TimerTick. Setting one frees a timer this distributor created.
    [[nodiscard]] TTimer *Timer() const { return m_timer; }
    void SetTimer(TTimer *timer);
    // The transport. Setting one forgets the main channel (DeleteChannel(nullptr)), frees a
    // transport this distributor created, and installs ReceiveHandler on the new one.
    [[nodiscard]] VQelCommunicationComponent *ComHandler() const { return m_comHandler; }
    void SetComHandler(VQelCommunicationComponent *handler);

    // Create a timer (and, where available, a transport) at the end of loading when none is set.
    [[nodiscard]] bool AutomaticCreate() const { return m_automaticCreate; }
    void SetAutomaticCreate(bool value) { m_automaticCreate = value; }
    // Run a whole TimerTick after each receive event.
    [[nodiscard]] bool DoTimerAfterData() const { return m_doTimerAfterData; }
    void SetDoTimerAfterData(bool value) { m_doTimerAfterData = value; }
    [[nodiscard]] bool TimerEnabled() const { return m_timerEnabled; }
    void SetTimerEnabled(bool value) { m_timerEnabled = value; }
    [[nodiscard]] bool ComHandlerEnabled() const { return m_comHandlerEnabled; }
    void SetComHandlerEnabled(bool value) { m_comHandlerEnabled = value; }

    // May redirect a channel send to another transport or channel.
    TDistributorUpdateComHandlerProc OnUpdateHandler;
    // Kept for configurations; nothing raises them.
    TDistributorUpdateComSendRecvProc OnUpdateComReceive;
    TDistributorUpdateComSendRecvProc OnUpdateComSend;

    // The transport's receive event. Sender is ignored, so an application may forward the
    // receive events of further transports here.
    void ReceiveHandler(VQelCommunicationComponent *Sender, TChannel Channel, const char *Buffer,
                        uint16_t BufferLength);
    // Main channel: to the transport's SendData, then through the send buffer's cycle (also
    // without a transport).
    void SendComData(uint32_t &TheTime, const std::string &Data) override;
    // A channel: OnUpdateHandler may redirect it; without a transport nothing happens.
    void SendComData(TChannel Channel, uint32_t &TheTime, const std::string &Data) override;
    // The address of buffer i's text.
    [[nodiscard]] std::string *GetComBuffer(int i) override;

    // Forgets a channel. nullptr empties the main channel's buffers (and stops a run on them
    // after its current handler). A peer channel is removed at once, or at the end of the
    // outermost running cycle; the last channel then takes its number. False for an unknown one.
    bool DeleteChannel(TChannel Channel);

    // The timer's tick: the main channel's buffers, OnTimerPoll in the tree, timeouts, timed
    // callbacks. Exceptions leave it.
    void TimerTick(util::TComponent *Sender);

    // Inspection.
    [[nodiscard]] int ChannelCount() const { return static_cast<int>(m_records.size() / 2); }
    [[nodiscard]] const VQelDistributor_TopDataRecord &TopRecord(int i) const;
    [[nodiscard]] const std::vector<int32_t> &ProcessingStack() const { return m_processingStack; }
    [[nodiscard]] bool OwnsTimer() const { return m_ownsTimer; }
    [[nodiscard]] bool OwnsComHandler() const { return m_ownsComHandler; }

    void Notification(util::TComponent *component, util::TOperation operation) override;

protected:
    // Drops the first n bytes of buffer i (all for -1 or more than there are); returns n.
    int ConsumeBuffer(int i, int n);
    // The poll cycle for buffer i: decode, take the shortest claim, show the bytes to the
    // transfer events, offer the message to the poll events from the claimer up; repeat.
    void ProcessBuffer(int i, uint32_t &TheTime);

    void Loaded() override;
    // The transport AutomaticCreate makes when none is set: the serial port transport, named
    // "VQelCOMHandler" and owned by this distributor, made by the factory the serial library
    // installs (see below). Without an installed factory none is made.
    virtual VQelCommunicationComponent *CreateAutomaticComHandler();

public:
    // The maker of AutomaticCreate's transport. The serial library sits above this core and
    // installs it when a program links its default-transport part (qel_comm_serial_default).
    using TComHandlerFactory = std::function<VQelCommunicationComponent *(VQelTopDistributor *owner)>;
    static void SetAutomaticComHandlerFactory(TComHandlerFactory factory);

private:
    friend class VQelGeneralDistributor;
    struct ReceiveThunk;
    struct TickThunk;

    int channelIndex(TChannel Channel);
    void removeChannelNow(int c);
    void endRun(int i, size_t p);

    void decodeWalk(VQelGeneralDistributor *D, int i, uint32_t &TheTime);
    void findLowest(VQelGeneralDistributor *D, int c, int d, bool tieRule, VQelGeneralDistributor *&Lowest,
                    int &best);
    void transferWalk(VQelGeneralDistributor *D, int i, uint32_t &TheTime, bool failed,
                      VQelGeneralDistributor *Lowest, const std::string &text);
    [[nodiscard]] bool pollWalk(int i, size_t p, uint32_t &TheTime, const std::string &message,
                                bool &processed, VQelGeneralDistributor *L);
    void finishWalk(VQelGeneralDistributor *D, int c, int d);
    void timerPollWalk(VQelGeneralDistributor *D, uint32_t &TheTime);
    void timeoutWalk(VQelGeneralDistributor *D, uint32_t &TheTime);
    void timedCallbackWalk(VQelGeneralDistributor *D, uint32_t &TheTime);
    using TimerWalk = void (VQelTopDistributor::*)(VQelGeneralDistributor *, uint32_t &);
    // The common start of the timer walks: false when D is inside one of its own events (it reads
    // the tick again afterwards); otherwise D takes the time and `walk` visits its children first.
    [[nodiscard]] bool enterTimerWalk(VQelGeneralDistributor *D, uint32_t &TheTime, TimerWalk walk);

    bool m_ownsTimer = false;
    TTimer *m_timer = nullptr;
    bool m_automaticCreate = true;
    bool m_doTimerAfterData = true;
    VQelCommunicationComponent *m_comHandler = nullptr;
    bool m_ownsComHandler = false;
    // Two per channel, receive then send. Each record lives on its own so that its Data keeps
    // its address while the channel exists, also when channels are renumbered.
    std::vector<std::unique_ptr<VQelDistributor_TopDataRecord>> m_records;
    std::unordered_map<TChannel, int> m_channelNumbers; // peer channels only
    bool m_tickGuard = false;
    std::vector<int32_t> m_processingStack;
    // Peer channels marked Deleted that wait for the outermost run to end; spares the end of
    // every run a look at all channels.
    int m_deferredDeletions = 0;
    bool m_destroying = false;
};

} // namespace qel::comm
