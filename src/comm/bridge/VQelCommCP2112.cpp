/*
 * Carries bytes to and from a HID-to-SMBus bridge. One process-wide worker thread makes every
 * library call, and each component shares a slot with it. Commands go from the component to the
 * worker through the worker's queue, sometimes waiting for a completion. Data, state changes and
 * debug texts come back through the slot's message queue, and an eventfd wakes a Qt socket
 * notifier on the main thread. While idle, the worker polls open slots for incoming bytes. The
 * component counts how deeply it is nested in its own events (m_nesting), so that a stop or free
 * requested from a handler is put off until the outermost event returns.
 */
#include "comm/bridge/VQelCommCP2112.h"

#include "comm/bridge/HidSmbusApi.h"
#include "util/SystemHelpers.h"
#include "util/TextHelpers.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace qel::comm {

namespace {

// The slave address used for every read request and write request.
constexpr uint8_t kSlaveAddress = 108;
constexpr int kFramePayload = 59;       // ":" + count + 59 bytes make one 61-byte block
// Caps the count of one read request. In manual-read mode a larger pendingRead is read over
// several requests.
constexpr int kMaxReadCount = 255;
// Indexed by m_countdown, which each Write sets to 4. The first idle wait after a write is
// therefore the 100 ms entry, and later waits are 300 ms.
constexpr int kIdleWaitMs[5] = {300, 300, 300, 300, 100};
// Bounds on answers that never end: a transfer status that stays busy, empty responses that
// keep announcing more.
constexpr int kMaxBusyPolls = 1000;
constexpr int kMaxEmptyResponses = 50;

const std::string Q = "\"";

// Wraps a device name in double quotes for error texts.
std::string Quoted(const std::string &name) { return Q + name + Q; }

// A one-shot hand-over of a bool result from the worker to a thread blocked in Wait.
struct TCompletion
{
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool result = false;

    void Signal(bool value)
    {
        std::lock_guard lock(mutex);
        result = value;
        done = true;
        cv.notify_all();
    }
    bool Wait()
    {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wakeups and a Signal that happens before Wait starts.
        cv.wait(lock, [this] { return done; });
        return result;
    }
};

} // namespace

// What the component and the worker share. Fields marked "worker" are touched by the worker
// thread only; the rest are atomics or guarded by mutex.
//
// Messages for the main thread go into a queue guarded by the mutex, and an eventfd that the main
// thread's event loop watches says that there is something to take: the worker touches no Qt
// object, so every hand-over is visible to thread checkers.
struct TCP2112Slot
{
    // One round of taking ends after this when messages keep coming, so that timers and windows
    // get their turn; the rest is taken at the next round.
    static constexpr int kBudgetMs = 20;

    VQelCommCP2112 *owner = nullptr; // main thread only
    std::mutex mutex;
    std::deque<VQelCommCP2112::TMessage> messages; // guarded
    int notice = -1;                               // guarded: the eventfd, -1 while nobody takes
    bool signalled = false;                        // guarded: notice written, or a round running
    std::string name;                              // guarded
    TCP2112DeviceInfo info;                        // guarded
    std::atomic<uint8_t> protocol{cp2112pSPA9};
    std::atomic<uint8_t> levels{DebugLevelBit(cp2112dlError) | DebugLevelBit(cp2112dlWarning)};
    std::atomic<int> handleState{0}; // 0 closed, -1 failed, 1 open
    std::atomic<bool> closing{false};

    HidSmbusDevice device = nullptr; // worker
    int pendingRead = 0;             // worker
    std::string pendingOut;          // worker
    bool needReset = false;          // worker

    // Any thread. Dropped while nobody takes messages (the component is stopped).
    void Post(VQelCommCP2112::TMessage message)
    {
        std::lock_guard lock(mutex);
        // With no watcher installed, messages are dropped rather than queued, so a stopped
        // component's queue does not grow.
        if (notice < 0)
            return;
        messages.push_back(std::move(message));
        // Only the first message after a drained round writes the eventfd. Later messages ride on
        // the same notice until Take empties the queue.
        if (!signalled) {
            signalled = true;
            Signal();
        }
    }
    // Guarded.
    void Signal() const
    {
        const uint64_t one = 1;
        // Any write makes the eventfd readable, which wakes the notifier. The notifier's read then
        // resets the counter.
        [[maybe_unused]] const ssize_t n = ::write(notice, &one, sizeof one);
    }

    // Main thread: raises the queued messages in order, within the budget when asked to (the rest
    // is signalled again), else all of them.
    static void Take(const std::shared_ptr<TCP2112Slot> &self, bool budget)
    {
        // The deadline is computed once, so the budget covers the whole round rather than each
        // message.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBudgetMs);
        for (;;) {
            VQelCommCP2112::TMessage message;
            {
                std::lock_guard lock(self->mutex);
                // Clearing signalled under the lock while the queue is empty means the next Post
                // writes the eventfd again, so no message is left waiting without a notice.
                if (self->messages.empty()) {
                    self->signalled = false;
                    return;
                }
                message = std::move(self->messages.front());
                self->messages.pop_front();
            }
            // owner is nullptr once the component's destructor has unregistered. Messages taken
            // after that are discarded.
            if (VQelCommCP2112 *o = self->owner)
                o->HandleMessage(message);
            // Checked after each message, so a round always raises at least one message, even one
            // that alone runs past the budget.
            if (budget && std::chrono::steady_clock::now() > deadline) {
                std::lock_guard lock(self->mutex);
                // Leftover messages get a fresh eventfd write, so the notifier fires again on a
                // later turn of the event loop. With no eventfd (notice < 0) they stay queued
                // until a Take without budget.
                if (self->messages.empty() || self->notice < 0)
                    self->signalled = false;
                else
                    self->Signal();
                return;
            }
        }
    }
};

