// Another program on the same serial port, for the hand-over tests: it takes part with the
// hand-over mode it is started with and reports its states on stdout, one line each
// ("state 2"). Commands on stdin, one per line: "soft", "hard", "none", "stop", "quit".
//
//     serial_grab_peer /dev/pts/7 soft
#include "comm/serial/TVQSComm32.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

using namespace qel::comm;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT soft|hard|none\n", argv[0]);
        return 2;
    }
    auto grabOf = [](const std::string &mode) {
        return mode == "soft" ? vqcgcSoft : mode == "hard" ? vqcgcHard : vqcgcNone;
    };
    TVQSComm32 comm;
    comm.SetAutoReconnect(false);
    comm.SetCommPort(argv[1]);
    comm.SetOnStateChange([](qel::util::TComponent *, TCommState state) {
        std::printf("state %d\n", static_cast<int>(state));
        std::fflush(stdout);
    });
    comm.SetGrab(grabOf(argv[2]));
    if (!comm.Connected())
        (void)comm.StartComm();
    std::printf("id %u\n", comm.GrabId());
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        for (const std::string &line : {std::string(buffer, static_cast<size_t>(n))}) {
            if (line.rfind("quit", 0) == 0)
                QCoreApplication::quit();
            else if (line.rfind("stop", 0) == 0)
                comm.StopComm();
            else
                comm.SetGrab(grabOf(line.substr(0, line.find('\n'))));
        }
        std::printf("done\n");
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}
