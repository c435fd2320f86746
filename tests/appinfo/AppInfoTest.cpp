// Application information: settings key, version information read back from the executable,
// the first-show hook, the splash window and the report that the event loop runs.
#include "TestClock.h"
#include "appinfo/TFileVersionInfo.h"
#include "appinfo/VQelAppInfo.h"
#include "appinfo/VQelImprovedForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace qel::appinfo;
using qel::test::TestClock;

namespace {

// A window component whose own show handler records when it runs.
class OwnerWindow : public QWidget, public qel::util::TComponent
{
public:
    std::vector<std::string> *log = nullptr;
    QObject *Object() const override { return const_cast<OwnerWindow *>(this); }

protected:
    void showEvent(QShowEvent *) override
    {
        if (log)
            log->push_back("show");
    }
};

// Lets the 1 ms timer come due a few times (real time: the timer is Qt's, not the test clock).
void runEvents()
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 15)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

TEST(AppInfo, RegistryPathAlwaysEndsInABackslash)
{
    VQelAppInfo info;
    EXPECT_EQ(info.AppName(), "[Unknown]");
    EXPECT_EQ(info.RegistryPath(), "Software\\QEL s.r.o.\\");
    info.SetRegistryPath("Software\\QEL s.r.o.");
    EXPECT_EQ(info.RegistryPath(), "Software\\QEL s.r.o.\\");
    info.SetRegistryPath("Software\\Other\\");
    EXPECT_EQ(info.RegistryPath(), "Software\\Other\\");
}

TEST(AppInfo, VersionInformationIsReadBackFromTheExecutable)
{
    // This test program carries the same embedded block as the configurator.
    TFileVersionInfo info;
    EXPECT_EQ(info.ExecutableFile(), TFileVersionInfo::OwnExecutable());
    EXPECT_EQ(info.CountryCode(), "040504E2");
    EXPECT_EQ(info.CompanyName(), "QEL");
    EXPECT_EQ(info.FileVersion(), "1.3.0.0");
    EXPECT_EQ(info.ProductVersion(), "1.3.0.0");
    EXPECT_EQ(info.ProductName(), "");
    EXPECT_EQ(info.Comments(), "");
    VQelAppInfo app;
    EXPECT_EQ(app.GetVersionText(), "1.3.0.0");
}

TEST(AppInfo, FilesWithoutVersionInformationGiveEmptyTexts)
{
    QTemporaryDir dir;
    const std::string garbage = dir.filePath(QStringLiteral("garbage")).toStdString();
    {
        std::ofstream out(garbage, std::ios::binary);
        out << "\x7f"
               "ELF\x02\x01"
            << std::string(200, '\xff');
    }
    TFileVersionInfo info;
    ASSERT_EQ(info.CompanyName(), "QEL");
    for (const std::string &path : {garbage, std::string("/nonexistent/file"), std::string("/bin/sh")}) {
        info.SetExecutableFile(path);
        EXPECT_EQ(info.ExecutableFile(), path);
        EXPECT_EQ(info.CountryCode(), "") << path;
        EXPECT_EQ(info.CompanyName(), "") << path;
        EXPECT_EQ(info.ProductVersion(), "") << path;
    }
}

TEST(AppInfo, FirstShowComesBeforeTheWindowsOwnHandlerAndOnlyOnce)
{
    std::vector<std::string> log;
    OwnerWindow window;
    window.log = &log;
    window.BeginLoading();
    auto *info = new VQelAppInfo(&window, "VQelAppInfo1");
    info->OnOwnerFirstShow = [&](VQelAppInfo *sender) {
        EXPECT_EQ(sender, info);
        log.push_back("first");
    };
    window.EndLoading();
    window.show();
    window.hide();
    window.show();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "show", "show"}));
}

TEST(AppInfo, WithoutLoadingThereIsNoHook)
{
    std::vector<std::string> log;
    OwnerWindow window;
    window.log = &log;
    auto *info = new VQelAppInfo(&window);
    info->OnOwnerFirstShow = [&](VQelAppInfo *) { log.push_back("first"); };
    window.show();
    EXPECT_EQ(log, (std::vector<std::string>{"show"}));
}

TEST(AppInfo, FixPixelsPerInchHandlesEachWindowOnceAndLeavesItsSize)
{
    VQelAppInfo info;
    info.FixPixelsPerInch(nullptr);
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(new QWidget);
    window->resize(333, 222);
    info.FixPixelsPerInch(window);
    EXPECT_TRUE(info.IsFixed(window));
    EXPECT_EQ(window->size(), QSize(333, 222));
    info.FixPixelsPerInch(window);
    EXPECT_EQ(window->size(), QSize(333, 222));
    delete window;
    EXPECT_FALSE(info.IsFixed(window)) << "a destroyed window leaves the list";
}

TEST(AppInfo, ApplRunningIsRaisedOnceWhenTheLoopRuns)
{
    VQelAppInfo info;
    int raised = 0;
    info.OnApplRunning = [&](VQelAppInfo *) { ++raised; };
    info.SetInhibitApplRunning(true);
    runEvents();
    EXPECT_EQ(raised, 0);
    info.SetInhibitApplRunning(false);
    runEvents();
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(info.TimerActive());
    runEvents();
    EXPECT_EQ(raised, 1);
}

TEST(AppInfo, UnregisteredSplashClassRaisesTheRegistrationHint)
{
    OwnerWindow window;
    window.BeginLoading();
    auto *info = new VQelAppInfo(&window);
    info->SetSplashFormClass("TfrmSplash");
    try {
        window.EndLoading();
        FAIL() << "expected an error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(),
                     "Please add the following statement:\r\nRegisterClass(__classid(TfrmSplash)); "
                     "or RegisterClass(TfrmSplash) {unit Classes}\r\nafter Application->Initialize");
    }
}

TEST(AppInfo, SplashStaysForItsMinimumTimeThenTheMainWindowShows)
{
    TestClock clock(5000);
    RegisterFormClass("TfrmSplash", [] { return new QWidget; });
    OwnerWindow window;
    window.BeginLoading();
    auto *info = new VQelAppInfo(&window);
    info->SetSplashFormClass("TfrmSplash");
    info->SetSplashMinTime(300);
    window.EndLoading();
    ASSERT_NE(info->SplashForm(), nullptr);
    EXPECT_TRUE(info->SplashForm()->isVisible());
    clock.advance(300);
    runEvents();
    EXPECT_NE(info->SplashForm(), nullptr) << "300 ms have not yet passed 300";
    EXPECT_FALSE(window.isVisible());
    clock.advance(1);
    runEvents();
    EXPECT_EQ(info->SplashForm(), nullptr);
    EXPECT_TRUE(window.isVisible()) << "MainVisible";
    EXPECT_FALSE(info->TimerActive());
    UnregisterFormClass("TfrmSplash");
}

TEST(ImprovedForm, SessionEndWaitsUntilTheWindowAgreesToClose)
{
    VQelImprovedForm form;
    int asked = 0;
    form.OnCloseQuery = [&](VQelImprovedForm *) { return ++asked >= 3; };
    EXPECT_TRUE(form.QueryEndSession());
    EXPECT_EQ(asked, 3);
    form.OnCloseQuery = [](VQelImprovedForm *) { return false; };
    form.show();
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
}
