/*
 * Runs a serial transport component: keeps the line settings, opens the device through a
 * TSerialPort and runs a TSerialIo read and write thread pair on it. The threads talk back only
 * through a TSessionSink, which tags every notice with the current session number and pushes it
 * into the notice queue; the main thread's Dispatch routes each notice to a handler, and handlers
 * drop notices whose session is no longer current, since each open and close bumps the number.
 * State reports go through the same queue and reach the handlers only when the state differs from
 * the last one reported. Settings arrive by setters, by a quoted configuration text, by a dialog
 * or by Assign, and reach an open port at once. A TSerialGrabber coordinates hand-over of the port
 * between participants, opening and closing it as ownership moves.
 */
#include "comm/serial/TVQSComm32.h"

#include "comm/serial/SerialPortNames.h"
#include "comm/serial/TSerialGrabber.h"
#include "comm/serial/TSerialNoticeQueue.h"
#include "util/Clock.h"
#include "util/SystemHelpers.h"
#include "util/TextHelpers.h"
#include "util/TickHelpers.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace qel::comm {

namespace {

// Indexed by TBaudRate: BaudRateValue reads kBaudRates[rate] unchecked and BaudRateFromValue
// returns the index, so this order is the enum's order.
constexpr uint32_t kBaudRates[] = {110,   300,   600,   1200,   2400,   4800,   9600,   14400,  19200,  28800,
                                   38400, 56000, 57600, 115200, 128000, 230400, 256000, 460800, 921600, 1000000};
// Same order as TParity and as the letters "NOEMS" in LineSettings.
constexpr const char *kParityTexts[] = {"None", "Odd", "Even", "Mark", "Space"};
constexpr const char *kStopBitsTexts[] = {"1", "1.5", "2"};
// Open attempts when taking the port by hand-over, with m_grabRetryPauseMs between them.
constexpr int kGrabOpenAttempts = 100;
// Once the averaged cost of one modem status read reaches this, HandleModemPoll stops reading.
constexpr double kModemPollGiveUpMs = 10000;

// The skip-event values and the events they stand for, in the order of VQSComm32SkipEvent.
constexpr uint32_t kSkipEventBits[] = {kEventBreak, kEventCTS,    kEventDSR,    kEventErr,    kEventRing,
                                       kEventRLSD,  kEventRxChar, kEventRxFlag, kEventTxEmpty};

// A decimal number and nothing else.
template <typename T> bool ParseNumber(const std::string &text, T &value)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    T parsed{};
    const auto [ptr, ec] = std::from_chars(begin, end, parsed);
    // The whole text must be the number: "" and "12a" fail, and for an unsigned type so does "-1";
    // value is left unchanged on failure.
    if (begin == end || ec != std::errc() || ptr != end)
        return false;
    value = parsed;
    return true;
}

std::string Quoted(const std::string &text)
{
    return '"' + text + '"';
}

// Exact, case-sensitive match; -1 when no text matches.
template <size_t N> int IndexOf(const char *const (&texts)[N], const std::string &text)
{
    for (size_t i = 0; i < N; ++i)
        if (text == texts[i])
            return static_cast<int>(i);
    return -1;
}

} // namespace

uint32_t BaudRateValue(TBaudRate rate)
{
    return kBaudRates[static_cast<size_t>(rate)];
}

bool BaudRateFromValue(uint32_t value, TBaudRate &rate)
{
    for (size_t i = 0; i < std::size(kBaudRates); ++i) {
        if (kBaudRates[i] == value) {
            rate = static_cast<TBaudRate>(i);
            return true;
        }
    }
    return false;
}

const char *ParityText(TParity parity)
{
    return kParityTexts[static_cast<size_t>(parity)];
}

const char *StopBitsText(TStopBits stopBits)
{
    return kStopBitsTexts[static_cast<size_t>(stopBits)];
}

int DataBitsValue(TDataBits bits)
{
    // TDataBits counts from four bits, so the enum's index 4 gives 8.
    return 4 + static_cast<int>(bits);
}

namespace {
// One dialog for all instances, made on first use; SetConfigDialog replaces it.
TVQSComm32::TConfigDialog &ConfigDialog()
{
    static TVQSComm32::TConfigDialog dialog;
    return dialog;
}
} // namespace

void TVQSComm32::SetConfigDialog(TConfigDialog dialog)
{
    ConfigDialog() = std::move(dialog);
}

// The I/O threads' notices of one open port, pushed to the transport's message queue with the
// port's session number.
class TVQSComm32::TSessionSink final : public TSerialIoSink
{
public:
    // The queue is not owned; the session number is fixed here, so a sink that outlives its
    // session keeps stamping the old number and its notices are ignored.
    TSessionSink(TSerialNoticeQueue *queue, uint64_t session) : m_queue(queue), m_session(session) {}

