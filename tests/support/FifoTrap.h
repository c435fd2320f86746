// FIFOs placed where the program expects ordinary files. Opening one for reading the usual way
// waits for a writer for ever; Finishes() runs the code under test on a thread and says whether
// it came back within a generous limit. Afterwards every FIFO is opened for writing once, which
// releases a reader that did wait, so a failing test still ends.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qel::test {

class FifoTrap
{
public:
    // Makes a FIFO at path; false when that failed.
    bool Add(const std::string &path)
    {
        if (::mkfifo(path.c_str(), 0600) != 0)
            return false;
        m_paths.push_back(path);
        return true;
    }

    template <typename Work> bool Finishes(Work work)
    {
        auto done = std::async(std::launch::async, work);
        const bool inTime = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        for (int round = 0; !inTime && round < 50; ++round) {
            for (const std::string &path : m_paths) {
                const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
                break;
        }
        done.wait();
        return inTime;
    }

private:
    std::vector<std::string> m_paths;
};

} // namespace qel::test
