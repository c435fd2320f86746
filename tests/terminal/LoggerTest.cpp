// The logger: file naming, the owed line break, the three conversions, the roll-over at
// midnight and the quiet handling of files and folders that cannot be used.
#include "TestClock.h"
#include "terminal/VQelLogger.h"
#include "util/TickHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace qel::terminal;
using qel::test::TestClock;

namespace {

// 2024-03-05 at noon, as days since 1899-12-30.
constexpr double kNoon = 45356.5;
// The prefix every line gets while the fixture's clock stands at kNoon and vqlofDate is on: the
// stamp text, then a colon and a blank, before the line type's prefix.
const std::string kStamp = "2024-03-05 12:00:00.000: ";

// Reads a whole file as bytes. A file that does not exist gives an empty string, so a test can
// compare against "" after the file was removed or never made.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The clock is declared first, so it is built before the logger and destroyed after it: the logger
// reads the test clock for its whole life, also while it closes. The folder outlives the logger
// too, so the file is closed before the folder goes. The "logs/" subfolder does not exist yet; the
// logger has to make it when it first opens a file.
struct LoggerFixture : ::testing::Test
{
    TestClock clock{1000, kNoon};
    QTemporaryDir dir;
    VQelLogger logger;

    LoggerFixture() { logger.SetLogPath(folder()); }
    std::string folder() const { return dir.path().toStdString() + "/logs/"; }
    std::string today() const { return folder() + "2024-03-05"; }
};

} // namespace

// The third case is 0.1 µs before midnight at the start of 2024-03-05. Rounding to whole
// milliseconds carries into the next second, minute, hour and day, so the stamp shows the new
// date.
TEST(LoggerNames, TimeStampMatchesTheStoredDateTimeOfTheMainWindow)
{
    EXPECT_EQ(VQelLogger::TimeStamp(43573.65671185185), "2019-04-18 15:45:39.904");
    EXPECT_EQ(VQelLogger::TimeStamp(kNoon), "2024-03-05 12:00:00.000");
    EXPECT_EQ(VQelLogger::TimeStamp(45356.0 - 0.0000001 / 86400.0), "2024-03-05 00:00:00.000");

    // The clock's separators are the locale's time separator.
    qel::util::SetTimeSeparatorSource([] { return std::string("."); });
    // The source is reset before the check, so a failing check cannot leave the dotted separator
    // for later tests. Only the clock's separators change; the date keeps its dashes.
    const std::string dotted = VQelLogger::TimeStamp(43573.65671185185);
    qel::util::SetTimeSeparatorSource({});
    EXPECT_EQ(dotted, "2019-04-18 15.45.39.904");
}

TEST(LoggerNames, MakeFileNameFollowsTheNamingStyle)
{
    VQelLogger logger;
    struct Case
    {
        const char *path;
        VQelLoggerNewFileStyle style;
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"/var/log/q/", vqlnfOnOpen, "2024-03-05", "/var/log/q/2024-03-05"},
        {"/var/log/q/", vqlnfDaily, "2024-03-05 cfg", "/var/log/q/2024-03-05 cfg"},
        {"/d/logs/*.txt", vqlnfOnOpen, "2024-03-05", "/d/logs/2024-03-05.txt"},
        {"/d/logs/*.txt", vqlnfOnOpen, "2024-03-05 cfg", "/d/logs/2024-03-05 cfg.txt"},
        {"/d/*/*.txt", vqlnfDaily, "x", "/d/x/x.txt"},
        {"/d/one.log", vqlnfExact, "2024-03-05", "/d/one.log"},
        {"/d/", vqlnfExact, "2024-03-05", "/d/2024-03-05"},
        {"/d/pre-", vqlnfDisabled, "2024-03-05", "/d/pre-2024-03-05"},
    };
    for (const Case &c : cases) {
        logger.SetLogPath(c.path);
        logger.SetNewFileStyle(c.style);
        EXPECT_EQ(logger.MakeFileName(c.text), c.expected) << c.path << " + " << c.text;
    }
    logger.SetLogPath("rel/");
    logger.SetNewFileStyle(vqlnfOnOpen);
    // A relative path is resolved against the process's working folder at the time of the call.
    EXPECT_EQ(logger.MakeFileName("d"), (std::filesystem::current_path() / "rel/d").string());
}

