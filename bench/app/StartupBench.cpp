// The configurator's start with heavy or hostile local files: from creating the windows to the
// main window shown on screen (offscreen), with the event loop running as in the program. Each
// case prints wall and CPU time (medians of its runs) and their ratios to the start with no local
// files at all, the floor, measured in the same run. Arguments, when given, pick the cases whose
// names contain one of them (the floor is always measured), e.g. for a profiler.
//
// - an override store (0409.ini in the settings folder) of 5,000 and of 20,000 values: each
//   store is read once, so the start stays close to the floor;
// - a language file of 13 MB in the language folder: its lines merge into the built-in English
//   text in time proportional to their number;
// - FIFOs named like an override store and a language file: never opened for reading, so they
//   cannot hold the start.
#include "app/ApplicationWindows.h"
#include "app/frmMain.h"
#include "util/Component.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct TTimes
{
    double wallMs = 0;
    double cpuMs = 0;
};

double cpuNowMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

void writeFile(const QString &path, const std::string &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
                                                 static_cast<qint64>(bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// An override store of `count` values: the main window's section and more, 100 values each.
std::string overrideStore(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0)
            text += i == 0 ? std::string("[frmMain]\n") : "[Form" + std::to_string(i / 100) + "]\n";
        text += "Key" + std::to_string(i) + "=Overridden text number " + std::to_string(i) + "\n";
    }
    return text;
}

// A UTF-8 language file for English of about `bytes` bytes: new keys in the main window's
// section and in sections of their own.
std::string languageFile(size_t bytes)
{
    std::string text = "\xEF\xBB\xBF[General]\r\nLanguageId=0x0409\r\nLanguageName=Bench English\r\n";
    int section = 0;
    for (int i = 0; text.size() < bytes; ++i) {
        if (i % 3000 == 0)
            text += section++ == 0 ? "[frmMain]\r\n" : "[Bench" + std::to_string(section) + "]\r\n";
        text += "Label" + std::to_string(i) + "=\"A caption of some length, number " + std::to_string(i) + "\"\r\n";
    }
    return text;
}

// One start: the windows created and the main window shown, then everything freed again.
TTimes startOnce()
{
    qel::util::TComponent application(nullptr, "Application");
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = cpuNowMs();
    const qel::app::TApplicationWindows windows = qel::app::CreateApplicationWindows(application);
    windows.frmMain->show();
    if (!QTest::qWaitForWindowExposed(windows.frmMain, 60000)) {
        std::fprintf(stderr, "the main window did not appear\n");
        std::exit(1);
    }
    QCoreApplication::processEvents();
    TTimes t;
    t.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
    t.cpuMs = cpuNowMs() - cpu;
    application.DestroyComponents();
    QCoreApplication::processEvents();
    return t;
}

struct TCase
{
    const char *name;
    int runs;
    std::function<void(const QString &settings, const QString &languages)> prepare;
};

TTimes measure(const TCase &c)
{
    QTemporaryDir dir;
    const QString settings = dir.path() + QStringLiteral("/settings");
    const QString languages = dir.path() + QStringLiteral("/languages");
    QDir().mkpath(settings);
    QDir().mkpath(languages);
    c.prepare(settings, languages);
    ::setenv("QEL_SETTINGS_DIR", qPrintable(settings), 1);
    // The program looks for language files in its working folder.
    const QString before = QDir::currentPath();
    QDir::setCurrent(languages);
    std::vector<TTimes> runs;
    for (int i = 0; i < c.runs; ++i)
        runs.push_back(startOnce());
    QDir::setCurrent(before);
    auto median = [&runs](double TTimes::*field) {
        std::vector<double> v;
        for (const TTimes &t : runs)
            v.push_back(t.*field);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return {median(&TTimes::wallMs), median(&TTimes::cpuMs)};
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    QApplication app(argc, argv);

    const std::vector<TCase> cases = {
        {"no local files (floor)", 7, [](const QString &, const QString &) {}},
        {"override store, 5,000 values", 5,
         [](const QString &s, const QString &) { writeFile(s + QStringLiteral("/0409.ini"), overrideStore(5000)); }},
        {"override store, 20,000 values", 5,
         [](const QString &s, const QString &) { writeFile(s + QStringLiteral("/0409.ini"), overrideStore(20000)); }},
        {"language file, 13 MB", 3,
         [](const QString &, const QString &l) {
             writeFile(l + QStringLiteral("/bench.lng"), languageFile(13u * 1000u * 1000u));
         }},
        {"FIFOs named 0409.ini and fifo.lng", 5,
         [](const QString &s, const QString &l) {
             if (::mkfifo(qPrintable(s + QStringLiteral("/0409.ini")), 0600) != 0 ||
                 ::mkfifo(qPrintable(l + QStringLiteral("/fifo.lng")), 0600) != 0)
                 std::exit(1);
         }},
    };
    auto picked = [&](const TCase &c) {
        if (&c == &cases.front() || argc < 2)
            return true;
        for (int i = 1; i < argc; ++i)
            if (std::string(c.name).find(argv[i]) != std::string::npos)
                return true;
        return false;
    };
    std::printf("%-36s %10s %10s %12s %12s\n", "start of the configurator with", "wall ms", "CPU ms",
                "wall x floor", "CPU x floor");
    TTimes floor;
    for (const TCase &c : cases) {
        if (!picked(c))
            continue;
        const TTimes t = measure(c);
        if (floor.wallMs == 0)
            floor = t;
        std::printf("%-36s %10.1f %10.1f %12.2f %12.2f\n", c.name, t.wallMs, t.cpuMs, t.wallMs / floor.wallMs,
                    t.cpuMs / floor.cpuMs);
        std::fflush(stdout);
    }
    return 0;
}
