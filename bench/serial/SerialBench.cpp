// The serial transport on a pseudo-terminal at its highest rate (1,000,000 baud set; a pty passes
// bytes as fast as the two sides move them).
//
// Throughput: a device thread writes N bytes (1, 8 and 32 MB) into the pty master; the transport
// reads the slave with its read thread and hands blocks of up to 2048 bytes to the main thread's
// event loop, where the receive event counts them. The floor is a plain blocking read() loop on
// the slave of another pty with the same device thread, in the same run.
//
// Latency: 2000 blocks of 64 bytes, one at a time: the time from the device's write to the
// receive event on the main thread (transport), or to read() returning (floor); median and p99.
//
// Every case prints wall and CPU time (the whole process: both sides' threads) of both, and the
// ratio of the transport to the floor. Each throughput case runs three times, floor and transport
// in turn, and the fastest run of each is shown: on a shared machine the slower runs measure the
// neighbours.
#include "comm/serial/TVQSComm32.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qel::comm;
using Clock = std::chrono::steady_clock;

namespace {

struct Measure
{
    double wallS = 0;
    double cpuS = 0;
};

double CpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

template <class F> Measure Timed(F &&f)
{
    const auto wall = Clock::now();
    const double cpu = CpuSeconds();
    f();
    return {std::chrono::duration<double>(Clock::now() - wall).count(), CpuSeconds() - cpu};
}

struct Pty
{
    Pty()
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        path = name;
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
    }
    ~Pty()
    {
        ::close(master);
        ::close(slave);
    }
    int master = -1, slave = -1;
    std::string path;
};

void WriteAll(int fd, const char *data, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w > 0)
            done += static_cast<size_t>(w);
        else if (w < 0 && errno != EINTR && errno != EAGAIN)
            throw std::runtime_error("device write failed");
    }
}

std::string Payload(size_t n)
{
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<char>(i * 7 + (i >> 11));
    return data;
}

Measure PlainThroughput(const std::string &data)
{
    Pty pty;
    size_t got = 0;
    char buffer[2048];
    return Timed([&] {
        std::thread device([&] { WriteAll(pty.master, data.data(), data.size()); });
        while (got < data.size()) {
            const ssize_t n = ::read(pty.slave, buffer, sizeof buffer);
            if (n <= 0)
                throw std::runtime_error("plain read failed");
            got += static_cast<size_t>(n);
        }
        device.join();
    });
}

TVQSComm32 *OpenTransport(const Pty &pty, size_t &received)
{
    auto *comm = new TVQSComm32;
    comm->SetAutoReconnect(false);
    comm->SetCommPort(pty.path);
    comm->SetBaudRate(TBaudRate::_1000000);
    comm->SetOnReceiveData([&received](VQelCommunicationComponent *, const char *, uint16_t n) { received += n; });
    if (!comm->StartComm())
        throw std::runtime_error("transport: " + comm->LastErrorText());
    return comm;
}

Measure TransportThroughput(const std::string &data, bool &ok)
{
    Pty pty;
    size_t received = 0;
    std::unique_ptr<TVQSComm32> comm(OpenTransport(pty, received));
    // The slave stays open in this process too; only the transport reads it.
    const Measure m = Timed([&] {
        std::thread device([&] { WriteAll(pty.master, data.data(), data.size()); });
        while (received < data.size())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        device.join();
    });
    ok = received == data.size();
    return m;
}

struct Latency
{
    double medianUs = 0, p99Us = 0;
    Measure total;
};

Latency Summarise(std::vector<double> us, Measure total)
{
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)], total};
}

constexpr int kLatencyBlocks = 2000;
constexpr size_t kLatencyBlock = 64;

Latency PlainLatency()
{
    Pty pty;
    const std::string block(kLatencyBlock, 'l');
    std::vector<double> us;
    char buffer[2048];
    const Measure m = Timed([&] {
        for (int i = 0; i < kLatencyBlocks; ++i) {
            const auto start = Clock::now();
            WriteAll(pty.master, block.data(), block.size());
            size_t got = 0;
            while (got < block.size()) {
                const ssize_t n = ::read(pty.slave, buffer, sizeof buffer);
                if (n <= 0)
                    throw std::runtime_error("plain read failed");
                got += static_cast<size_t>(n);
            }
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    });
    return Summarise(std::move(us), m);
}

Latency TransportLatency(bool &ok)
{
    Pty pty;
    size_t received = 0;
    std::unique_ptr<TVQSComm32> comm(OpenTransport(pty, received));
    const std::string block(kLatencyBlock, 'l');
    std::vector<double> us;
    const Measure m = Timed([&] {
        for (int i = 0; i < kLatencyBlocks; ++i) {
            const size_t target = received + block.size();
            const auto start = Clock::now();
            WriteAll(pty.master, block.data(), block.size());
            while (received < target)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    });
    ok = received == kLatencyBlocks * block.size();
    return Summarise(std::move(us), m);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool allOk = true;
    std::printf("Serial transport on a pty at 1000000 baud (floor: plain read() loop on a pty, same run)\n");
    std::printf("%-22s %10s %9s %9s | %10s %9s %9s | %8s %8s\n", "throughput", "MB/s", "wall s", "cpu s",
                "floor MB/s", "wall s", "cpu s", "rate x", "cpu x");
    for (const size_t mb : {1u, 8u, 32u}) {
        const std::string data = Payload(mb << 20);
        Measure floor{1e9, 0}, t{1e9, 0};
        bool ok = true;
        for (int run = 0; run < 3; ++run) {
            const Measure f = PlainThroughput(data);
            bool complete = false;
            const Measure m = TransportThroughput(data, complete);
            ok = ok && complete;
            if (f.wallS < floor.wallS)
                floor = f;
            if (m.wallS < t.wallS)
                t = m;
        }
        allOk = allOk && ok;
        const double bytes = static_cast<double>(data.size()) / 1e6;
        std::printf("%-22s %10.1f %9.3f %9.3f | %10.1f %9.3f %9.3f | %8.2f %8.2f%s\n",
                    (std::to_string(mb) + " MB in blocks").c_str(), bytes / t.wallS, t.wallS, t.cpuS,
                    bytes / floor.wallS, floor.wallS, floor.cpuS, floor.wallS / t.wallS, t.cpuS / floor.cpuS,
                    ok ? "" : "  INCOMPLETE");
    }
    const Latency floor = PlainLatency();
    bool ok = false;
    const Latency t = TransportLatency(ok);
    allOk = allOk && ok;
    std::printf("%-22s %10s %9s %9s | %10s %9s %9s | %8s %8s\n", "latency, 64-byte block", "median us", "p99 us",
                "cpu s", "floor med", "p99 us", "cpu s", "median x", "cpu x");
    std::printf("%-22s %10.1f %9.1f %9.3f | %10.1f %9.1f %9.3f | %8.2f %8.2f%s\n",
                (std::to_string(kLatencyBlocks) + " blocks").c_str(), t.medianUs, t.p99Us, t.total.cpuS,
                floor.medianUs, floor.p99Us, floor.total.cpuS, t.medianUs / floor.medianUs,
                t.total.cpuS / floor.total.cpuS, ok ? "" : "  INCOMPLETE");
    std::printf("(rate x: transport rate / floor rate; cpu x and median x: transport / floor)\n");
    return allOk ? 0 : 1;
}
