// A stand-in for the HID-to-SMBus bridge library: the fifteen functions of HidSmbusApi.h over
// emulated bridges, each with an SMBus slave behind it. Configured by the environment, read again
// whenever it changes (at HidSmbus_GetNumDevices):
//
//   HIDSMBUS_STANDIN_DEVICES  serial strings of the attached bridges, comma-separated
//                             (default "STANDIN01"; an empty value: no bridge attached; "*X":
//                             serial, manufacturer and product strings all read "X")
//   HIDSMBUS_STANDIN_SLAVE    "echo" (default): a read answers the next block written, as written;
//                             "script": reads answer the items of HIDSMBUS_STANDIN_SCRIPT in turn
//   HIDSMBUS_STANDIN_SCRIPT   hex blocks separated by ";" (e.g. "3A024142;3A00")
//   HIDSMBUS_STANDIN_FAIL     comma-separated injected failures:
//                             numdevices, open, isopened, notopened, timeouts, config - that call fails
//                             busy=N      the transfer status is busy for N requests after a write
//                             transfererror  the transfer status ends with an error
//                             writeerror  write requests fail
//                             short       responses come at most 7 bytes at a time
//                             more        the slave answers 8 bytes more than the read asked for
//                             absurd      every response claims 200 bytes
//                             zero=N      each read begins with N empty responses announcing more
//                             reset       the first read request fails once
//                             throw       the first read request throws a C++ exception
//                                         (std::runtime_error "read request thrown") once
//                             unplug      the first read request fails and every bridge goes away
//   HIDSMBUS_STANDIN_LOG      a file the stand-in appends its calls to, one a line
//                             ("open S", "write 3A03414243", "read 61", "close S", "reset S", ...)
#include "comm/bridge/HidSmbusApi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// C linkage keeps the exported names unmangled, and default visibility exports them whatever
// visibility the rest of the build uses.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr HidSmbusStatus kInvalidHandle = 0x01;
constexpr HidSmbusStatus kDeviceNotFound = 0x02;
constexpr HidSmbusStatus kInvalidParameter = 0x03;
constexpr HidSmbusStatus kDeviceIoFailed = 0x12;
constexpr HidSmbusStatus kInjected = 0x20;

// One emulated bridge; its address inside State().bridges is the HidSmbusDevice handle that
// HidSmbus_Open hands out and that the other calls match against.
struct TBridge
{
    std::string serial;
    // Set by a leading '*' in the serial: the manufacturer and product strings then read the
    // serial too.
    bool sameStrings = false;
    bool open = false;
    std::deque<std::string> slave;  // blocks the slave will answer
    std::string response;           // the answer of the read in progress
    // Bytes of response already handed out by HidSmbus_GetReadResponse; the read ends when this
    // reaches response.size().
    size_t delivered = 0;
    // Empty More responses still owed before the current read delivers data, set from zero=N at
    // each read request.
    int zeroLeft = 0;
    // Busy transfer statuses still owed, set from busy=N at each write request.
    int busyLeft = 0;
    // One-shot flags armed from reset and throw at configuration, so each bridge fails or throws
    // on its first read once per configuration.
    bool failNextRead = false;
    bool throwNextRead = false;
};

// The whole emulation, shared by all exported functions; each of them holds mutex while it reads
// or changes it.
struct TState
{
    std::mutex mutex;
    // The environment last seen by Configure, joined with newlines; a change to any of the five
    // variables makes the new key differ.
    std::string key;
    std::vector<TBridge> bridges;
    bool script = false;
    // Failure name to its number: the value after '=' or 1 without one ("busy=3,short" gives busy
    // 3 and short 1).
    std::map<std::string, int> fail;
    // Set by the unplug failure: no bridge is then counted or accepted until a changed environment
    // rebuilds the state.
    bool unplugged = false;
    std::string logPath;
};

// A function-local static, so the one state is built on first use.
TState &State()
{
    static TState state;
    return state;
}

std::string Env(const char *name, const char *fallback)
{
    const char *v = std::getenv(name);
    return v ? v : fallback;
}

// An empty text gives no items; empty items between separators are kept, but a trailing separator
// adds none ("a,,b" gives three items, "a," one).
std::vector<std::string> Split(const std::string &text, char sep)
{
    std::vector<std::string> items;
    if (text.empty())
        return items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, sep))
        items.push_back(item);
    return items;
}

