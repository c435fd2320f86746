/*
 * Buffers transport data per channel and runs a poll cycle in which a tree of distributors
 * decodes, claims and consumes messages from those buffers. A timer tick drives buffer processing,
 * timer polls, timeouts and timed callbacks over the same tree. Each channel has two top records:
 * receive at index 2c and send at 2c+1. Channel 0 is the main channel with a null handle, and
 * other handles get numbers through m_channelNumbers. ReceiveHandler and SendComData append to a
 * record and call ProcessBuffer, which repeatedly decodes, picks the shortest claim, shows unshown
 * bytes to transfer handlers, removes the claimed message and passes it up the parents in
 * pollWalk. Runs may nest, so m_processingStack tracks them, and a channel deleted during a run is
 * only marked until endRun removes it.
 */
#include "comm/VQelTopDistributor.h"

#include "comm/TTimer.h"
#include "comm/VQelDistributor.h"
#include "util/Clock.h"
#include "util/SystemHelpers.h"
#include "util/TickHelpers.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace qel::comm {

// The handlers this distributor installs on its transport and timer. Their type tells them
// apart from any other handler, so a setter can tell whether the handler still is ours.
struct VQelTopDistributor::ReceiveThunk
{
    // Not owned: the thunk sits in the transport's handler, so SetComHandler and Notification take
    // it out again before this distributor is gone.
    VQelTopDistributor *top;
    void operator()(VQelCommunicationComponent *Sender, TChannel Channel, const char *Buffer,
                    uint16_t BufferLength) const
    {
        top->ReceiveHandler(Sender, Channel, Buffer, BufferLength);
    }
};

struct VQelTopDistributor::TickThunk
{
    VQelTopDistributor *top;
    void operator()(util::TComponent *Sender) const { top->TimerTick(Sender); }
};

namespace {
constexpr int kNoProcessing = -1; // ProcessingStack: the run's channel was deleted
constexpr int kRunEnded = -2;     // ProcessingStack: the run has ended

// The channel record of (c, d) of a distributor, or nullptr when a handler has detached it
// from the tree meanwhile.
VQelDistributor_ChannelRecord *recordOf(VQelGeneralDistributor *D, int c, int d)
{
    auto &list = D->DataRecord(d).ChannelRecords;
    return static_cast<size_t>(c) < list.size() ? &list[static_cast<size_t>(c)] : nullptr;
}

std::unique_ptr<VQelDistributor_TopDataRecord> newTopRecord(TChannel channel, bool deleted)
{
    auto record = std::make_unique<VQelDistributor_TopDataRecord>();
    record->Channel = channel;
    record->Deleted = deleted;
    return record;
}

// A mark that went negative after more bytes were consumed than shown counts as 0; e.g. -3 gives
// 0.
int markOf(const VQelDistributor_TopDataRecord &R)
{
    return std::max(R.TransferredMark, 0);
}
} // namespace

VQelTopDistributor::VQelTopDistributor(util::TComponent *owner, std::string name)
    : VQelGeneralDistributor(owner, std::move(name))
{
    // The main channel is not in use until its first receive event.
    m_records.push_back(newTopRecord(nullptr, true));
    // Index 0 is the main channel's receive buffer and index 1 its send buffer, in the 2c / 2c+1
    // layout used throughout.
    m_records.push_back(newTopRecord(nullptr, true));
    m_topCache = this;
}

VQelTopDistributor::~VQelTopDistributor()
{
    m_destroying = true;
    // When a transport was set, detaching it also runs DeleteChannel(nullptr), so the checks below
    // see the main channel's final Deleted state.
    SetComHandler(nullptr);
    SetTimer(nullptr);
    const std::string prefix = "VQelTopDistributor(" + Name() + ").Destroy: ";
    // More than two records means some non-main channel was never deleted.
    if (m_records.size() > 2)
        util::DebugNotice(prefix + "Please call DeleteChannel after communication termination");
    if (m_records[0]->Deleted != m_records[1]->Deleted)
        util::DebugNotice(prefix + "zmatky s freed");
    if (!m_records[0]->Deleted)
        util::DebugNotice(prefix + "Please call DeleteChannel(nil) after communication termination "
                                   "(e.g. in TVQSComm32.OnStateChange)");
}

