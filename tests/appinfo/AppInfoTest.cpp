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
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace qel::appinfo;
using qel::test::TestClock;

namespace {

// A window component whose own show handler records when it runs.
class OwnerWindow : public QWidget, public qel::util::TComponent
{
public:
    // The list the show handler appends "show" to; while it is null the handler records nothing,
    // so windows built without a log run silently.
    std::vector<std::string> *log = nullptr;
    // Returns the widget itself as the component's QObject; the const_cast is needed because the
    // override is const but must hand out a non-const pointer.
    QObject *Object() const override { return const_cast<OwnerWindow *>(this); }

protected:
    // Runs on every show, not only the first, so show, hide, show logs "show" twice; the
    // first-show test relies on this entry coming after the hook's "first".
    void showEvent(QShowEvent *) override
    {
        if (log)
            log->push_back("show");
    }
};

// Lets the 1 ms timer come due a few times (real time: the timer is Qt's, not the test clock).
void runEvents()
{
    // Spins the event loop for at least 15 ms of wall-clock time, handling events for up to 5 ms
    // per pass, so a 1 ms Qt timer gets several chances to fire.
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 15)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Once more after the time has passed, however long the machine kept this process waiting.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// A new info reports "[Unknown]" as its name. The registry path gains a trailing backslash only
// when it lacks one, so setting a path that already ends in one leaves it unchanged.
TEST(AppInfo, RegistryPathAlwaysEndsInABackslash)
{
    VQelAppInfo info;
    EXPECT_EQ(info.AppName(), "[Unknown]");
    EXPECT_EQ(info.RegistryPath(), "Software\\QEL s.r.o.\\");
    info.SetRegistryPath("Software\\QEL s.r.o.");
    EXPECT_EQ(info.RegistryPath(), "Software\\QEL s.r.o.\\");
    info.SetRegistryPath("Software\\Other\\");
    EXPECT_EQ(info.RegistryPath(), "Software\\Other\\");
    info.SetRegistryPath("");
    // Even an empty path is given the separator: "" becomes a single backslash.
    EXPECT_EQ(info.RegistryPath(), "\\");
}

// A default TFileVersionInfo reads the running test binary's own block. Texts the block does not
// carry, here ProductName and Comments, come back as empty strings rather than failing.
TEST(AppInfo, VersionInformationIsReadBackFromTheExecutable)
{
    // This test program carries the same embedded block as the configurator.
    TFileVersionInfo info;
    EXPECT_EQ(info.ExecutableFile(), TFileVersionInfo::OwnExecutable());
    // The country code joins the first translation's two 16-bit values as four upper-case hex
    // digits each: language 0x0405 and code page 0x04E2 give "040504E2".
    EXPECT_EQ(info.CountryCode(), "040504E2");
    EXPECT_EQ(info.CompanyName(), "QEL");
    EXPECT_EQ(info.FileVersion(), "1.3.0.0");
    EXPECT_EQ(info.ProductVersion(), "1.3.0.0");
    EXPECT_EQ(info.ProductName(), "");
    EXPECT_EQ(info.Comments(), "");
    VQelAppInfo app;
    // The application's version text is the file's version string.
    EXPECT_EQ(app.GetVersionText(), "1.3.0.0");
}

// A file with a recognisable header but no usable section table, a path that does not exist, and
// an ordinary system binary without the block all give empty texts. ExecutableFile still reports
// whatever path was set.
TEST(AppInfo, FilesWithoutVersionInformationGiveEmptyTexts)
{
    QTemporaryDir dir;
    const std::string garbage = dir.filePath(QStringLiteral("garbage")).toStdString();
    {
        // Writes the ELF magic and ident bytes followed by 200 bytes of 0xFF, so the start looks
        // like ELF but no valid section table can be found.
        std::ofstream out(garbage, std::ios::binary);
        out << "\x7f"
               "ELF\x02\x01"
            << std::string(200, '\xff');
    }
    TFileVersionInfo info;
    // Checks first that the own-executable read succeeds, so the empty texts below show that
    // SetExecutableFile re-reads the new file rather than that reading never worked.
    ASSERT_EQ(info.CompanyName(), "QEL");
    for (const std::string &path : {garbage, std::string("/nonexistent/file"), std::string("/bin/sh")}) {
        info.SetExecutableFile(path);
        EXPECT_EQ(info.ExecutableFile(), path);
        EXPECT_EQ(info.CountryCode(), "") << path;
        EXPECT_EQ(info.CompanyName(), "") << path;
        EXPECT_EQ(info.ProductVersion(), "") << path;
    }
}

namespace {

// A little-endian ELF file with a section table: an empty entry, ".text", the section names and
// the version block (the entry count the header gives can leave the last entry out).
struct ElfLayout
{
    // Chooses the 64-bit or 32-bit header and section-entry sizes and field offsets in elfFile.
    bool is64 = true;
    // Bytes stored as the last section's contents, normally built by versionBlock.
    std::string block;
    // Name given to the last section. The reader matches it exactly, as the ".qel_versions" case
    // shows.
    std::string blockSection = ".qel_version";
    bool blockCounted = true; // false: the block's entry lies past the count the header gives
};

// Copies the value's bytes in host byte order at offset `at`, first growing the string with zero
// bytes if the field would run past its end.
template <typename T> void put(std::string &out, size_t at, T value)
{
    if (out.size() < at + sizeof value)
        out.resize(at + sizeof value, '\0');
    std::memcpy(out.data() + at, &value, sizeof value);
}

// Appends the header, a four-byte ".text" payload, the section-name table, the block and then the
// section table, recording each offset as the string grows. The header fields that point at the
// table are filled in last.
std::string elfFile(const ElfLayout &layout)
{
    // The length 17 is explicit because of the embedded NULs. ".text" starts at offset 1,
    // ".shstrtab" at 7, and the block's name at 17, which are the name offsets used below.
    const std::string names = std::string("\0.text\0.shstrtab\0", 17) + layout.blockSection + '\0';
    const uint32_t textName = 1, namesName = 7, blockName = 17;
    const std::string text = "\x90\x90\x90\xc3";
    // ELF headers are 64 or 52 bytes and section entries 64 or 40 bytes for 64-bit and 32-bit
    // files.
    const size_t headerSize = layout.is64 ? 64 : 52, entrySize = layout.is64 ? 64 : 40;
    std::string out(headerSize, '\0');
    // The length 7 is explicit because the literal contains a NUL byte. Byte 4 is overwritten on
    // the next line with the class for the chosen width.
    out.replace(0, 7, "\x7f" "ELF\x00\x01\x01", 7);
    out[4] = layout.is64 ? 2 : 1;
    const size_t textAt = out.size();
    out += text;
    const size_t namesAt = out.size();
    out += names;
    const size_t blockAt = out.size();
    out += layout.block;
    const size_t tableAt = out.size();
    struct Entry
    {
        uint32_t name;
        size_t offset, size;
    };
    // Entry 0 is all zeros, the null section that ELF reserves. It is followed by the text, the
    // name table and the version block.
    const Entry entries[] = {{0, 0, 0}, {textName, textAt, text.size()}, {namesName, namesAt, names.size()},
                             {blockName, blockAt, layout.block.size()}};
    for (size_t i = 0; i < std::size(entries); ++i) {
        // Each entry sits at tableAt + i × entrySize. The resize zero-fills it, so every field not
        // written below stays zero.
        const size_t base = tableAt + i * entrySize;
        out.resize(base + entrySize, '\0');
        put(out, base, entries[i].name);
        if (layout.is64) {
            // In a 64-bit section entry the offset and size are at 0x18 and 0x20; in a 32-bit
            // entry they are 32-bit fields at 0x10 and 0x14.
            put(out, base + 0x18, uint64_t{entries[i].offset});
            put(out, base + 0x20, uint64_t{entries[i].size});
        } else {
            put(out, base + 0x10, static_cast<uint32_t>(entries[i].offset));
            put(out, base + 0x14, static_cast<uint32_t>(entries[i].size));
        }
    }
    // A count of 3 leaves the block's entry physically in the file but outside the table the
    // header describes. Index 2 marks the name table as the section that holds the names.
    const uint16_t count = layout.blockCounted ? 4 : 3, namesIndex = 2;
    if (layout.is64) {
        // These are the standard ELF header offsets of the section-table offset, entry size, entry
        // count and name-table index, at different positions for each width.
        put(out, 0x28, uint64_t{tableAt});
        put(out, 0x3A, static_cast<uint16_t>(entrySize));
        put(out, 0x3C, count);
        put(out, 0x3E, namesIndex);
    } else {
        put(out, 0x20, static_cast<uint32_t>(tableAt));
        put(out, 0x2E, static_cast<uint16_t>(entrySize));
        put(out, 0x30, count);
        put(out, 0x32, namesIndex);
    }
    return out;
}

// The block as the build embeds it: magic, language and code page, then name and value pairs.
std::string versionBlock(uint16_t language, uint16_t codePage,
                         const std::vector<std::pair<std::string, std::string>> &pairs)
{
    // Eight magic bytes come first, then each 16-bit value low byte first, so language 0x0405 is
    // written as 05 04.
    std::string out = "QELVINFO";
    for (uint16_t v : {language, codePage}) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    }
    // Each pair is written as name NUL value NUL, so an empty value is simply "Name\0\0" and does
    // not shift the names that follow.
    for (const auto &[name, value] : pairs)
        out += name + '\0' + value + '\0';
    // The extra NUL is an empty name that marks the end; the "pairs after the end mark" case shows
    // the reader stops at it.
    out += '\0';
    return out;
}

std::string writeFile(const QTemporaryDir &dir, const char *name, const std::string &bytes)
{
    const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

// Every text of the block reaches its property, from 64-bit and 32-bit files alike; the country
// code is the first translation's language and code page in upper-case hexadecimal.
TEST(AppInfo, EveryVersionTextIsReadFromSixtyFourAndThirtyTwoBitFiles)
{
    // One pair for each of the ten texts, each with a distinct value, so a mix-up between
    // properties would show.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"Comments", "c"},           {"CompanyName", "QEL"},        {"FileDescription", "fd"},
        {"FileVersion", "2.0.1.7"},  {"InternalName", "in"},        {"LegalCopyright", "(c) QEL"},
        {"LegalTradeMarks", "tm"},   {"OriginalFilename", "of.exe"}, {"ProductName", "Configurator"},
        {"ProductVersion", "2.0.0.0"}};
    QTemporaryDir dir;
    for (const bool is64 : {true, false}) {
        const std::string path =
            writeFile(dir, is64 ? "elf64" : "elf32", elfFile({is64, versionBlock(0x0c1a, 0xfde9, pairs)}));
        TFileVersionInfo info;
        info.SetExecutableFile(path);
        SCOPED_TRACE(is64 ? "64-bit" : "32-bit");
        // Worked example: language 0x0c1a and code page 0xfde9 become "0C1A" and "FDE9",
        // upper-cased, with the language first.
        EXPECT_EQ(info.CountryCode(), "0C1AFDE9");
        EXPECT_EQ(info.Comments(), "c");
        EXPECT_EQ(info.CompanyName(), "QEL");
        EXPECT_EQ(info.FileDescription(), "fd");
        EXPECT_EQ(info.FileVersion(), "2.0.1.7");
        EXPECT_EQ(info.InternalName(), "in");
        EXPECT_EQ(info.LegalCopyright(), "(c) QEL");
        EXPECT_EQ(info.LegalTradeMarks(), "tm");
        EXPECT_EQ(info.OriginalFilename(), "of.exe");
        EXPECT_EQ(info.ProductName(), "Configurator");
        EXPECT_EQ(info.ProductVersion(), "2.0.0.0");
    }
}

// An empty value is a value like any other: the pairs after it keep their names; names the
// reader does not know are passed over.
TEST(AppInfo, EmptyAndUnknownVersionValuesLeaveTheOthersInPlace)
{
    QTemporaryDir dir;
    // "Build" is not a name the reader knows and is passed over. The empty Comments and
    // ProductVersion values still leave CompanyName and FileVersion readable.
    const std::string path = writeFile(
        dir, "elf", elfFile({true, versionBlock(0x0405, 0x04e2, {{"Comments", ""}, {"Build", "17"},
                                                                {"CompanyName", "QEL"}, {"ProductVersion", ""},
                                                                {"FileVersion", "1.3.0.0"}})}));
    TFileVersionInfo info;
    info.SetExecutableFile(path);
    EXPECT_EQ(info.CountryCode(), "040504E2");
    EXPECT_EQ(info.Comments(), "");
    EXPECT_EQ(info.CompanyName(), "QEL");
    EXPECT_EQ(info.ProductVersion(), "");
    EXPECT_EQ(info.FileVersion(), "1.3.0.0");
}

// The version block is read where the section table names it, up to its end mark; a file whose
// block cannot be found there leaves every text empty.
TEST(AppInfo, VersionBlockIsReadOnlyWhereTheSectionTableNamesIt)
{
    const std::string block = versionBlock(0x0405, 0x04e2, {{"CompanyName", "QEL"}});
    struct Case
    {
        const char *what;
        ElfLayout layout;
        const char *company, *country;
    };
    // The first three layouts are accepted. A block that merely has its translation and no texts
    // still yields a country code. The rest, an uncounted entry, another section name, a wrong
    // magic, or only three of the four translation bytes, yield neither text nor code.
    const Case cases[] = {
        {"64-bit, block counted", {true, block}, "QEL", "040504E2"},
        {"pairs after the end mark",
         {true, block + "x" + '\0' + "CompanyName" + '\0' + "Other" + '\0'},
         "QEL",
         "040504E2"},
        {"translation only, no texts", {true, std::string("QELVINFO\x05\x04\xe2\x04", 12)}, "", "040504E2"},
        {"64-bit, block past the count", {true, block, ".qel_version", false}, "", ""},
        {"32-bit, block past the count", {false, block, ".qel_version", false}, "", ""},
        {"section of another name", {true, block, ".qel_versions"}, "", ""},
        {"block without its magic", {true, "QELVINFX" + block.substr(8)}, "", ""},
        {"block too short for the translation", {true, "QELVINFO\x05\x04\xe2"}, "", ""},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        TFileVersionInfo info;
        // Every case writes the same file name, so each info is checked before the next case
        // overwrites the file.
        info.SetExecutableFile(writeFile(dir, "elf", elfFile(c.layout)));
        EXPECT_EQ(info.CompanyName(), c.company) << c.what;
        EXPECT_EQ(info.CountryCode(), c.country) << c.what;
    }
}

// The hook is installed only because the info is created between BeginLoading and EndLoading. A
// user event and a title change do not trigger it. The first show runs it before the window's own
// handler, and a later show after hide does not run it again.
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
    // An event that is not a show must not count as the first show.
    QEvent other(QEvent::User);
    QCoreApplication::sendEvent(&window, &other);
    window.setWindowTitle(QStringLiteral("not yet shown"));
    EXPECT_TRUE(log.empty()) << "other events of the window are not its first show";
    window.show();
    window.hide();
    window.show();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "show", "show"}));
}

