// The serial port transport: one main channel over a terminal device, with a read thread and a
// write thread, line events, and a hand-over protocol so that several programs can share a port.
//
//     auto *com = new TVQSComm32(window, "Comm1");
//     com->SetAutoReconnect(false);
//     com->SetConfigAsString("\"/dev/ttyUSB0\",\"115200\",\"8\",\"1\",\"None\"");
//     com->SetOnStateChange([](util::TComponent *, TCommState state) { ... });
//     com->StartComm();                        // false: see LastError and LastErrorText
//     com->SendData("AT\r", 3);                // queued to the write thread, written whole
//
// Port names: "COMn" is /dev/ttyS(n-1), any other name is a device path used as given. The port
// is opened exclusively: a port another program holds gives CommStateFailed with EBUSY.
//
// Everything the threads produce (received blocks of up to 2048 bytes, hang-up requests, line
// events, modem polls, state reports) goes through the main thread's event queue and is raised
// there; a notice of a port that has been closed meanwhile is dropped.
#pragma once

#include "comm/VQelCommunicationComponent.h"
#include "comm/serial/TSerialIo.h"
#include "comm/serial/TSerialPort.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::comm {

class TSerialGrabber;
class TSerialNoticeQueue;
struct TSerialNotice;

// Identifiers of the rates and bit counts begin with underscores so that they read as the values.
enum class TBaudRate : uint8_t {
    ____110, ____300, ____600, ___1200, ___2400, ___4800, ___9600, __14400, __19200, __28800,
    __38400, __56000, __57600, _115200, _128000, _230400, _256000, _460800, _921600, _1000000,
};
enum class TParity : uint8_t { None, Odd, Even, Mark, Space };
enum class TDataBits : uint8_t { _4, _5, _6, _7, _8 };
enum class TStopBits : uint8_t { _1, _1_5, _2 };

[[nodiscard]] uint32_t BaudRateValue(TBaudRate rate);
// False when the rate is not in the table.
[[nodiscard]] bool BaudRateFromValue(uint32_t value, TBaudRate &rate);
[[nodiscard]] const char *ParityText(TParity parity);
[[nodiscard]] const char *StopBitsText(TStopBits stopBits);
[[nodiscard]] int DataBitsValue(TDataBits bits);

enum VQelSignalControl_DTR : uint8_t {
    VQelSignalControl_DTROff,
    VQelSignalControl_DTREnable,
    VQelSignalControl_DTRHandshake,
};
enum VQelSignalControl_RTS : uint8_t {
    VQelSignalControl_RTSOff,
    VQelSignalControl_RTSEnable,
    VQelSignalControl_RTSHandshake,
    VQelSignalControl_RTSToggle,
};

struct VQSComm32Signals
{
    bool DTR = true;
    VQelSignalControl_DTR DTRControl = VQelSignalControl_DTREnable;
    bool RTS = true;
    VQelSignalControl_RTS RTSControl = VQelSignalControl_RTSEnable;
    bool CTSHandshake = false;
    bool DSRHandshake = false;
    bool XOnOffTransmit = false;
    bool XOnOffReceive = false;
    friend bool operator==(const VQSComm32Signals &, const VQSComm32Signals &) = default;
};

struct VQSComm32Chars
{
    uint8_t XOn = 17;
    uint8_t XOff = 19;
    uint8_t Evt = 0;
    friend bool operator==(const VQSComm32Chars &, const VQSComm32Chars &) = default;
};

enum Tristate : uint8_t { TristateUnkn, TristateTrue, TristateFalse };
enum VQSComm32SkipEvent : uint8_t {
    vqceBreak, vqceCTS, vqceDSR, vqceERR, vqceRING, vqceRLSD, vqceRXCHAR, vqceRXFLAG, vqceTXEMPTY,
};
// A set of VQSComm32SkipEvent: bit (1 << value).
using VQSComm32SkipEvents = uint16_t;
[[nodiscard]] constexpr VQSComm32SkipEvents SkipEventBit(VQSComm32SkipEvent e)
{
    return static_cast<VQSComm32SkipEvents>(1u << e);
}

struct VQSComm32Options
{
    Tristate EnhancedName = TristateTrue; // kept for stored settings; device paths need no prefix here
    VQSComm32SkipEvents SkipEvents = 0;
    friend bool operator==(const VQSComm32Options &, const VQSComm32Options &) = default;
};