const VQelDistributor_TopDataRecord &VQelTopDistributor::TopRecord(int i) const
{
    // The index counts records, not channels: channel c's send buffer is 2c+1.
    if (i < 0 || static_cast<size_t>(i) >= m_records.size())
        throw std::out_of_range("Buffer index " + std::to_string(i) + " out of range");
    return *m_records[static_cast<size_t>(i)];
}

// ---- timer and transport --------------------------------------------------------------------

void VQelTopDistributor::SetTimer(TTimer *timer)
{
    if (timer == m_timer)
        return;
    if (TTimer *old = m_timer) {
        // m_timer is cleared before the old timer is released, so a removal notification from it
        // no longer matches in Notification.
        m_timer = nullptr;
        RemoveFreeNotification(old);
        if (m_ownsTimer) {
            m_ownsTimer = false;
            delete old;
        } else if (const TickThunk *thunk = old->OnTimer.target<TickThunk>(); thunk && thunk->top == this) {
            // A timer we do not own lives on: it must not tick into us any more.
            old->OnTimer = nullptr;
        }
    }
    // Ownership always resets here; Loaded sets it again after the call for a timer it created
    // itself.
    m_ownsTimer = false;
    m_timer = timer;
    if (timer) {
        // Registers for removal notification, so Notification hears when the timer goes away.
        timer->FreeNotification(this);
        timer->OnTimer = TickThunk{this};
    }
}

void VQelTopDistributor::SetComHandler(VQelCommunicationComponent *handler)
{
    if (handler == m_comHandler)
        return;
    if (VQelCommunicationComponent *old = m_comHandler) {
        // Ours whatever top distributor it was installed for.
        if (old->OnAdvancedReceiveData().target<ReceiveThunk>())
            old->SetOnAdvancedReceiveData(nullptr);
        (void)DeleteChannel(nullptr);
        m_comHandler = nullptr;
        RemoveFreeNotification(old);
        if (m_ownsComHandler) {
            m_ownsComHandler = false;
            delete old;
        }
    }
    m_ownsComHandler = false;
    m_comHandler = handler;
    if (handler) {
        handler->FreeNotification(this);
        // Every receive event now reaches ReceiveHandler; the DeleteChannel(nullptr) that follows
        // leaves the main channel unused until channelIndex(nullptr) revives it on the first
        // event.
        handler->SetOnAdvancedReceiveData(ReceiveThunk{this});
        (void)DeleteChannel(nullptr);
    }
}

void VQelTopDistributor::Notification(util::TComponent *component, util::TOperation operation)
{
    VQelGeneralDistributor::Notification(component, operation);
    // Only removals matter here; the base class has already seen every notification.
    if (operation != util::TOperation::opRemove || !component)
        return;
    if (component == m_comHandler) {
        VQelCommunicationComponent *handler = m_comHandler;
        m_comHandler = nullptr;
        m_ownsComHandler = false;
        // A transport that is being freed has closed itself already and may not be called any
        // more; one that only leaves its owner is asked.
        const bool alive = !handler->IsDestroying();
        // A live transport that still reports Connected keeps the main channel's buffers.
        if (!alive || !handler->Connected())
            (void)DeleteChannel(nullptr);
        if (alive && handler->OnAdvancedReceiveData().target<ReceiveThunk>())
            handler->SetOnAdvancedReceiveData(nullptr);
    }
    if (component == m_timer) {
        TTimer *timer = m_timer;
        m_timer = nullptr;
        m_ownsTimer = false;
        // A timer that is being destroyed is not touched any more.
        if (!timer->IsDestroying()) {
            if (const TickThunk *thunk = timer->OnTimer.target<TickThunk>(); thunk && thunk->top == this)
                timer->OnTimer = nullptr;
        }
    }
}

void VQelTopDistributor::Loaded()
{
    VQelGeneralDistributor::Loaded();
    if (!m_automaticCreate)
        return;
    if (!m_timer) {
        auto *timer = new TTimer(this, "VQelDistributionTimer");
        timer->SetInterval(20);
        SetTimer(timer);
        // Set after SetTimer, which clears the flag; an owned timer is deleted when replaced or
        // detached.
        m_ownsTimer = true;
    }
    if (!m_comHandler) {
        // With no factory set, no transport is created and m_comHandler stays null.
        if (VQelCommunicationComponent *handler = CreateAutomaticComHandler()) {
            SetComHandler(handler);
            m_ownsComHandler = true;
        }
    }
}

