// The common base of the distributor tree: VQelTopDistributor at the root, VQelDistributor below.
//
// A distributor takes a transport's byte stream apart into messages. Every distributor of a tree
// sees every buffer (one per channel and direction, buffer index i = 2 * channel + direction,
// direction 0 receive, 1 send), may claim a message at the buffer's start in its decode event,
// and is offered the claimed message in its poll events. The top distributor runs the cycle.
//
// A decode handler that takes everything received so far as one message:
//     top->OnAdvancedRecvDecode = [](VQelGeneralDistributor *Sender, TChannel Channel, uint32_t &) {
//         const std::string *buffer = Sender->GetComBuffer(Channel, 0);
//         Sender->SetComLength(Channel, 0, static_cast<int>(buffer->size()));
//         Sender->SetComFailed(Channel, 0, false);
//     };
//     top->OnAdvancedRecvPoll = [](VQelGeneralDistributor *, TChannel Channel, uint32_t &TheTime,
//                                  const std::string &Data, bool &processed) { ... };
//
// Events without "Advanced" in their name are raised for the main channel only; the advanced
// ones for every channel, with the channel object (nullptr = main channel). Each per-direction
// event pair (OnComRecvX / OnComSendX) is stored in the direction's data record, which
// DataRecord(direction) also reaches.
//
// Exceptions derived from std::exception that a handler throws during the cycle are offered to
// OnCallbackException(Sender, e, cbackid, Handled) of the distributor whose event failed (the top
// distributor during the poll phase); left unhandled they leave the cycle. Other exceptions pass
// through unchanged.
#pragma once

#include "comm/TChannelObject.h"
#include "util/Component.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace qel::comm {

class VQelGeneralDistributor;
class VQelDistributor;
class VQelTopDistributor;

// Colours as 0x00BBGGRR values; clNone marks "no colour".
using TColor = uint32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;

// Callback ids reported to OnCallbackException.
enum TDistributorCallbackId : int {
    cbackTimerPoll = 1,         // OnTimerPoll
    cbackDecode = 2,            // OnComRecvDecode / OnComSendDecode
    cbackAdvancedDecode = 3,    // OnAdvancedRecvDecode / OnAdvancedSendDecode
    cbackAdvancedComDecode = 4, // OnAdvancedComDecode
    cbackGetColor = 5,          // OnAdvancedRecvGetColor / OnAdvancedSendGetColor
    cbackTimeout = 7,           // OnTimeout
    cbackPoll = 9,              // OnComRecvPoll / OnComSendPoll
    cbackAdvancedPoll = 10,     // OnAdvancedRecvPoll / OnAdvancedSendPoll
    cbackTransfer = 20,         // OnComRecvTransfer / OnComSendTransfer
    cbackAdvancedTransfer = 21, // OnAdvancedRecvTransfer / OnAdvancedSendTransfer
    cbackAdvancedCharPoll = 22, // OnAdvancedRecvCharPoll / OnAdvancedSendCharPoll
    cbackCharPoll = 23,         // OnComRecvCharPoll / OnComSendCharPoll
    cbackUpdateHandler = 24,    // OnUpdateHandler of the top distributor
};

// One distributor's claim on one channel in one direction.
struct VQelDistributor_ChannelRecord
{
    std::string *BufferRef = nullptr; // cache filled by GetComBuffer
    int Length = 0;                   // length of the claimed message; 0 = no claim
    bool Failed = false;              // the claimed message is not valid, or was already handled
    TColor FilterColor = clNone;      // set by the get-colour events
    TColor ReportedColor = clNone;    // what ColorChanged last returned
};
using PVQelDistributor_ChannelRecord = VQelDistributor_ChannelRecord *;