// Two hex digits per byte ("3A02" gives 0x3A then 0x02); an odd last digit is dropped, and a pair
// strtol cannot read fully yields the value of its leading hex digits, 0 if none.
std::string FromHex(const std::string &hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

// Uppercase, two digits per byte and no separators, as the log lines show them.
std::string ToHex(const uint8_t *data, size_t n)
{
    std::string text;
    char digits[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", data[i]);
        text += digits;
    }
    return text;
}

// Opens, appends and closes for every line, so each line is in the file once the call returns; a
// log file that cannot be opened is skipped silently.
void Log(TState &s, const std::string &line)
{
    if (s.logPath.empty())
        return;
    if (FILE *f = std::fopen(s.logPath.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Whether the failure is listed, whatever its value; FailValue gives its number, 0 when it is
// absent.
bool Fails(const TState &s, const char *what) { return s.fail.count(what) != 0; }
int FailValue(const TState &s, const char *what)
{
    auto it = s.fail.find(what);
    return it == s.fail.end() ? 0 : it->second;
}

// Reads the environment again when it changed since the last time.
void Configure(TState &s)
{
    // Unset variables count as their defaults here, so unsetting a variable that held its default
    // leaves the key unchanged; a set but empty HIDSMBUS_STANDIN_DEVICES means no bridge.
    const std::string devices = Env("HIDSMBUS_STANDIN_DEVICES", "STANDIN01");
    const std::string slave = Env("HIDSMBUS_STANDIN_SLAVE", "echo");
    const std::string script = Env("HIDSMBUS_STANDIN_SCRIPT", "");
    const std::string fail = Env("HIDSMBUS_STANDIN_FAIL", "");
    const std::string log = Env("HIDSMBUS_STANDIN_LOG", "");
    const std::string key = devices + '\n' + slave + '\n' + script + '\n' + fail + '\n' + log;
    if (key == s.key)
        return;
    // A changed key rebuilds everything: every bridge starts closed with fresh queues and flags,
    // and a past unplug is forgotten.
    s.key = key;
    s.logPath = log;
    s.unplugged = false;
    s.script = slave == "script";
    s.fail.clear();
    for (const std::string &item : Split(fail, ',')) {
        const size_t eq = item.find('=');
        // The text after '=' is read only when '=' is present; atoi yields 0 for a value that is
        // not a number.
        s.fail[item.substr(0, eq)] = eq == std::string::npos ? 1 : std::atoi(item.c_str() + eq + 1);
    }
    s.bridges.clear();
    for (const std::string &serial : Split(devices, ',')) {
        TBridge b;
        // "*X" gives serial X with sameStrings set; an empty item still makes a bridge, with an
        // empty serial.
        b.sameStrings = !serial.empty() && serial[0] == '*';
        b.serial = b.sameStrings ? serial.substr(1) : serial;
        b.failNextRead = Fails(s, "reset");
        b.throwNextRead = Fails(s, "throw");
        // Each bridge gets its own copy of the script, so reads on one bridge do not use up
        // another's blocks.
        if (s.script)
            for (const std::string &block : Split(script, ';'))
                b.slave.push_back(FromHex(block));
        s.bridges.push_back(std::move(b));
    }
}

// The count every index check uses: 0 after an unplug, whatever bridges remain configured.
uint32_t Attached(const TState &s) { return s.unplugged ? 0 : static_cast<uint32_t>(s.bridges.size()); }

// Resolves a handle to an open bridge by address; null for a closed bridge, an unknown pointer or
// any handle after an unplug.
TBridge *Bridge(TState &s, HidSmbusDevice device)
{
    for (TBridge &b : s.bridges)
        if (&b == device && b.open && !s.unplugged)
            return &b;
    return nullptr;
}

} // namespace

// Rereads the environment before any check, and is the only call that does, so a changed
// configuration takes effect only once this runs; the vendor and product arguments are ignored.
STANDIN_EXPORT HidSmbusStatus HidSmbus_GetNumDevices(uint32_t *count, uint16_t, uint16_t)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    Configure(s);
    if (!count)
        return kInvalidParameter;
    if (Fails(s, "numdevices"))
        return kInjected;
    *count = Attached(s);
    return 0;
}

// The index is checked against the configuration of the last HidSmbus_GetNumDevices, and a null
// buffer also gives kDeviceNotFound.
STANDIN_EXPORT HidSmbusStatus HidSmbus_GetString(uint32_t index, uint16_t, uint16_t, char *buffer, uint32_t option)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    if (!buffer || index >= Attached(s))
        return kDeviceNotFound;
    std::string value;
    switch (option) {
    case HidSmbusStringVid: value = "10C4"; break;
    case HidSmbusStringPid: value = "EA90"; break;
    // Paths are numbered by index, so each bridge has a path of its own.
    case HidSmbusStringPath: value = "/dev/hidraw-standin-" + std::to_string(index); break;
    case HidSmbusStringSerial: value = s.bridges[index].serial; break;
    case HidSmbusStringManufacturer: value = s.bridges[index].sameStrings ? s.bridges[index].serial : "Stand-in"; break;
    case HidSmbusStringProduct: value = s.bridges[index].sameStrings ? s.bridges[index].serial : "HID-to-SMBus stand-in"; break;
    default: return kInvalidParameter;
    }
    // Cut to kHidSmbusStringSize - 1 so the terminator still fits in a buffer of
    // kHidSmbusStringSize bytes.
    value.resize(std::min<size_t>(value.size(), kHidSmbusStringSize - 1));
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return 0;
}

// The same fixed identifiers as HidSmbus_GetString gives, for any attached index.
STANDIN_EXPORT HidSmbusStatus HidSmbus_GetAttributes(uint32_t index, uint16_t, uint16_t, uint16_t *vid,
                                                     uint16_t *pid, uint16_t *release)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    if (index >= Attached(s))
        return kDeviceNotFound;
    *vid = 0x10C4;
    *pid = 0xEA90;
    *release = 0x0100;
    return 0;
}