namespace {
VQelTopDistributor::TComHandlerFactory &AutomaticComHandlerFactory()
{
    // One factory is shared by all top distributors; the function-local static is built on first
    // use.
    static VQelTopDistributor::TComHandlerFactory factory;
    return factory;
}
} // namespace

void VQelTopDistributor::SetAutomaticComHandlerFactory(TComHandlerFactory factory)
{
    AutomaticComHandlerFactory() = std::move(factory);
}

VQelCommunicationComponent *VQelTopDistributor::CreateAutomaticComHandler()
{
    const TComHandlerFactory &factory = AutomaticComHandlerFactory();
    return factory ? factory(this) : nullptr;
}

// ---- channels -----------------------------------------------------------------------------

int VQelTopDistributor::channelIndex(TChannel Channel)
{
    // A null handle is the main channel, number 0; any event on it marks both its records as in
    // use again.
    if (!Channel) {
        m_records[0]->Deleted = false;
        m_records[1]->Deleted = false;
        return 0;
    }
    if (auto it = m_channelNumbers.find(Channel); it != m_channelNumbers.end()) {
        const auto c = static_cast<size_t>(it->second);
        // A channel whose deletion was deferred is revived by new traffic, so the deferred count
        // drops; the receive record's flag stands for both, since they are always set together.
        if (m_records[2 * c]->Deleted)
            --m_deferredDeletions;
        m_records[2 * c]->Deleted = false;
        m_records[2 * c + 1]->Deleted = false;
        return it->second;
    }
    // New channels take the next number; e.g. with channels 0 to 2 a new handle gets 3 and records
    // 6 and 7.
    const int c = ChannelCount();
    m_records.push_back(newTopRecord(Channel, false));
    m_records.push_back(newTopRecord(Channel, false));
    m_channelNumbers.emplace(Channel, c);
    resizeChannelRecords(static_cast<size_t>(c) + 1);
    return c;
}

bool VQelTopDistributor::DeleteChannel(TChannel Channel)
{
    // The main channel is never removed: both buffers are emptied, marked unused and their marks
    // reset, and runs on buffers 0 or 1 get kNoProcessing, which pollWalk sees as a stop.
    if (!Channel) {
        (void)ConsumeBuffer(0, -1);
        (void)ConsumeBuffer(1, -1);
        for (int i = 0; i < 2; ++i) {
            m_records[static_cast<size_t>(i)]->Deleted = true;
            m_records[static_cast<size_t>(i)]->TransferredMark = 0;
        }
        for (int32_t &entry : m_processingStack)
            if (entry == 0 || entry == 1)
                entry = kNoProcessing;
        return true;
    }
    auto it = m_channelNumbers.find(Channel);
    // Unknown handles and a handle mapped to number 0 fail.
    if (it == m_channelNumbers.end() || it->second == 0)
        return false;
    const int c = it->second;
    // While any run is active, channel numbers must stay put because runs hold c; removal waits
    // for endRun.
    if (!m_processingStack.empty()) {
        // Counted once, even when the same channel is deleted twice before the runs end.
        if (!m_records[2 * static_cast<size_t>(c)]->Deleted)
            ++m_deferredDeletions;
        m_records[2 * static_cast<size_t>(c)]->Deleted = true;
        m_records[2 * static_cast<size_t>(c) + 1]->Deleted = true;
        return true;
    }
    removeChannelNow(c);
    return true;
}

void VQelTopDistributor::removeChannelNow(int c)
{
    const size_t cc = static_cast<size_t>(c);
    const size_t last = static_cast<size_t>(ChannelCount()) - 1;
    // Every distributor of the tree: the last channel's records take place c.
    auto renumber = [&](auto &self, VQelGeneralDistributor *D) -> void {
        for (auto &record : D->m_dataRecords) {
            auto &list = record.ChannelRecords;
            // Only lists holding one entry per channel are renumbered; others are left as they
            // are.
            if (list.size() != last + 1)
                continue;
            // Swap removal: with channels 0 to 3 and c = 1, channel 3's entry moves to place 1 and
            // the list shrinks to three.
            if (cc != last)
                list[cc] = list[last];
            list.pop_back();
        }
        for (VQelDistributor *child : D->m_children)
            self(self, child);
    };
    renumber(renumber, this);

    // Set only by a deferred deletion, so this matches the increment in DeleteChannel.
    if (m_records[2 * cc]->Deleted)
        --m_deferredDeletions;
    m_channelNumbers.erase(m_records[2 * cc]->Channel);
    if (cc != last) {
        // The moved channel keeps its handle but its number changes from last to c, so the map is
        // updated.
        m_records[2 * cc] = std::move(m_records[2 * last]);
        m_records[2 * cc + 1] = std::move(m_records[2 * last + 1]);
        m_channelNumbers[m_records[2 * cc]->Channel] = c;
    }
    m_records.pop_back();
    m_records.pop_back();
}

