// The transport that picks the real transport from the port name alone, and stands in for it.
//
// One CommPort text names a serial port, a USB HID-to-SMBus bridge (by its serial string), a TCP
// server to connect to, or a TCP port to listen on:
//
//     "tcp://5000"            listen on port 5000 (any number 1 to 65535)
//     "tcp://host:502"        connect to host, port 502 (anything else after "tcp://", "tcp://0" too)
//     "00A1B2C3"              a bridge, when an attached bridge has that serial string
//     "QEL-..."               reserved: recognised, but no transport is made
//     "/dev/ttyUSB0", "COM3"  anything else: a serial port
//
// The inner transport is made on first need, takes the settings kept here and has its events
// pointed at this component's relays, so that an application or a distributor sees one transport
// whatever the medium:
//
//     auto *port = new TQelVuruziZure(window, "Port");
//     port->SetOnReceiveData([](VQelCommunicationComponent *, const char *b, uint16_t n) { ... });
//     port->SetOnStateChange([](util::TComponent *, TCommState s) { ... });
//     port->SetBaudRate(TBaudRate::_115200);
//     port->SetCommPort("tcp://192.168.1.20:502");   // opens at once while AutoReconnect is on
//     port->SendData("\x01\x03", 2);
//
// The state relays never pass on two CommStateConnected in a row for the main channel (a
// CommStateDisconnected goes between; the peers of a listening port keep their own states), and
// they drop the states of an inner transport of another kind than the current one.
// An inner transport of another kind is stopped when the name changes and stays stopped: settings
// passed on to it do not reopen it until its kind is picked again.
//
// With the listening kind, every accepted connection is a channel of its own (its VQelTcpClient,
// as the TCP transport names it); SendData writes to all of them.
#pragma once

#include "comm/VQelCommunicationComponent.h"
#include "comm/bridge/VQelCommCP2112.h"
#include "comm/serial/TVQSComm32.h"

#include <cstdint>
#include <string>

namespace qel::comm {

class VQelTcp;
class VQelGeneralDistributor;

// What a port name selects.
enum TVuruziKind : uint8_t {
    vzkNone = 0,      // nothing chosen yet
    vzkBridge = 1,    // a bridge device
    vzkSerial = 2,    // a serial port
    vzkTcpClient = 3, // a TCP server to connect to
    vzkTcpServer = 4, // a TCP port to listen on
    vzkReserved = 5,  // a "QEL-" name: no transport
};

class TQelVuruziZure : public VQelCommunicationComponent
{
public:
    static constexpr const char *kTcpPrefix = "tcp://";
    static constexpr const char *kReservedPrefix = "QEL-";

    explicit TQelVuruziZure(util::TComponent *owner = nullptr, std::string name = {});
    ~TQelVuruziZure() override;

    // The kind a port name selects ("tcp://" names by their own rule, then the bridges' device
    // list, then "QEL-", else serial). Asks the bridge library for its device list.
    [[nodiscard]] static TVuruziKind KindOfPortName(const std::string &name);
    [[nodiscard]] TVuruziKind Kind() const { return m_kind; }

    // The port name. Setting it picks the kind and the inner transport: the other kinds' transports
    // are stopped, and the new one is opened when the old one was connected or AutoReconnect is on
    // (a serial port follows its own CommPort rules). Nothing happens when the name is the current
    // one and the transport is connected.
    [[nodiscard]] const std::string &CommPort() const { return m_commPort; }
    void SetCommPort(const std::string &Value);

    // Open the new transport by itself (default true); passed on to the serial and bridge ones.
    [[nodiscard]] bool AutoReconnect() const { return m_autoReconnect; }
    void SetAutoReconnect(bool value);

