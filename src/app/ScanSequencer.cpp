/*
 * Drives scanning and writing as a state machine that TimerPoll steps on each tick. State 1 is
 * idle, 2 clears the list and starts the client, 3 and 4 repeat the scan request, 5 to 7 repeat
 * the probe while sending found notices, 8 finishes, and 9 and 10 send a write and wait for its
 * acknowledgement. RecvPoll feeds replies: "*" replies go to AddDevice and "," replies acknowledge
 * the write in progress. Records live in m_devices, indexed by MAC in m_byMac, with queues of
 * indices owing a notice or a write. Typed host names and comments are kept by MAC in m_pending,
 * so they outlast a rescan that rebuilds the list.
 */
#include "app/ScanSequencer.h"

#include "util/Clock.h"
#include "util/TextHelpers.h"
#include "util/TickHelpers.h"

#include <cmath>
#include <exception>

namespace qel::app {

namespace {

// util::Now counts in days, as the seconds divided by 86400 for RescanAt show, so elapsedMs scales
// a day difference to milliseconds: 1/86400 of a day gives 1000.
constexpr double kMsPerDay = 86400000.0;
const std::string kLimitedBroadcast = "255.255.255.255:111";
const std::string kDirectedBroadcast = "255.255.255.255b:111";

} // namespace

TScanSequencer::TScanSequencer(TSequencerIo &io, TSequencerView &view) : m_io(io), m_view(view) {}

std::string TScanSequencer::ScanRequest()
{
    // The length is given so that the embedded zero bytes are kept; a plain literal would end at
    // the first zero.
    return std::string("3\0\0\0\0\0\0\0", 8);
}

std::string TScanSequencer::Probe()
{
    // Nine bytes, including the zero ones, kept by the explicit length.
    return std::string("\x29\x50\x83\x34\x45\x21\x00\x21\x00", 9);
}

int TScanSequencer::elapsedMs(double from, double to) const
{
    // Rounds to the nearest millisecond; the result is negative when to is earlier than from.
    return static_cast<int>(std::lround((to - from) * kMsPerDay));
}

void TScanSequencer::setProgress(int minimum, int maximum, int position)
{
    m_progress = {minimum, maximum, position};
    m_view.ProgressChanged(m_progress);
}

void TScanSequencer::showElapsed()
{
    // Position is the milliseconds since m_progressStart, shown against the Maximum that
    // setProgress last set.
    m_progress.Position = elapsedMs(m_progressStart, util::Now());
    m_view.ProgressChanged(m_progress);
}

// A send that fails at the socket (no usable network, permission refused) must not stop the
// sequence: left alone, the exception would leave the tick before the state moves on, and the
// same send would fail again on every tick. It is noted on the terminal and the sequence goes on
// as if the datagram had been lost on the way.
void TScanSequencer::send(uint32_t &TheTime, const std::string &data)
{
    try {
        m_io.SendComData(TheTime, data);
    } catch (const std::exception &e) {
        std::string line = "Send failed: ";
        line += e.what();
        m_io.TerminalAddLine(line, SeqLineExtra);
    }
}

long TScanSequencer::takeFlagged(TIndexQueue &queue, bool TDeviceInfo::*flag)
{
    // Pops until an index that is in range and still has its flag set. Stale entries, left by a
    // cleared list, a reset flag or a second push of the same index, are dropped. The callers
    // clear the flag on use, so an index pushed twice is acted on once.
    while (!queue.empty()) {
        const std::size_t i = queue.top();
        queue.pop();
        if (i < m_devices.size() && m_devices[i].*flag)
            return static_cast<long>(i);
    }
    return -1;
}

bool TScanSequencer::sendNextFoundNotice(uint32_t &TheTime)
{
    const long i = takeFlagged(m_owedNotices, &TDeviceInfo::NotifyFound);
    if (i < 0)
        return false;
    TDeviceInfo &d = m_devices[static_cast<std::size_t>(i)];
    // Copy first: the send runs the distributor's cycle, whose handlers may add devices and so
    // move the list.
    std::string notice = "1";
    notice += d.Mac;
    // The flag is cleared before the send, so a later queue entry for the same index is skipped.
    d.NotifyFound = false;
    sendTo(d, TheTime, notice);
    return true;
}

void TScanSequencer::sendTo(const TDeviceInfo &device, uint32_t &TheTime, const std::string &data)
{
    // Copied: the send may move the list.
    const std::string interface = device.Reach.Interface;
    // The send goes out on the interface the device's reply came in on; the interface is reset to
    // empty afterwards so that later sends are not tied to it.
    m_io.SetSendInterface(interface);
    send(TheTime, data);
    m_io.SetSendInterface({});
}

void TScanSequencer::stateIdle(uint32_t &TheTime)
{
    // Owed notices go first, one per tick; a write starts only when none is left.
    if (sendNextFoundNotice(TheTime))
        return;
    const long w = takeFlagged(m_requestedWrites, &TDeviceInfo::WriteRequested);
    if (w >= 0) {
        TDeviceInfo &d = m_devices[static_cast<std::size_t>(w)];
        m_writeIndex = static_cast<int>(w);
        // State 9 builds and sends the write on the next tick.
        m_scanState = 9;
        d.WriteRequested = false;
        d.WriteInProgress = true;
        // This deadline holds if no acknowledgement comes; an acknowledgement replaces it with
        // kRescanAfterAckSeconds.
        d.RescanAt = util::Now() + kRescanAfterWriteSeconds / 86400.0;
        m_rescanning.insert(static_cast<std::size_t>(w));
        m_view.RepaintList();
        // The start button now abandons the write.
        m_view.SetStartButtonCaption(m_io.GetText("Cancel"));
        return;
    }
    bool counting = false;
    int remaining = 0;
    const double now = util::Now();
    // Drops entries whose write is no longer in progress, and starts a full rescan (state 2) as
    // soon as any deadline has passed. The countdown shows the remaining milliseconds of the last
    // device still waiting.
    for (auto it = m_rescanning.begin(); it != m_rescanning.end();) {
        if (*it >= m_devices.size() || !m_devices[*it].WriteInProgress) {
            it = m_rescanning.erase(it);
            continue;
        }
        const TDeviceInfo &d = m_devices[*it];
        if (d.RescanAt < now) {
            m_scanState = 2;
            return;
        }
        counting = true;
        remaining = elapsedMs(now, d.RescanAt);
        ++it;
    }
    if (counting)
        setProgress(m_progress.Minimum, kRescanCountdownMax, remaining);
}

void TScanSequencer::clearDevices()
{
    m_devices.clear();
    m_byMac.clear();
    // The queues are reset by assignment because the standard queue adaptors have no clear().
    m_owedNotices = {};
    m_requestedWrites = {};
    m_rescanning.clear();
    // The hints are cleared together with the list, as TAddressHints needs.
    m_hints.Clear();
}

void TScanSequencer::TimerPoll(uint32_t &TheTime)
{
    switch (m_scanState) {
    case 0:
        // The first tick only moves to idle.
        m_scanState = 1;
        break;
    case 1:
        stateIdle(TheTime);
        break;
    case 2:
        // The view drops its rows before the records are cleared.
        m_view.SetRowCount(0);
        clearDevices();
        m_view.UpdateButtons();
        m_io.StartClient();
        m_repeatCount = 0;
        m_stepTick = TheTime;
        m_progressStart = util::Now();
        setProgress(0, kScanProgressMax, 0);
        m_scanState = 3;
        break;
    case 3:
        showElapsed();
        m_io.SetClientHost(1, kLimitedBroadcast);
        m_io.SetClientHost(2, kDirectedBroadcast);
        send(TheTime, ScanRequest());
        m_stepTick = TheTime;
        m_scanState = 4;
        break;
    case 4:
        showElapsed();
        // Example: with kScanRequests at 3, states 3 and 4 run three times, since m_repeatCount
        // counts up from 0 and the third gap then leads to state 5.
        if (util::TickElapsed(m_stepTick, kScanRequestGap, TheTime)) {
            ++m_repeatCount;
            m_scanState = m_repeatCount < kScanRequests ? 3 : 5;
        }
        break;
    case 5:
        m_repeatCount = 0;
        showElapsed();
        m_stepTick = TheTime;
        m_scanState = 6;
        break;
    case 6:
        send(TheTime, Probe());
        m_stepTick = TheTime;
        showElapsed();
        m_scanState = 7;
        break;
    case 7:
        showElapsed();
        sendNextFoundNotice(TheTime);
        // The state is checked again because the notice's send runs the distributor cycle, whose
        // handlers can move the sequence on. The probe gap is measured against the current tick,
        // not TheTime.
        if (m_scanState == 7 && util::TickElapsedNow(m_stepTick, kProbeGap)) {
            ++m_repeatCount;
            m_scanState = m_repeatCount < kProbes ? 6 : 8;
        }
        break;
    case 8:
        setProgress(m_progress.Minimum, m_progress.Maximum, m_progress.Maximum);
        m_view.SetStartButtonCaption(m_io.GetText("StartScan"));
        m_scanState = 1;
        break;
    case 9: {
        // The maximum becomes kAckWait, so the elapsed milliseconds shown in state 10 fill the bar
        // as the wait runs out.
        setProgress(m_progress.Minimum, static_cast<int>(kAckWait), 0);
        m_progressStart = util::Now();
        std::string request = "+";
        request += BuildWriteRequest(m_devices, m_writeIndex);
        m_io.SetClientHost(1, kLimitedBroadcast);
        // An out-of-range index still gets a request built; it then goes out without a chosen
        // interface.
        if (m_writeIndex >= 0 && static_cast<std::size_t>(m_writeIndex) < m_devices.size())
            sendTo(m_devices[static_cast<std::size_t>(m_writeIndex)], TheTime, request);
        else
            send(TheTime, request);
        m_stepTick = TheTime;
        // An acknowledgement handled during the send has already set state 1, so the state moves
        // to 10 only if it is still 9.
        if (m_scanState == 9)
            m_scanState = 10;
        break;
    }
    case 10:
        showElapsed();
        // With no acknowledgement within kAckWait, the write fails.
        if (util::TickElapsed(m_stepTick, kAckWait, TheTime))
            failWrite();
        break;
    default:
        // State 11: the failure message is open; nothing moves until it is closed.
        break;
    }
}

// A write that got no acknowledgement, by time-out or because the user abandoned the wait: the
// device's address shows again, no rescan follows, and the user is told.
void TScanSequencer::failWrite()
{
    // Clearing WriteInProgress also makes stateIdle drop the device from m_rescanning, so no
    // rescan follows.
    if (m_writeIndex >= 0 && static_cast<std::size_t>(m_writeIndex) < m_devices.size())
        m_devices[static_cast<std::size_t>(m_writeIndex)].WriteInProgress = false;
    m_view.RepaintList();
    // State 11 holds while ShowWriteError runs, so ticks in that time do nothing; idle follows
    // once it returns.
    m_scanState = 11;
    m_view.SetStartButtonCaption(m_io.GetText("StartScan"));
    m_view.ShowWriteError(m_io.GetText("WriteFailText"), m_io.GetText("WriteFailCap"));
    m_scanState = 1;
}

void TScanSequencer::RecvPoll(const TPeer *peer, std::string_view Data, bool processed)
{
    // Replies already handled, replies without a peer and empty replies are ignored.
    if (processed || !peer || Data.empty())
        return;
    if (Data.front() == '*') {
        AddDevice(peer->Address, peer->Port, Data.substr(1), peer->Reach);
        return;
    }
    if (Data.front() == ',') {
        // An acknowledgement counts only while a write index is valid.
        if (m_writeIndex < 0 || static_cast<std::size_t>(m_writeIndex) >= m_devices.size())
            return;
        TDeviceInfo &d = m_devices[static_cast<std::size_t>(m_writeIndex)];
        // The kAckMacLength characters after "," must equal the MAC; a shorter reply gives a
        // shorter text, which does not match.
        if (Data.substr(1, kAckMacLength) != d.Mac)
            return;
        // WriteInProgress stays set, so stateIdle counts down to this new deadline and then
        // rescans.
        d.RescanAt = util::Now() + kRescanAfterAckSeconds / 86400.0;
        // The device has the texts now; what was typed in place is written.
        m_pending.erase(d.Mac);
        setProgress(m_progress.Minimum, m_progress.Maximum, m_progress.Maximum);
        m_scanState = 1;
        m_view.SetStartButtonCaption(m_io.GetText("StartScan"));
    }
}

void TScanSequencer::RecvTransfer(const TPeer *peer, std::string_view Data, bool lowestSet)
{
    std::string line = "Received message: ";
    line += util::BytesToHexText(Data);
    if (peer) {
        line += " from (\"";
        line += peer->Address;
        line += "\", ";
        line += std::to_string(peer->Port);
        line += ')';
    }
    m_io.TerminalAddString(line, SeqLineIn);
    // With lowestSet the terminal line ends here; otherwise the next string continues it.
    if (lowestSet)
        m_io.TerminalEndLine();
}

void TScanSequencer::SendTransfer(std::string_view Data)
{
    m_io.TerminalAddLine(std::string(Data), SeqLineOut);
}

bool TScanSequencer::AddDevice(const std::string &address, int port, std::string_view text,
                               const TDeviceReach &reach)
{
    (void)port; // replies are told apart by MAC, not by where they came from
    TDeviceInfo fresh;
    // Unknown lines are reported, but the device is still handled.
    const std::vector<std::string> unknown = ParseDeviceConfig(fresh, text);
    for (const std::string &line : unknown) {
        std::string report = "Unknown config line ";
        report += line;
        m_io.TerminalAddLine(report, SeqLineExtra);
    }
    const long listed = findMac(fresh.Mac);
    // A repeat reply from a listed MAC only owes a new notice; the listed record keeps its
    // address, reach and settings, and false is returned.
    if (listed >= 0) {
        m_devices[static_cast<std::size_t>(listed)].NotifyFound = true;
        m_owedNotices.push(static_cast<std::size_t>(listed));
        return false;
    }
    // The new record's index is the list size before push_back.
    const std::size_t index = m_devices.size();
    fresh.NotifyFound = true;
    fresh.RealIp = address;
    fresh.Reach = reach;
    m_byMac.emplace(fresh.Mac, index);
    // Pending edits are applied before the record is listed, so the list shows the typed texts at
    // once.
    applyPendingEdits(fresh);
    m_devices.push_back(std::move(fresh));
    // Added reads the record from the list, so it runs after push_back.
    m_hints.Added(m_devices, index);
    m_owedNotices.push(index);
    m_view.SetRowCount(static_cast<int>(m_devices.size()));
    m_view.UpdateButtons();
    return true;
}

long TScanSequencer::findMac(const std::string &mac)
{
    const auto it = m_byMac.find(mac);
    if (it == m_byMac.end())
        return -1;
    // Records can be edited in place, so the indexed record's MAC is checked; a mismatch rebuilds
    // the index.
    if (it->second < m_devices.size() && m_devices[it->second].Mac == mac)
        return static_cast<long>(it->second);
    // A record's MAC was changed from outside: index the list again.
    indexMacs();
    const auto again = m_byMac.find(mac);
    // A MAC that no record has any more gives -1 after the rebuild.
    return again == m_byMac.end() ? -1 : static_cast<long>(again->second);
}

void TScanSequencer::indexMacs()
{
    // The first of equal MACs wins, as a comparison in index order would find it.
    m_byMac.clear();
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        m_byMac.emplace(m_devices[i].Mac, i);
}

void TScanSequencer::StartScan()
{
    m_scanState = 2;
}

void TScanSequencer::ToggleScan()
{
    if (m_scanState == 9 || m_scanState == 10) {
        // Going idle would leave the write unanswered and unreported.
        failWrite();
        return;
    }
    // From any state other than idle this goes idle; from idle it starts a scan. For example,
    // state 7 goes to 1 and abandons the remaining probes.
    m_scanState = m_scanState == 1 ? 2 : 1;
}

QString TScanSequencer::StartButtonCaption()
{
    // Every state other than idle shows "Cancel".
    return m_io.GetText(m_scanState == 1 ? "StartScan" : "Cancel");
}

void TScanSequencer::RequestWrite(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_devices.size())
        return;
    TDeviceInfo &d = m_devices[static_cast<std::size_t>(index)];
    d.WriteRequested = true;
    m_requestedWrites.push(static_cast<std::size_t>(index));
    // The settings stored with the request may carry another MAC text than the reply did.
    const auto it = m_byMac.find(d.Mac);
    // When the stored MAC no longer maps to this index, the whole index is rebuilt.
    if (it == m_byMac.end() || it->second != static_cast<std::size_t>(index))
        indexMacs();
}

} // namespace qel::app

