// For tests run by tests/netns/run-in-netns.sh: the guard that keeps them from ever sending on the
// machine's own network, and a reader of the device simulator's log.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qel::test {

// True only when started by the harness and inside a network namespace other than the one the
// harness started in (and other than that of process 1, where that can be read). Tests that
// broadcast must check it before they send anything.
inline bool InPrivateNetworkNamespace()
{
    const char *marker = std::getenv("QEL_NETNS");
    const char *origin = std::getenv("QEL_NETNS_ORIGIN");
    if (!marker || std::string(marker) != "1" || !origin || !*origin)
        return false;
    struct stat self
    {
    };
    if (::stat("/proc/self/ns/net", &self) != 0)
        return false;
    if (std::to_string(self.st_ino) == origin)
        return false;
    struct stat init
    {
    };
    if (::stat("/proc/1/ns/net", &init) == 0 && init.st_ino == self.st_ino && init.st_dev == self.st_dev)
        return false;
    return true;
}

inline std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The simulator's log (QEL_SIM_LOG): lines such as
//   2026-...Z recv from=10.201.0.1:40000 to=255.255.255.255 if=ql0... len=8 kind=scan hex=33...
//   2026-...Z note scan-answered from=10.201.0.1:40000 replies=5 sent=5 failed=0 span_us=120
// Mark() remembers the end; Lines() returns what was written since.
class SimLog
{
public:
    explicit SimLog(std::string path = Env("QEL_SIM_LOG")) : m_path(std::move(path)) { Mark(); }

    void Mark() { m_offset = Size(); }

    [[nodiscard]] std::vector<std::string> Lines(const std::string &containing = {}) const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(m_offset));
        std::string line;
        while (std::getline(in, line))
            if (containing.empty() || line.find(containing) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // Waits (real time, polling the file) until `count` lines contain the text.
    bool WaitFor(const std::string &containing, size_t count = 1, int ms = 3000) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Lines(containing).size() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            ::usleep(2000);
        }
        return true;
    }

    // Seconds of the day at which the simulator stamped a line ("2026-12-12T16:05:01.123456Z ..."),
    // -1 for a line without a stamp.
    static double Seconds(const std::string &line)
    {
        if (line.size() < 26)
            return -1;
        return std::stoi(line.substr(11, 2)) * 3600.0 + std::stoi(line.substr(14, 2)) * 60.0 +
               std::stod(line.substr(17, 9));
    }

    // The value of "key=" in a line, up to the next blank.
    static std::string Field(const std::string &line, const std::string &key)
    {
        const size_t at = line.find(' ' + key + '=');
        if (at == std::string::npos)
            return {};
        const size_t begin = at + key.size() + 2;
        return line.substr(begin, line.find(' ', begin) - begin);
    }

private:
    [[nodiscard]] size_t Size() const
    {
        struct stat info
        {
        };
        return ::stat(m_path.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
    }

    std::string m_path;
    size_t m_offset = 0;
};

} // namespace qel::test