    void PostBlock(std::string block, uint32_t events) override
    {
        TSerialNotice n = Notice(TSerialNotice::Block);
        n.text = std::move(block);
        n.events = events;
        m_queue->Push(std::move(n));
    }
    void PostHangup(int error) override
    {
        TSerialNotice n = Notice(TSerialNotice::Hangup);
        n.code = error;
        m_queue->Push(std::move(n));
    }
    void PostLineEvent(uint32_t events, uint32_t modemStatus, uint32_t errors) override
    {
        TSerialNotice n = Notice(TSerialNotice::LineEvent);
        n.events = events;
        n.modemStatus = modemStatus;
        n.errors = errors;
        m_queue->Push(std::move(n));
    }
    void PostModemPoll() override { m_queue->Push(Notice(TSerialNotice::ModemPoll)); }
    void PostLog(int code, std::string text) override
    {
        TSerialNotice n = Notice(TSerialNotice::Log);
        n.code = code;
        n.text = std::move(text);
        m_queue->Push(std::move(n));
    }

private:
    [[nodiscard]] TSerialNotice Notice(TSerialNotice::Kind kind) const
    {
        TSerialNotice n;
        n.kind = kind;
        n.session = m_session;
        return n;
    }

    TSerialNoticeQueue *m_queue;
    uint64_t m_session;
};

TVQSComm32::TVQSComm32(util::TComponent *owner, std::string name)
    : VQelCommunicationComponent(owner, std::move(name)),
      m_notices(std::make_unique<TSerialNoticeQueue>([this](TSerialNotice &n) { Dispatch(n); }))
{
    m_grabber = std::make_unique<TSerialGrabber>([this] { GrabNotice(); });
}

TVQSComm32::~TVQSComm32()
{
    try {
        // ClosePort can run handlers through the hand-over; a throwing handler must not leave the
        // destructor, so the failure is swallowed.
        ClosePort("StopComm", false, true);
    } catch (...) {
        // A handler failed while the port goes away; it is closed below anyway.
    }
    m_io.reset();
    if (m_port)
        m_port->Close();
    m_grabber.reset();
    // The queue goes last: until the threads and the sink are gone, notices may still be pushed
    // into it.
    m_notices.reset();
}

// ---- settings -----------------------------------------------------------------------------

void TVQSComm32::SetAutoReconnect(bool value)
{
    m_autoReconnect = value;
    // Turning reconnect on opens a named, closed port at once, except while loading.
    if (value && !IsLoading() && !m_commPort.empty() && !m_open)
        (void)OpenPort(false);
}

void TVQSComm32::SetCommPort(const std::string &value)
{
    // While loading the name is only stored; Loaded opens the port if reconnect is on.
    if (IsLoading()) {
        m_commPort = value;
        return;
    }
    if (value == m_commPort && m_open)
        return;
    // The hand-over block is the port's: a new name leaves the old port's queue.
    if (m_open || m_autoReconnect) {
        ClosePort("StopComm", false, true);
        m_commPort = value;
        (void)OpenPort(false);
    } else if (value != m_commPort) {
        ClosePort("StopComm", false, true);
        m_commPort = value;
    }
}

// A change reaches an open port at once; a closed port with reconnect on gets a fresh open
// attempt, which may fail and report Failed.
void TVQSComm32::SettingChanged()
{
    if (IsLoading())
        return;
    if (m_open)
        ApplyLineSettings();
    else if (m_autoReconnect)
        (void)OpenPort(false);
}

void TVQSComm32::SetBaudRate(TBaudRate value)
{
    if (value == m_baudRate)
        return;
    m_baudRate = value;
    SettingChanged();
}

void TVQSComm32::SetParity(TParity value)
{
    if (value == m_parity)
        return;
    m_parity = value;
    SettingChanged();
}

void TVQSComm32::SetDataBits(TDataBits value)
{
    if (value == m_dataBits)
        return;
    m_dataBits = value;
    SettingChanged();
}

void TVQSComm32::SetStopBits(TStopBits value)
{
    if (value == m_stopBits)
        return;
    m_stopBits = value;
    SettingChanged();
}

void TVQSComm32::SetSignals(const VQSComm32Signals &value)
{
    // m_signals is stored even while closed, so the next open applies it.
    const VQSComm32Signals old = m_signals;
    m_signals = value;
    // controlsOnly is the old set with only DTR and RTS taken from the new one; if the new set
    // still differs from it, a handshake or other field changed and the full settings are applied.
    // Changing only RTS gives controlsOnly == value and just ApplyLines.
    VQSComm32Signals controlsOnly = old;
    controlsOnly.DTR = value.DTR;
    controlsOnly.RTS = value.RTS;
    if (!m_open)
        return;
    if (!(controlsOnly == value))
        ApplyLineSettings();
    else if (old.DTR != value.DTR || old.RTS != value.RTS)
        ApplyLines();
}

void TVQSComm32::SetDTR(bool value)
{
    VQSComm32Signals s = m_signals;
    s.DTR = value;
    SetSignals(s);
}

