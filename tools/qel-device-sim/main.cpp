// qel-device-sim: serves simulated devices until SIGINT or SIGTERM; see DeviceSimulator.h and the
// "Device simulator" section of README.md.
#include "DeviceSimulator.h"

#include <csignal>
#include <iostream>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
volatile sig_atomic_t g_stop = 0;
void OnSignal(int)
{
    g_stop = 1;
}
} // namespace

int main(int argc, char **argv)
{
    qel::sim::SimOptions options;
    int exitCode = 0;
    if (!qel::sim::ParseSimOptions(argc, argv, options, exitCode))
        return exitCode;
    struct sigaction action
    {
    };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A harness killed outright cannot clean up; its simulator must not outlive it.
    if (options.exitWithParent && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() == 1))
        return 1;

    qel::sim::DeviceSimulator simulator(std::move(options));
    std::string error;
    if (!simulator.Open(error)) {
        std::cerr << "qel-device-sim: " << error << '\n';
        return 1;
    }
    simulator.Run(g_stop);
    simulator.PrintSummary();
    return 0;
}
