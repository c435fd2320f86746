// Figures the benchmarks read from the system: the process's CPU time, the calling thread's CPU
// time and the UDP counters of /proc/net/snmp (of the network namespace the process runs in).
#pragma once

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace qel::bench {

// A counter of the "Udp:" line of /proc/net/snmp, such as "RcvbufErrors", or -1.
inline long UdpCounter(const std::string &name)
{
    std::ifstream snmp("/proc/net/snmp");
    std::string names, values, line;
    while (std::getline(snmp, line)) {
        if (line.rfind("Udp: ", 0) != 0)
            continue;
        if (names.empty()) {
            names = line;
            continue;
        }
        values = line;
        break;
    }
    std::istringstream n(names), v(values);
    std::string key, value;
    while (n >> key && v >> value)
        if (key == name)
            return std::atol(value.c_str());
    return -1;
}

// User and system CPU time of the whole process (all threads), in milliseconds.
inline double ProcessCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// CPU time of the calling thread, in milliseconds.
inline double ThreadCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

} // namespace qel::bench