void TVQSComm32::SetRTS(bool value)
{
    VQSComm32Signals s = m_signals;
    s.RTS = value;
    SetSignals(s);
}

void TVQSComm32::SetChars(const VQSComm32Chars &value)
{
    if (value == m_chars)
        return;
    m_chars = value;
    if (m_open)
        ApplyLineSettings();
}

TSerialLineSettings TVQSComm32::LineSettings() const
{
    TSerialLineSettings line;
    line.baud = BaudRateValue(m_baudRate);
    // Four data bits go to the port as eight.
    line.dataBits = m_dataBits == TDataBits::_4 ? 8 : DataBitsValue(m_dataBits);
    line.parity = "NOEMS"[static_cast<size_t>(m_parity)];
    // One and a half stop bits are sent as two.
    line.twoStopBits = m_stopBits != TStopBits::_1;
    // Either kind of hardware handshake turns on RTS/CTS in both directions.
    line.rtsCts = m_signals.CTSHandshake || m_signals.RTSControl == VQelSignalControl_RTSHandshake;
    line.xonOutput = m_signals.XOnOffTransmit;
    line.xonInput = m_signals.XOnOffReceive;
    line.xonChar = m_chars.XOn;
    line.xoffChar = m_chars.XOff;
    return line;
}

void TVQSComm32::ApplyLineSettings()
{
    if (!m_port)
        return;
    // A failed Apply is logged, and the modem lines are still set.
    if (const int error = m_port->Apply(LineSettings()))
        LogError(error, "SetCommState failed: ");
    ApplyLines();
}

void TVQSComm32::ApplyLines()
{
    if (!m_port)
        return;
    // Under a handshake the line belongs to the handshake and stays on.
    bool dtr = m_signals.DTRControl == VQelSignalControl_DTRHandshake || m_signals.DTR;
    // Some drivers need DTR on regardless of the signal settings.
    if (SerialQuirksFor(m_driverName).dtrAlwaysOn)
        dtr = true;
    const bool rts = m_signals.RTSControl == VQelSignalControl_RTSHandshake || m_signals.RTS;
    const int error = m_port->SetLines(dtr, rts);
    // A driver without modem lines (a pseudo-terminal) is not an error worth logging.
    if (error && !IsNotSupportedError(error))
        LogError(error, "EscapeCommFunction failed: ");
}

uint32_t TVQSComm32::EnabledEvents() const
{
    // Starts from every event, drops what the driver's quirks cannot deliver, then drops skipped
    // events: bit i of SkipEvents removes kSkipEventBits[i], so SkipEvents = 3 removes Break and
    // CTS.
    uint32_t events = kEventAll;
    const TSerialDriverQuirks quirks = SerialQuirksFor(m_driverName);
    if (quirks.noTxEmptyEvent)
        events &= ~static_cast<uint32_t>(kEventTxEmpty);
    if (quirks.noBreakEvent)
        events &= ~static_cast<uint32_t>(kEventBreak);
    for (size_t i = 0; i < std::size(kSkipEventBits); ++i)
        if (m_options.SkipEvents & (1u << i))
            events &= ~kSkipEventBits[i];
    return events;
}

std::string TVQSComm32::DevicePath() const
{
    return SerialDevicePath(m_commPort);
}

// ---- open and close -----------------------------------------------------------------------

void TVQSComm32::SetFailure(int error, const std::string &text)
{
    SetLastError(error);
    m_lastErrorText = text;
}

