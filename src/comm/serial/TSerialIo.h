// The read and write threads of an open serial port.
//
// The read thread waits up to 100 ms at a time for input, a hang-up or the close signal; it
// reads blocks of up to 2048 bytes, watches the port's line event counters where the driver
// keeps them, and asks for a modem poll about every 10 ms where the driver reports modem lines.
// The write thread takes the queued blocks in order and writes each one whole. Neither raises an
// event: everything goes to the sink, whose calls run on the I/O threads and must hand the
// notice over to the main thread.
#pragma once

#include "comm/serial/TSerialPort.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace qel::comm {

// A serial port could not be run: "Unable to create Read thread", "Unable to create Write thread".
class ECommsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Line events, as bits of an event set.
enum TSerialEvent : uint32_t {
    kEventRxChar = 0x0001,
    kEventRxFlag = 0x0002,
    kEventTxEmpty = 0x0004,
    kEventCTS = 0x0008,
    kEventDSR = 0x0010,
    kEventRLSD = 0x0020,
    kEventBreak = 0x0040,
    kEventErr = 0x0080,
    kEventRing = 0x0100,
    kEventAll = 0x01FF,
};

// Line error bits.
enum TSerialError : uint32_t {
    kErrorRxOver = 0x0001, // the receive buffer overflowed
    kErrorOverrun = 0x0002,
    kErrorParity = 0x0004,
    kErrorFrame = 0x0008,
    kErrorBreak = 0x0010,
};

// The events and error bits between two readings of the counters.
struct TSerialLineChange
{
    uint32_t events = 0;
    uint32_t errors = 0;
};
[[nodiscard]] TSerialLineChange LineChangeBetween(const TSerialCounters &before, const TSerialCounters &now);

class TSerialIoSink
{
public:
    virtual ~TSerialIoSink() = default;
    // A received block (at most 2048 bytes) and the receive events it brings (RxChar, RxFlag).
    virtual void PostBlock(std::string block, uint32_t events) = 0;
    // An I/O failure (errno) or a request to close without one (0).
    virtual void PostHangup(int error) = 0;
    // Line events with the modem status read with them and the error bits.
    virtual void PostLineEvent(uint32_t events, uint32_t modemStatus, uint32_t errors) = 0;
    virtual void PostModemPoll() = 0;
    // A diagnostic text of the threads.
    virtual void PostLog(int code, std::string text) = 0;
};

class TSerialIo
{
public:
    static constexpr size_t kBlockSize = 2048;
    static constexpr int kWaitMs = 100;
    static constexpr int kModemPollMs = 10;
    static constexpr int kStopWaitMs = 10000;

    struct Options
    {
        uint32_t events = kEventAll; // the events asked for
        uint8_t eventChar = 0;       // the byte that brings RxFlag
        bool modemLines = false;     // the driver reports modem lines: ask for modem polls
    };

    TSerialIo(std::shared_ptr<TSerialPort> port, TSerialIoSink *sink, Options options);
    ~TSerialIo();
    TSerialIo(const TSerialIo &) = delete;
    TSerialIo &operator=(const TSerialIo &) = delete;

    // Starts both threads; throws ECommsError when one cannot be made (none runs then).
    void Start();
    // Queues a copy of the block for the write thread; false once the thread is ending.
    [[nodiscard]] bool Queue(std::string block);
    // The read thread: asks it to end, clears the input, waits; false when it did not end in
    // time (it is left to end by itself).
    [[nodiscard]] bool StopReader(int waitMs = kStopWaitMs);
    // The write thread likewise, after the pending writes are aborted and the output cleared.
    [[nodiscard]] bool StopWriter(int waitMs = kStopWaitMs);
    // The modem poll asked for has run; the reader may ask again.
    void ModemPollDone();

private:
    struct Shared;
    static void ReadLoop(std::shared_ptr<Shared> shared);
    static void WriteLoop(std::shared_ptr<Shared> shared);
    static bool Join(std::thread &thread, bool &ended, Shared &shared, int waitMs);

    std::shared_ptr<Shared> m_shared;
    std::thread m_reader;
    std::thread m_writer;
};

} // namespace qel::comm