// ---- data in and out ------------------------------------------------------------------------

std::string *VQelTopDistributor::GetComBuffer(int i)
{
    if (i < 0 || static_cast<size_t>(i) >= m_records.size())
        throw std::out_of_range("Buffer index " + std::to_string(i) + " out of range");
    // Records are held through unique_ptr, so swap removal of another channel moves ownership, not
    // this string.
    return &m_records[static_cast<size_t>(i)]->Data;
}

void VQelTopDistributor::ReceiveHandler(VQelCommunicationComponent *, TChannel Channel, const char *Buffer,
                                        uint16_t BufferLength)
{
    // When disabled, data is dropped and the channel is not registered.
    if (!m_comHandlerEnabled)
        return;
    const int c = channelIndex(Channel);
    if (Buffer && BufferLength > 0)
        m_records[2 * static_cast<size_t>(c)]->Data.append(Buffer, BufferLength);
    uint32_t TheTime = util::GetTickCount();
    m_currentTime = TheTime;
    // TheTime goes by reference, so handlers down the cycle can update it.
    ProcessBuffer(2 * c, TheTime);
    if (m_doTimerAfterData)
        TimerTick(m_timer);
}

void VQelTopDistributor::SendComData(uint32_t &TheTime, const std::string &Data)
{
    // A copy: the caller may hand us one of our own buffers, which the cycle changes.
    const std::string data = Data;
    // Without a transport the data is still recorded in buffer 1 and processed, so send-side
    // handlers see it.
    if (m_comHandler)
        (void)m_comHandler->SendData(data.data(), static_cast<int>(data.size()));
    m_records[1]->Data += data;
    ProcessBuffer(1, TheTime);
}

void VQelTopDistributor::SendComData(TChannel Channel, uint32_t &TheTime, const std::string &Data)
{
    const std::string data = Data;
    VQelCommunicationComponent *handler = m_comHandler;
    TChannel target = Channel;
    // OnUpdateHandler gets the local handler and target; the send below uses these locals, while
    // the data is recorded under Channel.
    if (OnUpdateHandler)
        callGuarded(this, cbackUpdateHandler, [&] { OnUpdateHandler(this, handler, target); });
    // Without a transport nothing is sent or recorded, unlike the main-channel overload.
    if (!handler)
        return;
    (void)handler->SendChannelData(target, data.data(), static_cast<int>(data.size()));
    // May register a new channel if Channel was unknown.
    const int c = channelIndex(Channel);
    m_records[2 * static_cast<size_t>(c) + 1]->Data += data;
    ProcessBuffer(2 * c + 1, TheTime);
}

int VQelTopDistributor::ConsumeBuffer(int i, int n)
{
    VQelDistributor_TopDataRecord &R = *m_records.at(static_cast<size_t>(i));
    const int length = static_cast<int>(R.Data.size());
    if (n < -1)
        util::DebugNotice("");
    // With a 10-byte buffer: n = -1 or 15 removes 10, n = 4 removes 4, and n = -5 removes 0 after
    // the notice.
    if (n == -1 || n > length || n < 0)
        n = n < -1 ? 0 : length;
    R.Data.erase(0, static_cast<size_t>(n));
    // The mark moves with the data: mark 6 minus 4 consumed gives 2; it may go negative, which
    // markOf treats as 0.
    R.TransferredMark -= n;
    return n;
}

// ---- the poll cycle -------------------------------------------------------------------------