// Opening an already open bridge succeeds again; it drops any read in progress but keeps the slave
// queue, so blocks written before are still answered.
STANDIN_EXPORT HidSmbusStatus HidSmbus_Open(HidSmbusDevice *device, uint32_t index, uint16_t, uint16_t)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    if (index >= Attached(s))
        return kDeviceNotFound;
    if (Fails(s, "open"))
        return kInjected;
    TBridge &b = s.bridges[index];
    b.open = true;
    b.response.clear();
    b.delivered = 0;
    *device = &b;
    Log(s, "open " + b.serial);
    return 0;
}

// Searches the bridges directly rather than through Bridge, so a handle can still be closed after
// an unplug; a second close returns kInvalidHandle.
STANDIN_EXPORT HidSmbusStatus HidSmbus_Close(HidSmbusDevice device)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    for (TBridge &b : s.bridges)
        if (&b == device && b.open) {
            b.open = false;
            Log(s, "close " + b.serial);
            return 0;
        }
    return kInvalidHandle;
}

// isopened makes the call itself fail, while notopened lets it succeed and report 0 even for an
// open bridge.
STANDIN_EXPORT HidSmbusStatus HidSmbus_IsOpened(HidSmbusDevice device, int32_t *opened)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    if (Fails(s, "isopened"))
        return kInjected;
    *opened = Bridge(s, device) && !Fails(s, "notopened") ? 1 : 0;
    return 0;
}

// Only validates and logs; ms has no effect on the emulation.
STANDIN_EXPORT HidSmbusStatus HidSmbus_SetTimeouts(HidSmbusDevice device, uint32_t ms)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    if (!Bridge(s, device))
        return kInvalidHandle;
    if (Fails(s, "timeouts"))
        return kInjected;
    Log(s, "timeouts " + std::to_string(ms));
    return 0;
}

// The arguments are only logged, space-separated in argument order; none of them changes the
// emulation.
STANDIN_EXPORT HidSmbusStatus HidSmbus_SetSmbusConfig(HidSmbusDevice device, uint32_t bitRate, uint8_t address,
                                                      int32_t autoRead, uint16_t writeTimeout, uint16_t readTimeout,
                                                      int32_t sclLow, uint16_t retries)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    if (!Bridge(s, device))
        return kInvalidHandle;
    if (Fails(s, "config"))
        return kInjected;
    Log(s, "config " + std::to_string(bitRate) + " " + std::to_string(address) + " " + std::to_string(autoRead) +
               " " + std::to_string(writeTimeout) + " " + std::to_string(readTimeout) + " " +
               std::to_string(sclLow) + " " + std::to_string(retries));
    return 0;
}

// Logs and succeeds for an open bridge; the read in progress and the slave queue are left as they
// are.
STANDIN_EXPORT HidSmbusStatus HidSmbus_Reset(HidSmbusDevice device)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    TBridge *b = Bridge(s, device);
    if (!b)
        return kInvalidHandle;
    Log(s, "reset " + b->serial);
    return 0;
}

#ifndef STANDIN_WITHOUT_CANCELIO
// Defining STANDIN_WITHOUT_CANCELIO leaves this function out of the library.
STANDIN_EXPORT HidSmbusStatus HidSmbus_CancelIo(HidSmbusDevice device)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    return Bridge(s, device) ? 0 : kInvalidHandle;
}
#endif