// The info is created without BeginLoading/EndLoading around it, so the hook is never installed
// and only the window's own handler runs.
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
    // Passing null is accepted and does nothing.
    info.FixPixelsPerInch(nullptr);
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *child = new QWidget;
    layout->addWidget(child);
    window->resize(333, 222);
    info.FixPixelsPerInch(window);
    // After the call the window is on the fixed list, its size is unchanged, and its layout has
    // been recomputed immediately, so the child already fills the margin-less window. A second
    // call leaves the size alone again.
    EXPECT_TRUE(info.IsFixed(window));
    EXPECT_EQ(window->size(), QSize(333, 222));
    EXPECT_EQ(child->geometry(), QRect(0, 0, 333, 222)) << "the layout is recomputed at once";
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
    // The timer stops once the event has been raised, so the further runEvents below cannot raise
    // it a second time.
    EXPECT_FALSE(info.TimerActive());
    runEvents();
    EXPECT_EQ(raised, 1);
}

// Naming a splash class that is not registered makes EndLoading throw a runtime_error whose text,
// including its CRLF line breaks, must match exactly.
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
    // The splash's minimum time is measured on the test clock, which moves only through advance,
    // while the polling timer runs on Qt's real time.
    TestClock clock(5000);
    RegisterFormClass("TfrmSplash", [] { return new QWidget; });
    EXPECT_TRUE(IsFormClassRegistered("TfrmSplash"));
    OwnerWindow window;
    window.BeginLoading();
    auto *info = new VQelAppInfo(&window);
    int running = 0;
    info->OnApplRunning = [&](VQelAppInfo *) { ++running; };
    info->SetSplashFormClass("TfrmSplash");
    info->SetSplashMinTime(300);
    window.EndLoading();
    ASSERT_NE(info->SplashForm(), nullptr);
    EXPECT_TRUE(info->SplashForm()->isVisible());
    // After exactly 300 ms of a 300 ms minimum the splash still stays, because the time must pass
    // the minimum. The advance(1) below brings it to 301 and closes the splash.
    clock.advance(300);
    runEvents();
    EXPECT_NE(info->SplashForm(), nullptr) << "300 ms have not yet passed 300";
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(info->TimerActive());
    runEvents();
    // OnApplRunning fires once the loop runs, while the splash is still waiting, and is not raised
    // again when the splash closes.
    EXPECT_EQ(running, 1) << "the loop runs: reported once, however long the splash stays";
    clock.advance(1);
    runEvents();
    EXPECT_EQ(info->SplashForm(), nullptr);
    EXPECT_TRUE(window.isVisible()) << "MainVisible";
    EXPECT_FALSE(info->TimerActive());
    EXPECT_EQ(running, 1);
    // Leaves the name unregistered again, which the earlier test expects for the same class name.
    UnregisterFormClass("TfrmSplash");
    EXPECT_FALSE(IsFormClassRegistered("TfrmSplash"));
}

