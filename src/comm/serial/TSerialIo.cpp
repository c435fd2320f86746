/*
 * Runs a serial port's reading and writing on two threads and reports events through a
 * TSerialIoSink. The object and both threads share one Shared state by shared_ptr, so a thread
 * that does not end in time can be detached and still use the port and the state. Every sink call
 * goes through Post, which skips the call once the sink has been cleared. Start reads the line
 * counters and starts the threads, Queue hands blocks to the writer, and StopReader and StopWriter
 * set a stop flag, abort the port's waits and join within a time limit.
 */
#include "comm/serial/TSerialIo.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace qel::comm {

// Any difference in a counter, wrapped around or not, counts as a change. For example, frame going
// from 3 to 5 adds kEventErr and kErrorFrame, and a changed brk adds kEventBreak, kEventErr and
// kErrorBreak.
TSerialLineChange LineChangeBetween(const TSerialCounters &before, const TSerialCounters &now)
{
    TSerialLineChange change;
    auto moved = [](uint32_t a, uint32_t b) { return a != b; };
    if (moved(before.cts, now.cts))
        change.events |= kEventCTS;
    if (moved(before.dsr, now.dsr))
        change.events |= kEventDSR;
    if (moved(before.ring, now.ring))
        change.events |= kEventRing;
    if (moved(before.dcd, now.dcd))
        change.events |= kEventRLSD;
    if (moved(before.brk, now.brk)) {
        change.events |= kEventBreak | kEventErr;
        change.errors |= kErrorBreak;
    }
    const struct
    {
        // Pointers to members let one loop check the four error counters.
        uint32_t TSerialCounters::*counter;
        uint32_t error;
    } errorCounters[] = {{&TSerialCounters::frame, kErrorFrame},
                         {&TSerialCounters::overrun, kErrorOverrun},
                         {&TSerialCounters::parity, kErrorParity},
                         {&TSerialCounters::bufferOverrun, kErrorRxOver}};
    for (const auto &entry : errorCounters) {
        if (moved(before.*entry.counter, now.*entry.counter)) {
            change.events |= kEventErr;
            change.errors |= entry.error;
        }
    }
    return change;
}

struct TSerialIo::Shared
{
    std::shared_ptr<TSerialPort> port;
    Options options;

    std::mutex sinkMutex;
    TSerialIoSink *sink = nullptr;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    bool stopRead = false;
    bool stopWrite = false;
    bool readEnded = false;
    bool writeEnded = false;
    bool modemPollPending = false;
    // The counters when the port was opened, read before the threads start.
    int countersError = 0;
    TSerialCounters counters;

    // Calls the sink unless it has been detached (a thread that did not end in time).
    template <typename F> void Post(F &&call)
    {
        // The mutex is held during the call, so clearing the sink waits for any call in progress
        // to end.
        std::lock_guard lock(sinkMutex);
        if (sink)
            call(*sink);
    }
    bool Stopping(bool TSerialIo::Shared::*flag)
    {
        std::lock_guard lock(mutex);
        return this->*flag;
    }
    void End(bool TSerialIo::Shared::*flag)
    {
        {
            std::lock_guard lock(mutex);
            this->*flag = true;
        }
        changed.notify_all();
    }
};

TSerialIo::TSerialIo(std::shared_ptr<TSerialPort> port, TSerialIoSink *sink, Options options)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->port = std::move(port);
    m_shared->sink = sink;
    m_shared->options = options;
}

TSerialIo::~TSerialIo()
{
    // Aborts first so that a blocked wait or write returns; afterwards no thread, not even a
    // detached one, can reach the sink.
    if (m_reader.joinable() || m_writer.joinable()) {
        m_shared->port->Abort();
        (void)StopReader();
        (void)StopWriter();
    }
    std::lock_guard lock(m_shared->sinkMutex);
    m_shared->sink = nullptr;
}

