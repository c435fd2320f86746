// The outer half of the benchmarks that measure against the device simulator: each run starts the
// benchmark again (its --inner mode) inside tests/netns/run-in-netns.sh, which makes the private
// namespaces, starts the simulator and removes both afterwards. The including target defines
// QEL_NETNS_SCRIPT and QEL_DEVICE_SIM_PATH.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace qel::bench {

struct TNetnsRun
{
    std::string simArgs; // the simulator's options
    std::string command; // what runs in the "host" namespace
};

// Runs each in turn; 0 when all succeeded or when the harness cannot run here (it exits with 77
// without root: the benchmark says it skipped), 1 when any failed.
inline int RunInNetns(const char *benchmark, const std::vector<TNetnsRun> &runs)
{
    int status = 0;
    for (const TNetnsRun &run : runs) {
        // Appends rather than operator+ on a literal: GCC 12 raises -Wrestrict on that in Release.
        std::string command = QEL_NETNS_SCRIPT;
        command += " --sim ";
        command += QEL_DEVICE_SIM_PATH;
        command += " --sim-args '";
        command += run.simArgs;
        command += "' -- ";
        command += run.command;
        const int rc = std::system(command.c_str());
        const int code = WIFEXITED(rc) ? WEXITSTATUS(rc) : 1;
        if (code == 77) {
            std::printf("%s: skipped (the harness needs root)\n", benchmark);
            return 0;
        }
        if (code != 0)
            status = 1;
    }
    return status;
}

} // namespace qel::bench