namespace {

// The main thread's watch on a slot's messages while the component runs: the eventfd and its
// notifier, which takes the messages.
class TCP2112Watcher : public QObject
{
public:
    // Nonblocking and close-on-exec. If no eventfd can be made, the constructor throws, and
    // StartComm passes the exception on.
    explicit TCP2112Watcher(const std::shared_ptr<TCP2112Slot> &slot) : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (m_fd < 0)
            throw std::runtime_error("CP2112 transport: no eventfd for its messages");
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        // The read resets the eventfd counter so the notifier stops reporting it as readable. The
        // slot is captured weakly, so the notifier never keeps a slot alive.
        QObject::connect(m_notifier, &QSocketNotifier::activated, this,
                         [fd = m_fd, weak = std::weak_ptr<TCP2112Slot>(slot)] {
                             uint64_t count = 0;
                             [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
                             if (const std::shared_ptr<TCP2112Slot> alive = weak.lock())
                                 TCP2112Slot::Take(alive, true);
                         });
    }
    ~TCP2112Watcher() override
    {
        // The notifier is deleted before the descriptor is closed, so it never watches a closed
        // fd.
        delete m_notifier;
        ::close(m_fd);
    }
    TCP2112Watcher(const TCP2112Watcher &) = delete;
    TCP2112Watcher &operator=(const TCP2112Watcher &) = delete;
    [[nodiscard]] int Fd() const { return m_fd; }

private:
    int m_fd;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace

namespace {

using TSlotPtr = std::shared_ptr<TCP2112Slot>;

// One unit of work for the worker. done is set only when the sender waits for the result.
struct TCommand
{
    enum Kind : uint8_t { Register, Open, Close, RealClose, Unregister, Reset, Write, Read } kind = Register;
    TSlotPtr slot;
    std::string bytes;
    int count = 0;
    std::shared_ptr<TCompletion> done;
};

// Created on first use. Its constructor loads the library and starts the thread only when loading
// succeeds. Without the library, Send queues nothing and every command reports false.
class TCP2112Worker
{
public:
    // A function-local static, so it is constructed once with thread-safe initialisation and
    // destroyed at program exit, which stops and joins the thread.
    static TCP2112Worker &Instance()
    {
        static TCP2112Worker worker;
        return worker;
    }

    bool Loaded() const { return m_loaded; }
    const std::string &LoadError() const { return m_loadError; }
    const THidSmbusLibrary &Lib() const { return m_lib; }

    // Queues a command; with wait, returns its result when the worker has done it. Without the
    // worker nothing is queued and the result is false.
    bool Send(TCommand command, bool wait)
    {
        if (!m_loaded)
            return false;
        std::shared_ptr<TCompletion> done;
        if (wait) {
            done = std::make_shared<TCompletion>();
            command.done = done;
        }
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(command));
        }
        m_cv.notify_all();
        // Without wait, this returns true as soon as the command is queued, which says nothing
        // about whether the command succeeds.
        return done ? done->Wait() : true;
    }

    // Returns a copy taken under the lock, so callers can iterate without holding m_mutex while
    // Register and Unregister change the list.
    std::vector<TSlotPtr> Slots()
    {
        std::lock_guard lock(m_mutex);
        return m_slots;
    }

    // Device information of device index k; other components' stored information is used when
    // one of them has the same device open.
    TCP2112DeviceInfo ReadInfo(uint32_t index, const TCP2112Slot *except)
    {
        TCP2112DeviceInfo info;
        auto text = [&](uint32_t option, std::string &value, bool &valid) {
            char buffer[kHidSmbusStringSize] = {};
            if (m_lib.GetString(index, 0, 0, buffer, option) == 0) {
                // strnlen bounds the copy even if the buffer comes back unterminated.
                value.assign(buffer, ::strnlen(buffer, sizeof buffer));
                valid = true;
            }
        };
        text(HidSmbusStringPath, info.Path, info.PathValid);
        if (info.PathValid) {
            for (const TSlotPtr &slot : Slots()) {
                // except skips the slot being opened. Only slots with handleState 1 are taken as
                // having their device open.
                if (slot.get() == except || slot->handleState.load() != 1)
                    continue;
                std::lock_guard lock(slot->mutex);
                if (slot->info.PathValid && slot->info.Path == info.Path)
                    return slot->info;
            }
        }
        text(HidSmbusStringVid, info.VidText, info.VidTextValid);
        text(HidSmbusStringPid, info.PidText, info.PidTextValid);
        if (m_lib.GetAttributes(index, 0, 0, &info.Vid, &info.Pid, &info.ReleaseNumber) == 0)
            info.AttributesValid = true;
        text(HidSmbusStringSerial, info.Serial, info.SerialValid);
        text(HidSmbusStringManufacturer, info.Manufacturer, info.ManufacturerValid);
        text(HidSmbusStringProduct, info.Product, info.ProductValid);
        // When serial, manufacturer and product all read back the same text, all three are marked
        // invalid. DeviceList then leaves such a device out.
        if (info.SerialValid && info.ManufacturerValid && info.ProductValid && info.Serial == info.Manufacturer &&
            info.Serial == info.Product)
            info.SerialValid = info.ManufacturerValid = info.ProductValid = false;
        return info;
    }

