// The fifteen functions of the HID-to-SMBus bridge library, as this program calls them, and the
// process-wide table of them after loading the library with dlopen.
//
// The library is looked up under the name in QEL_HIDSMBUS_LIBRARY, else "libslabhidtosmbus.so".
// Every function returns 0 on success. tools/hidsmbus-standin builds a library with the same
// functions that emulates bridges (see the README).
#pragma once

#include <cstdint>
#include <string>

extern "C" {

using HidSmbusDevice = void *;
using HidSmbusStatus = int32_t;

// Read-response and transfer-status values this program relies on.
enum : uint8_t {
    HidSmbusStatusIdle = 0,
    HidSmbusStatusBusy = 1,     // transfer status: still busy
    HidSmbusStatusMore = 2,     // read response: more bytes are coming
    HidSmbusStatusError = 3,    // transfer status: ended with an error
};

// GetString options.
enum : uint32_t {
    HidSmbusStringVid = 1,
    HidSmbusStringPid = 2,
    HidSmbusStringPath = 3,
    HidSmbusStringSerial = 4,
    HidSmbusStringManufacturer = 5,
    HidSmbusStringProduct = 6,
};

// The text buffer GetString fills (a terminated string).
inline constexpr int kHidSmbusStringSize = 514;
// The most bytes one read response carries, and one write request sends.
inline constexpr int kHidSmbusBlockSize = 61;

using HidSmbus_GetNumDevices_t = HidSmbusStatus (*)(uint32_t *count, uint16_t vid, uint16_t pid);
using HidSmbus_GetString_t = HidSmbusStatus (*)(uint32_t deviceIndex, uint16_t vid, uint16_t pid,
                                                char *buffer, uint32_t option);
using HidSmbus_GetAttributes_t = HidSmbusStatus (*)(uint32_t deviceIndex, uint16_t vid, uint16_t pid,
                                                    uint16_t *deviceVid, uint16_t *devicePid,
                                                    uint16_t *releaseNumber);
using HidSmbus_Open_t = HidSmbusStatus (*)(HidSmbusDevice *device, uint32_t deviceIndex, uint16_t vid,
                                           uint16_t pid);
using HidSmbus_Close_t = HidSmbusStatus (*)(HidSmbusDevice device);
using HidSmbus_IsOpened_t = HidSmbusStatus (*)(HidSmbusDevice device, int32_t *opened);
using HidSmbus_SetTimeouts_t = HidSmbusStatus (*)(HidSmbusDevice device, uint32_t responseTimeoutMs);
using HidSmbus_SetSmbusConfig_t = HidSmbusStatus (*)(HidSmbusDevice device, uint32_t bitRate,
                                                     uint8_t address, int32_t autoReadRespond,
                                                     uint16_t writeTimeoutMs, uint16_t readTimeoutMs,
                                                     int32_t sclLowTimeout, uint16_t transferRetries);
using HidSmbus_Reset_t = HidSmbusStatus (*)(HidSmbusDevice device);
using HidSmbus_CancelIo_t = HidSmbusStatus (*)(HidSmbusDevice device);
using HidSmbus_ReadRequest_t = HidSmbusStatus (*)(HidSmbusDevice device, uint8_t slaveAddress,
                                                  uint16_t numBytesToRead);
using HidSmbus_GetReadResponse_t = HidSmbusStatus (*)(HidSmbusDevice device, uint8_t *status,
                                                      uint8_t *buffer, uint8_t bufferSize,
                                                      uint8_t *numBytesRead);
using HidSmbus_WriteRequest_t = HidSmbusStatus (*)(HidSmbusDevice device, uint8_t slaveAddress,
                                                   uint8_t *buffer, uint8_t numBytesToWrite);
using HidSmbus_TransferStatusRequest_t = HidSmbusStatus (*)(HidSmbusDevice device);
using HidSmbus_GetTransferStatusResponse_t = HidSmbusStatus (*)(HidSmbusDevice device, uint8_t *status,
                                                                uint8_t *detailedStatus,
                                                                uint16_t *numRetries,
                                                                uint16_t *bytesRead);
}

namespace qel::comm {

struct THidSmbusLibrary
{
    HidSmbus_GetNumDevices_t GetNumDevices = nullptr;
    HidSmbus_GetString_t GetString = nullptr;
    HidSmbus_GetAttributes_t GetAttributes = nullptr;
    HidSmbus_Open_t Open = nullptr;
    HidSmbus_Close_t Close = nullptr;
    HidSmbus_IsOpened_t IsOpened = nullptr;
    HidSmbus_SetTimeouts_t SetTimeouts = nullptr;
    HidSmbus_SetSmbusConfig_t SetSmbusConfig = nullptr;
    HidSmbus_Reset_t Reset = nullptr;
    HidSmbus_CancelIo_t CancelIo = nullptr;
    HidSmbus_ReadRequest_t ReadRequest = nullptr;
    HidSmbus_GetReadResponse_t GetReadResponse = nullptr;
    HidSmbus_WriteRequest_t WriteRequest = nullptr;
    HidSmbus_TransferStatusRequest_t TransferStatusRequest = nullptr;
    HidSmbus_GetTransferStatusResponse_t GetTransferStatusResponse = nullptr;
};

// The environment variable naming the library, and the name used without it.
inline constexpr const char *kHidSmbusLibraryVariable = "QEL_HIDSMBUS_LIBRARY";
inline constexpr const char *kHidSmbusDefaultLibrary = "libslabhidtosmbus.so";

// Loads the library and looks up the fifteen functions. On failure the library is released,
// lib is left empty and error says why ("cannot load ..." or "function ... missing in ...").
bool LoadHidSmbusLibrary(const std::string &path, THidSmbusLibrary &lib, void *&handle, std::string &error);

} // namespace qel::comm