namespace qel::app {

std::optional<TScanSequencer::TPendingText> &TScanSequencer::pendingField(TPendingEdits &edits, TEditedField field)
{
    // Returns a reference into edits, for host name or comment only.
    return field == TEditedField::HostName ? edits.HostName : edits.Comment;
}

std::string &TScanSequencer::deviceField(TDeviceInfo &device, TEditedField field)
{
    return field == TEditedField::HostName ? device.HostName : device.Comment;
}

const TDeviceInfo *TScanSequencer::deviceAt(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_devices.size())
        return nullptr;
    return &m_devices[static_cast<std::size_t>(index)];
}

void TScanSequencer::SetEditedText(int index, TEditedField field, const std::string &text)
{
    if (!deviceAt(index))
        return;
    TDeviceInfo &d = m_devices[static_cast<std::size_t>(index)];
    std::string &current = deviceField(d, field);
    // operator[] creates the MAC's entry when missing; it is removed again below if nothing stays
    // pending.
    TPendingEdits &edits = m_pending[d.Mac];
    std::optional<TPendingText> &pending = pendingField(edits, field);
    if (!pending)
        pending = TPendingText{text, current};
    pending->Text = text;
    current = text;
    // Example: the device has "pump", "pump2" is typed, then "pump" again; the field is no longer
    // pending, and the MAC's entry goes once both fields are clear.
    if (pending->Text == pending->Original)
        pending.reset(); // typed back to what the device has: nothing to write
    if (!edits.HostName && !edits.Comment)
        m_pending.erase(d.Mac);
}