    ~TCP2112Worker()
    {
        // Sets m_stopping under the lock so that Run's wait predicate sees it, then joins.
        if (m_thread.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_stopping = true;
            }
            m_cv.notify_all();
            m_thread.join();
        }
    }

private:
    TCP2112Worker()
    {
        const char *env = std::getenv(kHidSmbusLibraryVariable);
        // An unset or empty variable falls back to the default library name.
        const std::string path = env && *env ? env : kHidSmbusDefaultLibrary;
        m_loaded = LoadHidSmbusLibrary(path, m_lib, m_dl, m_loadError);
        if (m_loaded)
            m_thread = std::thread([this] { Run(); });
    }

    static void Text(const TSlotPtr &slot, VQelCommCP2112debugLevel level, std::string text)
    {
        // Filtered by the slot's debug levels before any message is built.
        if (!(slot->levels.load() & DebugLevelBit(level)))
            return;
        VQelCommCP2112::TMessage m;
        m.kind = VQelCommCP2112::TMessage::Text;
        m.level = level;
        m.bytes = std::move(text);
        slot->Post(std::move(m));
    }
    static void Call(const TSlotPtr &slot, const std::string &call, int result)
    {
        // The check avoids building the call text when the all-calls level is off.
        if (slot->levels.load() & DebugLevelBit(cp2112dlAllCalls))
            Text(slot, cp2112dlAllCalls, call + "=" + std::to_string(result));
    }
    static void State(const TSlotPtr &slot, TCommState state)
    {
        VQelCommCP2112::TMessage m;
        m.kind = VQelCommCP2112::TMessage::State;
        m.state = state;
        slot->Post(std::move(m));
    }
    static std::string NameOf(const TSlotPtr &slot)
    {
        std::lock_guard lock(slot->mutex);
        return slot->name;
    }