// Opens the named device, applies settings and lines, probes the modem lines and starts the I/O
// threads under a new session. Failure sets the error text, marks the component failed and queues
// a Failed report; success queues CommStateFirst, which HandleState resolves to Connected.
bool TVQSComm32::OpenPort(bool keepHandOver)
{
    SetLastError(0);
    m_lastErrorText.clear();
    if (m_open)
        ClosePort("StartComm2", false, false, false);

    const std::string device = DevicePath();
    // A driver lookup set on the component replaces the system lookup; the driver name selects the
    // quirks used below and in ApplyLines and EnabledEvents.
    const std::string kernelDriver = m_driverLookup ? m_driverLookup(device) : SerialKernelDriver(device);
    m_driverName = SerialDriverName(kernelDriver, device);

    std::shared_ptr<TSerialPort> port = m_portFactory ? m_portFactory() : MakeTermiosPort();
    // When DevicePath maps the name to another path, the path follows in parentheses.
    const std::string what = "Port " + m_commPort + (device == m_commPort ? "" : " (" + device + ")");
    int error = port->Open(device);
    if (!error) {
        // Properties and line settings; a driver that answers the first time with a failure
        // gets one more try.
        error = port->Apply(LineSettings());
        // Drivers with the skipPropertyRead quirk get no second try.
        if (error && !SerialQuirksFor(m_driverName).skipPropertyRead)
            error = port->Apply(LineSettings());
        if (error)
            port->Close();
    }
    if (error) {
        std::string text;
        // EBUSY comes from the exclusive open; ENOTTY and EINVAL mean the device does not take
        // terminal requests.
        if (error == EBUSY)
            text = what + " is in use by another program";
        else if (error == ENOTTY || error == EINVAL)
            text = what + " is not a serial port: " + std::strerror(error);
        else
            text = what + " cannot be opened: " + std::strerror(error);
        SetFailure(error, text);
        m_failed = true;
        QueueState(CommStateFailed);
        return false;
    }

    m_port = port;
    ApplyLines();
    uint32_t status = 0;
    // Modem lines count as present only when this first read works; the flag decides whether the
    // reader asks for polls and whether line events look at modem changes.
    m_modemLines = port->GetModemStatus(status) == 0;
    m_modemStatus = m_modemLines ? status : 0;
    m_modemPollCost = 0;
    // A new port starts with no measured poll cost and its first poll one period from now.
    m_lastModemPoll = util::GetTickCount();

    // Notices still queued from an earlier session now carry an older number and are dropped by
    // the handlers.
    ++m_session;
    m_sink = std::make_unique<TSessionSink>(m_notices.get(), m_session);
    TSerialIo::Options options;
    options.events = EnabledEvents();
    options.eventChar = m_chars.Evt;
    options.modemLines = m_modemLines;
    m_io = std::make_unique<TSerialIo>(port, m_sink.get(), options);
    try {
        m_io->Start();
    } catch (...) {
        m_io.reset();
        m_sink.reset();
        m_port->Close();
        m_port.reset();
        throw;
    }
    m_open = true;
    m_failed = false;
    // Hand-over paths pass true so that opening does not re-enter the grabber they are already
    // working with.
    if (!keepHandOver)
        ApplyGrab(m_grab);
    QueueState(CommStateFirst);
    return m_open;
}

void TVQSComm32::ClosePort(const std::string &reason, bool failed, bool leaveHandOver, bool report)
{
    // Leaving the hand-over queue can itself close the port and notify the next owner before the
    // rest runs.
    if (leaveHandOver)
        ApplyGrab(vqcgcNoneOnce);
    LogMessage("Close: " + reason);
    if (m_io) {
        // The reader stops first, so it posts no further notices; a thread that does not end in
        // time is only logged.
        if (!m_io->StopReader())
            LogError(0, "Read thread not exiting.  Terminating it.");
        if (!m_io->StopWriter())
            LogError(0, "Write thread not exiting.  Terminating it.");
        m_io.reset();
    }
    m_sink.reset();
    // Received blocks and line events still queued for the main thread belong to this session.
    ++m_session;
    if (m_port) {
        m_port->Close();
        m_port.reset();
    }
    m_open = false;
    m_failed = failed;
    if (report)
        QueueState(failed ? CommStateFailed : CommStateDisconnected);
}

bool TVQSComm32::StartComm()
{
    return OpenPort(false);
}

void TVQSComm32::StopComm()
{
    ClosePort("StopComm", false, true);
}

TCommState TVQSComm32::GetState()
{
    // Only m_open and m_failed count; a queued report may not have been delivered yet.
    if (m_open)
        return CommStateConnected;
    return m_failed ? CommStateFailed : CommStateDisconnected;
}

bool TVQSComm32::SendData(const char *Buffer, int Count)
{
    if (!m_open || !m_io) {
        LogMessage("Write thread not created");
        return false;
    }
    // Count 0 queues an empty block; a null Buffer is refused only when there are bytes to copy.
    if (Count < 0 || (Count > 0 && !Buffer))
        return false;
    if (!m_io->Queue(std::string(Buffer, static_cast<size_t>(Count)))) {
        LogMessage("Failed to Post to Write thread. ");
        return false;
    }
    return true;
}

void TVQSComm32::Loaded()
{
    VQelCommunicationComponent::Loaded();
    if (m_autoReconnect)
        (void)OpenPort(false);
    // Reported after the open attempt, so the handlers learn the state the load ended in.
    QueueState(CommStateFirst);
}

// ---- state reports and notices ------------------------------------------------------------

void TVQSComm32::QueueState(TCommState state)
{
    // Reports go through the queue like the threads' notices, so handlers run later, on the main
    // thread, in order with received data; they carry no session and are never dropped.
    TSerialNotice n;
    n.kind = TSerialNotice::State;
    n.state = state;
    m_notices->Push(std::move(n));
}

void TVQSComm32::Dispatch(TSerialNotice &n)
{
    switch (n.kind) {
    case TSerialNotice::State:
        HandleState(static_cast<TCommState>(n.state));
        break;
    case TSerialNotice::Block:
        HandleBlock(n.session, n.text, n.events);
        break;
    case TSerialNotice::Hangup:
        HandleHangup(n.session, n.code);
        break;
    case TSerialNotice::LineEvent:
        HandleLineEvent(n.session, n.events, n.modemStatus, n.errors);
        break;
    case TSerialNotice::ModemPoll:
        HandleModemPoll(n.session);
        break;
    case TSerialNotice::Log:
        if (n.code)
            LogError(n.code, n.text);
        else
            LogMessage(n.text);
        break;
    }
}