// A panel of the owner window that is itself a component.
class Panel : public QWidget, public qel::util::TComponent
{
public:
    // The panel is both a child widget of the window and a component owned by it, so the info's
    // owner is a control rather than the window.
    explicit Panel(OwnerWindow &window) : QWidget(&window), qel::util::TComponent(&window, "Panel") {}
    QObject *Object() const override { return const_cast<Panel *>(this); }
};

// When the splash goes, the nearest owner that is a window is shown, not a control in between.
TEST(AppInfo, SplashHandsOverToTheNearestOwningWindow)
{
    TestClock clock(5000);
    RegisterFormClass("TfrmSplash", [] { return new QWidget; });
    OwnerWindow window;
    window.BeginLoading();
    auto *panel = new Panel(window);
    auto *info = new VQelAppInfo(panel);
    info->SetSplashFormClass("TfrmSplash");
    window.EndLoading();
    ASSERT_NE(info->SplashForm(), nullptr);
    // No minimum time is set in this test, so advancing the test clock by 1 ms is enough for the
    // splash to close.
    clock.advance(1);
    runEvents();
    EXPECT_EQ(info->SplashForm(), nullptr);
    EXPECT_TRUE(window.isVisible());
    // The panel becomes visible because its parent window is shown.
    EXPECT_TRUE(panel->isVisible());
    UnregisterFormClass("TfrmSplash");
}