    // Each pass handles one queued command if there is one. Only with an empty queue does it poll
    // the next pollable slot, one slot per pass, round robin. Once every slot has had its turn, it
    // waits up to kIdleWaitMs[m_countdown], woken early by a new command or by stopping, then
    // starts again at slot 0. Example: with two open slots and no commands, it polls A, then B,
    // then waits 300 ms.
    void Run()
    {
        size_t pollIndex = 0;
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (!m_queue.empty()) {
                TCommand command = std::move(m_queue.front());
                m_queue.pop_front();
                // The lock is released during the work, so other threads can Send and call Slots
                // meanwhile.
                lock.unlock();
                Guarded(command.slot, [&] { Handle(command); });
                // If Handle threw, done is still set and is signalled with TCompletion's default
                // result, false, so a waiting sender is released. Handle resets done after
                // signalling, so nothing is signalled twice.
                if (command.done) // also when the command ended in an exception
                    command.done->Signal(command.done->result);
                lock.lock();
                continue;
            }
            TSlotPtr next;
            while (pollIndex < m_slots.size()) {
                // pollIndex survives across commands, so a command between two polls does not
                // restart the round.
                const TSlotPtr &slot = m_slots[pollIndex++];
                if (Pollable(*slot)) {
                    next = slot;
                    break;
                }
            }
            if (next) {
                lock.unlock();
                Guarded(next, [&] { PollSlot(next); });
                lock.lock();
                continue;
            }
            m_cv.wait_for(lock, std::chrono::milliseconds(kIdleWaitMs[m_countdown]),
                          [this] { return m_stopping || !m_queue.empty(); });
            if (m_countdown > 0)
                --m_countdown;
            pollIndex = 0;
        }
    }

    template <typename F> void Guarded(const TSlotPtr &slot, F &&work)
    {
        try {
            work();
        } catch (const std::exception &e) {
            if (slot)
                Text(slot, cp2112dlError, std::string("CP2112 thread exception ") + e.what());
        }
    }

    // A slot must be open and not closing. A pending reset always makes it pollable, so that
    // Recover runs. Otherwise every protocol is polled continuously, except manual read, which is
    // polled only while requested bytes remain.
    static bool Pollable(const TCP2112Slot &slot)
    {
        if (slot.handleState.load() != 1 || slot.closing.load())
            return false;
        if (slot.needReset)
            return true;
        return slot.protocol.load() != cp2112pManualRead || slot.pendingRead > 0;
    }

    void Handle(TCommand &command)
    {
        const TSlotPtr &slot = command.slot;
        bool result = true;
        switch (command.kind) {
        case TCommand::Register: {
            // Under m_mutex because Run reads m_slots and Slots copies it under that lock.
            std::lock_guard lock(m_mutex);
            m_slots.push_back(slot);
            break;
        }
        case TCommand::Unregister: {
            std::lock_guard lock(m_mutex);
            m_slots.erase(std::remove(m_slots.begin(), m_slots.end(), slot), m_slots.end());
            break;
        }
        case TCommand::Open:
            result = Open(slot);
            break;
        // Marks the slot closing at once and requeues itself as RealClose behind everything
        // already queued. The completion moves with the copy, so a waiting sender is released only
        // after the device is closed and Disconnected has been posted.
        case TCommand::Close: {
            slot->closing = true;
            TCommand real = command;
            real.kind = TCommand::RealClose;
            {
                std::lock_guard lock(m_mutex);
                m_queue.push_back(std::move(real));
            }
            command.done.reset(); // completion comes with the real close
            return;
        }
        case TCommand::RealClose:
            CloseDevice(slot);
            slot->closing = false;
            State(slot, CommStateDisconnected);
            break;
        case TCommand::Reset:
            if (slot->device) {
                const int r = m_lib.Reset(slot->device);
                Call(slot, "HidSmbus_Reset()", r);
                if (r != 0)
                    Text(slot, cp2112dlError,
                         "Failed HidSmbus_Reset on " + Quoted(NameOf(slot)) + " , returned " + std::to_string(r));
            }
            break;
        case TCommand::Write:
            Write(slot, command.bytes);
            break;
        case TCommand::Read:
            // Adds to pendingRead and reads synchronously until the request is met, a poll gives
            // nothing, or a reset is needed. In manual-read mode, Count 300 requests 255 bytes
            // first; if all 255 arrive, pendingRead drops to 45 and the next request asks for 45.
            if (slot->handleState.load() == 1) {
                slot->pendingRead += command.count;
                while (slot->pendingRead > 0 && slot->handleState.load() == 1 && !slot->needReset)
                    if (Poll(slot) <= 0)
                        break;
            }
            break;
        }
        if (command.done) {
            command.done->Signal(result);
            command.done.reset();
        }
    }

    // Resets all of the slot's worker-side state, whether or not a device was open.
    void CloseDevice(const TSlotPtr &slot)
    {
        if (slot->device) {
            const int r = m_lib.Close(slot->device);
            Call(slot, "HidSmbus_Close()", r);
        }
        slot->device = nullptr;
        slot->handleState = 0;
        slot->pendingOut.clear();
        slot->pendingRead = 0;
        slot->needReset = false;
    }

    // Looks the device up by its serial string and opens it; true when no error arose.
    bool Open(const TSlotPtr &slot)
    {
        // Reopening an already open slot first closes it and reports Disconnected.
        if (slot->device) {
            CloseDevice(slot);
            State(slot, CommStateDisconnected);
        }
        const std::string name = NameOf(slot);
        bool ok = OpenDevice(slot, name);
        // Connected is also posted when the device opened but its timeouts or configuration
        // failed. Then handleState is 1 and only the returned result is false.
        State(slot, slot->handleState.load() == -1 ? CommStateFailed : CommStateConnected);
        return ok;
    }

    bool OpenDevice(const TSlotPtr &slot, const std::string &name)
    {
        // Closes whatever was opened, marks the slot failed (-1) and returns false.
        auto fail = [&](const std::string &text) {
            Text(slot, cp2112dlError, text);
            if (slot->device)
                m_lib.Close(slot->device);
            slot->device = nullptr;
            slot->handleState = -1;
            return false;
        };
        uint32_t count = 0;
        int r = m_lib.GetNumDevices(&count, 0, 0);
        Call(slot, "HidSmbus_GetNumDevices()", r);
        if (r != 0)
            return fail("Error: HidSmbus_GetNumDevices returned " + std::to_string(r));
        int64_t found = -1;
        // Devices are matched by their serial string against the component's device name, and the
        // first match wins.
        for (uint32_t i = 0; i < count && found < 0; ++i) {
            char buffer[kHidSmbusStringSize] = {};
            r = m_lib.GetString(i, 0, 0, buffer, HidSmbusStringSerial);
            Call(slot, "HidSmbus_GetString(" + std::to_string(i) + ",4)", r);
            const std::string serial = r == 0 ? std::string(buffer, ::strnlen(buffer, sizeof buffer)) : "=";
            if (serial == name)
                found = i;
        }
        if (found < 0)
            return fail("Requested device " + Quoted(name) + " not found");
        const uint32_t index = static_cast<uint32_t>(found);
        // Read before the open. It is stored under the mutex because DeviceInfo reads it from the
        // main thread.
        TCP2112DeviceInfo info = ReadInfo(index, slot.get());
        {
            std::lock_guard lock(slot->mutex);
            slot->info = info;
        }
        HidSmbusDevice device = nullptr;
        r = m_lib.Open(&device, index, 0, 0);
        Call(slot, "HidSmbus_Open(" + std::to_string(index) + ")", r);
        if (r != 0 || !device)
            return fail("Cannot open " + Quoted(name) + ", returned " + std::to_string(r));
        slot->device = device;
        int32_t opened = 0;
        r = m_lib.IsOpened(device, &opened);
        Call(slot, "HidSmbus_IsOpened()", r);
        if (r != 0)
            return fail("Failed HidSmbus_IsOpened on " + Quoted(name) + ", returned " + std::to_string(r));
        if (!opened)
            return fail("Device " + Quoted(name) + " reports as not opened");
        // Set before the timeouts and configuration, so a failure in them leaves the device open
        // and counted as connected.
        slot->handleState = 1;
        bool ok = true;
        r = m_lib.SetTimeouts(device, 1000);
        Call(slot, "HidSmbus_SetTimeouts(1000)", r);
        if (r != 0) {
            Text(slot, cp2112dlError, "Failed HidSmbus_SetTimeouts on " + Quoted(name) + ", returned " + std::to_string(r));
            ok = false;
        }
        r = m_lib.SetSmbusConfig(device, 100000, 92, 1, 1000, 1000, 0, 4);
        Call(slot, "HidSmbus_SetSmbusConfig(100000,92,1,1000,1000,0,4)", r);
        if (r != 0) {
            Text(slot, cp2112dlError,
                 "Failed HidSmbus_SetSmbusConfig on " + Quoted(name) + ", returned " + std::to_string(r));
            ok = false;
        }
        return ok;
    }

    // Appends to pendingOut, then sends block by block. SPA9 frames each block as ':' plus a count
    // byte plus up to 59 bytes; other protocols send up to 61 raw bytes. Example: 130 bytes in
    // SPA9 go as payloads of 59, 59 and 12, that is blocks of 61, 61 and 14 bytes. After each
    // block, the transfer status is requested until it leaves Busy.
    void Write(const TSlotPtr &slot, const std::string &bytes)
    {
        if (slot->handleState.load() != 1 || slot->closing.load())
            return;
        slot->pendingOut += bytes;
        while (!slot->pendingOut.empty() && slot->device) {
            const bool framed = slot->protocol.load() == cp2112pSPA9;
            const size_t n = std::min<size_t>(slot->pendingOut.size(), framed ? kFramePayload : kHidSmbusBlockSize);
            uint8_t block[kHidSmbusBlockSize];
            size_t length = 0;
            if (framed) {
                block[length++] = ':';
                block[length++] = static_cast<uint8_t>(n);
            }
            std::memcpy(block + length, slot->pendingOut.data(), n);
            length += n;
            slot->pendingOut.erase(0, n);
            int r = m_lib.WriteRequest(slot->device, kSlaveAddress, block, static_cast<uint8_t>(length));
            Call(slot, "HidSmbus_WriteRequest(108," + std::to_string(length) + ")", r);
            if (slot->levels.load() & DebugLevelBit(cp2112dlRawData))
                Text(slot, cp2112dlRawData,
                     "write: " + util::BytesToHexText(std::string_view(reinterpret_cast<char *>(block), length)));
            if (r != 0) {
                Text(slot, cp2112dlError, "HidSmbus_WriteRequest->err " + std::to_string(r));
                // A failed write drops the remaining bytes and asks for a reset, which Recover
                // carries out at the next poll.
                slot->pendingOut.clear();
                slot->needReset = true;
                break;
            }
            uint8_t status = HidSmbusStatusBusy;
            // Bounded by kMaxBusyPolls. Giving up on a busy status does not set needReset, so the
            // next block is still sent.
            for (int i = 0; status == HidSmbusStatusBusy; ++i) {
                if (i >= kMaxBusyPolls) {
                    Text(slot, cp2112dlError, "transfer status still busy after " + std::to_string(i) + " requests");
                    break;
                }
                r = m_lib.TransferStatusRequest(slot->device);
                Call(slot, "HidSmbus_TransferStatusRequest()", r);
                if (r != 0) {
                    Text(slot, cp2112dlError, "HidSmbus_TransferStatusRequest->err " + std::to_string(r));
                    slot->needReset = true;
                    break;
                }
                uint8_t detailed = 0;
                uint16_t retries = 0, bytesRead = 0;
                r = m_lib.GetTransferStatusResponse(slot->device, &status, &detailed, &retries, &bytesRead);
                Call(slot, "HidSmbus_GetTransferStatusResponse()", r);
                if (r != 0) {
                    Text(slot, cp2112dlError, "HidSmbus_GetTransferStatusResponse->err " + std::to_string(r));
                    slot->needReset = true;
                    break;
                }
            }
            if (slot->needReset)
                break;
            // After a transfer that ended with an error status, a read is made at once, except in
            // manual-read mode.
            if (status == HidSmbusStatusError && slot->protocol.load() != cp2112pManualRead)
                Poll(slot);
        }
        std::lock_guard lock(m_mutex);
        // Makes the worker's next idle wait the short one.
        m_countdown = 4;
    }

    void PollSlot(const TSlotPtr &slot)
    {
        if (slot->needReset) {
            Recover(slot);
            return;
        }
        Poll(slot);
    }

    // Closes and reopens by name. A failed open posts Failed; a successful reopen posts no state.
    void Recover(const TSlotPtr &slot)
    {
        Text(slot, cp2112dlError, "Need USB reset");
        CloseDevice(slot);
        if (!OpenDevice(slot, NameOf(slot)) && slot->handleState.load() == -1)
            State(slot, CommStateFailed);
    }

    // One read request and its responses; returns the bytes the slave gave (-1 on failure).
    int Poll(const TSlotPtr &slot)
    {
        const TProtocolCP2112 protocol = static_cast<TProtocolCP2112>(slot->protocol.load());
        // Manual read asks for the pending count, capped at 255; every other protocol asks for one
        // block of 61. Example: pendingRead 300 gives a count of 255.
        const int count = std::min(protocol == cp2112pManualRead ? slot->pendingRead : kHidSmbusBlockSize, kMaxReadCount);
        if (count <= 0 || !slot->device)
            return 0;
        int r = m_lib.ReadRequest(slot->device, kSlaveAddress, static_cast<uint16_t>(count));
        Call(slot, "HidSmbus_ReadRequest(108," + std::to_string(count) + ")", r);
        if (r != 0) {
            Text(slot, cp2112dlError,
                 "Failed HidSmbus_ReadRequest on " + Quoted(NameOf(slot)) + " , result=" + std::to_string(r));
            slot->needReset = true;
            return -1;
        }
        std::string response;
        int empty = 0;
        bool first = true;
        // Collects responses until the status is no longer More or the count is reached. Only
        // empty More responses count toward kMaxEmptyResponses.
        for (;;) {
            uint8_t status = 0, got = 0;
            uint8_t buffer[kHidSmbusBlockSize] = {};
            r = m_lib.GetReadResponse(slot->device, &status, buffer, kHidSmbusBlockSize, &got);
            Call(slot, "HidSmbus_GetReadResponse()", r);
            if (r != 0) {
                Text(slot, cp2112dlError,
                     "HidSmbus: res=" + std::to_string(r) + ",status=" + std::to_string(status) + ",thisRead=" +
                         std::to_string(got) + ",read=" + std::to_string(response.size()) +
                         ", loop=" + (first ? "no" : "yes"));
                slot->needReset = true;
                return -1;
            }
            first = false;
            if (got > kHidSmbusBlockSize) {
                Text(slot, cp2112dlWarning, "HidSmbus_GetReadResponse gave more bytes than requested");
                // Clamped so the append below never reads past the buffer.
                got = kHidSmbusBlockSize;
            }
            response.append(reinterpret_cast<const char *>(buffer), got);
            if (status != HidSmbusStatusMore || static_cast<int>(response.size()) >= count)
                break;
            if (got == 0) {
                Text(slot, cp2112dlCommonWarning, "0 bytes read, trying again");
                if (++empty >= kMaxEmptyResponses) {
                    Text(slot, cp2112dlError, "no bytes after " + std::to_string(empty) + " responses, read given up");
                    break;
                }
            }
        }
        if (static_cast<int>(response.size()) > count) {
            Text(slot, cp2112dlWarning,
                 "recved " + std::to_string(response.size()) + " instead of " + std::to_string(count));
            // Surplus bytes beyond the requested count are cut off.
            response.resize(static_cast<size_t>(count));
        }
        if (!response.empty())
            Text(slot, cp2112dlRawData, "read: " + util::BytesToHexText(response));
        std::string payload;
        // In SPA9, the response must start with ':' and the low six bits of its second byte give
        // the payload length. Example: ':' followed by 0x45 and five or more bytes yields a
        // five-byte payload, since 0x45 & 0x3F = 5. A malformed frame gives a warning and no
        // payload.
        if (protocol != cp2112pSPA9) {
            payload = response;
        } else if (!response.empty()) {
            if (response[0] != ':') {
                Text(slot, cp2112dlWarning, "response not framed: " + util::BytesToHexText(response));
            } else if (response.size() < 2) {
                Text(slot, cp2112dlWarning, "frame without a length");
            } else {
                const size_t length = static_cast<uint8_t>(response[1]) & 0x3F;
                if (2 + length > response.size())
                    Text(slot, cp2112dlWarning,
                         "frame length " + std::to_string(length) + " past the data (" +
                             std::to_string(response.size() - 2) + " bytes)");
                else
                    payload = response.substr(2, length);
            }
        }
        if (protocol == cp2112pManualRead)
            slot->pendingRead = std::max(0, slot->pendingRead - static_cast<int>(response.size()));
        if (!payload.empty()) {
            VQelCommCP2112::TMessage m;
            m.kind = VQelCommCP2112::TMessage::Data;
            m.bytes = std::move(payload);
            slot->Post(std::move(m));
        }
        // The raw response size, frame bytes included, which the Read loop uses to decide whether
        // to keep going.
        return static_cast<int>(response.size());
    }

    THidSmbusLibrary m_lib;
    void *m_dl = nullptr;
    bool m_loaded = false;
    std::string m_loadError;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<TCommand> m_queue;  // guarded
    std::vector<TSlotPtr> m_slots; // guarded
    bool m_stopping = false;       // guarded
    int m_countdown = 0;           // guarded
};