void TVQSComm32::SetOnStateChange(TEventChangeState handler)
{
    VQelCommunicationComponent::SetOnStateChange(std::move(handler));
    // CommStateFirst becomes the current state, but HandleState reports it only if it differs from
    // the last state reported.
    QueueState(CommStateFirst);
}

void TVQSComm32::SetOnAdvancedStateChange(TAdvancedEventChangeState handler)
{
    VQelCommunicationComponent::SetOnAdvancedStateChange(std::move(handler));
    QueueState(CommStateFirst);
}

void TVQSComm32::HandleState(TCommState state)
{
    // With no handler nothing is recorded, so a handler set later still receives the current
    // state.
    if (!m_onStateChange && !m_onAdvancedStateChange)
        return;
    // Resolved when handled, not when queued: the state at the time the handlers run.
    if (state == CommStateFirst)
        state = GetState();
    if (state == m_lastReported)
        return;
    m_lastReported = state;
    // Copies: a handler may replace the handlers.
    const TEventChangeState onState = m_onStateChange;
    const TAdvancedEventChangeState onAdvanced = m_onAdvancedStateChange;
    if (onState)
        onState(this, state);
    if (onAdvanced)
        onAdvanced(this, this, state);
}

void TVQSComm32::HandleBlock(uint64_t session, const std::string &block, uint32_t events)
{
    // The session test drops blocks from a port closed or reopened since they were read.
    if (session != m_session || !m_open)
        return;
    DoReceiveData(block.data(), block.size());
    // DoReceiveData may close or reopen the port; the block's events then belong to a session that
    // is gone.
    if (session != m_session)
        return;
    // Receive events carry no error bits and no modem status.
    RaiseLineEvent(events, 0, 0, false);
}

void TVQSComm32::HandleHangup(uint64_t session, int error)
{
    if (session != m_session || !m_open)
        return;
    // A failed I/O closes the port as failed and reports Failed; a hang-up without an error only
    // asks the owner through OnRequestHangup and leaves the port open.
    if (error) {
        m_lastErrorText = "Port " + m_commPort + " hung up: " + std::strerror(error);
        ClosePort("PWM_RequestHangup", true, false);
    } else if (OnRequestHangup) {
        const TNotifyEvent handler = OnRequestHangup;
        handler(this);
    }
}

void TVQSComm32::HandleLineEvent(uint64_t session, uint32_t events, uint32_t status, uint32_t errors)
{
    if (session != m_session || !m_open)
        return;
    constexpr uint32_t kModemEvents = kEventCTS | kEventDSR | kEventRing | kEventRLSD;
    // Modem status is looked at only when the driver reports modem lines and the notice holds a
    // modem event.
    RaiseLineEvent(events, status, errors, m_modemLines && (events & kModemEvents));
}

// Raises handlers in a fixed order: break, line errors, modem line changes, then RxChar, RxFlag,
// TxEmpty. Each is called through a copy, since a handler may replace itself, and skipped once the
// session has changed.
void TVQSComm32::RaiseLineEvent(uint32_t events, uint32_t status, uint32_t errors, bool withModemLines)
{
    const uint64_t session = m_session;
    // Each handler may close the port; the rest of the notice then belongs to a closed port.
    auto notify = [&](const TNotifyEvent &handler) {
        if (handler && session == m_session) {
            const TNotifyEvent copy = handler;
            copy(this);
        }
    };
    auto lines = [&](const TEventChangeLines &handler, bool value) {
        if (handler && session == m_session) {
            const TEventChangeLines copy = handler;
            copy(this, value);
        }
    };
    if (events & kEventBreak)
        notify(OnBreak);
    // Error bits count only with the Err event. Bits other than the four named ones go together to
    // OnErrorOther: kErrorRxOver | kErrorFrame raises OnErrorFrame, then OnErrorOther with 0x0001.
    if ((events & kEventErr) && errors) {
        if (errors & kErrorFrame)
            notify(OnErrorFrame);
        if (errors & kErrorOverrun)
            notify(OnErrorOverrun);
        if (errors & kErrorParity)
            notify(OnErrorParity);
        if (errors & kErrorBreak)
            notify(OnErrorBreak);
        const uint32_t rest = errors & ~static_cast<uint32_t>(kErrorFrame | kErrorOverrun | kErrorParity | kErrorBreak);
        if (rest && OnErrorOther && session == m_session) {
            const TEventError copy = OnErrorOther;
            copy(this, rest);
        }
    }
    if (withModemLines) {
        // XOR against the remembered status gives the lines that moved: remembered CTS|DSR
        // (0x120), now DSR (0x100), changed 0x020, so OnChangedCTS gets false.
        const uint32_t changed = status ^ m_modemStatus;
        // Stored before any handler runs, so a poll from inside a handler compares against the new
        // status.
        m_modemStatus = status;
        if (changed & kModemCTS)
            lines(OnChangedCTS, status & kModemCTS);
        if (changed & kModemDSR)
            lines(OnChangedDSR, status & kModemDSR);
        if (changed & kModemRI)
            lines(OnRing, status & kModemRI);
        if (changed & kModemDCD)
            lines(OnChangedRLSD, status & kModemDCD);
    }
    if (events & kEventRxChar)
        notify(OnRxChar);
    if (events & kEventRxFlag)
        notify(OnRxFlag);
    if (events & kEventTxEmpty)
        notify(OnTxEmpty);
}

