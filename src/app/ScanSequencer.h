// The scan-and-write sequencer: finds the devices by broadcast and writes new settings to one of
// them, without ever knowing a device's address. It is a state machine advanced one step per
// timer tick of the top distributor; replies reach it through the distributor's receive events.
//
// It holds no widgets and no transports. What it drives goes through two small interfaces: the
// I/O side (transports, terminal, language texts) and the view (list rows, buttons, progress bar,
// the modal error message). The main window implements the view; tests implement both.
#pragma once

#include "app/DeviceInfo.h"
#include "app/DeviceReach.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel::app {

// The terminal's line types the sequencer writes with.
enum TSequencerLineType : int {
    SeqLineIn = 0,    // VQelTerminal_ltInLine: received messages
    SeqLineOut = 3,   // VQelTerminal_ltOutBin: sent messages
    SeqLineExtra = 7, // VQelTerminal_ltExtraR: unrecognised configuration lines
};

class TSequencerIo
{
public:
    virtual ~TSequencerIo() = default;
    // transport 1 is VQelUdp1 (the one that sends), 2 is VQelUdp2 (configured, never started).
    virtual void SetClientHost(int transport, const std::string &host) = 0;
    // StartClient on VQelUdp1.
    virtual void StartClient() = 0;
    // The broadcasts that follow go out of this network interface only (the one a device's reply
    // came in on); empty: out of every interface.
    virtual void SetSendInterface(const std::string &name) { (void)name; }
    // The top distributor's SendComData on the main channel. May throw on socket errors.
    virtual void SendComData(uint32_t &TheTime, const std::string &data) = 0;
    virtual void TerminalAddString(const std::string &text, int lineType) = 0;
    virtual void TerminalAddLine(const std::string &text, int lineType) = 0;
    virtual void TerminalEndLine() = 0;
    // A text of the language section "Texts" in the current language.
    [[nodiscard]] virtual QString GetText(const std::string &key) = 0;
};

struct TProgress
{
    int Minimum = 0;
    int Maximum = 100;
    int Position = 0;
};

class TSequencerView
{
public:
    virtual ~TSequencerView() = default;
    // The device list on screen gets this many rows (0 empties it).
    virtual void SetRowCount(int rows) = 0;
    // Edit and On the Web follow the focused row again.
    virtual void UpdateButtons() = 0;
    virtual void RepaintList() = 0;
    virtual void ProgressChanged(const TProgress &progress) = 0;
    virtual void SetStartButtonCaption(const QString &caption) = 0;
    // Modal error message with an error icon; returns when the user has closed it. The timer
    // keeps running meanwhile.
    virtual void ShowWriteError(const QString &text, const QString &caption) = 0;
};

enum class TEditedField { HostName, Comment };

// The sender of a received message when it came on a peer channel of the UDP transport.
struct TPeer
{
    std::string Address;
    int Port = -1;
    TDeviceReach Reach; // the interface and local address the message arrived on
};

class TScanSequencer
{
public:
    // Timing of the device protocol, in milliseconds.
    static constexpr uint32_t kScanRequestGap = 300;
    static constexpr uint32_t kProbeGap = 800;
    static constexpr int kScanRequests = 2;
    static constexpr int kProbes = 4;
    static constexpr int kScanProgressMax = 4120;
    static constexpr uint32_t kAckWait = 3000;
    static constexpr int kRescanCountdownMax = 20000;
    static constexpr double kRescanAfterWriteSeconds = 20.0;
    static constexpr double kRescanAfterAckSeconds = 19.0;
    static constexpr std::size_t kAckMacLength = 17;

    TScanSequencer(TSequencerIo &io, TSequencerView &view);

    // OnTimerPoll of the top distributor: one step of the state machine.
    void TimerPoll(uint32_t &TheTime);
    // OnAdvancedRecvPoll: a complete received message. peer is null when the channel is not a
    // client of the UDP transport; such data is ignored.
    void RecvPoll(const TPeer *peer, std::string_view Data, bool processed);
    // OnAdvancedRecvTransfer / OnAdvancedSendTransfer: the terminal lines.
    void RecvTransfer(const TPeer *peer, std::string_view Data, bool lowestSet);
    void SendTransfer(std::string_view Data);

    // Adds a device from a reply unless its MAC is listed already; true when added.
    bool AddDevice(const std::string &address, int port, std::string_view text, const TDeviceReach &reach = {});

