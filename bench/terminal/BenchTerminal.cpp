// Throughput of the terminal as the configurator feeds it: 10,000 lines into a hidden terminal
// window with the default limits (1100 lines, 65535 characters). Prints the time per line and
// the process's peak and current memory, so that a memory that keeps growing once the limits
// are reached shows at once.
#include "terminal/VQelTerminal.h"
#include "util/Component.h"
#include "util/TextHelpers.h"

#include <QApplication>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

using namespace qel::terminal;

namespace {

class OwnerWindow : public QWidget, public qel::util::TComponent
{
public:
    QObject *Object() const override { return const_cast<OwnerWindow *>(this); }
};

// "VmHWM" or "VmRSS" of this process in KiB.
double statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atof(line.c_str() + prefix.size());
    return 0;
}

std::string messageBytes(int index)
{
    std::string bytes(150, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((index * 31 + static_cast<int>(i) * 7) & 0xFF);
    return bytes;
}

// A received message as the main window writes it: text, the bytes as hex, the sender.
std::string receivedMessageLine(int index)
{
    return "Received message: " + qel::util::BytesToHexText(messageBytes(index)) +
           " from (\"192.168.1.10\", 111)";
}

// The memory figures at the end of a run.
void countMemory(benchmark::State &state)
{
    state.counters["VmRSS_end_KiB"] = statusKiB("VmRSS");
    state.counters["VmHWM_KiB"] = statusKiB("VmHWM");
}

struct HiddenTerminal
{
    std::unique_ptr<OwnerWindow> owner = std::make_unique<OwnerWindow>();
    VQelTerminal *term = nullptr;
    HiddenTerminal()
    {
        owner->BeginLoading();
        term = new VQelTerminal(owner.get(), "term");
        owner->EndLoading();
    }
};

// Received messages (receivedMessageLine) with the window hidden.
void BM_ReceivedMessageLines(benchmark::State &state)
{
    HiddenTerminal t;
    int i = 0;
    double rssAtLimit = 0;
    for (auto _ : state) {
        t.term->AddString(receivedMessageLine(i), VQelTerminal_ltInLine);
        t.term->EndLine();
        if (++i == 2000)
            rssAtLimit = statusKiB("VmRSS");
        // Messages arrive from the event loop, which runs between them.
        if (i % 20 == 0)
            QCoreApplication::processEvents();
    }
    state.counters["lines_in_area"] = t.term->OutputLines().LineCount();
    state.counters["chars_in_area"] = static_cast<double>(t.term->OutputLines().Length());
    state.counters["VmRSS_at_2000_KiB"] = rssAtLimit;
    countMemory(state);
}
BENCHMARK(BM_ReceivedMessageLines)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// A sent message: the raw bytes rendered as hex by the terminal itself.
void BM_SentHexLines(benchmark::State &state)
{
    HiddenTerminal t;
    int i = 0;
    for (auto _ : state) {
        t.term->AddLine(messageBytes(i++), VQelTerminal_ltOutBin);
        if (i % 20 == 0)
            QCoreApplication::processEvents();
    }
    countMemory(state);
}
BENCHMARK(BM_SentHexLines)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// The same with the window shown (the Debug switch on): the event loop paints what is in view.
void BM_ReceivedMessageLinesShown(benchmark::State &state)
{
    HiddenTerminal t;
    t.term->SetVisible(true);
    QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        t.term->AddString(receivedMessageLine(i), VQelTerminal_ltInLine);
        t.term->EndLine();
        if (++i % 20 == 0)
            QCoreApplication::processEvents();
    }
    countMemory(state);
}
BENCHMARK(BM_ReceivedMessageLinesShown)->Iterations(10000)->Unit(benchmark::kMicrosecond);

} // namespace