void VQelTopDistributor::ProcessBuffer(int i, uint32_t &TheTime)
{
    VQelDistributor_TopDataRecord &R = *m_records.at(static_cast<size_t>(i));
    // A nested call for the same buffer, e.g. a handler sending on the channel being processed,
    // only flags a rerun; the outer loop picks it up.
    if (R.Busy) {
        R.Rerun = true;
        return;
    }
    const int c = i / 2;
    const int d = i % 2;
    R.Busy = true;
    // Slot p belongs to this run: DeleteChannel(nullptr) and endRun write it, and pollWalk reads
    // it to know when to stop.
    m_processingStack.push_back(i);
    const size_t p = m_processingStack.size() - 1;

    struct RunEnd
    {
        VQelTopDistributor *top;
        int i;
        size_t p;
        // Runs on every exit, including the early return after a stopped pollWalk and exceptions
        // from handlers.
        ~RunEnd() { top->endRun(i, p); }
    } runEnd{this, i, p};

    int pass = 0;
    int mode = 0;
    for (;;) {
        R.Rerun = false;
        if (R.Data.empty())
            break;
        // Pass 0 skips decoding, so only claims already standing in the records act; decoding
        // starts at pass 1.
        if (pass > 0) {
            VQelDistributor_ChannelRecord &own = m_dataRecords[d].ChannelRecords[static_cast<size_t>(c)];
            own.Length = 0;
            own.Failed = true;
            decodeWalk(this, i, TheTime);
        }
        VQelGeneralDistributor *Lowest = nullptr;
        int best = INT_MAX;
        // The first search picks the shortest positive claim with the tie rule; the second search,
        // without it, runs only when the first found nothing.
        findLowest(this, c, d, true, Lowest, best);
        if (!Lowest)
            findLowest(this, c, d, false, Lowest, best);

        // Cut-off modes set further down: mode 1 drops one byte per pass, mode 2 discards the
        // whole buffer.
        if (mode == 1) {
            (void)ConsumeBuffer(i, 1);
        } else if (mode == 2) {
            (void)ConsumeBuffer(i, static_cast<int>(R.Data.size()));
        } else if (!Lowest) {
            if (pass > 0) {
                const int mark = markOf(R);
                if (static_cast<size_t>(mark) < R.Data.size()) {
                    const std::string text = R.Data.substr(static_cast<size_t>(mark));
                    // Unclaimed bytes stay in the buffer; they are shown once. Count what
                    // was shown rather than the buffer's length: a handler may have added data
                    // meanwhile, which the next pass shows.
                    transferWalk(this, i, TheTime, true, nullptr, text);
                    R.TransferredMark = static_cast<int32_t>(static_cast<size_t>(mark) + text.size());
                }
            }
        } else {
            const VQelDistributor_ChannelRecord *claim = recordOf(Lowest, c, d);
            // A claim is clamped to the buffer: a claim of 20 on 12 bytes takes all 12.
            const int n = std::min(claim ? claim->Length : 0, static_cast<int>(R.Data.size()));
            const int mark = markOf(R);
            const std::string text =
                mark < n ? R.Data.substr(static_cast<size_t>(mark), static_cast<size_t>(n - mark))
                         : std::string();
            const std::string message = R.Data.substr(0, static_cast<size_t>(n));
            // The mark never goes back: bytes beyond the claim may have been shown already.
            R.TransferredMark = std::max(mark, n);
            transferWalk(this, i, TheTime, claim ? claim->Failed : true, Lowest, text);
            if (!message.empty()) {
                // Looked up again because transfer handlers may have changed the claim or detached
                // Lowest.
                claim = recordOf(Lowest, c, d);
                bool processed = claim ? claim->Failed : true;
                (void)ConsumeBuffer(i, n);
                if (!pollWalk(i, p, TheTime, message, processed, Lowest))
                    return; // the run was stopped: only the cleanup runs
            }
        }

        // A buffer that keeps producing messages is cut off.
        if (pass > 1000) {
            if (pass == 1001)
                util::DebugNotice("problem");
            if (pass > 1010)
                mode = 1;
            if (pass > 1020)
                mode = 2;
        }
        ++pass;
        // A claim left in this distributor's own record, where pollWalk leaves it when its chain
        // of parents ends here, means a message was taken and another may follow.
        const bool claimed = m_dataRecords[d].ChannelRecords[static_cast<size_t>(c)].Length != 0;
        // At least passes 0 and 1 always run when the buffer is not empty; a nested call's Rerun
        // forces another pass.
        if (!(claimed || pass <= 1 || R.Rerun))
            break;
    }
    // Clears all claims of (c, d) so the next run starts clean; a stopped run skips this.
    finishWalk(this, c, d);
}