// A splash window made invisible is not waited for; MainVisible false keeps the
// main window hidden when the splash goes.
TEST(AppInfo, SplashAndMainVisibilityAsSet)
{
    TestClock clock(5000);
    RegisterFormClass("TfrmSplash", [] { return new QWidget; });
    struct Case
    {
        bool splashVisible, mainVisible;
        bool splashStays; // after the minimum time
    };
    // The first case uses a visible splash with the main window kept hidden. The second uses an
    // invisible splash with MainVisible on.
    for (const Case c : {Case{true, false, false}, Case{false, true, true}}) {
        SCOPED_TRACE(testing::Message() << "SplashVisible " << c.splashVisible << ", MainVisible " << c.mainVisible);
            OwnerWindow window;
        window.BeginLoading();
        auto *info = new VQelAppInfo(&window);
        info->SetSplashFormClass("TfrmSplash");
        info->SetSplashVisible(c.splashVisible);
        info->SetMainVisible(c.mainVisible);
        info->SetSplashMinTime(300);
        window.EndLoading();
        ASSERT_NE(info->SplashForm(), nullptr);
        EXPECT_EQ(info->SplashForm()->isVisible(), c.splashVisible);
        runEvents();
        // The timer runs only while there is a visible splash to wait for.
        EXPECT_EQ(info->TimerActive(), c.splashVisible) << "no visible splash: nothing to wait for";
        // 301 ms passes the 300 ms minimum.
        clock.advance(301);
        runEvents();
        // The invisible splash is never closed because nothing waits on it. The visible one closes
        // but, with MainVisible off, does not show the window.
        EXPECT_EQ(info->SplashForm() != nullptr, c.splashStays);
        EXPECT_FALSE(window.isVisible()) << "only a visible splash hands over to the main window";
        EXPECT_FALSE(info->TimerActive());
    }
    UnregisterFormClass("TfrmSplash");
}