// Milliseconds.
struct VQSComm32Timeouts
{
    uint32_t ReadInterval = 10;
    uint32_t ReadTotalConst = 0;
    uint32_t ReadTotalMult = 0;
    uint32_t WriteTotalConst = 0;
    uint32_t WriteTotalMult = 0;
    uint32_t ModemPollPeriod = 10;
    friend bool operator==(const VQSComm32Timeouts &, const VQSComm32Timeouts &) = default;
};

enum VQelCommGrabCommand : uint8_t { vqcgcNone, vqcgcSoft, vqcgcHard, vqcgcOnce, vqcgcNoneOnce };

// What the settings dialog shows and changes.
enum class TSerialFlow : uint8_t { None, Hardware, XOnXOff };
struct TSerialDialogSettings
{
    std::string Port;
    TBaudRate BaudRate = TBaudRate::__19200;
    TDataBits DataBits = TDataBits::_8;
    TParity Parity = TParity::None;
    TStopBits StopBits = TStopBits::_1;
    TSerialFlow Flow = TSerialFlow::None;
    friend bool operator==(const TSerialDialogSettings &, const TSerialDialogSettings &) = default;
};

using TNotifyEvent = std::function<void(util::TComponent *Sender)>;
using TEventChangeLines = std::function<void(util::TComponent *Sender, bool value)>;
using TEventError = std::function<void(util::TComponent *Sender, uint32_t Error)>;

class TVQSComm32 : public VQelCommunicationComponent
{
public:
    explicit TVQSComm32(util::TComponent *owner = nullptr, std::string name = {});
    ~TVQSComm32() override;

    // Published settings.
    [[nodiscard]] bool AutoReconnect() const { return m_autoReconnect; }
    void SetAutoReconnect(bool value);
    [[nodiscard]] const std::string &CommPort() const { return m_commPort; }
    virtual void SetCommPort(const std::string &value);
    [[nodiscard]] TBaudRate BaudRate() const { return m_baudRate; }
    void SetBaudRate(TBaudRate value);
    [[nodiscard]] TParity Parity() const { return m_parity; }
    void SetParity(TParity value);
    [[nodiscard]] TDataBits DataBits() const { return m_dataBits; }
    void SetDataBits(TDataBits value);
    [[nodiscard]] TStopBits StopBits() const { return m_stopBits; }
    void SetStopBits(TStopBits value);
    [[nodiscard]] const VQSComm32Signals &Signals() const { return m_signals; }
    // Control values and handshakes reapply the line settings to an open port; DTR and RTS set
    // the lines at once.
    void SetSignals(const VQSComm32Signals &value);
    void SetDTR(bool value);
    void SetRTS(bool value);
    [[nodiscard]] const VQSComm32Chars &Chars() const { return m_chars; }
    void SetChars(const VQSComm32Chars &value);
    [[nodiscard]] const VQSComm32Options &Options() const { return m_options; }
    void SetOptions(const VQSComm32Options &value) { m_options = value; }
    [[nodiscard]] const VQSComm32Timeouts &Timeouts() const { return m_timeouts; }
    void SetTimeouts(const VQSComm32Timeouts &value) { m_timeouts = value; }
    [[nodiscard]] VQelCommGrabCommand Grab() const { return m_grab; }
    // Once and NoneOnce act without becoming the value.
    void SetGrab(VQelCommGrabCommand value);

    TNotifyEvent OnRequestHangup;
    TNotifyEvent OnBreak, OnErrorFrame, OnErrorOverrun, OnErrorParity, OnErrorBreak, OnRxChar, OnRxFlag,
        OnTxEmpty;
    TEventChangeLines OnChangedCTS, OnChangedDSR, OnRing, OnChangedRLSD;
    TEventError OnErrorOther;

    // The contract.
    bool StartComm() override;
    void StopComm() override;
    bool SendData(const char *Buffer, int Count) override;
    [[nodiscard]] bool Connected() override { return m_open; }
    [[nodiscard]] TCommState GetState() override;
    void GetConfigAsString(std::string &S) override;
    // Throws std::range_error for a negative timeout (the items before it stay taken).
    void SetConfigAsString(const std::string &S) override;
    bool ShowConfigDialog() override;
    // A new handler gets the current state reported (through the queue).
    void SetOnStateChange(TEventChangeState handler) override;
    void SetOnAdvancedStateChange(TAdvancedEventChangeState handler) override;

    // The settings as the dialog shows them, and applying what it returns on OK (a new port is
    // opened with all of them at once; otherwise each goes to the open port as its setter says).
    [[nodiscard]] TSerialDialogSettings DialogSettings() const;
    void ApplyDialogSettings(const TSerialDialogSettings &settings);