void TSerialIo::Start()
{
    // The error is kept and reported by the reader, which then skips line events.
    m_shared->countersError = m_shared->port->GetCounters(m_shared->counters);
    try {
        m_reader = std::thread(&TSerialIo::ReadLoop, m_shared);
    } catch (const std::system_error &) {
        throw ECommsError("Unable to create Read thread");
    }
    try {
        m_writer = std::thread(&TSerialIo::WriteLoop, m_shared);
    } catch (const std::system_error &) {
        m_shared->port->Abort();
        (void)StopReader();
        throw ECommsError("Unable to create Write thread");
    }
}

bool TSerialIo::Queue(std::string block)
{
    {
        std::lock_guard lock(m_shared->mutex);
        // Refused once stopping or ended, or before Start; the writer is woken after the lock is
        // released.
        if (m_shared->stopWrite || m_shared->writeEnded || !m_writer.joinable())
            return false;
        m_shared->queue.push_back(std::move(block));
    }
    m_shared->changed.notify_all();
    return true;
}

void TSerialIo::ModemPollDone()
{
    std::lock_guard lock(m_shared->mutex);
    // Lets the reader ask for the next modem poll, so at most one poll is outstanding at a time.
    m_shared->modemPollPending = false;
}

bool TSerialIo::Join(std::thread &thread, bool &ended, Shared &shared, int waitMs)
{
    if (!thread.joinable())
        return true;
    std::unique_lock lock(shared.mutex);
    // Waits up to waitMs for the thread's ended flag, which End sets under this mutex before
    // notifying changed.
    const bool done = shared.changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return ended; });
    lock.unlock();
    if (done) {
        thread.join();
        return true;
    }
    // It keeps the port and this state alive by itself; it must not reach the sink any more.
    {
        std::lock_guard sinkLock(shared.sinkMutex);
        shared.sink = nullptr;
    }
    thread.detach();
    return false;
}

bool TSerialIo::StopReader(int waitMs)
{
    {
        std::lock_guard lock(m_shared->mutex);
        // Set before Abort, so the reader, woken by the abort, sees the flag and leaves instead of
        // waiting again.
        m_shared->stopRead = true;
    }
    m_shared->port->Abort();
    m_shared->port->FlushInput();
    return Join(m_reader, m_shared->readEnded, *m_shared, waitMs);
}

bool TSerialIo::StopWriter(int waitMs)
{
    m_shared->port->Abort();
    m_shared->port->FlushOutput();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopWrite = true;
        // Blocks still queued are dropped; the writer checks stopWrite before the queue, so it
        // leaves even when blocks remain.
        m_shared->queue.clear();
    }
    m_shared->changed.notify_all();
    return Join(m_writer, m_shared->writeEnded, *m_shared, waitMs);
}