void VQelTopDistributor::endRun(int i, size_t p)
{
    // The buffer is free again also when its channel was deleted meanwhile: a run on this
    // buffer cannot be nested inside this one, so nobody else holds it.
    m_records[static_cast<size_t>(i)]->Busy = false;
    // Trailing ended slots are popped; a slot that ends beneath a still-running one stays until
    // that one ends.
    m_processingStack[p] = kRunEnded;
    while (!m_processingStack.empty() && m_processingStack.back() == kRunEnded)
        m_processingStack.pop_back();
    if (!m_processingStack.empty() || m_deferredDeletions == 0)
        return;
    // Descending order keeps swap removal from skipping anything: the channel moved into place c
    // was already visited. The bound is re-checked because each removal shrinks the count.
    for (int c = ChannelCount() - 1; c >= 1 && m_deferredDeletions > 0; --c) {
        if (static_cast<size_t>(c) < static_cast<size_t>(ChannelCount()) &&
            m_records[2 * static_cast<size_t>(c)]->Deleted)
            (void)DeleteChannel(m_records[2 * static_cast<size_t>(c)]->Channel);
    }
}

void VQelTopDistributor::decodeWalk(VQelGeneralDistributor *D, int i, uint32_t &TheTime)
{
    const int c = i / 2;
    const int d = i % 2;
    VQelDistributor_ChannelRecord *rec = recordOf(D, c, d);
    if (!rec)
        return;
    rec->Length = 0;
    rec->Failed = true;
    const TChannel Channel = m_records[static_cast<size_t>(i)]->Channel;
    VQelDistributor_DataRecord &handlers = D->m_dataRecords[d];
    // The plain Decode handler serves only the main channel; AdvancedDecode gets the channel
    // handle.
    if (c == 0 && handlers.Decode)
        callGuarded(D, cbackDecode, [&] { handlers.Decode(D, TheTime); });
    if (handlers.AdvancedDecode)
        callGuarded(D, cbackAdvancedDecode, [&] { handlers.AdvancedDecode(D, Channel, TheTime); });
    if (D->OnAdvancedComDecode) {
        // Each handler may detach D, so the record is looked up again before every use.
        if ((rec = recordOf(D, c, d))) {
            if (!rec->BufferRef)
                rec->BufferRef = D->GetComBuffer(i);
            callGuarded(D, cbackAdvancedComDecode, [&] { D->OnAdvancedComDecode(D, Channel, rec, TheTime); });
        }
    }
    if (handlers.AdvancedGetColor) {
        if ((rec = recordOf(D, c, d))) {
            const std::string &buffer = m_records[static_cast<size_t>(i)]->Data;
            // The colour handler sees only the claimed prefix when 0 < Length < buffer size, and
            // otherwise the whole buffer.
            const std::string data = (rec->Length > 0 && static_cast<size_t>(rec->Length) < buffer.size())
                                         ? buffer.substr(0, static_cast<size_t>(rec->Length))
                                         : buffer;
            callGuarded(D, cbackGetColor, [&] {
                handlers.AdvancedGetColor(D, Channel, data, TheTime, recordOf(D, c, d)->FilterColor);
            });
        }
    }
    // Indexed with the size read each step, so a handler that changes the children list does not
    // break the loop.
    for (size_t k = 0; k < D->m_children.size(); ++k)
        decodeWalk(D->m_children[k], i, TheTime);
}

void VQelTopDistributor::findLowest(VQelGeneralDistributor *D, int c, int d, bool tieRule,
                                    VQelGeneralDistributor *&Lowest, int &best)
{
    if (const VQelDistributor_ChannelRecord *rec = recordOf(D, c, d)) {
        // Pre-order walk keeping the smallest positive Length; on equal lengths the later
        // distributor wins, except that with the tie rule a failed claim does not displace an
        // equal one.
        if (rec->Length > 0 && rec->Length <= best && !(tieRule && rec->Length == best && rec->Failed)) {
            Lowest = D;
            best = rec->Length;
        }
    }
    for (VQelDistributor *child : D->m_children)
        findLowest(child, c, d, tieRule, Lowest, best);
}