TCommand MakeCommand(TCommand::Kind kind, const TSlotPtr &slot)
{
    TCommand c;
    c.kind = kind;
    c.slot = slot;
    return c;
}

} // namespace

// Registers the slot and waits. Without the library, Send queues nothing, so the slot never enters
// the worker's list.
VQelCommCP2112::VQelCommCP2112(util::TComponent *owner, std::string name)
    : VQelCommunicationComponent(owner, std::move(name)), m_slot(std::make_shared<TCP2112Slot>())
{
    m_slot->owner = this;
    TCP2112Worker::Instance().Send(MakeCommand(TCommand::Register, m_slot), true);
}

VQelCommCP2112::~VQelCommCP2112()
{
    // Set first so that StopNow, Release and EventDone do not delete this object again while it is
    // being destroyed.
    m_destroying = true;
    // A debug notice for a component destroyed without going through Release.
    if (!m_freeRequested)
        util::DebugNotice("vola se WantFree ne Free");
    auto &worker = TCP2112Worker::Instance();
    {
        // With notice at -1 and the queue cleared, nothing the worker sends from now on is kept.
        std::lock_guard lock(m_slot->mutex);
        m_slot->notice = -1;
        m_slot->messages.clear();
    }
    if (worker.Loaded() && m_slot->handleState.load() != 0) {
        m_slot->closing = true;
        // Waits for the real close, so the device is shut before the slot is unregistered.
        worker.Send(MakeCommand(TCommand::Close, m_slot), true);
    }
    worker.Send(MakeCommand(TCommand::Unregister, m_slot), true);
    m_slot->owner = nullptr;
    if (m_handler) {
        // Inside one of the component's own events, the watcher's notifier may be on the call
        // stack, so deleteLater defers its deletion to the event loop.
        if (m_nesting > 0)
            m_handler.release()->deleteLater();
        else
            m_handler.reset();
    }
    if (m_ownerLink)
        m_ownerLink(this);
}