void TVQSComm32::HandleModemPoll(uint64_t session)
{
    if (session != m_session || !m_open)
        return;
    // The reader is released first, so it can ask again even when this poll is skipped below.
    if (m_io)
        m_io->ModemPollDone();
    if (m_modemPollCost >= kModemPollGiveUpMs)
        return;
    const uint32_t now = util::GetTickCount();
    // Polls are spaced by the period plus the measured cost: cost 4 ms and period 50 ms give at
    // least 54 ms between reads.
    const auto wait = static_cast<uint32_t>(m_modemPollCost) + m_timeouts.ModemPollPeriod;
    if (!util::TickElapsed(m_lastModemPoll, wait, now))
        return;
    m_lastModemPoll = now;
    uint32_t status = 0;
    // m_open here means m_port is set: OpenPort sets the port before m_open, and ClosePort clears
    // both.
    const int error = m_port->GetModemStatus(status);
    uint32_t d = util::GetTickCount();
    // Tick difference with wrap-around, so a counter that wrapped between the two readings still
    // gives the elapsed time.
    util::WrapSub(d, now);
    const double taken = static_cast<double>(d);
    // The average rises fast and falls slowly: cost 4 and a read of 10 give 7; cost 10 and a read
    // of 0 give 9.
    m_modemPollCost =
        m_modemPollCost < taken ? (m_modemPollCost + taken) / 2 : (9 * m_modemPollCost + taken) / 10;
    // A failed status read closes the port as failed, with its own error text.
    if (error) {
        m_lastErrorText = "Port " + m_commPort + ": modem status failed: " + std::strerror(error);
        ClosePort("Fail GetCommModemStatus", true, false);
        return;
    }
    if (status != m_modemStatus)
        RaiseLineEvent(0, status, 0, true);
}

// ---- configuration text -------------------------------------------------------------------

void TVQSComm32::GetConfigAsString(std::string &S)
{
    // The signal field reads "dtrControl/dtr rtsControl/rts"; SetConfigAsString reads the same
    // seven fields in the same order.
    const std::string signalText = std::to_string(m_signals.DTRControl) + "/" + util::BoolToDigit(m_signals.DTR) + " " +
                                std::to_string(m_signals.RTSControl) + "/" + util::BoolToDigit(m_signals.RTS);
    const VQSComm32Timeouts &t = m_timeouts;
    const std::string timeouts = std::to_string(t.ReadInterval) + " " + std::to_string(t.ReadTotalConst) + " " +
                                 std::to_string(t.ReadTotalMult) + " " + std::to_string(t.WriteTotalConst) + " " +
                                 std::to_string(t.WriteTotalMult);
    S = Quoted(m_commPort) + "," + Quoted(std::to_string(BaudRateValue(m_baudRate))) + "," +
        Quoted(std::to_string(DataBitsValue(m_dataBits))) + "," + Quoted(StopBitsText(m_stopBits)) + "," +
        Quoted(ParityText(m_parity)) + "," + Quoted(signalText) + "," + Quoted(timeouts);
}