    // Line settings, kept here and passed on to the serial transport.
    [[nodiscard]] TBaudRate BaudRate() const { return m_baudRate; }
    void SetBaudRate(TBaudRate value);
    // The rate as a number; a number that is not in the rate table is ignored.
    [[nodiscard]] uint32_t BaudRateInt() const;
    void SetBaudRateInt(uint32_t value);
    [[nodiscard]] TParity Parity() const { return m_parity; }
    void SetParity(TParity value);
    [[nodiscard]] TStopBits StopBits() const { return m_stopBits; }
    void SetStopBits(TStopBits value);
    [[nodiscard]] TDataBits DataBits() const { return m_dataBits; }
    void SetDataBits(TDataBits value);
    [[nodiscard]] VQelCommGrabCommand Grab() const { return m_grab; }
    void SetGrab(VQelCommGrabCommand value);

    // The serial transport's own objects: reading or writing makes the serial transport when
    // there is none yet.
    [[nodiscard]] const VQSComm32Chars &Chars();
    void SetChars(const VQSComm32Chars &value);
    [[nodiscard]] const VQSComm32Options &Options();
    void SetOptions(const VQSComm32Options &value);
    [[nodiscard]] const VQSComm32Signals &Signals();
    void SetSignals(const VQSComm32Signals &value);
    [[nodiscard]] const VQSComm32Timeouts &Timeouts();
    void SetTimeouts(const VQSComm32Timeouts &value);

    // Bridge settings, kept here and passed on to the bridge transport.
    [[nodiscard]] TProtocolCP2112 ProtocolCP2112() const { return m_protocol; }
    void SetProtocolCP2112(TProtocolCP2112 value);
    [[nodiscard]] VQelCommCP2112debugLevels CP2112DebugLevels() const { return m_debugLevels; }
    void SetCP2112DebugLevels(VQelCommCP2112debugLevels value);

    // The distributor the TCP transport's internal one hangs below (its tick reconnects).
    [[nodiscard]] VQelGeneralDistributor *Distributor() const { return m_distributor; }
    void SetDistributor(VQelGeneralDistributor *value);

    // The serial line events live in the serial transport (their Sender is that transport).
    // Assigning a handler makes the serial transport when there is none; assigning nullptr then
    // does nothing, and reading gives nullptr.
    [[nodiscard]] TNotifyEvent OnBreak() const;
    void SetOnBreak(TNotifyEvent handler);
    [[nodiscard]] TEventChangeLines OnChangedCTS() const;
    void SetOnChangedCTS(TEventChangeLines handler);
    [[nodiscard]] TEventChangeLines OnChangedDSR() const;
    void SetOnChangedDSR(TEventChangeLines handler);
    [[nodiscard]] TNotifyEvent OnErrorFrame() const;
    void SetOnErrorFrame(TNotifyEvent handler);
    [[nodiscard]] TNotifyEvent OnErrorOverrun() const;
    void SetOnErrorOverrun(TNotifyEvent handler);
    [[nodiscard]] TNotifyEvent OnErrorParity() const;
    void SetOnErrorParity(TNotifyEvent handler);
    [[nodiscard]] TNotifyEvent OnErrorBreak() const;
    void SetOnErrorBreak(TNotifyEvent handler);
    [[nodiscard]] TEventError OnErrorOther() const;
    void SetOnErrorOther(TEventError handler);
    [[nodiscard]] TEventChangeLines OnRing() const;
    void SetOnRing(TEventChangeLines handler);
    [[nodiscard]] TEventChangeLines OnChangedRLSD() const;
    void SetOnChangedRLSD(TEventChangeLines handler);
    [[nodiscard]] TNotifyEvent OnRxChar() const;
    void SetOnRxChar(TNotifyEvent handler);
    [[nodiscard]] TNotifyEvent OnRxFlag() const;
    void SetOnRxFlag(TNotifyEvent handler);
    [[nodiscard]] TNotifyEvent OnTxEmpty() const;
    void SetOnTxEmpty(TNotifyEvent handler);