TEST(LoggerNames, DefaultLogPathIsAUserFolder)
{
    VQelLogger logger;
    EXPECT_EQ(logger.LogPath(), VQelLogger::DefaultLogPath());
    EXPECT_EQ(logger.LogPath().back(), '/');
    EXPECT_NE(logger.LogPath().find("QEL/logs/"), std::string::npos);
    EXPECT_EQ(logger.Options(), vqlofDate | vqlofLinetype);
    EXPECT_EQ(logger.NewFileStyle(), vqlnfOnOpen);
    EXPECT_EQ(logger.NewFileOpenFlags(), 2147483648u);
}

TEST_F(LoggerFixture, StrippedLineEndLeavesTheBreakOwed)
{
    // The trailing CR LF is not written but counted as one owed break. The next text pays it
    // before its own stamp and the "+ " prefix of ltInLine.
    logger.logData(VQelTerminal_ltInLine, "AB\r\n");
    EXPECT_EQ(readFile(today()), kStamp + "+ AB");
    EXPECT_EQ(logger.PendingRN(), 1);
    logger.logData(VQelTerminal_ltInLine, "CD");
    EXPECT_EQ(readFile(today()), kStamp + "+ AB\r\n" + kStamp + "+ CD");
}

TEST_F(LoggerFixture, TextsOfOneTypeFormOneLineAndAnEndLineBreaksIt)
{
    // "AB" and "CD" have the same type, so they join on one "- " line. The empty text and the two
    // end-of-line calls together put only one break after it. ltOutBin is written as "#" followed
    // by "hh " groups, and ltExtraR gets the "! " prefix.
    logger.logData(VQelTerminal_lt_NoType, {}); // nothing open yet: nothing written
    logger.logData(VQelTerminal_ltOutLine, "AB");
    logger.logData(VQelTerminal_ltOutLine, "CD");
    logger.logData(VQelTerminal_ltOutLine, "");
    logger.logData(VQelTerminal_lt_NoType, {});
    logger.logData(VQelTerminal_lt_NoType, {});
    logger.logData(VQelTerminal_ltOutBin, std::string("\x01\xff", 2));
    logger.logData(VQelTerminal_ltExtraR, "x");
    EXPECT_EQ(readFile(today()), kStamp + "- ABCD\r\n" + kStamp + "- #01 FF \r\n" + kStamp + "! x");
}

TEST_F(LoggerFixture, EndOfLineRightAfterOpeningWritesNothing)
{
    logger.logData(VQelTerminal_ltInLine, "a");
    logger.Close();
    ASSERT_EQ(readFile(today()), kStamp + "+ a\r\n");
    // Reopened (not empty, no smooth append): a break is owed, the end of line pays it.
    ASSERT_TRUE(logger.Open2("2024-03-05"));
    EXPECT_EQ(logger.PendingRN(), 1);
    QFile::remove(QString::fromStdString(today()));
    logger.Close();
    ASSERT_TRUE(logger.Open2("2024-03-05"));
    EXPECT_EQ(logger.PendingRN(), 2);
    logger.logData(VQelTerminal_lt_NoType, {});
    EXPECT_EQ(readFile(today()), "");
}