void VQelTopDistributor::transferWalk(VQelGeneralDistributor *D, int i, uint32_t &TheTime, bool failed,
                                      VQelGeneralDistributor *Lowest, const std::string &text)
{
    // The buffer index may be past the end when a handler removed its channel meanwhile.
    if (static_cast<size_t>(i) >= m_records.size()) {
        util::DebugNotice("Tohle musis opravit");
        return;
    }
    const int c = i / 2;
    const int d = i % 2;
    const TChannel Channel = m_records[static_cast<size_t>(i)]->Channel;
    VQelDistributor_DataRecord &handlers = D->m_dataRecords[d];
    if (c == 0 && handlers.CharPoll) {
        // Character handlers are called once per byte of text, before the whole-text Transfer
        // handlers.
        for (char ch : text)
            callGuarded(D, cbackCharPoll, [&] { handlers.CharPoll(D, TheTime, ch); });
    }
    if (handlers.AdvancedCharPoll) {
        for (char ch : text)
            callGuarded(D, cbackAdvancedCharPoll,
                        [&] { handlers.AdvancedCharPoll(D, Channel, TheTime, ch); });
    }
    if (c == 0 && handlers.Transfer)
        callGuarded(D, cbackTransfer, [&] { handlers.Transfer(D, TheTime, text, Lowest, failed); });
    if (handlers.AdvancedTransfer)
        callGuarded(D, cbackAdvancedTransfer,
                    [&] { handlers.AdvancedTransfer(D, Channel, TheTime, text, Lowest, failed); });
    for (size_t k = 0; k < D->m_children.size(); ++k)
        transferWalk(D->m_children[k], i, TheTime, failed, Lowest, text);
}

bool VQelTopDistributor::pollWalk(int i, size_t p, uint32_t &TheTime, const std::string &message,
                                  bool &processed, VQelGeneralDistributor *L)
{
    const int c = i / 2;
    const int d = i % 2;
    const TChannel Channel = m_records[static_cast<size_t>(i)]->Channel;
    // Walks from the claiming distributor up through its parents, each seeing the same message and
    // the processed flag left by the one before.
    while (L) {
        if (VQelDistributor_ChannelRecord *rec = recordOf(L, c, d)) {
            rec->FilterColor = clNone;
            rec->ReportedColor = clNone;
        }
        VQelDistributor_DataRecord &handlers = L->m_dataRecords[d];
        if (c == 0 && handlers.Poll) {
            callGuarded(this, cbackPoll, [&] { handlers.Poll(L, TheTime, message, processed); });
            // A negative slot means the main channel was deleted or the run ended during the
            // handler.
            if (m_processingStack[p] < 0)
                return false;
        }
        // The lock covers AdvancedPoll and the handover of the claim; every exit below unlocks it.
        L->Lock();
        if (handlers.AdvancedPoll) {
            try {
                callGuarded(this, cbackAdvancedPoll,
                            [&] { handlers.AdvancedPoll(L, Channel, TheTime, message, processed); });
            } catch (...) {
                L->Unlock();
                throw;
            }
            // Stops also when a run above this one is still on the stack.
            if (m_processingStack.size() > p + 1 || m_processingStack[p] < 0) {
                L->Unlock();
                return false;
            }
        }
        // Refreshes the shared time only when a skipped tick asked for it.
        if (m_refreshTime)
            m_currentTime = util::GetTickCount();
        auto *child = dynamic_cast<VQelDistributor *>(L);
        VQelGeneralDistributor *parent = child ? child->Distributor() : nullptr;
        if (parent) {
            // The parent takes over the claim and is offered the message next.
            VQelDistributor_ChannelRecord *from = recordOf(L, c, d);
            if (VQelDistributor_ChannelRecord *to = recordOf(parent, c, d); from && to) {
                to->Length = from->Length;
                to->Failed = from->Failed;
            }
            if (from) {
                from->Length = 0;
                from->Failed = true;
            }
        }
        L->Unlock();
        L = parent;
    }
    return true;
}

void VQelTopDistributor::finishWalk(VQelGeneralDistributor *D, int c, int d)
{
    if (VQelDistributor_ChannelRecord *rec = recordOf(D, c, d)) {
        rec->Length = 0;
        rec->Failed = true;
    }
    for (VQelDistributor *child : D->m_children)
        finishWalk(child, c, d);
}

// ---- the timer tick -------------------------------------------------------------------------

