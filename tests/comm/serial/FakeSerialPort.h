// A scripted serial port for the cases a pseudo-terminal cannot play: modem lines, error
// counters, a modem status read that fails or takes time. Tests set what the port shows; the
// transport's threads read it as they would read a device.
#pragma once

#include "comm/serial/TSerialPort.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qel::test {

// Every override either fails with the error set in its matching public field (nonzero) or records
// its call and answers from the scripted state; a worker thread waiting in WaitReadable is woken
// by Feed, SetCounters, FailReads, HangUp and Abort.
class FakeSerialPort : public comm::TSerialPort
{
public:
    int Open(const std::string &path) override
    {
        std::lock_guard lock(m_mutex);
        m_path = path;
        // Opens only when openError is 0, and clears a former Abort so the next wait blocks again;
        // opens counts failed attempts too.
        m_open = openError == 0;
        m_aborted = false;
        ++opens;
        return openError;
    }
    void Close() override
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    bool IsOpen() const override { return m_open; }
    int Apply(const comm::TSerialLineSettings &settings) override
    {
        std::lock_guard lock(m_mutex);
        applied.push_back(settings);
        return 0;
    }
    int SetLines(bool dtr, bool rts) override
    {
        std::lock_guard lock(m_mutex);
        lines.emplace_back(dtr, rts);
        return 0;
    }
    int GetModemStatus(uint32_t &bits) override
    {
        // The hook is copied under the lock but called after it is released, so a hook may call
        // members that lock m_mutex without deadlock; a failing read counts in modemReads but runs
        // no hook.
        std::function<void()> hook;
        {
            std::lock_guard lock(m_mutex);
            ++modemReads;
            hook = onModemRead;
            if (modemError)
                return modemError;
            bits = modemStatus;
        }
        if (hook)
            hook();
        return 0;
    }
    int GetCounters(comm::TSerialCounters &out) override
    {
        std::lock_guard lock(m_mutex);
        if (countersError)
            return countersError;
        out = counters;
        return 0;
    }
    comm::TSerialWait WaitReadable(int timeoutMs, int &) override
    {
        std::unique_lock lock(m_mutex);
        // Waits up to timeoutMs for an abort, pending input or a kick; hangUp is not part of this
        // condition, so it is only seen once a wait ends.
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_aborted || !m_input.empty() || m_kick; });
        // Cleared so one SetCounters ends one wait only.
        m_kick = false;
        // Abort is checked before hangUp and input, so it wins over both.
        if (m_aborted)
            return comm::TSerialWait::Aborted;
        if (hangUp)
            return comm::TSerialWait::HangUp;
        return m_input.empty() ? comm::TSerialWait::Timeout : comm::TSerialWait::Readable;
    }
    ssize_t Read(char *buffer, size_t size, int &error) override
    {
        std::lock_guard lock(m_mutex);
        // A set readError fails the read even when input is pending.
        if (readError) {
            error = readError;
            return -1;
        }
        if (m_input.empty()) {
            error = EAGAIN;
            return -1;
        }
        // Copies at most size bytes and keeps the rest, e.g. 5 pending and size 3 returns 3 and
        // leaves 2.
        const size_t n = std::min(size, m_input.size());
        m_input.copy(buffer, n);
        m_input.erase(0, n);
        return static_cast<ssize_t>(n);
    }
    int Write(const char *data, size_t size) override
    {
        std::lock_guard lock(m_mutex);
        if (writeError)
            return writeError;
        written.append(data, size);
        return 0;
    }
    void Abort() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_aborted = true;
        }
        // Notified after the lock is dropped, so the woken thread need not wait for it.
        m_changed.notify_all();
    }
    void FlushInput() override {}
    void FlushOutput() override {}

    // Script: input to read, counters and modem status (the read thread looks at them at its
    // next round, which Kick starts at once).
    void Feed(const std::string &bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            m_input += bytes;
        }
        m_changed.notify_all();
    }
    void SetCounters(const comm::TSerialCounters &value)
    {
        {
            std::lock_guard lock(m_mutex);
            counters = value;
            m_kick = true;
        }
        m_changed.notify_all();
    }
    // The next wait ends with a hang-up, or the next read fails with error.
    void HangUp()
    {
        {
            std::lock_guard lock(m_mutex);
            hangUp = true;
        }
        m_changed.notify_all();
    }
    void FailReads(int error)
    {
        {
            std::lock_guard lock(m_mutex);
            readError = error;
            // The extra byte makes WaitReadable report Readable, so the read thread calls Read,
            // which then fails with the error.
            m_input += "x";
        }
        m_changed.notify_all();
    }
    void SetModemStatus(uint32_t bits)
    {
        // No notify: the value is seen at the next GetModemStatus.
        std::lock_guard lock(m_mutex);
        modemStatus = bits;
    }
    // Runs f under the port's lock and returns its result, for reading the fields below while
    // threads run; f must not call members that lock, as std::mutex is not recursive.
    template <typename F> auto With(F &&f)
    {
        std::lock_guard lock(m_mutex);
        return f();
    }

    // Settings before Open / inspection afterwards (under With when threads run).
    int openError = 0;
    int modemError = 0;
    int countersError = 0;
    int writeError = 0;
    int readError = 0;
    bool hangUp = false;
    uint32_t modemStatus = 0;
    comm::TSerialCounters counters;
    std::function<void()> onModemRead;
    // Counted on every Open and GetModemStatus, failed or not.
    int opens = 0;
    int modemReads = 0;
    std::vector<comm::TSerialLineSettings> applied;
    std::vector<std::pair<bool, bool>> lines;
    std::string written;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_path;
    std::string m_input;
    bool m_open = false;
    // Set by Abort and cleared only by Open.
    bool m_aborted = false;
    // Set by SetCounters so a wait ends with no input.
    bool m_kick = false;
};

} // namespace qel::test