    // Copies every setting and handler of another serial transport.
    void Assign(const TVQSComm32 &other);

    // Inspection: the device the port name stands for, its driver name ("__INVALID__" when it
    // has none), a readable text of the last failure (open, hang-up), the modem poll's smoothed
    // cost in ms, whether the driver reports modem lines.
    [[nodiscard]] std::string DevicePath() const;
    [[nodiscard]] const std::string &DriverName() const { return m_driverName; }
    [[nodiscard]] const std::string &LastErrorText() const { return m_lastErrorText; }
    [[nodiscard]] double ModemPollCost() const { return m_modemPollCost; }
    [[nodiscard]] bool ModemLinesSupported() const { return m_modemLines; }
    [[nodiscard]] uint32_t ModemStatus() const { return m_modemStatus; }

    // Seams: the port a new open uses (the termios port by default), the driver lookup of a
    // device path (sysfs by default), and the settings dialog of every serial transport of the
    // program (installed by the dialog library; without one ShowConfigDialog shows nothing).
    using TPortFactory = std::function<std::shared_ptr<TSerialPort>()>;
    void SetPortFactory(TPortFactory factory) { m_portFactory = std::move(factory); }
    using TDriverLookup = std::function<std::string(const std::string &devicePath)>;
    void SetDriverLookup(TDriverLookup lookup) { m_driverLookup = std::move(lookup); }
    // The pause between the hand-over's attempts to open the port (100 ms; tests shorten it).
    void SetGrabRetryPause(int ms) { m_grabRetryPauseMs = ms; }
    // The participant's queue of the port's hand-over block, owner first (empty when it takes
    // no part).
    [[nodiscard]] std::vector<uint32_t> GrabQueue() const;
    [[nodiscard]] uint32_t GrabId() const;
    using TConfigDialog = std::function<bool(TVQSComm32 &comm)>;
    static void SetConfigDialog(TConfigDialog dialog);

protected:
    void Loaded() override;

private:
    class TSessionSink;
    friend class TSessionSink;

    bool OpenPort(bool keepHandOver);
    void ClosePort(const std::string &reason, bool failed, bool leaveHandOver, bool report = true);
    void ApplyLineSettings();
    void ApplyLines();
    [[nodiscard]] TSerialLineSettings LineSettings() const;
    [[nodiscard]] uint32_t EnabledEvents() const;
    void SettingChanged();
    void QueueState(TCommState state);
    void Dispatch(TSerialNotice &notice);
    void HandleState(TCommState state);
    void HandleBlock(uint64_t session, const std::string &block, uint32_t events);
    void HandleHangup(uint64_t session, int error);
    void HandleLineEvent(uint64_t session, uint32_t events, uint32_t status, uint32_t errors);
    void HandleModemPoll(uint64_t session);
    void RaiseLineEvent(uint32_t events, uint32_t status, uint32_t errors, bool withModemLines);
    void ApplyGrab(VQelCommGrabCommand command);
    [[nodiscard]] bool AttachGrabber();
    void NotifyNextOwner(uint32_t next);
    void GrabNotice();
    void SetFailure(int error, const std::string &text);

    bool m_autoReconnect = true;
    std::string m_commPort = "COM1";
    TBaudRate m_baudRate = TBaudRate::__19200;
    TParity m_parity = TParity::None;
    TDataBits m_dataBits = TDataBits::_8;
    TStopBits m_stopBits = TStopBits::_1;
    VQSComm32Signals m_signals;
    VQSComm32Chars m_chars;
    VQSComm32Options m_options;
    VQSComm32Timeouts m_timeouts;
    VQelCommGrabCommand m_grab = vqcgcNone;

    bool m_open = false;
    bool m_failed = false;
    std::string m_driverName;
    std::string m_lastErrorText;
    TCommState m_lastReported = CommStateFirst;
    bool m_modemLines = false;
    uint32_t m_modemStatus = 0;
    uint32_t m_lastModemPoll = 0;
    double m_modemPollCost = 0;
    uint64_t m_session = 0;
    int m_grabRetryPauseMs = 100;

    TPortFactory m_portFactory;
    TDriverLookup m_driverLookup;
    std::shared_ptr<TSerialPort> m_port;
    std::unique_ptr<TSessionSink> m_sink;
    std::unique_ptr<TSerialIo> m_io;
    std::unique_ptr<TSerialGrabber> m_grabber;
    // The message queue to the main thread; notices still queued when it is freed are dropped
    // with it.
    std::unique_ptr<TSerialNoticeQueue> m_notices;
};

} // namespace qel::comm
