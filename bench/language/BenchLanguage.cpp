// Speed of the language engine on the built-in texts: one GetText (the look-up the main window
// makes for its captions and messages) and the translation of a window of 100 components, as a
// language switch does it. Each figure is the median of several repetitions.
#include "language/LanguageWidgets.h"
#include "language/VQelLanguage.h"
#include "util/Component.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <string>

using namespace qel::language;

namespace {

class BenchWindow : public QMainWindow, public qel::util::TComponent
{
public:
    BenchWindow(qel::util::TComponent *owner, const std::string &name) : TComponent(owner, name)
    {
        setCentralWidget(new QWidget(this));
    }
    QObject *Object() const override { return const_cast<BenchWindow *>(this); }
};

// The main window's section of the built-in texts: 100 components, most of them with a text and
// a hint in both languages, the rest (names the texts lack) keeping their own.
struct HundredComponents
{
    qel::util::TComponent application{nullptr, "Application"};
    BenchWindow *window = nullptr;
    VQelLanguage *engine = nullptr;

    HundredComponents()
    {
        ::setenv("LANG", "en_US.UTF-8", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        application.BeginLoading();
        window = new BenchWindow(&application, "frmMain");
        const char *keys[] = {"Button1",        "BtnEdit",        "BtnBrowse",          "Label3",
                              "Label7",         "Label9",         "lblQuickStartCfg",   "mdURLLabel1",
                              "lblLangCZ",      "lblLangEN",      "btnSettings",        "term_Clear",
                              "term_BtnUndock", "term_BtnDirect", "term_SendLinebutton"};
        for (int i = 0; i < 99; ++i) {
            const std::string name = i < 15 ? keys[i] : "Extra" + std::to_string(i);
            QWidget *w = i % 2 ? static_cast<QWidget *>(new QPushButton(window->centralWidget()))
                               : static_cast<QWidget *>(new QLabel(window->centralWidget()));
            new qel::util::TObjectComponent(window, w, name);
        }
        engine = CreateBuiltinLanguage(window); // the 100th component
        application.EndLoading();
    }
};

void BM_GetText(benchmark::State &state)
{
    HundredComponents f;
    f.engine->SetLanguageId(static_cast<int>(state.range(0)));
    const std::string keys[] = {"Version",       "StartScan",    "Cancel",
                                "WriteFailText", "WriteFailCap", "NoSuchKey"};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.engine->GetText(keys[i]));
        i = (i + 1) % std::size(keys);
    }
    state.SetLabel(state.range(0) == 0x0405 ? "Czech (cp1250 results)" : "English");
}
BENCHMARK(BM_GetText)
    ->Arg(0x0409)
    ->Arg(0x0405)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kNanosecond);

// A language switch: override stores, locale formats, events and the window's translation.
void BM_SwitchAndTranslateWindow(benchmark::State &state)
{
    HundredComponents f;
    int lcid = 0x0405;
    for (auto _ : state) {
        f.engine->SetLanguageId(lcid);
        lcid = lcid == 0x0405 ? 0x0409 : 0x0405;
    }
}
BENCHMARK(BM_SwitchAndTranslateWindow)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// Translating the window again in the current language (look-ups, nothing to change).
void BM_TranslateWindow(benchmark::State &state)
{
    HundredComponents f;
    for (auto _ : state)
        f.engine->TranslateComponent("frmMain", f.window);
}
BENCHMARK(BM_TranslateWindow)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace
