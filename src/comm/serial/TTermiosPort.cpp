// The serial port on a terminal device: termios through the termios2 requests (so that rates
// without a B constant of their own go through BOTHER), modem lines and error counters through
// their ioctls, and an eventfd that ends every wait when the port is closed.
//
// This file includes the kernel's termbits instead of <termios.h>: the two define struct termios
// differently and cannot meet in one translation unit.
#include "comm/serial/TSerialPort.h"

#include <asm/termbits.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qel::comm {

namespace {

// One entry of the rate table: a line rate in bits per second and the termios constant that
// selects it.
struct RateConstant
{
    uint32_t rate;
    tcflag_t constant;
};

// The rates that have a constant of their own; every other rate goes through BOTHER.
constexpr RateConstant kRateConstants[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},         {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000},
};

// Linear search of the table; a rate that is not listed, e.g. 250000, gives BOTHER, and Apply then
// carries the number itself in c_ispeed and c_ospeed.
tcflag_t RateConstantFor(uint32_t rate)
{
    for (const RateConstant &entry : kRateConstants)
        if (entry.rate == rate)
            return entry.constant;
    return BOTHER;
}

// Any value other than 5, 6 or 7 selects eight data bits.
tcflag_t SizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// Retries while the call is interrupted by a signal; returns 0 on success, else the errno of the
// last try.
int Ioctl(int fd, unsigned long request, void *argument)
{
    int result = 0;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result < 0 ? errno : 0;
}

// Owns two descriptors while open: the device and an eventfd that Abort writes to. Both are -1
// when closed, and every request then answers EBADF or does nothing.
class TTermiosPort final : public TSerialPort
{
public:
    ~TTermiosPort() override { Close(); }

    int Open(const std::string &path) override
    {
        // Closing first means a second Open drops the previous device and eventfd instead of
        // leaking them.
        Close();
        // O_NONBLOCK makes Read answer EAGAIN when nothing is there and lets Write wait in poll,
        // where Abort can end the wait.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno;
        termios2 settings{};
        // Reading the settings doubles as the terminal test: a device that is not a terminal fails
        // here, with ENOTTY for example.
        if (const int error = Ioctl(fd, TCGETS2, &settings)) {
            ::close(fd);
            return error;
        }
        // Exclusive: flock keeps out every other opener that asks for the lock (another instance
        // of this library, also running as root); TIOCEXCL keeps out the rest, root excepted.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // A lock held by another opener shows as EWOULDBLOCK and is reported as EBUSY, the
            // code the callers treat as "in use".
            const int error = errno == EWOULDBLOCK ? EBUSY : errno;
            ::close(fd);
            return error;
        }
        (void)Ioctl(fd, TIOCEXCL, nullptr);
        // The eventfd is made per open; if it fails, the device is closed again and nothing stays
        // half open.
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        m_fd = fd;
        m_wake = wake;
        return 0;
    }

    void Close() override
    {
        // TIOCNXCL lifts the exclusive mode before the descriptor goes; the flock lock ends with
        // the close.
        if (m_fd >= 0) {
            (void)Ioctl(m_fd, TIOCNXCL, nullptr);
            ::close(m_fd);
        }
        if (m_wake >= 0)
            ::close(m_wake);
        // Both are reset, so a second Close, including the one in the destructor, does nothing.
        m_fd = -1;
        m_wake = -1;
    }

    bool IsOpen() const override { return m_fd >= 0; }

    int Apply(const TSerialLineSettings &line) override
    {
        if (m_fd < 0)
            return EBADF;
        termios2 t{};
        if (const int error = Ioctl(m_fd, TCGETS2, &t))
            return error;
        // Raw: no line editing, no echo, no signals, no translation of bytes either way.
        t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                            IXOFF | IXANY | INPCK | IGNPAR);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        // CBAUD and CIBAUD are both cleared so that the rate set below applies to output and input
        // alike.
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
        t.c_cflag |= CLOCAL | CREAD | SizeFlag(line.dataBits);
        switch (line.parity) {
        case 'O':
            t.c_cflag |= PARENB | PARODD;
            break;
        case 'E':
            t.c_cflag |= PARENB;
            break;
        // With CMSPAR the parity bit is fixed, and PARODD selects whether it is 1 (mark) or 0
        // (space).
        case 'M': // the parity bit always 1
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 'S': // the parity bit always 0
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
        // Parity checking on input is enabled only when a parity bit is sent at all.
        if (line.parity != 'N')
            t.c_iflag |= INPCK;
        if (line.twoStopBits)
            t.c_cflag |= CSTOPB;
        if (line.rtsCts)
            t.c_cflag |= CRTSCTS;
        if (line.xonOutput)
            t.c_iflag |= IXON;
        if (line.xonInput)
            t.c_iflag |= IXOFF;
        t.c_cc[VSTART] = line.xonChar;
        t.c_cc[VSTOP] = line.xoffChar;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        const tcflag_t constant = RateConstantFor(line.baud);
        // The same constant goes into the output field and, shifted by IBSHIFT, into the input
        // field: for 19200 both hold B19200; for an unlisted rate both hold BOTHER and the speeds
        // below count.
        t.c_cflag |= constant | (constant << IBSHIFT);
        t.c_ispeed = line.baud;
        t.c_ospeed = line.baud;
        return Ioctl(m_fd, TCSETS2, &t);
    }

    int SetLines(bool dtr, bool rts) override
    {
        if (m_fd < 0)
            return EBADF;
        // DTR and RTS each land in exactly one of the two masks: dtr=true, rts=false gives on=DTR
        // and off=RTS. Raising runs first; the first failing request ends the call.
        int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
        int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
        int error = on ? Ioctl(m_fd, TIOCMBIS, &on) : 0;
        if (!error && off)
            error = Ioctl(m_fd, TIOCMBIC, &off);
        return error;
    }

    int GetModemStatus(uint32_t &bits) override
    {
        int status = 0;
        // On failure bits is left as the caller passed it.
        const int error = m_fd < 0 ? EBADF : Ioctl(m_fd, TIOCMGET, &status);
        if (!error)
            bits = static_cast<uint32_t>(status);
        return error;
    }

    int GetCounters(TSerialCounters &counters) override
    {
        serial_icounter_struct c{};
        const int error = m_fd < 0 ? EBADF : Ioctl(m_fd, TIOCGICOUNT, &c);
        if (error)
            return error;
        auto u = [](int v) { return static_cast<uint32_t>(v); };
        // The kernel's signed counters are taken in the field order of TSerialCounters: cts, dsr,
        // ring, dcd, frame, overrun, parity, brk, bufferOverrun.
        counters = {u(c.cts),   u(c.dsr),     u(c.rng),    u(c.dcd),        u(c.frame),
                    u(c.overrun), u(c.parity), u(c.brk),   u(c.buf_overrun)};
        return 0;
    }

    TSerialWait WaitReadable(int timeoutMs, int &error) override
    {
        if (m_fd < 0) {
            error = EBADF;
            return TSerialWait::Error;
        }
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        // Waits on the device and the eventfd together, so Abort ends the wait at once instead of
        // after timeoutMs.
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0) {
            // An interrupted wait counts as a timeout; the read thread simply waits again.
            if (errno == EINTR)
                return TSerialWait::Timeout;
            error = errno;
            return TSerialWait::Error;
        }
        // The abort signal wins over pending input, so a closing port stops reading even while
        // data keeps coming.
        if (fds[1].revents)
            return TSerialWait::Aborted;
        if (ready == 0)
            return TSerialWait::Timeout;
        // Input first: what came before a hang-up is still read, the end of input follows.
        if (fds[0].revents & POLLIN)
            return TSerialWait::Readable;
        if (fds[0].revents & POLLNVAL) {
            error = EBADF;
            return TSerialWait::Error;
        }
        // Anything else the device reported (POLLHUP, POLLERR) is a hang-up.
        return TSerialWait::HangUp;
    }

    ssize_t Read(char *buffer, size_t size, int &error) override
    {
        ssize_t n = 0;
        do {
            n = ::read(m_fd, buffer, size);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            error = errno;
        return n;
    }

    // Loops until every byte is written. When nothing was taken (EAGAIN, EINTR or a zero count),
    // it waits with no timeout for room or for Abort.
    int Write(const char *data, size_t size) override
    {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_fd, data + done, size - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return errno;
            pollfd fds[2] = {{m_fd, POLLOUT, 0}, {m_wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return errno;
            // Abort is checked before the line's own errors, so a closing port reports ECANCELED
            // even if the line also failed.
            if (fds[1].revents)
                return ECANCELED;
            // An invalid descriptor gives EBADF; an error or hang-up on the line gives EIO.
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return fds[0].revents & POLLNVAL ? EBADF : EIO;
        }
        return 0;
    }

    void Abort() override
    {
        // The eventfd counter is never read back, so once Abort has run every later poll on it
        // returns at once until Close drops the descriptor.
        if (m_wake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        }
    }

    void FlushInput() override
    {
        // TCFLSH takes the queue selector as a value in the argument slot, hence the cast to a
        // pointer.
        if (m_fd >= 0)
            (void)Ioctl(m_fd, TCFLSH, reinterpret_cast<void *>(static_cast<intptr_t>(TCIFLUSH)));
    }

    void FlushOutput() override
    {
        if (m_fd >= 0)
            (void)Ioctl(m_fd, TCFLSH, reinterpret_cast<void *>(static_cast<intptr_t>(TCOFLUSH)));
    }

private:
    int m_fd = -1;
    int m_wake = -1;
};

} // namespace

bool IsNotSupportedError(int error)
{
    // Pseudo-terminals and drivers without modem lines or counters answer with one of these codes.
    return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP;
}

std::shared_ptr<TSerialPort> MakeTermiosPort()
{
    return std::make_shared<TTermiosPort>();
}

// The inverse of Apply's mapping: a terminal set to B9600 gives 9600. With BOTHER, or a constant
// not in the table, the rate is read from c_ospeed.
uint32_t ReadLineRate(int fd)
{
    termios2 t{};
    if (Ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    const tcflag_t constant = t.c_cflag & CBAUD;
    if (constant != BOTHER)
        for (const RateConstant &entry : kRateConstants)
            if (entry.constant == constant)
                return entry.rate;
    return t.c_ospeed;
}

} // namespace qel::comm