// Prepares the response that the following HidSmbus_GetReadResponse calls hand out; only address
// 108 and 1 to 512 bytes are accepted.
STANDIN_EXPORT HidSmbusStatus HidSmbus_ReadRequest(HidSmbusDevice device, uint8_t address, uint16_t count)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    TBridge *b = Bridge(s, device);
    if (!b)
        return kInvalidHandle;
    if (address != 108 || count < 1 || count > 512)
        return kInvalidParameter;
    // Unplug fires on every read request while it is listed, but after the first one Bridge
    // already rejects the handle with kInvalidHandle.
    if (Fails(s, "unplug")) {
        s.unplugged = true;
        return kDeviceIoFailed;
    }
    // The failed reads return before the log line, so they leave no "read" entry, while the thrown
    // one is logged first.
    if (b->failNextRead) {
        b->failNextRead = false;
        return kDeviceIoFailed;
    }
    Log(s, "read " + std::to_string(count));
    if (b->throwNextRead) {
        b->throwNextRead = false;
        // The lock_guard releases the mutex as the exception unwinds; the response of the previous
        // read stays in place.
        throw std::runtime_error("read request thrown");
    }
    // A new read drops whatever remained of the previous one; with an empty queue the response is
    // empty.
    b->response.clear();
    b->delivered = 0;
    if (!b->slave.empty()) {
        b->response = b->slave.front();
        b->slave.pop_front();
    }
    // With more, a block that fits is padded with 'M' to count + 8 bytes (block 2, count 5: 11
    // added, 13 in all), while a longer block keeps all its bytes and gains 8 (block 10, count 5:
    // 18 in all); without more, a longer block is cut to count.
    if (Fails(s, "more"))
        b->response.append(count + 8 - std::min<size_t>(b->response.size(), count), 'M');
    else if (b->response.size() > count)
        b->response.resize(count);
    // Re-armed at every read, so zero=N holds back each read, not only the first.
    b->zeroLeft = FailValue(s, "zero");
    return 0;
}

// Hands out the response in pieces of at most size bytes, 7 with short, reporting More while bytes
// remain and Idle after the last; an empty response gives one Idle with 0 bytes.
STANDIN_EXPORT HidSmbusStatus HidSmbus_GetReadResponse(HidSmbusDevice device, uint8_t *status, uint8_t *buffer,
                                                       uint8_t size, uint8_t *numRead)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    TBridge *b = Bridge(s, device);
    if (!b)
        return kInvalidHandle;
    if (b->zeroLeft > 0) {
        --b->zeroLeft;
        *status = HidSmbusStatusMore;
        *numRead = 0;
        return 0;
    }
    // A 10-byte response read with size 4 comes as 4 and 4 bytes with More, then 2 with Idle.
    size_t n = std::min<size_t>(b->response.size() - b->delivered, size);
    if (Fails(s, "short"))
        n = std::min<size_t>(n, 7);
    std::memcpy(buffer, b->response.data() + b->delivered, n);
    b->delivered += n;
    *status = b->delivered < b->response.size() ? HidSmbusStatusMore : HidSmbusStatusIdle;
    *numRead = Fails(s, "absurd") ? 200 : static_cast<uint8_t>(n);
    return 0;
}

// In echo mode each written block becomes the answer of a later read, one read per write in order;
// in script mode the data is only logged.
STANDIN_EXPORT HidSmbusStatus HidSmbus_WriteRequest(HidSmbusDevice device, uint8_t address, uint8_t *buffer,
                                                    uint8_t count)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    TBridge *b = Bridge(s, device);
    if (!b)
        return kInvalidHandle;
    if (address != 108 || count < 1 || count > kHidSmbusBlockSize)
        return kInvalidParameter;
    if (Fails(s, "writeerror"))
        return kInjected;
    Log(s, "write " + ToHex(buffer, count));
    if (!s.script)
        b->slave.emplace_back(reinterpret_cast<const char *>(buffer), count);
    // Each write re-arms busy=N, replacing whatever remained of the previous count.
    b->busyLeft = FailValue(s, "busy");
    return 0;
}

// Nothing is prepared here: the response call computes the status.
STANDIN_EXPORT HidSmbusStatus HidSmbus_TransferStatusRequest(HidSmbusDevice device)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    return Bridge(s, device) ? 0 : kInvalidHandle;
}

// Never reports Idle: after the busy statuses owed it reports More, or Error with transfererror,
// and the detail and counters are always 0.
STANDIN_EXPORT HidSmbusStatus HidSmbus_GetTransferStatusResponse(HidSmbusDevice device, uint8_t *status,
                                                                 uint8_t *detailed, uint16_t *retries,
                                                                 uint16_t *bytesRead)
{
    TState &s = State();
    std::lock_guard lock(s.mutex);
    TBridge *b = Bridge(s, device);
    if (!b)
        return kInvalidHandle;
    *detailed = 0;
    *retries = 0;
    *bytesRead = 0;
    if (b->busyLeft > 0) {
        --b->busyLeft;
        *status = HidSmbusStatusBusy;
        Log(s, "status busy");
    } else {
        *status = Fails(s, "transfererror") ? HidSmbusStatusError : HidSmbusStatusMore;
    }
    return 0;
}