bool VQelCommCP2112::LibraryLoaded() { return TCP2112Worker::Instance().Loaded(); }
std::string VQelCommCP2112::LibraryError() { return TCP2112Worker::Instance().LoadError(); }

TProtocolCP2112 VQelCommCP2112::Protocol() const { return static_cast<TProtocolCP2112>(m_slot->protocol.load()); }
void VQelCommCP2112::SetProtocol(TProtocolCP2112 value) { m_slot->protocol = value; }
VQelCommCP2112debugLevels VQelCommCP2112::DebugLevels() const { return m_slot->levels.load(); }
void VQelCommCP2112::SetDebugLevels(VQelCommCP2112debugLevels value) { m_slot->levels = value; }

TCP2112DeviceInfo VQelCommCP2112::DeviceInfo() const
{
    std::lock_guard lock(m_slot->mutex);
    return m_slot->info;
}

void VQelCommCP2112::SetAutoReconnect(bool value)
{
    m_autoReconnect = value;
    // Turning auto-reconnect on starts communication at once if the slot is closed and a device
    // name is set.
    if (value && m_slot->handleState.load() == 0 && !m_deviceName.empty())
        (void)StartComm();
}

// Creates the watcher only once and publishes the device name to the slot. Without the library,
// the error text (when its level is on) and Failed are posted through the same queue, so they
// arrive through the event loop like any other state. Otherwise it returns the Open result: false
// when the device is not found, fails to open, or rejects its timeouts or configuration.
bool VQelCommCP2112::StartComm()
{
    if (!m_handler) {
        auto watcher = std::make_unique<TCP2112Watcher>(m_slot);
        std::lock_guard lock(m_slot->mutex);
        m_slot->notice = watcher->Fd();
        // Reset so that the first Post writes the new eventfd.
        m_slot->signalled = false;
        m_handler = std::move(watcher);
    }
    {
        std::lock_guard lock(m_slot->mutex);
        m_slot->name = m_deviceName;
    }
    auto &worker = TCP2112Worker::Instance();
    if (!worker.Loaded()) {
        m_slot->handleState = -1;
        TMessage text;
        text.kind = TMessage::Text;
        text.level = cp2112dlError;
        text.bytes = "HID-to-SMBus library not available: " + worker.LoadError();
        if (DebugLevels() & DebugLevelBit(cp2112dlError))
            m_slot->Post(text);
        TMessage state;
        state.kind = TMessage::State;
        state.state = CommStateFailed;
        m_slot->Post(state);
        return false;
    }
    return worker.Send(MakeCommand(TCommand::Open, m_slot), true);
}

