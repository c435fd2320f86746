// The platform side of a serial port, behind one small interface: open and close, line settings,
// modem lines, error counters, and reads and writes that a close signal can interrupt.
//
// The serial transport (TVQSComm32) and its threads use nothing else of the platform, so tests can
// put a scripted port in its place where a pseudo-terminal cannot play the other side (modem
// lines, error counters).
//
//     std::shared_ptr<TSerialPort> port = MakeTermiosPort();
//     if (int error = port->Open("/dev/ttyUSB0")) ...          // errno, 0 when open
//     port->Apply(settings);                                  // baud, parity, handshakes, ...
//     port->WaitReadable(100);                                // the read thread's wait
//     port->Abort();                                          // ends every wait at once
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace qel::comm {

// Line settings as the port applies them.
struct TSerialLineSettings
{
    uint32_t baud = 19200;
    int dataBits = 8;     // 5 to 8
    char parity = 'N';    // 'N', 'O', 'E', 'M' (mark), 'S' (space)
    bool twoStopBits = false;
    bool rtsCts = false;  // hardware handshake in both directions
    bool xonOutput = false; // the port stops sending on XOff from the peer
    bool xonInput = false;  // the port sends XOff and XOn when its input fills and drains
    uint8_t xonChar = 17;
    uint8_t xoffChar = 19;
    friend bool operator==(const TSerialLineSettings &, const TSerialLineSettings &) = default;
};

// Modem status bits (the values of the kernel's TIOCM_ bits).
enum TSerialModemBit : uint32_t {
    kModemDTR = 0x002,
    kModemRTS = 0x004,
    kModemCTS = 0x020,
    kModemDCD = 0x040, // receive line signal detect
    kModemRI = 0x080,
    kModemDSR = 0x100,
};

// Counters of line events since the port was opened (the kernel's serial_icounter_struct).
struct TSerialCounters
{
    uint32_t cts = 0, dsr = 0, ring = 0, dcd = 0;
    uint32_t frame = 0, overrun = 0, parity = 0, brk = 0, bufferOverrun = 0;
    friend bool operator==(const TSerialCounters &, const TSerialCounters &) = default;
};

// What a wait for input ended with.
enum class TSerialWait { Readable, Timeout, Aborted, HangUp, Error };

class TSerialPort
{
public:
    virtual ~TSerialPort() = default;

    // Opens the device for reading and writing, exclusively (no second opener, in this program
    // or another), without becoming its controlling terminal. 0 when open, else the errno
    // (ENOTTY for something that is not a terminal, EBUSY when another program holds it).
    [[nodiscard]] virtual int Open(const std::string &path) = 0;
    virtual void Close() = 0;
    [[nodiscard]] virtual bool IsOpen() const = 0;

    // Applies the line settings in raw mode; 0 or the errno.
    [[nodiscard]] virtual int Apply(const TSerialLineSettings &settings) = 0;
    // Sets or clears DTR and RTS; 0 or the errno (ENOTTY/EINVAL where the driver has no lines).
    virtual int SetLines(bool dtr, bool rts) = 0;
    // The modem status bits; 0 or the errno (ENOTTY/EINVAL: the driver does not report them).
    [[nodiscard]] virtual int GetModemStatus(uint32_t &bits) = 0;
    // The line event counters; 0 or the errno (ENOTTY/EINVAL: the driver does not count).
    [[nodiscard]] virtual int GetCounters(TSerialCounters &counters) = 0;

    // Waits up to timeoutMs for input, a hang-up or Abort. error is set for Error.
    [[nodiscard]] virtual TSerialWait WaitReadable(int timeoutMs, int &error) = 0;
    // Reads what is there without waiting: the count, 0 at end of input (the device is gone),
    // or -1 with error (EAGAIN when nothing is there).
    [[nodiscard]] virtual ssize_t Read(char *buffer, size_t size, int &error) = 0;
    // Writes all of it, waiting for room as long as needed; 0, ECANCELED after Abort, or the
    // errno of the failed write.
    [[nodiscard]] virtual int Write(const char *data, size_t size) = 0;
    // Ends every wait of WaitReadable and Write, now and until Close.
    virtual void Abort() = 0;
    // Discards what is received and not read yet, or written and not sent yet.
    virtual void FlushInput() = 0;
    virtual void FlushOutput() = 0;
};

// True for the answers of a driver that has no such request (a pseudo-terminal asked for its
// modem lines or error counters).
[[nodiscard]] bool IsNotSupportedError(int error);

// The port on a terminal device of this system.
[[nodiscard]] std::shared_ptr<TSerialPort> MakeTermiosPort();

// The line rate a terminal device is set to (also for rates without a constant of their own);
// 0 when it cannot be read. For tests and diagnostics.
[[nodiscard]] uint32_t ReadLineRate(int fd);

} // namespace qel::comm
