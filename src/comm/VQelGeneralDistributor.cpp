/*
 * Implements the state each distributor keeps: per-direction handler sets, per-channel claim
 * records, buffer access, timed callbacks, a timeout and deferred freeing. Buffer index i packs
 * channel and direction as 2 * channel + direction. The TChannel overloads turn a channel into
 * that index through the top distributor, which owns the buffers and the channel numbering, so
 * most accessors need GetTopDistributor to find a root. Re-parenting goes through
 * resizeChannelRecords and dropCachesInSubtree, which recurse over m_children so that every
 * distributor of a tree keeps the same record count and no cached address from an old tree.
 */
#include "comm/VQelGeneralDistributor.h"

#include "comm/VQelDistributor.h"
#include "comm/VQelTopDistributor.h"
#include "util/Clock.h"
#include "util/SystemHelpers.h"
#include "util/TickHelpers.h"

#include <algorithm>
#include <stdexcept>

namespace qel::comm {

namespace {
VQelDistributor_ChannelRecord newChannelRecord()
{
    VQelDistributor_ChannelRecord rec;
    // Records of added channels start with clNone in both colours, so ColorChanged reports nothing
    // for them until a get-colour handler sets a colour.
    rec.FilterColor = clNone;
    rec.ReportedColor = clNone;
    return rec;
}

void checkDirection(int direction)
{
    if (direction != 0 && direction != 1)
        throw std::out_of_range("Distributor direction " + std::to_string(direction) + " out of range");
}

// The record index of one direction (0 received, 1 sent) of a channel.
int recordIndex(VQelGeneralDistributor &distributor, TChannel channel, int direction)
{
    // The direction is checked before GetChannelIndex, so a bad direction throws without numbering
    // a new channel. For example, channel index 2 with direction 1 gives record 5.
    checkDirection(direction);
    return 2 * distributor.GetChannelIndex(channel) + direction;
}
} // namespace

VQelGeneralDistributor::VQelGeneralDistributor(util::TComponent *owner, std::string name)
    : util::TComponent(owner, std::move(name)), OnComRecvDecode(m_dataRecords[0].Decode),
      OnComSendDecode(m_dataRecords[1].Decode), OnComRecvTransfer(m_dataRecords[0].Transfer),
      OnComSendTransfer(m_dataRecords[1].Transfer), OnComRecvPoll(m_dataRecords[0].Poll),
      OnComSendPoll(m_dataRecords[1].Poll), OnComRecvCharPoll(m_dataRecords[0].CharPoll),
      OnComSendCharPoll(m_dataRecords[1].CharPoll), OnAdvancedRecvDecode(m_dataRecords[0].AdvancedDecode),
      OnAdvancedSendDecode(m_dataRecords[1].AdvancedDecode),
      OnAdvancedRecvTransfer(m_dataRecords[0].AdvancedTransfer),
      OnAdvancedSendTransfer(m_dataRecords[1].AdvancedTransfer),
      OnAdvancedRecvPoll(m_dataRecords[0].AdvancedPoll), OnAdvancedSendPoll(m_dataRecords[1].AdvancedPoll),
      OnAdvancedRecvCharPoll(m_dataRecords[0].AdvancedCharPoll),
      OnAdvancedSendCharPoll(m_dataRecords[1].AdvancedCharPoll),
      OnAdvancedRecvGetColor(m_dataRecords[0].AdvancedGetColor),
      OnAdvancedSendGetColor(m_dataRecords[1].AdvancedGetColor)
{
    // The main channel's record starts with colour 0 in both fields; records of channels added
    // later start with clNone.
    for (auto &record : m_dataRecords) {
        VQelDistributor_ChannelRecord main;
        main.FilterColor = 0;
        main.ReportedColor = 0;
        record.ChannelRecords.push_back(main);
    }
}

VQelGeneralDistributor::~VQelGeneralDistributor()
{
    OnTimerPoll = nullptr;
    m_timedCallbacks.clear();
    // SetDistributor(nullptr) removes the child from m_children, so the list shrinks on each turn
    // and the loop ends once every child is detached.
    while (!m_children.empty())
        m_children.back()->SetDistributor(nullptr);
    // Only a notice: records beyond the main channel's mean that channels were not deleted before
    // destruction.
    for (int d = 1; d >= 0; --d) {
        if (m_dataRecords[d].ChannelRecords.size() > 1)
            util::DebugNotice("VQelGeneralDistributor[=" + Name() +
                              "].Destroy: Please call DeleteChannel after communication termination");
    }
}

VQelDistributor_DataRecord &VQelGeneralDistributor::DataRecord(int direction)
{
    checkDirection(direction);
    return m_dataRecords[direction];
}

const VQelDistributor_DataRecord &VQelGeneralDistributor::DataRecord(int direction) const
{
    checkDirection(direction);
    return m_dataRecords[direction];
}

VQelDistributor_ChannelRecord &VQelGeneralDistributor::ChannelRecord(int i)
{
    if (i < 0)
        throw std::out_of_range("Buffer index " + std::to_string(i) + " out of range");
    // An even i selects the receive record and an odd i the send record; i / 2 is the channel.
    // at() throws std::out_of_range for a channel with no record here. For example, i = 5 reads
    // direction 1, channel 2.
    return m_dataRecords[i % 2].ChannelRecords.at(static_cast<size_t>(i / 2));
}

int VQelGeneralDistributor::ChannelRecordCount() const
{
    return static_cast<int>(m_dataRecords[0].ChannelRecords.size());
}

std::string *VQelGeneralDistributor::GetComBuffer(int i)
{
    VQelDistributor_ChannelRecord &rec = ChannelRecord(i);
    // The first call asks the top distributor and caches the address in BufferRef. Later calls
    // return the cache until dropCachesInSubtree clears it on re-parenting.
    if (!rec.BufferRef) {
        VQelTopDistributor *top = GetTopDistributor();
        if (!top)
            throw std::runtime_error(
                "GetComBuffer: VQelDistributor chain does not begin with VQelTopDistributor");
        std::string *buffer = top->GetComBuffer(i);
        // The top distributor may have grown this distributor's records meanwhile.
        ChannelRecord(i).BufferRef = buffer;
        return buffer;
    }
    return rec.BufferRef;
}

int VQelGeneralDistributor::GetComLength(int i)
{
    return ChannelRecord(i).Length;
}

void VQelGeneralDistributor::SetComLength(int i, int n)
{
    // A negative length is refused with a debug notice, and the previous length stays.
    if (n < 0) {
        util::DebugNotice("ses peknej jeliman");
        return;
    }
    ChannelRecord(i).Length = n;
}

bool VQelGeneralDistributor::GetComFailed(int i)
{
    return ChannelRecord(i).Failed;
}

void VQelGeneralDistributor::SetComFailed(int i, bool b)
{
    ChannelRecord(i).Failed = b;
}

std::string *VQelGeneralDistributor::GetComBuffer(TChannel Channel, int direction)
{
    return GetComBuffer(recordIndex(*this, Channel, direction));
}

int VQelGeneralDistributor::GetComLength(TChannel Channel, int direction)
{
    return GetComLength(recordIndex(*this, Channel, direction));
}

void VQelGeneralDistributor::SetComLength(TChannel Channel, int direction, int n)
{
    // Both the direction and n are checked before GetChannelIndex, so a refused call does not
    // number a new channel.
    checkDirection(direction);
    if (n < 0) {
        util::DebugNotice("ses peknej jeliman");
        return;
    }
    SetComLength(2 * GetChannelIndex(Channel) + direction, n);
}

bool VQelGeneralDistributor::GetComFailed(TChannel Channel, int direction)
{
    return GetComFailed(recordIndex(*this, Channel, direction));
}

void VQelGeneralDistributor::SetComFailed(TChannel Channel, int direction, bool b)
{
    SetComFailed(recordIndex(*this, Channel, direction), b);
}

void VQelGeneralDistributor::Release()
{
    // While the distributor is locked, freeing waits for the last Unlock; after delete, nothing
    // may touch the object.
    if (m_lockCount == 0)
        delete this;
    else
        m_releasePending = true;
}

void VQelGeneralDistributor::Lock()
{
    ++m_lockCount;
}

void VQelGeneralDistributor::Unlock()
{
    // An Unlock without a matching Lock leaves the count at 0 rather than going negative, and then
    // frees a pending release at once.
    if (m_lockCount > 0)
        --m_lockCount;
    if (m_lockCount == 0 && m_releasePending)
        delete this;
}

void VQelGeneralDistributor::SendComData(const std::string &Data)
{
    // CurrentTime is passed by reference, so any change made to TheTime along the send path is
    // written back to CurrentTime.
    SendComData(m_currentTime, Data);
}

void VQelGeneralDistributor::SendComData(uint32_t &TheTime, const std::string &Data)
{
    VQelTopDistributor *top = GetTopDistributor();
    if (!top)
        throw std::runtime_error("SendComData: VQelDistributor chain does not begin with VQelTopDistributor");
    top->SendComData(TheTime, Data);
}

void VQelGeneralDistributor::SendComData(TChannel Channel, uint32_t &TheTime, const std::string &Data)
{
    VQelTopDistributor *top = GetTopDistributor();
    if (!top)
        throw std::runtime_error("SendComData: VQelDistributor chain does not begin with VQelTopDistributor");
    top->SendComData(Channel, TheTime, Data);
}

TColor VQelGeneralDistributor::ColorChanged(int direction, TChannel Channel)
{
    VQelDistributor_ChannelRecord &rec = ChannelRecord(recordIndex(*this, Channel, direction));
    // For example, with FilterColor 0x0000FF and ReportedColor clNone, the call returns 0x0000FF
    // and records it. The next call returns clNone until the filter colour changes again. A filter
    // of clNone is never reported.
    if (rec.FilterColor == rec.ReportedColor || rec.FilterColor == clNone)
        return clNone;
    rec.ReportedColor = rec.FilterColor;
    return rec.FilterColor;
}

VQelTopDistributor *VQelGeneralDistributor::GetTopDistributor()
{
    if (m_topCache)
        return m_topCache;
    VQelGeneralDistributor *current = this;
    // Climbs through VQelDistributor parents; the loop stops at a top distributor, or at nullptr
    // when a link has no parent.
    while (auto *child = dynamic_cast<VQelDistributor *>(current))
        current = child->Distributor();
    auto *top = dynamic_cast<VQelTopDistributor *>(current);
    // Only a found top is cached, so a detached chain walks up again on every call.
    if (top)
        m_topCache = top;
    return top;
}

int VQelGeneralDistributor::GetChannelIndex(TChannel Channel)
{
    VQelTopDistributor *top = GetTopDistributor();
    if (!top)
        throw std::logic_error(
            "GetChannelIndex: VQelDistributor chain does not begin with VQelTopDistributor");
    return top->channelIndex(Channel);
}

void VQelGeneralDistributor::AddTimedCallback(uint32_t interval, bool repeat, TDistributorTimedProc procedure)
{
    if (!procedure)
        return;
    // Start is CurrentTime, so the interval counts from the latest tick seen.
    TimedCallback entry{interval, repeat, procedure, m_currentTime};
    for (TimedCallback &existing : m_timedCallbacks) {
        // Procedures match when both Code and Data match. A match is overwritten, which restarts
        // its interval, so a procedure never has more than one entry.
        if (existing.Procedure == procedure) {
            existing = entry;
            return;
        }
    }
    m_timedCallbacks.push_back(entry);
}

void VQelGeneralDistributor::RemoveTimedCallback(TDistributorTimedProc procedure)
{
    auto it = std::find_if(m_timedCallbacks.begin(), m_timedCallbacks.end(),
                           [&](const TimedCallback &e) { return e.Procedure == procedure; });
    if (it != m_timedCallbacks.end())
        m_timedCallbacks.erase(it);
}

void VQelGeneralDistributor::ArmTimeout(int32_t interval)
{
    // Arming again restarts the count from CurrentTime with the new interval.
    m_timeoutStart = m_currentTime;
    m_timeoutInterval = interval;
    m_timeoutArmed = true;
}

void VQelGeneralDistributor::Notification(util::TComponent *component, util::TOperation operation)
{
    // The removed component may be partly destroyed already, so it cannot be asked whether it
    // is a distributor: any removal drops the cached top, the next use walks up again.
    if (operation == util::TOperation::opRemove)
        dropTopCache();
    util::TComponent::Notification(component, operation);
}

void VQelGeneralDistributor::dropTopCache()
{
    if (m_topCache == this)
        return; // a top distributor always caches itself
    m_topCache = nullptr;
}

void VQelGeneralDistributor::dropCachesInSubtree()
{
    dropTopCache();
    for (auto &record : m_dataRecords)
        for (auto &rec : record.ChannelRecords)
            rec.BufferRef = nullptr;
    for (VQelDistributor *child : m_children)
        child->dropCachesInSubtree();
}

void VQelGeneralDistributor::resizeChannelRecords(size_t count)
{
    // At least one record per direction is kept: the main channel's.
    if (count < 1)
        count = 1;
    for (auto &record : m_dataRecords) {
        auto &list = record.ChannelRecords;
        // Shrinking cuts records from the end, so channel numbers below count keep their records.
        if (list.size() > count) {
            list.resize(count);
        } else {
            while (list.size() < count)
                list.push_back(newChannelRecord());
        }
    }
    // Recursing keeps every distributor below this one at the same count.
    for (VQelDistributor *child : m_children)
        child->resizeChannelRecords(count);
}

void VQelGeneralDistributor::refreshTimeStep(uint32_t &TheTime)
{
    // This runs only after a tick came during a callback. The fresh tick is written to the
    // caller's TheTime and to CurrentTime, and the flag is cleared so the next call does nothing.
    if (m_refreshTime) {
        m_refreshTime = false;
        TheTime = util::GetTickCount();
        m_currentTime = TheTime;
    }
}

} // namespace qel::comm