void VQelCommCP2112::StopComm()
{
    // Inside one of the component's own events, the stop waits until EventDone ends the outermost
    // one.
    if (m_nesting > 0) {
        m_stopDeferred = true;
        return;
    }
    (void)StopNow();
}

// m_stopping blocks re-entrance from handlers raised during the drain. It returns true only when
// the component deleted itself, and the caller must not touch it after that.
bool VQelCommCP2112::StopNow()
{
    if (m_stopping)
        return false;
    m_stopping = true;
    auto &worker = TCP2112Worker::Instance();
    if (!worker.Loaded())
        m_slot->handleState = 0;
    else if (m_slot->handleState.load() != 0) {
        m_slot->closing = true;
        worker.Send(MakeCommand(TCommand::Close, m_slot), true);
    }
    if (m_handler) {
        {
            std::lock_guard lock(m_slot->mutex);
            m_slot->notice = -1;
        }
        // What the worker sent before the close is still raised.
        ++m_nesting;
        TCP2112Slot::Take(m_slot, false);
        --m_nesting;
        m_handler.reset();
    }
    m_stopping = false;
    m_stopDeferred = false;
    // A Release requested during the drain is carried out here, unless this object is already
    // nested in an event or being destroyed.
    if (m_freeRequested && m_nesting == 0 && !m_destroying) {
        delete this;
        return true;
    }
    return false;
}