bool TScanSequencer::IsEditPending(int index, TEditedField field) const
{
    const TDeviceInfo *d = deviceAt(index);
    if (!d)
        return false;
    const auto it = m_pending.find(d->Mac);
    if (it == m_pending.end())
        return false;
    return (field == TEditedField::HostName ? it->second.HostName : it->second.Comment).has_value();
}

bool TScanSequencer::HasPendingEdits(int index) const
{
    return IsEditPending(index, TEditedField::HostName) || IsEditPending(index, TEditedField::Comment);
}

void TScanSequencer::RevertEdits(int index)
{
    if (!deviceAt(index))
        return;
    TDeviceInfo &d = m_devices[static_cast<std::size_t>(index)];
    const auto it = m_pending.find(d.Mac);
    if (it == m_pending.end())
        return;
    // Each pending field gets its Original back; then the entry is dropped and the list repainted.
    for (TEditedField field : {TEditedField::HostName, TEditedField::Comment})
        if (const std::optional<TPendingText> &p = pendingField(it->second, field))
            deviceField(d, field) = p->Original;
    m_pending.erase(it);
    m_view.RepaintList();
}

void TScanSequencer::applyPendingEdits(TDeviceInfo &fresh)
{
    const auto it = m_pending.find(fresh.Mac);
    if (it == m_pending.end())
        return;
    for (TEditedField field : {TEditedField::HostName, TEditedField::Comment}) {
        std::optional<TPendingText> &p = pendingField(it->second, field);
        if (!p)
            continue;
        std::string &reported = deviceField(fresh, field);
        // Original is refreshed to the newly reported text, so a revert returns what the device
        // now holds.
        p->Original = reported;
        // Example: with "pump2" pending, a device reporting "pump2" clears the field; one
        // reporting "pump" gets "pump2" shown and still pending.
        if (reported == p->Text)
            p.reset(); // the device holds the text already
        else
            reported = p->Text;
    }
    if (!it->second.HostName && !it->second.Comment)
        m_pending.erase(it);
}

} // namespace qel::app