// Each field is optional: a missing or unreadable field keeps the current value, and a port of "*"
// or empty keeps the current port. Only a real change closes the port; with reconnect on, it is
// opened again.
void TVQSComm32::SetConfigAsString(const std::string &S)
{
    std::string rest = S;
    bool changed = false;
    bool portChanged = false;
    auto take = [&changed](auto &field, auto value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };

    const std::string port = util::CutWord(rest);
    if (!port.empty() && port != "*" && port != m_commPort) {
        m_commPort = port;
        changed = portChanged = true;
    }
    uint32_t number = 0;
    TBaudRate rate{};
    if (ParseNumber(util::CutWord(rest), number) && BaudRateFromValue(number, rate))
        take(m_baudRate, rate);
    // Four to eight data bits, stored as the enum index 0 to 4.
    if (ParseNumber(util::CutWord(rest), number) && number >= 4 && number <= 8)
        take(m_dataBits, static_cast<TDataBits>(number - 4));
    if (const int i = IndexOf(kStopBitsTexts, util::CutWord(rest)); i >= 0)
        take(m_stopBits, static_cast<TStopBits>(i));
    if (const int i = IndexOf(kParityTexts, util::CutWord(rest)); i >= 0)
        take(m_parity, static_cast<TParity>(i));

    std::string signalText = util::CutWord(rest);
    std::string dtrPart = util::CutWord(signalText);
    std::string rtsPart = util::CutWord(signalText);
    // DTR control takes 0 to 2 and RTS control 0 to 3; after the number and "/", the rest is the
    // line's own on or off.
    if (ParseNumber(util::CutToken(dtrPart, "/"), number) && number <= 2)
        take(m_signals.DTRControl, static_cast<VQelSignalControl_DTR>(number));
    take(m_signals.DTR, util::DigitToBool(dtrPart, m_signals.DTR));
    if (ParseNumber(util::CutToken(rtsPart, "/"), number) && number <= 3)
        take(m_signals.RTSControl, static_cast<VQelSignalControl_RTS>(number));
    take(m_signals.RTS, util::DigitToBool(rtsPart, m_signals.RTS));

    std::string timeouts = util::CutWord(rest);
    for (uint32_t VQSComm32Timeouts::*field :
         {&VQSComm32Timeouts::ReadInterval, &VQSComm32Timeouts::ReadTotalConst, &VQSComm32Timeouts::ReadTotalMult,
          &VQSComm32Timeouts::WriteTotalConst, &VQSComm32Timeouts::WriteTotalMult}) {
        int64_t value = 0;
        if (!ParseNumber(util::CutWord(timeouts), value))
            continue;
        // The throw leaves the fields read so far changed and the port not reopened.
        if (value < 0 || value > UINT32_MAX)
            throw std::range_error("Serial port timeout out of range: " + std::to_string(value));
        take(m_timeouts.*field, static_cast<uint32_t>(value));
    }

    if (changed) {
        if (m_open)
            ClosePort("StopComm", false, portChanged);
        if (m_autoReconnect)
            (void)OpenPort(false);
    } else if (!m_open && m_autoReconnect) {
        (void)OpenPort(false);
    }
}

bool TVQSComm32::ShowConfigDialog()
{
    // Called through a copy, so the dialog may replace the installed one while it runs.
    const TConfigDialog dialog = ConfigDialog();
    if (!dialog) {
        LogMessage("No serial port settings dialog installed");
        return false;
    }
    return dialog(*this);
}

TSerialDialogSettings TVQSComm32::DialogSettings() const
{
    TSerialDialogSettings d;
    d.Port = m_commPort;
    d.BaudRate = m_baudRate;
    d.DataBits = m_dataBits;
    d.Parity = m_parity;
    d.StopBits = m_stopBits;
    // Either hardware handshake shows as hardware flow; hardware wins over XOn/XOff.
    if (m_signals.CTSHandshake || m_signals.RTSControl == VQelSignalControl_RTSHandshake)
        d.Flow = TSerialFlow::Hardware;
    else if (m_signals.XOnOffTransmit || m_signals.XOnOffReceive)
        d.Flow = TSerialFlow::XOnXOff;
    return d;
}

void TVQSComm32::ApplyDialogSettings(const TSerialDialogSettings &d)
{
    VQSComm32Signals signalSet = m_signals;
    const bool hardware = d.Flow == TSerialFlow::Hardware;
    signalSet.CTSHandshake = hardware;
    if (hardware)
        signalSet.RTSControl = VQelSignalControl_RTSHandshake;
    else if (signalSet.RTSControl == VQelSignalControl_RTSHandshake)
        signalSet.RTSControl = VQelSignalControl_RTSEnable;
    signalSet.XOnOffTransmit = signalSet.XOnOffReceive = d.Flow == TSerialFlow::XOnXOff;
    // For a new port the settings are stored directly, so SetCommPort opens once with all of them;
    // on the same port each setter applies its own change.
    if (d.Port != m_commPort) {
        m_baudRate = d.BaudRate;
        m_dataBits = d.DataBits;
        m_parity = d.Parity;
        m_stopBits = d.StopBits;
        m_signals = signalSet;
        SetCommPort(d.Port);
        return;
    }
    SetSignals(signalSet);
    SetBaudRate(d.BaudRate);
    SetDataBits(d.DataBits);
    SetParity(d.Parity);
    SetStopBits(d.StopBits);
}