// TheTime is a 32-bit millisecond tick count; "&" marks what a handler may change.
using TDistributorPollProc = std::function<void(VQelGeneralDistributor *Sender, uint32_t &TheTime)>;
using TDistributorDataProc = std::function<void(VQelGeneralDistributor *Sender, uint32_t &TheTime,
                                                const std::string &Data, bool &processed)>;
using TDistributorCharProc =
    std::function<void(VQelGeneralDistributor *Sender, uint32_t &TheTime, char Data)>;
using TDistributorTransferProc =
    std::function<void(VQelGeneralDistributor *Sender, uint32_t TheTime, const std::string &Data,
                       VQelGeneralDistributor *Lowest, bool failed)>;
using TDistributorChannelProc = std::function<void(VQelGeneralDistributor *Sender, TChannel Channel,
                                                   PVQelDistributor_ChannelRecord rec, uint32_t TheTime)>;
using TDistributorAdvancedPollProc =
    std::function<void(VQelGeneralDistributor *Sender, TChannel Channel, uint32_t &TheTime)>;
using TDistributorAdvancedDataProc =
    std::function<void(VQelGeneralDistributor *Sender, TChannel Channel, uint32_t &TheTime,
                       const std::string &Data, bool &processed)>;
using TDistributorAdvancedCharProc =
    std::function<void(VQelGeneralDistributor *Sender, TChannel Channel, uint32_t &TheTime, char Data)>;
using TDistributorAdvancedTransferProc =
    std::function<void(VQelGeneralDistributor *Sender, TChannel Channel, uint32_t &TheTime,
                       const std::string &Data, VQelGeneralDistributor *Lowest, bool failed)>;
using TDistributorAdvancedGetColorProc =
    std::function<void(VQelGeneralDistributor *Sender, TChannel Channel, const std::string &Data,
                       uint32_t TheTime, TColor &FilterColor)>;
using TDistributorConfigLineProc =
    std::function<void(VQelGeneralDistributor *Sender, int code, const std::string &key,
                       const std::string &value, bool &processed)>;
using TDistributorExceptionProc =
    std::function<void(VQelGeneralDistributor *Sender, const std::exception &e, int cbackid, bool &Handled)>;

// A timed callback: a plain function with its object, compared by both (like a bound method).
//     AddTimedCallback(500, true, TDistributorTimedProc::Of<&MyClass::Tick>(this));
struct TDistributorTimedProc
{
    void (*Code)(void *Data, VQelGeneralDistributor *Sender) = nullptr;
    void *Data = nullptr;

    template <auto Method, class T> [[nodiscard]] static TDistributorTimedProc Of(T *object)
    {
        return {[](void *data, VQelGeneralDistributor *sender) { (static_cast<T *>(data)->*Method)(sender); },
                object};
    }
    explicit operator bool() const { return Code != nullptr; }
    bool operator==(const TDistributorTimedProc &other) const = default;
};

// The handlers of one direction and this distributor's channel records (index = channel).
struct VQelDistributor_DataRecord
{
    TDistributorPollProc Decode;
    TDistributorTransferProc Transfer;
    TDistributorDataProc Poll;
    TDistributorCharProc CharPoll;
    TDistributorAdvancedPollProc AdvancedDecode;
    TDistributorAdvancedTransferProc AdvancedTransfer;
    TDistributorAdvancedDataProc AdvancedPoll;
    TDistributorAdvancedCharProc AdvancedCharPoll;
    TDistributorAdvancedGetColorProc AdvancedGetColor;
    // A deque keeps every record in place while channels are added, so a record pointer given
    // to a handler stays valid during the call.
    std::deque<VQelDistributor_ChannelRecord> ChannelRecords;
};

class VQelGeneralDistributor : public util::TComponent
{
public:
    explicit VQelGeneralDistributor(util::TComponent *owner = nullptr, std::string name = {});
    ~VQelGeneralDistributor() override;

    // When false, this distributor and its subtree get no OnTimerPoll and no OnTimeout.
    [[nodiscard]] bool GlobalEnabled() const { return m_globalEnabled; }
    void SetGlobalEnabled(bool value) { m_globalEnabled = value; }

