// Another program for the tests, started with fork and exec (ThreadSanitizer follows a fork; a
// spawn that shares the parent's memory until exec, as QProcess may use, confuses it), with its
// standard input and output on pipes.
#pragma once

#include "EventLoopWait.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qel::test {

class ChildProcess
{
public:
    explicit ChildProcess(std::vector<std::string> argv)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<char *> args;
        for (std::string &a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        ::fcntl(m_out, F_SETFL, ::fcntl(m_out, F_GETFL) | O_NONBLOCK);
    }
    ~ChildProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            Reap();
        }
        ::close(m_in);
        ::close(m_out);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    [[nodiscard]] pid_t Pid() const { return m_pid; }
    void Write(const std::string &text) const { [[maybe_unused]] const ssize_t n = ::write(m_in, text.data(), text.size()); }
    // The next whole line of output, if one has come.
    bool ReadLine(std::string &line)
    {
        char buffer[512];
        ssize_t n = 0;
        while ((n = ::read(m_out, buffer, sizeof buffer)) > 0)
            m_pending.append(buffer, static_cast<size_t>(n));
        const size_t end = m_pending.find('\n');
        if (end == std::string::npos)
            return false;
        line = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        return true;
    }
    void Signal(int signal) const { ::kill(m_pid, signal); }
    // Waits for the child to end (after a signal); true when it did.
    bool Reap(int ms = 5000)
    {
        const bool ended = WaitUntil([&] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, ms);
        if (ended)
            m_pid = -1;
        return ended;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_pending;
};

} // namespace qel::test