void TSerialIo::ReadLoop(std::shared_ptr<Shared> shared)
{
    TSerialPort &port = *shared->port;
    const Options options = shared->options;
    TSerialCounters last = shared->counters;
    const int countersError = shared->countersError;
    const bool counters = countersError == 0;
    // Not-supported errors pass silently; without counters no line events are reported.
    if (countersError && !IsNotSupportedError(countersError))
        shared->Post([&](TSerialIoSink &s) { s.PostLog(countersError, "Line counters unavailable: "); });
    const bool modemPolls = options.modemLines;
    auto lastPollAsk = std::chrono::steady_clock::now();
    char buffer[kBlockSize];

    while (!shared->Stopping(&Shared::stopRead)) {
        int error = 0;
        // Waits at most kModemPollMs when modem lines are polled, so a pass happens at least that
        // often for the poll.
        const TSerialWait wait = port.WaitReadable(modemPolls ? kModemPollMs : kWaitMs, error);
        if (wait == TSerialWait::Aborted || shared->Stopping(&Shared::stopRead))
            break;
        if (wait == TSerialWait::Readable) {
            const ssize_t n = port.Read(buffer, sizeof buffer, error);
            if (n > 0) {
                const auto length = static_cast<size_t>(n);
                uint32_t events = kEventRxChar;
                // kEventRxFlag is set when the event character appears anywhere in the block; both
                // flags are then masked by options.events, which may leave 0.
                if (std::memchr(buffer, options.eventChar, length))
                    events |= kEventRxFlag;
                shared->Post([&](TSerialIoSink &s) { s.PostBlock(std::string(buffer, length), events & options.events); });
            } else if (n == 0) {
                // End of input on a terminal: the device went away.
                shared->Post([](TSerialIoSink &s) { s.PostHangup(EIO); });
                break;
            } else if (error != EAGAIN && error != EWOULDBLOCK) {
                shared->Post([&](TSerialIoSink &s) {
                    s.PostLog(error, "Unexpected ReadFile error: ");
                    s.PostHangup(error);
                });
                break;
            }
        } else if (wait == TSerialWait::HangUp || wait == TSerialWait::Error) {
            const int code = wait == TSerialWait::HangUp ? EIO : error;
            shared->Post([&](TSerialIoSink &s) { s.PostHangup(code); });
            break;
        }
        TSerialCounters now;
        // Checked after every pass, timeouts included, so line changes are seen even while no data
        // arrives.
        if (counters && port.GetCounters(now) == 0 && now != last) {
            TSerialLineChange change = LineChangeBetween(last, now);
            last = now;
            change.events &= options.events;
            // Error bits are reported only along with kEventErr; for example, a frame error with
            // only kEventCTS enabled produces no event at all.
            if (!(change.events & kEventErr))
                change.errors = 0;
            if (change.events) {
                uint32_t status = 0;
                if (options.modemLines)
                    (void)port.GetModemStatus(status);
                shared->Post([&](TSerialIoSink &s) { s.PostLineEvent(change.events, status, change.errors); });
            }
        }
        if (modemPolls) {
            const auto now = std::chrono::steady_clock::now();
            // The reader asks at most once per kModemPollMs, and only after the sink has answered
            // the last request through ModemPollDone.
            if (now - lastPollAsk >= std::chrono::milliseconds(kModemPollMs)) {
                lastPollAsk = now;
                bool ask = false;
                {
                    std::lock_guard lock(shared->mutex);
                    ask = !shared->modemPollPending;
                    shared->modemPollPending = true;
                }
                if (ask)
                    shared->Post([](TSerialIoSink &s) { s.PostModemPoll(); });
            }
        }
    }
    // Input left unread is discarded before the thread reports its end.
    port.FlushInput();
    shared->Post([](TSerialIoSink &s) { s.PostLog(0, "Read thread shutting down"); });
    shared->End(&Shared::readEnded);
}

void TSerialIo::WriteLoop(std::shared_ptr<Shared> shared)
{
    TSerialPort &port = *shared->port;
    for (;;) {
        std::string block;
        bool last = false;
        {
            std::unique_lock lock(shared->mutex);
            // stopWrite wins over a non-empty queue.
            shared->changed.wait(lock, [&] { return shared->stopWrite || !shared->queue.empty(); });
            if (shared->stopWrite)
                break;
            block = std::move(shared->queue.front());
            shared->queue.pop_front();
            // last marks the block that empties the queue, after which kEventTxEmpty is reported.
            last = shared->queue.empty();
        }
        const int error = port.Write(block.data(), block.size());
        // A cancelled write ends the thread without reporting a hang-up.
        if (error == ECANCELED)
            break;
        if (error) {
            shared->Post([&](TSerialIoSink &s) {
                s.PostLog(error, "Unexpected WriteFile error: ");
                s.PostHangup(error);
            });
            break;
        }
        if (last && (shared->options.events & kEventTxEmpty))
            shared->Post([](TSerialIoSink &s) { s.PostLineEvent(kEventTxEmpty, 0, 0); });
    }
    shared->End(&Shared::writeEnded);
}

} // namespace qel::comm