    // The TheTime value of the latest tick or data event seen.
    [[nodiscard]] uint32_t CurrentTime() const { return m_currentTime; }
    void SetCurrentTime(uint32_t value) { m_currentTime = value; }
    // One of this distributor's timer, timeout or timed-callback events is running.
    [[nodiscard]] bool InCallback() const { return m_inCallback; }
    // A tick arrived while InCallback was set; TheTime is read again when the event returns.
    [[nodiscard]] bool RefreshTime() const { return m_refreshTime; }
    void SetRefreshTime(bool value) { m_refreshTime = value; }

    [[nodiscard]] int LockCount() const { return m_lockCount; }
    [[nodiscard]] bool ReleasePending() const { return m_releasePending; }

    // Distributors whose Distributor is this one, in attachment order (a detached child's
    // place is taken by the last one).
    [[nodiscard]] const std::vector<VQelDistributor *> &Children() const { return m_children; }

    [[nodiscard]] VQelDistributor_DataRecord &DataRecord(int direction);
    [[nodiscard]] const VQelDistributor_DataRecord &DataRecord(int direction) const;
    // This distributor's claim record on buffer i (range checked: std::out_of_range).
    [[nodiscard]] VQelDistributor_ChannelRecord &ChannelRecord(int i);
    // Number of channel records per direction (the channels the top distributor knows).
    [[nodiscard]] int ChannelRecordCount() const;

    // Buffer accessors for decode handlers. GetComBuffer's address stays valid while the
    // channel exists; a handler may read and replace the text through it. n below 0 is refused.
    [[nodiscard]] virtual std::string *GetComBuffer(int i);
    [[nodiscard]] virtual int GetComLength(int i);
    virtual void SetComLength(int i, int n);
    [[nodiscard]] virtual bool GetComFailed(int i);
    virtual void SetComFailed(int i, bool b);
    [[nodiscard]] virtual std::string *GetComBuffer(TChannel Channel, int direction);
    [[nodiscard]] virtual int GetComLength(TChannel Channel, int direction);
    virtual void SetComLength(TChannel Channel, int direction, int n);
    [[nodiscard]] virtual bool GetComFailed(TChannel Channel, int direction);
    virtual void SetComFailed(TChannel Channel, int direction, bool b);

    // Free now when not locked, else when the last Unlock comes.
    virtual void Release();
    virtual void Lock();
    virtual void Unlock();

    // Sending goes through the top distributor (std::runtime_error without one). The first form
    // uses this distributor's CurrentTime as TheTime; the channel form sends on a peer channel.
    virtual void SendComData(const std::string &Data);
    virtual void SendComData(uint32_t &TheTime, const std::string &Data);
    virtual void SendComData(TChannel Channel, uint32_t &TheTime, const std::string &Data);

    // Once per colour: the colour a get-colour handler gave the channel's latest message when it
    // differs from the one reported before, else clNone.
    [[nodiscard]] virtual TColor ColorChanged(int direction, TChannel Channel);

    // The root of this tree when it is a top distributor, else nullptr (cached).
    [[nodiscard]] VQelTopDistributor *GetTopDistributor();
    // The channel number of Channel in the top distributor; a new Channel gets a new number and
    // every distributor of the tree grows its records. std::logic_error without a top.
    int GetChannelIndex(TChannel Channel);

    // Timed callbacks: called from the timer tick when more than interval ms have passed since
    // the entry was added (or last ran, when repeating). Adding the same procedure again updates
    // its entry.
    void AddTimedCallback(uint32_t interval, bool repeat, TDistributorTimedProc procedure);
    void RemoveTimedCallback(TDistributorTimedProc procedure);
    [[nodiscard]] int TimedCallbackCount() const { return static_cast<int>(m_timedCallbacks.size()); }

