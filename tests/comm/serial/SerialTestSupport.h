// Pseudo-terminals for the serial transport's tests: the transport opens the slave side by its
// path, the test plays the device on the master side.
#pragma once

#include "EventLoopWait.h"
#include "comm/serial/TVQSComm32.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace qel::test {

class PtyPair
{
public:
    PtyPair()
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        m_path = name;
        // The device side stays raw, so bytes pass unchanged.
        termios raw{};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
    }
    ~PtyPair()
    {
        CloseMaster();
        if (m_slave >= 0)
            ::close(m_slave);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    [[nodiscard]] const std::string &Path() const { return m_path; }
    [[nodiscard]] int Master() const { return m_master; }
    void CloseMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
    void Send(const std::string &bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                throw std::runtime_error("write to the pty master failed");
            if (n > 0)
                done += static_cast<size_t>(n);
        }
    }
    // Reads from the master until `count` bytes came or `ms` passed, running the event loop.
    [[nodiscard]] std::string Receive(size_t count, int ms = 5000) const
    {
        std::string got;
        (void)WaitUntil(
            [&] {
                pollfd p{m_master, POLLIN, 0};
                while (got.size() < count && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
                    char buffer[4096];
                    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    got.append(buffer, static_cast<size_t>(n));
                }
                return got.size() >= count;
            },
            ms);
        return got;
    }
    [[nodiscard]] termios Settings() const
    {
        termios t{};
        ::tcgetattr(m_master, &t);
        return t;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

// The main-channel data and the states a transport reported.
struct CommRecorder
{
    std::string data;
    std::vector<comm::TCommState> states;
    int events = 0;

    void Attach(comm::TVQSComm32 &comm)
    {
        comm.SetOnReceiveData([this](comm::VQelCommunicationComponent *, const char *buffer, uint16_t length) {
            data.append(buffer, length);
            ++events;
        });
        comm.SetOnStateChange([this](util::TComponent *, comm::TCommState state) { states.push_back(state); });
    }
};

// A transport on a port that never opens by itself.
inline void ManualOpen(comm::TVQSComm32 &comm)
{
    comm.SetAutoReconnect(false);
}

// A transport on a port given by path, not opened yet, with a recorder; its port factory counts
// the opens.
struct PtyComm
{
    explicit PtyComm(const std::string &path)
    {
        ManualOpen(comm);
        comm.SetPortFactory([this] {
            ++opens;
            return comm::MakeTermiosPort();
        });
        comm.SetCommPort(path);
        recorder.Attach(comm);
    }
    comm::TVQSComm32 comm;
    CommRecorder recorder;
    int opens = 0;
};

} // namespace qel::test