TEST_F(LoggerFixture, ConversionsKeepTheFileReadable)
{
    // With no options there is neither stamp nor line type prefix, so the file holds only the
    // converted text. ltExtra escapes tab, control bytes, backslash, CR and LF, and leaves 0x7F
    // and 0xE9 as they are. ltInText writes other control bytes and bytes from 0x80 up as <#hh>
    // groups. The lone "\r\n" gives the empty line between "<#0D>" and "00 FF ".
    logger.SetOptions(0);
    struct Case
    {
        VQelTerminal_LineType type;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {VQelTerminal_ltExtra, std::string("a\tb\x01\\\r\n\x7f\xe9", 9), "a\\tb\\x01\\\\\\r\\n\x7f\xe9"},
        {VQelTerminal_ltInText, std::string("A\x01\x80") + "\r\n\r\n\r", "A<#01><#80>\r\n\r<#0D>"},
        {VQelTerminal_ltInText, "\r\n", ""}, // line ends alone: an empty line
        {VQelTerminal_ltInBin, std::string("\x00\xff", 2), "00 FF "},
    };
    for (const Case &c : cases) {
        logger.logData(c.type, c.in);
        logger.logData(VQelTerminal_lt_NoType, {});
    }
    // Five line ends: the last four go, so one CR stays and shows as a group.
    EXPECT_EQ(readFile(today()), "a\\tb\\x01\\\\\\r\\n\x7f\xe9\r\nA<#01><#80><#0D>\r\n\r\n00 FF \r\n");
}

TEST_F(LoggerFixture, SmoothAppendStartsWithoutAnExtraBreak)
{
    logger.logData(VQelTerminal_ltInLine, "one");
    logger.Close();
    // The first file ends in the break that Close paid. Smooth append does not owe another one on
    // reopening, and without vqlofDate the second line has no stamp.
    logger.SetOptions(vqlofLinetype | vqloSmoothAppend);
    logger.logData(VQelTerminal_ltInLine, "two");
    EXPECT_EQ(readFile(today()), kStamp + "+ one\r\n+ two");
}

TEST_F(LoggerFixture, DisableAppendMovesToTheNameWithTheExecutable)
{
    const std::string exe = VQelLogger::ExecutableName();
    ASSERT_FALSE(exe.empty());
    std::filesystem::create_directories(folder());
    // An existing file at the day's name is never appended to under vqloDisableAppend. The logger
    // moves on to the name plus " " and the executable name, and leaves "old" untouched.
    std::ofstream(today()) << "old";
    logger.SetOptions(vqlofLinetype | vqloDisableAppend);
    logger.logData(VQelTerminal_ltInLine, "x");
    EXPECT_EQ(logger.OpenFileName(), today() + " " + exe);
    EXPECT_EQ(readFile(today()), "old");
    logger.Close();
    // With the first two names taken, the numbered ones follow from 1.
    logger.logData(VQelTerminal_ltInLine, "y");
    EXPECT_EQ(logger.OpenFileName(), today() + " " + exe + "-1");
    logger.Close();
    // With all numbered names taken too, the ninth is taken whatever is in it.
    for (int i = 2; i <= 9; ++i)
        std::ofstream(today() + " " + exe + "-" + std::to_string(i)) << i;
    // Files -2 to -9 now exist, and -1 holds "y". No free name is left, so -9 is appended to: its
    // "9", the owed break, then "+ z".
    logger.logData(VQelTerminal_ltInLine, "z");
    EXPECT_EQ(logger.OpenFileName(), today() + " " + exe + "-9");
    EXPECT_EQ(readFile(logger.OpenFileName()), "9\r\n+ z");
}

TEST_F(LoggerFixture, AFileHeldElsewhereIsSkippedSilently)
{
    // A folder in the way stands for a file that another program holds.
    std::filesystem::create_directories(today());
    // The logger falls back to the executable-named file and reports no error.
    logger.logData(VQelTerminal_ltInLine, "x");
    EXPECT_EQ(logger.OpenFileName(), today() + " " + VQelLogger::ExecutableName());
}