// The handler refuses twice and then agrees, so QueryEndSession asks three times before returning
// true. A handler that always refuses makes close() return false and keeps the form visible.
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

// The user answers the window's question through the event loop: the session end keeps handling
// events until the answer has come.
TEST(ImprovedForm, SessionEndHandlesPendingEventsBetweenQuestions)
{
    VQelImprovedForm form;
    bool answered = false;
    int asked = 0;
    // The queued lambda runs only when events are processed, so `answered` turns true only if
    // QueryEndSession handles events between its questions.
    QMetaObject::invokeMethod(&form, [&] { answered = true; }, Qt::QueuedConnection);
    // The 1000-question limit ends the loop if events were never processed, and the final check
    // tells the two outcomes apart.
    form.OnCloseQuery = [&](VQelImprovedForm *) { return answered || ++asked > 1000; };
    EXPECT_TRUE(form.QueryEndSession());
    EXPECT_TRUE(answered);
    EXPECT_LE(asked, 1000) << "the answer came from the event loop, not from giving up";
}

TEST(ImprovedForm, WithoutAQuestionTheWindowClosesAndTheSessionMayEnd)
{
    VQelImprovedForm form;
    form.show();
    // With no handler CloseQuery returns true. A false here would make QueryEndSession ask
    // forever, so the test stops before calling it.
    ASSERT_TRUE(form.CloseQuery()) << "the session end would wait for ever";
    EXPECT_TRUE(form.QueryEndSession());
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    form.OnCloseQuery = [](VQelImprovedForm *) { return true; };
    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
}
