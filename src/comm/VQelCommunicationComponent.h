// The base class of every transport (UDP, TCP, serial port, USB bridge, ...).
//
// It fixes what distributors and applications rely on: a main channel plus optional per-peer
// channels (see TChannelObject.h), the state enumeration TCommState, four events and a set of
// virtual operations. A concrete transport overrides at least StartComm, StopComm, SendData,
// Connected and GetState; one with peer channels also overrides SendChannelData.
//
// Raising events from a transport (always on the main thread):
//     DoReceiveData(bytes, count);                        // main-channel data
//     DoStateChange(nullptr, CommStateConnected);         // main-channel state
//     DoStateChange(peer, CommStateDisconnected);         // a peer went away (free it afterwards)
// A transport with peers raises OnAdvancedReceiveData itself:
//     if (const auto &h = OnAdvancedReceiveData()) h(this, peer, bytes, count);
//
// Handlers are read and written through virtual accessors so that a transport can react when one
// is assigned:
//     udp->SetOnAdvancedReceiveData([](VQelCommunicationComponent *Sender, TChannel Channel,
//                                      const char *Buffer, uint16_t BufferLength) { ... });
#pragma once

#include "comm/TChannelObject.h"
#include "util/Component.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qel::comm {

// One byte; CommStateFirst is not a state of its own: a transport that queues state notices for
// later delivery uses it to mean "whatever GetState returns when the notice is delivered".
enum TCommState : uint8_t {
    CommStateFailed = 0,       // opening or binding failed, or the link broke
    CommStateDisconnected = 1, // closed
    CommStateConnected = 2,    // open and usable (for a peer channel: the peer is known)
    CommStateFirst = 3,
};

class VQelCommunicationComponent;

// Buffer points to bytes owned by the transport, valid only during the call: copy what you keep.
// One event carries at most 65535 bytes.
using TEventReceiveData =
    std::function<void(VQelCommunicationComponent *Sender, const char *Buffer, uint16_t BufferLength)>;
using TEventChangeState = std::function<void(util::TComponent *Sender, TCommState State)>;
using TAdvancedEventReceiveData = std::function<void(VQelCommunicationComponent *Sender, TChannel Channel,
                                                     const char *Buffer, uint16_t BufferLength)>;
using TAdvancedEventChangeState =
    std::function<void(VQelCommunicationComponent *Sender, TChannel Channel, TCommState State)>;

class VQelCommunicationComponent : public util::TComponent, public TChannelObject
{
public:
    explicit VQelCommunicationComponent(util::TComponent *owner = nullptr, std::string name = {});
    ~VQelCommunicationComponent() override;

    // Main channel named nullptr (true, the default) or by the transport itself (false).
    [[nodiscard]] bool TreatMainChannelAsNil() const { return m_treatMainChannelAsNil; }
    void SetTreatMainChannelAsNil(bool value) { m_treatMainChannelAsNil = value; }

    // Platform error code of the last failed open (set by the serial transport); 0 at first.
    [[nodiscard]] int32_t LastError() const { return m_lastError; }
    void SetLastError(int32_t value) { m_lastError = value; }

    // The channel object that names the main channel in events: nullptr or this transport.
    [[nodiscard]] TChannel MainChannel() { return m_treatMainChannelAsNil ? nullptr : this; }

    // Event accessors, in their fixed order: main-channel data, main-channel state, data on any
    // channel, state of any channel.
    [[nodiscard]] virtual const TEventReceiveData &OnReceiveData() const;
    virtual void SetOnReceiveData(TEventReceiveData handler);
    [[nodiscard]] virtual const TEventChangeState &OnStateChange() const;
    virtual void SetOnStateChange(TEventChangeState handler);
    [[nodiscard]] virtual const TAdvancedEventReceiveData &OnAdvancedReceiveData() const;
    virtual void SetOnAdvancedReceiveData(TAdvancedEventReceiveData handler);
    [[nodiscard]] virtual const TAdvancedEventChangeState &OnAdvancedStateChange() const;
    virtual void SetOnAdvancedStateChange(TAdvancedEventChangeState handler);

    // All connection settings as one text, and applying such a text. A transport that has no
    // such text keeps these: they throw std::logic_error.
    virtual void GetConfigAsString(std::string &S);
    virtual void SetConfigAsString(const std::string &S);

    // Diagnostic hooks: transports call them at their failure points; they do nothing here.
    virtual void LogError(int Code, const std::string &Text);
    virtual void LogMessage(const std::string &Text);
    void LogText(const std::string &Text);

    // Frees the transport at once. A transport that may be inside one of its callbacks overrides
    // it to free itself when the callback has returned.
    virtual void Release();

    // Opens the transport; true when started.
    [[nodiscard]] virtual bool StartComm() = 0;
    virtual void StopComm() = 0;
    // Sends Count bytes on the main channel; false when nothing could be sent.
    virtual bool SendData(const char *Buffer, int Count) = 0;
    // Sends on a channel. The base sends main-channel data only (nullptr when
    // TreatMainChannelAsNil is true, this transport when false) and refuses every other channel
    // with false. Transports with peer channels override it.
    virtual bool SendChannelData(TChannel Channel, const char *Buffer, int Count);
    [[nodiscard]] virtual bool Connected() = 0;
    [[nodiscard]] virtual TCommState GetState() = 0;
    // Shows the transport's settings dialog; true when the settings were accepted.
    virtual bool ShowConfigDialog();

protected:
    // Raises OnReceiveData(this, ...) and then OnAdvancedReceiveData(this, main channel, ...).
    // Main-channel data only. More than 65535 bytes go out as several events of at most 65535.
    void DoReceiveData(const char *Buffer, size_t Length);
    // Channel nullptr is the main channel: OnStateChange(this, State) is raised for it, and the
    // channel becomes this transport when TreatMainChannelAsNil is false. OnAdvancedStateChange
    // follows for every channel.
    void DoStateChange(TChannel Channel, TCommState State);

    TEventReceiveData m_onReceiveData;
    TEventChangeState m_onStateChange;
    TAdvancedEventReceiveData m_onAdvancedReceiveData;
    TAdvancedEventChangeState m_onAdvancedStateChange;

private:
    bool m_treatMainChannelAsNil = true;
    int32_t m_lastError = 0;
};

} // namespace qel::comm