    // "Scan the network" on the welcome page.
    void StartScan();
    // The scan page's start/cancel button: idle starts a scan, a write in progress is abandoned
    // and reported like a failed one, anything else goes idle.
    void ToggleScan();
    // The caption the start/cancel button should carry now ("StartScan" when idle, else "Cancel").
    [[nodiscard]] QString StartButtonCaption();

    // The settings dialog confirmed new settings for this row; the write starts when idle.
    void RequestWrite(int index);

    // In-place edits of a device's host name or comment that have not been written to it yet.
    // They are kept by MAC across rescans (a fresh reply would otherwise bring the device's old
    // text back) until a write of that device is acknowledged, the device reports the same text
    // itself, or the user reverts them.
    void SetEditedText(int index, TEditedField field, const std::string &text);
    [[nodiscard]] bool IsEditPending(int index, TEditedField field) const;
    [[nodiscard]] bool HasPendingEdits(int index) const;
    // Puts the device's own texts back and forgets its pending edits.
    void RevertEdits(int index);

    // The window may change a record's texts; the flags NotifyFound, WriteRequested and
    // WriteInProgress are set by the sequencer only (RequestWrite for a write), which keeps track of
    // them so that no tick walks the whole list. Clearing one from outside is noticed. Replies are
    // matched through an index of the MACs, taken when a record is added and again when a write
    // is requested (the stored settings may carry another MAC text).
    [[nodiscard]] TDeviceList &Devices() { return m_devices; }
    [[nodiscard]] const TDeviceList &Devices() const { return m_devices; }
    [[nodiscard]] uint8_t ScanState() const { return m_scanState; }
    void SetScanState(uint8_t state) { m_scanState = state; }
    [[nodiscard]] int RepeatCount() const { return m_repeatCount; }
    [[nodiscard]] int WriteIndex() const { return m_writeIndex; }
    [[nodiscard]] const TProgress &Progress() const { return m_progress; }

    // The scan request: "3" and seven zero bytes.
    [[nodiscard]] static std::string ScanRequest();
    // The probe, nine bytes the devices know; the sequencer gives them no meaning.
    [[nodiscard]] static std::string Probe();

private:
    void stateIdle(uint32_t &TheTime);
    void send(uint32_t &TheTime, const std::string &data);
    bool sendNextFoundNotice(uint32_t &TheTime);
    // A message for one device: out of the interface its reply came in on.
    void sendTo(const TDeviceInfo &device, uint32_t &TheTime, const std::string &data);
    // The lowest index in the queue whose record still has the flag set, taken off the queue;
    // -1 when none.
    using TIndexQueue = std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>>;
    long takeFlagged(TIndexQueue &queue, bool TDeviceInfo::*flag);
    // Index of the listed record with this MAC, or -1.
    long findMac(const std::string &mac);
    void clearDevices();
    void indexMacs();
    void showElapsed();
    void setProgress(int minimum, int maximum, int position);
    [[nodiscard]] int elapsedMs(double from, double to) const;
    void failWrite();
    void applyPendingEdits(TDeviceInfo &fresh);
    [[nodiscard]] const TDeviceInfo *deviceAt(int index) const;

    struct TPendingText
    {
        std::string Text;     // the user's text
        std::string Original; // the device's own text, as it last reported it
    };
    struct TPendingEdits
    {
        std::optional<TPendingText> HostName;
        std::optional<TPendingText> Comment;
    };
    static std::optional<TPendingText> &pendingField(TPendingEdits &edits, TEditedField field);
    static std::string &deviceField(TDeviceInfo &device, TEditedField field);

    TSequencerIo &m_io;
    TSequencerView &m_view;
    TDeviceList m_devices;
    std::unordered_map<std::string, std::size_t> m_byMac; // every MAC listed, to its index
    TIndexQueue m_owedNotices;                            // indices whose NotifyFound was set
    TIndexQueue m_requestedWrites;                        // indices whose WriteRequested was set
    std::set<std::size_t> m_rescanning; // indices whose WriteInProgress was set, in index order
    TAddressHints m_hints;
    uint8_t m_scanState = 0;
    int m_repeatCount = 0;
    uint32_t m_stepTick = 0;
    double m_progressStart = 0.0;
    int m_writeIndex = 0;
    TProgress m_progress;
    std::map<std::string, TPendingEdits> m_pending; // by MAC
};

} // namespace qel::app