    // The timeout: OnTimeout is raised once when more than interval ms have passed since it
    // was armed (counted from CurrentTime).
    void ArmTimeout(int32_t interval);
    void DisarmTimeout() { m_timeoutArmed = false; }
    [[nodiscard]] bool TimeoutArmed() const { return m_timeoutArmed; }

    void Notification(util::TComponent *component, util::TOperation operation) override;

    TDistributorPollProc OnTimerPoll;
    TDistributorPollProc OnTimeout;
    TDistributorConfigLineProc OnConfigLinePoll; // kept for configurations; nothing raises it
    TDistributorChannelProc OnAdvancedComDecode;
    TDistributorExceptionProc OnCallbackException;

    // The per-direction events, stored in the direction records.
    TDistributorPollProc &OnComRecvDecode;
    TDistributorPollProc &OnComSendDecode;
    TDistributorTransferProc &OnComRecvTransfer;
    TDistributorTransferProc &OnComSendTransfer;
    TDistributorDataProc &OnComRecvPoll;
    TDistributorDataProc &OnComSendPoll;
    TDistributorCharProc &OnComRecvCharPoll;
    TDistributorCharProc &OnComSendCharPoll;
    TDistributorAdvancedPollProc &OnAdvancedRecvDecode;
    TDistributorAdvancedPollProc &OnAdvancedSendDecode;
    TDistributorAdvancedTransferProc &OnAdvancedRecvTransfer;
    TDistributorAdvancedTransferProc &OnAdvancedSendTransfer;
    TDistributorAdvancedDataProc &OnAdvancedRecvPoll;
    TDistributorAdvancedDataProc &OnAdvancedSendPoll;
    TDistributorAdvancedCharProc &OnAdvancedRecvCharPoll;
    TDistributorAdvancedCharProc &OnAdvancedSendCharPoll;
    TDistributorAdvancedGetColorProc &OnAdvancedRecvGetColor;
    TDistributorAdvancedGetColorProc &OnAdvancedSendGetColor;

protected:
    friend class VQelDistributor;
    friend class VQelTopDistributor;

    struct TimedCallback
    {
        uint32_t Interval = 0;
        bool Repeat = false;
        TDistributorTimedProc Procedure;
        uint32_t Start = 0;
    };

    // Resizes this distributor's and its subtree's channel lists (new records get clNone in
    // both colours).
    void resizeChannelRecords(size_t count);
    void dropTopCache();
    // Forgets the cached top distributor and buffer addresses here and below: they belong to
    // the tree this subtree is leaving.
    void dropCachesInSubtree();
    // Runs a handler; a std::exception is offered to OnCallbackException of `sender`.
    template <class F> static void callGuarded(VQelGeneralDistributor *sender, int cbackid, F &&f);
    // After a timer-type event: when RefreshTime was set, read the tick again.
    void refreshTimeStep(uint32_t &TheTime);

    VQelDistributor_DataRecord m_dataRecords[2];
    bool m_globalEnabled = true;
    bool m_timerEnabled = true;
    bool m_comHandlerEnabled = true;
    VQelTopDistributor *m_topCache = nullptr;
    std::vector<VQelDistributor *> m_children;
    bool m_timeoutArmed = false;
    uint32_t m_currentTime = 0;
    uint32_t m_timeoutStart = 0;
    int32_t m_timeoutInterval = 0;
    bool m_inCallback = false;
    bool m_refreshTime = false;
    std::vector<TimedCallback> m_timedCallbacks;
    int32_t m_lockCount = 0;
    bool m_releasePending = false;
};

template <class F>
void VQelGeneralDistributor::callGuarded(VQelGeneralDistributor *sender, int cbackid, F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        bool handled = false;
        if (sender->OnCallbackException)
            sender->OnCallbackException(sender, e, cbackid, handled);
        if (!handled)
            throw;
    }
}

} // namespace qel::comm