    // The inner transports made so far (nullptr where none): for inspection and for settings
    // this component does not carry (the TCP listening address, a serial port factory, ...).
    [[nodiscard]] TVQSComm32 *SerialTransport() const { return m_serial; }
    [[nodiscard]] VQelCommCP2112 *BridgeTransport() const { return m_bridge; }
    [[nodiscard]] VQelTcp *TcpTransport() const { return m_tcp; }

    // The contract. Kinds 1 and 2 go to the inner transport; kind 3 is the TCP client, kind 4 the
    // TCP server; a reserved name or none: StartComm and SendData false, state disconnected.
    bool StartComm() override;
    void StopComm() override;
    // Kind 4: the block goes to every accepted connection, and the result is true.
    bool SendData(const char *Buffer, int Count) override;
    [[nodiscard]] bool Connected() override;
    [[nodiscard]] TCommState GetState() override;
    // Kinds 1 and 2: the inner transport's text; kind 3 "tcp://" + host:port...; kind 4
    // "tcp://" + the port listened on; otherwise the text last given to SetConfigAsString.
    void GetConfigAsString(std::string &S) override;
    [[nodiscard]] std::string ConfigAsString();
    // A "tcp://" text, a bridge's text (its serial string first) or a serial port's text (its port
    // first). The inner transport takes it as its own SetConfigAsString says; CommPort follows.
    void SetConfigAsString(const std::string &S) override;

    // Copies the line settings and events, Grab, the bridge settings, CommPort, AutoReconnect and
    // the config text of another one (CommPort last, through its setter).
    void Assign(const TQelVuruziZure &other);

    void Notification(util::TComponent *component, util::TOperation operation) override;

private:
    enum class TSource : uint8_t { Serial, Bridge, Tcp };

    TVQSComm32 &Serial();
    VQelCommCP2112 &Bridge();
    VQelTcp &Tcp();
    // Stops the inner transports that are not of the new kind.
    void AdoptSerial();
    void SelectSerialPort(const std::string &name);
    void StopOthers(TVuruziKind kind);
    void StopSerialForOtherKind();
    void StopBridgeForOtherKind();
    [[nodiscard]] bool SourceMatchesKind(TSource source) const;
    [[nodiscard]] TChannel MapChannel(TChannel channel);
    [[nodiscard]] bool TcpClientOpen() const;
    [[nodiscard]] bool TcpServerConnected() const;
    void BridgeFreed(VQelCommCP2112 *freed);

    void RelayReceive(const char *Buffer, uint16_t BufferLength);
    void RelayAdvancedReceive(TSource source, TChannel Channel, const char *Buffer, uint16_t BufferLength);
    void RelayState(TSource source, TCommState State);
    void RelayAdvancedState(TSource source, TChannel Channel, TCommState State);
    template <class E> [[nodiscard]] E LineEvent(E TVQSComm32::*field) const;
    template <class E> void SetLineEvent(E TVQSComm32::*field, E handler);

    TVuruziKind m_kind = vzkNone;
    VQelCommCP2112 *m_bridge = nullptr;
    TVQSComm32 *m_serial = nullptr;
    VQelTcp *m_tcp = nullptr;
    bool m_connectedReported = false;
    bool m_connectedReportedAdvanced = false;
    std::string m_commPort;
    bool m_autoReconnect = true;
    std::string m_configText;
    TBaudRate m_baudRate = TBaudRate::__19200;
    TParity m_parity = TParity::None;
    TStopBits m_stopBits = TStopBits::_1;
    TDataBits m_dataBits = TDataBits::_8;
    VQelCommGrabCommand m_grab = vqcgcNone;
    TProtocolCP2112 m_protocol = cp2112pSPA9;
    VQelCommCP2112debugLevels m_debugLevels = DebugLevelBit(cp2112dlError) | DebugLevelBit(cp2112dlWarning);
    VQelGeneralDistributor *m_distributor = nullptr;
};

} // namespace qel::comm