void TVQSComm32::Assign(const TVQSComm32 &other)
{
    if (&other == this)
        return;
    // Compared before m_commPort is overwritten: only a different name makes an open port reopen.
    const bool portChanged = other.m_commPort != m_commPort;
    m_autoReconnect = other.m_autoReconnect;
    m_commPort = other.m_commPort;
    m_baudRate = other.m_baudRate;
    m_parity = other.m_parity;
    m_dataBits = other.m_dataBits;
    m_stopBits = other.m_stopBits;
    m_chars = other.m_chars;
    m_options = other.m_options;
    m_timeouts = other.m_timeouts;
    m_grab = other.m_grab;
    SetTreatMainChannelAsNil(other.TreatMainChannelAsNil());
    OnRequestHangup = other.OnRequestHangup;
    OnBreak = other.OnBreak;
    OnErrorFrame = other.OnErrorFrame;
    OnErrorOverrun = other.OnErrorOverrun;
    OnErrorParity = other.OnErrorParity;
    OnErrorBreak = other.OnErrorBreak;
    OnRxChar = other.OnRxChar;
    OnRxFlag = other.OnRxFlag;
    OnTxEmpty = other.OnTxEmpty;
    OnChangedCTS = other.OnChangedCTS;
    OnChangedDSR = other.OnChangedDSR;
    OnRing = other.OnRing;
    OnChangedRLSD = other.OnChangedRLSD;
    OnErrorOther = other.OnErrorOther;
    SetOnReceiveData(other.OnReceiveData());
    SetOnAdvancedReceiveData(other.OnAdvancedReceiveData());
    SetOnStateChange(other.OnStateChange());
    SetOnAdvancedStateChange(other.OnAdvancedStateChange());
    // The old port's hand-over queue is left before the new one is opened.
    if (m_open && portChanged) {
        ClosePort("StopComm", false, true);
        (void)OpenPort(false);
    } else {
        // Settings reach an open port as a setter would bring them.
        SetSignals(other.m_signals);
        if (m_open)
            ApplyLineSettings();
    }
}

// ---- hand-over ----------------------------------------------------------------------------

void TVQSComm32::SetGrab(VQelCommGrabCommand value)
{
    // Once and NoneOnce act now but are not stored, so an open from OpenPort does not repeat them.
    if (value != vqcgcOnce && value != vqcgcNoneOnce)
        m_grab = value;
    if (!IsLoading())
        ApplyGrab(value);
}

bool TVQSComm32::AttachGrabber()
{
    // Each port name has its own shared block; a failure is logged and the command does nothing.
    const int error = m_grabber->Attach(GrabBlockName(m_commPort));
    if (error)
        LogError(error, "Grab: the shared block cannot be opened: ");
    return error == 0;
}

std::vector<uint32_t> TVQSComm32::GrabQueue() const
{
    return m_grabber->Queue();
}

uint32_t TVQSComm32::GrabId() const
{
    return m_grabber->Id();
}

void TVQSComm32::NotifyNextOwner(uint32_t next)
{
    // A participant that is gone is dropped by the failed notice; the one after it is next.
    while (next && !m_grabber->Notify(next)) {
        const std::vector<uint32_t> queue = m_grabber->Queue();
        next = queue.empty() || queue.front() == m_grabber->Id() ? 0 : queue.front();
    }
}

void TVQSComm32::ApplyGrab(VQelCommGrabCommand command)
{
    switch (command) {
    case vqcgcSoft:
        // Soft: waits at the end of the queue; the port opens when ownership arrives through
        // GrabNotice.
        if (AttachGrabber())
            m_grabber->JoinAtEnd();
        break;
    case vqcgcHard:
    case vqcgcOnce: {
        if (!AttachGrabber())
            break;
        // The former owner is asked to give up the port; if it cannot be told, no hand-back is
        // tried.
        uint32_t former = m_grabber->MoveToFront();
        if (former && !m_grabber->Notify(former))
            former = 0;
        if (m_open)
            break;
        // Blocks the main thread, with a pause before each attempt after the first, until an open
        // works or the attempts run out.
        for (int attempt = 0; attempt < kGrabOpenAttempts; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_grabRetryPauseMs));
            if (OpenPort(true))
                return;
        }
        // The port stayed out of reach: the former owner gets it back, in front again.
        if (former) {
            m_grabber->GiveBack(former);
            NotifyNextOwner(former);
        }
        break;
    }
    case vqcgcNone:
    case vqcgcNoneOnce: {
        if (!m_grabber->IsAttached())
            break;
        const uint32_t next = m_grabber->Leave();
        // Someone waits: the port is closed and handed on before this participant detaches.
        if (next) {
            ClosePort("Grab2", false, false);
            NotifyNextOwner(next);
        }
        m_grabber->Detach();
        break;
    }
    default:
        util::DebugNotice("Unknown VQelCommGrabCommand");
        break;
    }
}

// Runs when the grabber signals a change of ownership: a participant that lost the front closes
// its port, the new owner opens without touching the queue again.
void TVQSComm32::GrabNotice()
{
    if (!m_grabber->IsAttached())
        return;
    if (!m_grabber->IsOwner()) {
        if (m_open)
            ClosePort("Grab1", false, false);
    } else if (!m_open) {
        (void)OpenPort(true);
    }
}

} // namespace qel::comm