// Zero bytes succeed without queuing anything. true means only that the bytes were queued; later
// failures show up as error texts and a reset.
bool VQelCommCP2112::SendData(const char *Buffer, int Count)
{
    if (Count == 0)
        return true;
    if (Count < 0 || !Buffer || m_slot->handleState.load() != 1 || m_slot->closing.load())
        return false;
    TCommand c = MakeCommand(TCommand::Write, m_slot);
    c.bytes.assign(Buffer, static_cast<size_t>(Count));
    return TCP2112Worker::Instance().Send(std::move(c), false);
}

void VQelCommCP2112::ReadCount(int Count)
{
    // Ignored unless the device is open. The read runs on the worker without waiting.
    if (Count <= 0 || m_slot->handleState.load() != 1)
        return;
    TCommand c = MakeCommand(TCommand::Read, m_slot);
    c.count = Count;
    (void)TCP2112Worker::Instance().Send(std::move(c), false);
}

void VQelCommCP2112::ResetDevice()
{
    if (m_slot->handleState.load() == 1)
        (void)TCP2112Worker::Instance().Send(MakeCommand(TCommand::Reset, m_slot), false);
}

// A slot that is closing already counts as not connected.
bool VQelCommCP2112::Connected() { return m_slot->handleState.load() == 1 && !m_slot->closing.load(); }

TCommState VQelCommCP2112::GetState()
{
    const int state = m_slot->handleState.load();
    if (state == 0 || m_slot->closing.load())
        return CommStateDisconnected;
    return state == -1 ? CommStateFailed : CommStateConnected;
}

void VQelCommCP2112::GetConfigAsString(std::string &S) { S = util::QuoteText(m_deviceName); }

// The device name is the first word of S. Setting it restarts communication with the new device.
void VQelCommCP2112::SetConfigAsString(const std::string &S)
{
    size_t pos = 0;
    m_deviceName = util::NextWord(pos, S);
    StopComm();
    (void)StartComm();
}

// Deletes at once unless the component is inside its own events. In that case EventDone deletes it
// when the outermost event returns.
void VQelCommCP2112::Release()
{
    m_freeRequested = true;
    if (m_nesting == 0 && !m_destroying)
        delete this;
}

// Raises every queued message now, with no time budget.
void VQelCommCP2112::TakeMessages()
{
    TCP2112Slot::Take(m_slot, false);
}

// Each message is raised inside a nesting frame, so that a StopComm or Release from a handler is
// deferred. CommStateFirst is replaced by the current state, and only changes from the last
// reported state are raised. A text goes to OnAdvancedReceiveData on the channel
// CP2112TextChannel(level), with its length capped at 65535 to fit uint16_t.
void VQelCommCP2112::HandleMessage(const TMessage &message)
{
    ++m_nesting;
    switch (message.kind) {
    case TMessage::Data:
        DoReceiveData(message.bytes.data(), message.bytes.size());
        break;
    case TMessage::State: {
        const TCommState state = message.state == CommStateFirst ? GetState() : message.state;
        if (state != m_lastReported) {
            m_lastReported = state;
            DoStateChange(nullptr, state);
        }
        break;
    }
    case TMessage::Text:
        if (const auto &h = OnAdvancedReceiveData())
            h(this, CP2112TextChannel(message.level), message.bytes.data(),
              static_cast<uint16_t>(std::min<size_t>(message.bytes.size(), 65535)));
        break;
    }
    (void)EventDone();
}

// Only the outermost event acts: first a deferred stop, then a requested free. It returns true
// when this object was deleted.
bool VQelCommCP2112::EventDone()
{
    if (--m_nesting > 0 || m_destroying)
        return false;
    if (m_stopDeferred) {
        m_stopDeferred = false;
        if (StopNow())
            return true;
    }
    if (m_freeRequested) {
        delete this;
        return true;
    }
    return false;
}

// The serials of devices whose serial reads successfully, in device index order. It is empty
// without the library, and it runs on the calling thread.
std::vector<std::string> VQelCommCP2112::DeviceList()
{
    std::vector<std::string> list;
    auto &worker = TCP2112Worker::Instance();
    if (!worker.Loaded())
        return list;
    uint32_t count = 0;
    if (worker.Lib().GetNumDevices(&count, 0, 0) != 0)
        return list;
    for (uint32_t i = 0; i < count; ++i) {
        TCP2112DeviceInfo info = worker.ReadInfo(i, nullptr);
        if (info.SerialValid)
            list.push_back(info.Serial);
    }
    return list;
}

// Enumerates the devices again on every call and looks for an exact match.
bool VQelCommCP2112::IsDeviceName(const std::string &Name)
{
    const auto list = DeviceList();
    return std::find(list.begin(), list.end(), Name) != list.end();
}

} // namespace qel::comm