TEST_F(LoggerFixture, DailyRollsOverAtMidnight)
{
    logger.SetNewFileStyle(vqlnfDaily);
    // 23:59:59.900 plus 200 ms is 00:00:00.100 on the next day. Under vqlnfDaily the old file gets
    // its owed break and is closed, and "early" starts a new file named for 2024-03-06.
    clock.setNow(45356.0 + (86400.0 - 0.1) / 86400.0); // 23:59:59.900
    logger.logData(VQelTerminal_ltInLine, "late");
    clock.advance(200);
    logger.logData(VQelTerminal_ltInLine, "early");
    EXPECT_EQ(readFile(today()), "2024-03-05 23:59:59.900: + late\r\n");
    EXPECT_EQ(readFile(folder() + "2024-03-06"), "2024-03-06 00:00:00.100: + early");
    EXPECT_EQ(logger.OpenDate(), "2024-03-06");
    logger.Close();
    EXPECT_EQ(logger.OpenDate(), "") << "a closed logger has no file date";

    // Without vqlnfDaily the file of the opening day goes on.
    VQelLogger onOpen;
    onOpen.SetLogPath(folder());
    onOpen.SetOptions(0);
    onOpen.logData(VQelTerminal_ltOutLine, "a");
    // onOpen first wrote at 2024-03-06 00:00:00.100, because the clock was already past midnight.
    // A full day later it keeps that file rather than opening the one for 2024-03-07.
    clock.advance(86400000);
    onOpen.logData(VQelTerminal_ltOutLine, "b");
    EXPECT_EQ(onOpen.OpenFileName(), folder() + "2024-03-06");
}

TEST_F(LoggerFixture, AFolderThatCannotBeMadeIsRetriedWithTheNextText)
{
    std::filesystem::create_directories(dir.path().toStdString());
    // A plain file named "logs" stops the folder from being made. The first text is lost and the
    // logger stays closed. Once the file is removed, the next text opens normally, and "lost"
    // never shows up in the file.
    std::ofstream(dir.path().toStdString() + "/logs") << "a file where the folder should be";
    logger.logData(VQelTerminal_ltInLine, "lost");
    EXPECT_FALSE(logger.IsOpen());
    std::filesystem::remove(dir.path().toStdString() + "/logs");
    logger.logData(VQelTerminal_ltInLine, "kept");
    EXPECT_TRUE(logger.IsOpen());
    EXPECT_EQ(readFile(today()), kStamp + "+ kept");
}

TEST_F(LoggerFixture, ExactGivesUpUntilThePathOrStyleIsSetAgain)
{
    logger.SetNewFileStyle(vqlnfExact);
    // Opening the path as an exact file fails, so OpenFailed is set and Open2 refuses as well.
    // Setting the style again, even the same style, clears the flag. After that a file path is
    // used exactly as given.
    logger.SetLogPath(dir.path().toStdString()); // a folder: cannot be opened as a file
    logger.logData(VQelTerminal_ltInLine, "a");
    EXPECT_TRUE(logger.OpenFailed());
    EXPECT_FALSE(logger.Open2("2024-03-05"));
    logger.SetNewFileStyle(vqlnfExact);
    EXPECT_FALSE(logger.OpenFailed());
    const std::string file = dir.path().toStdString() + "/exact.log";
    logger.SetLogPath(file);
    logger.logData(VQelTerminal_ltInLine, "b");
    EXPECT_EQ(readFile(file), kStamp + "+ b");
}

TEST_F(LoggerFixture, AFullDiskClosesTheFileAndTheNextTextTriesAgain)
{
    logger.SetNewFileStyle(vqlnfExact);
    // Opening "/dev/full" works but every write fails. The logger closes the file without setting
    // OpenFailed, so each later text tries again. "b" fails the same way, and a usable path
    // resumes logging.
    logger.SetLogPath("/dev/full");
    logger.logData(VQelTerminal_ltInLine, "a");
    EXPECT_FALSE(logger.IsOpen()) << "a failed write closes the file";
    EXPECT_FALSE(logger.OpenFailed());
    logger.logData(VQelTerminal_ltInLine, "b");
    EXPECT_FALSE(logger.IsOpen());
    // Room again: logging resumes.
    const std::string file = dir.path().toStdString() + "/resumed.log";
    logger.SetLogPath(file);
    logger.logData(VQelTerminal_ltInLine, "c");
    EXPECT_EQ(readFile(file), kStamp + "+ c");
}

TEST_F(LoggerFixture, DisabledOpensNothing)
{
    // With logging disabled, no file is opened and the folder is not even made.
    logger.SetNewFileStyle(vqlnfDisabled);
    logger.logData(VQelTerminal_ltInLine, "a");
    EXPECT_FALSE(logger.IsOpen());
    EXPECT_FALSE(QDir(QString::fromStdString(folder())).exists());
}
