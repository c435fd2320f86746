// The transport for a device behind a USB HID-to-SMBus bridge: one main channel to the SMBus
// slave at address 108 (8-bit form), reached through the bridge maker's library (HidSmbusApi.h),
// loaded at run time.
//
//     auto *usb = new VQelCommCP2112(window, "Bridge");
//     usb->SetOnReceiveData(...);
//     usb->SetOnAdvancedReceiveData(...);       // diagnostic texts arrive on channel 512 + level
//     usb->SetConfigAsString("\"00A1B2C3\"");   // the bridge's serial string; stops and opens
//     usb->SendData(bytes, 100);                // leaves as frames ":" count bytes (59 + 41)
//     usb->Release();                           // safe also from inside its own events
//
// Every library call of every bridge transport is made by one worker thread of the process. The
// worker polls each open device for reading (not in cp2112pManualRead) and rests between rounds
// 300 ms, or 100 ms right after a write. Data, states and texts come back through the main
// thread's event loop and are raised there, in arrival order.
#pragma once

#include "comm/VQelCommunicationComponent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace qel::comm {

enum TProtocolCP2112 : uint8_t { cp2112pManualRead, cp2112pAutoRead, cp2112pSPA9 };

enum VQelCommCP2112debugLevel : uint8_t {
    cp2112dlError,
    cp2112dlWarning,
    cp2112dlCommonWarning,
    cp2112dlRawData,
    cp2112dlAllCalls,
};
// A set of levels: bit (1 << level).
using VQelCommCP2112debugLevels = uint8_t;
[[nodiscard]] constexpr VQelCommCP2112debugLevels DebugLevelBit(VQelCommCP2112debugLevel level)
{
    return static_cast<VQelCommCP2112debugLevels>(1u << level);
}
// Diagnostic texts of level L arrive as OnAdvancedReceiveData on this channel number + L.
inline constexpr uintptr_t kCP2112TextChannelBase = 512;
[[nodiscard]] inline TChannel CP2112TextChannel(VQelCommCP2112debugLevel level)
{
    return reinterpret_cast<TChannel>(kCP2112TextChannelBase + level);
}

// What the library reports of one attached bridge; each value with its valid flag.
struct TCP2112DeviceInfo
{
    std::string Path, VidText, PidText, Serial, Manufacturer, Product;
    bool PathValid = false, VidTextValid = false, PidTextValid = false, SerialValid = false,
         ManufacturerValid = false, ProductValid = false, AttributesValid = false;
    uint16_t Vid = 0, Pid = 0, ReleaseNumber = 0;
};

struct TCP2112Slot;

class VQelCommCP2112 : public VQelCommunicationComponent
{
public:
    explicit VQelCommCP2112(util::TComponent *owner = nullptr, std::string name = {});
    ~VQelCommCP2112() override;

    [[nodiscard]] bool AutoReconnect() const { return m_autoReconnect; }
    // True while closed with a device name set opens the device.
    void SetAutoReconnect(bool value);
    [[nodiscard]] const std::string &DeviceName() const { return m_deviceName; }
    void SetDeviceName(const std::string &value) { m_deviceName = value; }
    [[nodiscard]] TProtocolCP2112 Protocol() const;
    void SetProtocol(TProtocolCP2112 value);
    [[nodiscard]] VQelCommCP2112debugLevels DebugLevels() const;
    void SetDebugLevels(VQelCommCP2112debugLevels value);
    // cp2112pManualRead: asks the slave for Count more bytes (1 to 255 per read request).
    void ReadCount(int Count);
    // The information of the open device (as read when it was opened).
    [[nodiscard]] TCP2112DeviceInfo DeviceInfo() const;

    // Told when the component is freed.
    using TOwnerLink = std::function<void(VQelCommCP2112 *Freed)>;
    void SetOwnerLink(TOwnerLink link) { m_ownerLink = std::move(link); }

    bool StartComm() override;
    void StopComm() override;
    bool SendData(const char *Buffer, int Count) override;
    [[nodiscard]] bool Connected() override;
    [[nodiscard]] TCommState GetState() override;
    void GetConfigAsString(std::string &S) override;
    void SetConfigAsString(const std::string &S) override;
    // Frees now, or after the component's event that is running returns.
    void Release() override;
    // Asks the worker to reset the open bridge.
    void ResetDevice();

    // The serial strings of the attached bridges, in device order (empty without the library).
    // Runs its library calls on the calling thread.
    [[nodiscard]] static std::vector<std::string> DeviceList();
    [[nodiscard]] static bool IsDeviceName(const std::string &Name);
    // Whether the library was loaded with all its functions, and why not.
    [[nodiscard]] static bool LibraryLoaded();
    [[nodiscard]] static std::string LibraryError();

    // One message from the worker (main thread).
    struct TMessage
    {
        enum Kind : uint8_t { Data, State, Text } kind = Data;
        std::string bytes;
        TCommState state = CommStateFirst;
        VQelCommCP2112debugLevel level = cp2112dlError;
    };
    void HandleMessage(const TMessage &message);
    // Raises at once, in order, what the worker has sent so far (the main thread's event loop
    // takes it otherwise): for a caller that wants a failed open's text before it returns.
    void TakeMessages();

private:
    // Closes and drains; true when the component was freed on the way (a free request).
    bool StopNow();
    // After an event: serves a deferred stop and free; true when the component was freed.
    bool EventDone();

    std::shared_ptr<TCP2112Slot> m_slot;
    std::unique_ptr<QObject> m_handler;
    TCommState m_lastReported = CommStateFirst;
    bool m_autoReconnect = true;
    std::string m_deviceName;
    int m_nesting = 0;
    bool m_stopDeferred = false;
    bool m_freeRequested = false;
    bool m_destroying = false;
    bool m_stopping = false;
    TOwnerLink m_ownerLink;
};

} // namespace qel::comm