void VQelTopDistributor::TimerTick(util::TComponent *)
{
    // No tick reaches handlers while this distributor is being torn down.
    if (m_destroying || IsDestroying())
        return;
    uint32_t TheTime = util::GetTickCount();
    if (m_timerEnabled) {
        for (int i = 0; i < 2; ++i) {
            // A tick nested inside a tick's buffer processing skips the buffers instead of
            // re-entering them.
            if (m_tickGuard)
                continue;
            m_tickGuard = true;
            struct GuardEnd
            {
                bool &guard;
                ~GuardEnd() { guard = false; }
            } guardEnd{m_tickGuard};
            // Only the main channel's receive and send buffers are processed on each tick; other
            // channels are processed when data arrives or is sent.
            ProcessBuffer(i, TheTime);
        }
        timerPollWalk(this, TheTime);
        timeoutWalk(this, TheTime);
    }
    // Timed callbacks run even when the timer events are disabled.
    timedCallbackWalk(this, TheTime);
}

namespace {
// Runs a timer-type event of D inside InCallback and reads the tick again afterwards when a
// tick was skipped meanwhile.
struct InCallbackScope
{
    bool &flag;
    explicit InCallbackScope(bool &f) : flag(f) { flag = true; }
    ~InCallbackScope() { flag = false; }
};
} // namespace

bool VQelTopDistributor::enterTimerWalk(VQelGeneralDistributor *D, uint32_t &TheTime, TimerWalk walk)
{
    // D is inside one of its own timer events: it and its subtree are skipped this time, and the
    // flag asks for a fresh tick reading.
    if (D->m_inCallback) {
        D->m_refreshTime = true;
        return false;
    }
    D->m_currentTime = TheTime;
    // Children are handled before D's own event, since the caller runs that after this returns
    // true.
    for (size_t k = 0; k < D->m_children.size(); ++k)
        (this->*walk)(D->m_children[k], TheTime);
    return true;
}

void VQelTopDistributor::timerPollWalk(VQelGeneralDistributor *D, uint32_t &TheTime)
{
    // A disabled distributor skips its subtree too.
    if (!D->m_globalEnabled || !enterTimerWalk(D, TheTime, &VQelTopDistributor::timerPollWalk))
        return;
    if (D->OnTimerPoll) {
        InCallbackScope scope(D->m_inCallback);
        callGuarded(D, cbackTimerPoll, [&] { D->OnTimerPoll(D, TheTime); });
        D->refreshTimeStep(TheTime);
    }
}

void VQelTopDistributor::timeoutWalk(VQelGeneralDistributor *D, uint32_t &TheTime)
{
    if (!D->m_globalEnabled || !enterTimerWalk(D, TheTime, &VQelTopDistributor::timeoutWalk))
        return;
    if (D->m_timeoutArmed &&
        util::TickElapsed(D->m_timeoutStart, static_cast<uint32_t>(D->m_timeoutInterval), D->m_currentTime)) {
        // Disarmed before the handler runs, so the handler may arm it again.
        D->m_timeoutArmed = false;
        if (D->OnTimeout) {
            InCallbackScope scope(D->m_inCallback);
            callGuarded(D, cbackTimeout, [&] { D->OnTimeout(D, TheTime); });
            D->refreshTimeStep(TheTime);
        }
    }
}

void VQelTopDistributor::timedCallbackWalk(VQelGeneralDistributor *D, uint32_t &TheTime)
{
    // No enabled check here: timed callbacks run for disabled distributors as well.
    if (!enterTimerWalk(D, TheTime, &VQelTopDistributor::timedCallbackWalk))
        return;
    auto &list = D->m_timedCallbacks;
    for (size_t k = 0; k < list.size();) {
        TimedCallback &entry = list[k];
        if (!util::TickElapsed(entry.Start, entry.Interval, D->m_currentTime)) {
            ++k;
            continue;
        }
        // Copied because erase or the callback may invalidate the entry reference.
        const TDistributorTimedProc procedure = entry.Procedure;
        // A repeating entry restarts from the tick's start time; a one-shot entry is removed
        // before it runs.
        if (entry.Repeat) {
            entry.Start = TheTime;
            ++k;
        } else {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(k));
        }
        const size_t live = list.size();
        {
            InCallbackScope scope(D->m_inCallback);
            procedure.Code(procedure.Data, D);
            D->refreshTimeStep(TheTime);
        }
        // If the callback added or removed entries, the rest of D's list waits for the next tick,
        // since index k may no longer be valid.
        if (list.size() != live)
            break;
    }
}

} // namespace qel::comm
