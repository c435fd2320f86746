// The language set: language files in a temporary working directory merged into the built-in
// texts (passes A and B, RuntimeDirs), unusable files skipped, 8-bit files, the order of a new
// language, switching and the re-reading of the current language's file.
#include "language/VQelLanguage.h"

#include "LanguageTestSupport.h"
#include "language/BuiltinTexts.h"
#include "language/DateTimeFormat.h"
#include "language/FormatSettings.h"
#include "util/TickHelpers.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qel::language;
using qel::test::LngText;
using qel::test::ScopedEnv;
using qel::test::WriteFile;

namespace {

// A temporary working directory (the default CfgDirectory "." is the process's current
// directory) and the user's default language.
class LanguageSetTest : public ::testing::Test
{
protected:
    // Makes the fresh temporary directory current, so the engine's default CfgDirectory "." sees
    // only the files each test writes. If either assert fails, the test body is skipped and the
    // real working directory is never touched.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    }
    // Restores the directory that was current before SetUp, so later tests and the removal of
    // m_dir do not start from inside it.
    void TearDown() override { QDir::setCurrent(m_previous); }

    // Clearing m_env first restores the variables saved by an earlier call. Each new ScopedEnv
    // then saves the original value, not one this fixture set. LC_ALL and LC_MESSAGES are unset
    // because they override LANG, which leaves LANG alone to pick the user's language.
    void UseLanguage(const char *lang)
    {
        m_env.clear();
        m_env.push_back(std::make_unique<ScopedEnv>("LC_ALL", nullptr));
        m_env.push_back(std::make_unique<ScopedEnv>("LC_MESSAGES", nullptr));
        m_env.push_back(std::make_unique<ScopedEnv>("LANG", lang));
    }

    // Builds an absolute path inside m_dir. It names the same file as the bare name, since m_dir
    // is the current directory.
    std::string Path(const std::string &name) const { return m_dir.path().toStdString() + "/" + name; }

    // The main window's engine with the built-in texts, CfgDirectory ".".
    VQelLanguage &Engine(const std::function<void(VQelLanguage &)> &configure = {})
    {
        // Every call makes a new owner and a new engine, so each test can build engines again
        // after changing files or LANG.
        m_owner = std::make_unique<qel::util::TComponent>(nullptr, "frmMain");
        // The engine is made and configured inside the owner's loading phase. Events set by
        // configure still see the first language being applied, as
        // SwitchingRaisesEventsOnlyForARealChange shows, so that step happens no earlier than
        // EndLoading.
        m_owner->BeginLoading();
        auto *engine = new VQelLanguage(m_owner.get(), "VQelLanguage1");
        engine->SetVersion("1.25");
        engine->SetStartupAnyLanguages(BuiltinAnyLanguageTexts());
        engine->SetStartupLanguages(BuiltinLanguageTexts());
        // Counts change events for the tests that check how many switches took effect. A configure
        // callback may replace this handler.
        engine->OnChangeLanguage = [this](VQelLanguage *) { ++m_changes; };
        if (configure)
            configure(*engine);
        m_owner->EndLoading();
        return *engine;
    }

    // Lists the language ids in the engine's list order, which is also the order
    // SelectLanguageIndex indexes.
    static std::vector<int> Ids(const VQelLanguage &e)
    {
        std::vector<int> out;
        for (const auto &r : e.Languages())
            out.push_back(r->Id());
        return out;
    }

    // The working directory of the test. It holds every language file the tests write.
    QTemporaryDir m_dir;
    // The directory that was current before SetUp, restored by TearDown.
    QString m_previous;
    // Restores LC_ALL, LC_MESSAGES and LANG when the next UseLanguage call runs or the fixture is
    // destroyed.
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
    std::unique_ptr<qel::util::TComponent> m_owner;
    // The number of OnChangeLanguage calls made through the handler installed by Engine().
    int m_changes = 0;
};

// A language of its own: a quoted hex id, a FileName and one Texts key. LngText adds the byte
// order mark and CR LF line ends.
const std::string kGerman = LngText({"[General]", "FileName=\"German.lng\"", "LanguageId=\"0x0407\"", "",
                                     "[Texts]", "Version=\"Fassung\"", ""});

TEST_F(LanguageSetTest, GermanFileAddsALanguageInItsPlace)
{
    struct Case
    {
        const char *lang;
        std::vector<int> order;
    };
    // The file is written once before the loop, so every engine built in the loop scans it.
    WriteFile(Path("German.lng"), kGerman);
    // In each case the user's language comes first and becomes current. German sits second for
    // en_US, third for cs_CZ and first for de_DE.
    for (const Case &c :
         {Case{"en_US.UTF-8", {0x0409, 0x0407, 0x0405}}, Case{"cs_CZ.UTF-8", {0x0405, 0x0409, 0x0407}},
          Case{"de_DE.UTF-8", {0x0407, 0x0409, 0x0405}}}) {
        UseLanguage(c.lang);
        VQelLanguage &e = Engine();
        EXPECT_EQ(Ids(e), c.order) << c.lang;
        EXPECT_EQ(e.GetLanguageId(), c.order.front()) << c.lang;
    }
    // LANG is still de_DE from the last loop pass, so German is already current and
    // SetLanguageId(0x0407) only confirms it.
    VQelLanguage &e = Engine();
    e.SetLanguageId(0x0407);
    EXPECT_EQ(e.GetText("Version"), "Fassung");
    // A key that neither the file nor any family text holds comes back as the key itself.
    EXPECT_EQ(e.GetText("StartScan"), "StartScan") << "German has no such key, and no family text holds it";
    const LanguageRecord *german = e.FindLanguage(0x0407);
    ASSERT_NE(german, nullptr);
    EXPECT_TRUE(german->FromFile);
    EXPECT_EQ(german->FileName, "German.lng");
    // The display name does not come from the file, which has no name entry.
    EXPECT_EQ(german->DisplayName, "Deutsch");
    EXPECT_EQ(german->Charset, 0);
    EXPECT_EQ(german->ImageIndex, -1) << "no IconString, no flag";
    // Index 1 holds Monday because the day arrays start at Sunday, as the Afrikaans test shows.
    EXPECT_EQ(FormatSettings().longDayNames[1], "Montag") << "the locale formats follow the language";
    EXPECT_EQ(FormatSettings().decimalSeparator, u',');
}

TEST_F(LanguageSetTest, CzechFileOverridesKeyByKeyAndRuntimeCopyOnlyAdds)
{
    UseLanguage("cs_CZ.UTF-8");
    // The unquoted decimal id 1029 is 0x0405, so this file merges into the built-in Czech
    // language, although its name is Czech2.lng.
    const std::string file = LngText({"[General]", "LanguageId=1029", "", "[Texts]",
                                      "Version=\"Verze z\xC2\xA0souboru\"", "NewKey=\"nov\xC3\xBD\"", ""});
    WriteFile(Path("Czech2.lng"), file);
    {
        VQelLanguage &e = Engine();
        ASSERT_EQ(e.GetLanguageId(), 0x0405);
        // A value from a file in CfgDirectory replaces the built-in value of the same key.
        EXPECT_EQ(e.GetSectionText("Texts", "Version", "d"), "Verze z\xC2\xA0souboru");
        EXPECT_EQ(e.GetSectionText("Texts", "NewKey", "d"), "nov\xC3\xBD");
        EXPECT_EQ(e.GetSectionText("Texts", "StartScan", "d"), "&Spustit scan") << "other keys stay";
        // The merge adds no entry: the list holds only the two built-in languages.
        EXPECT_EQ(e.Languages().size(), 2u);
        // After the merge the built-in language counts as read from a file.
        EXPECT_TRUE(e.CurrentLanguage()->FromFile);
    }
    // The same file is moved into a RuntimeDirs directory, and the engine is rebuilt so it scans
    // only there.
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("runtime")));
    ASSERT_TRUE(
        QFile::rename(QString::fromStdString(Path("Czech2.lng")), QStringLiteral("runtime/Czech2.lng")));
    VQelLanguage &e = Engine([](VQelLanguage &engine) { engine.SetRuntimeDirs({"runtime"}); });
    EXPECT_EQ(e.GetSectionText("Texts", "Version", "d"), "Verze") << "a RuntimeDirs file does not replace";
    EXPECT_EQ(e.GetSectionText("Texts", "NewKey", "d"), "nov\xC3\xBD") << "but adds what is missing";
    // A file that only fills gaps leaves the language marked as not coming from a file.
    EXPECT_FALSE(e.CurrentLanguage()->FromFile);
    // A specific language that no language has is skipped in RuntimeDirs.
    WriteFile("runtime/German.lng", kGerman);
    // Setting RuntimeDirs on a live engine rescans. German is then still absent, because no German
    // language exists for the file to join.
    e.SetRuntimeDirs({"runtime"});
    EXPECT_EQ(e.FindLanguage(0x0407), nullptr);
}

TEST_F(LanguageSetTest, FamilyFilesNeedTheirLanguageCommonFilesAlwaysMerge)
{
    UseLanguage("en_US.UTF-8");
    // A primary-language id of 0x0007 makes this a family file. It joins only when a language of
    // that family, such as 0x0407, exists.
    WriteFile(Path("GermanFamily.lng"),
              LngText({"[General]", "LanguageId=\"0x0007\"", "[Texts]", "Family=\"Familie\""}));
    // Id 0x0000 marks a file that every language sees. Its Common section collides with a key of
    // the built-in common texts.
    WriteFile(Path("Common.lng"), LngText({"[General]", "LanguageId=\"0x0000\"", "[Texts]",
                                           "Everyone=\"all\"", "", "[Common]", "Yes=\"Replaced\""}));
    {
        VQelLanguage &e = Engine();
        EXPECT_EQ(e.FindLanguage(0x0007), nullptr) << "no German language, no German family";
        EXPECT_EQ(e.GetText("Everyone"), "all");
        // The raw text of the 0x0000 entry shows that the file's value replaced the built-in one.
        EXPECT_EQ(e.GetRawText("Common", "Yes", 0x0000, -1, "d"), "Replaced") << "pass B replaces";
        // A section lookup still asks the English family before the common texts, so the English
        // "Yes" wins.
        EXPECT_EQ(e.GetSectionText("Common", "Yes", "d"), "Yes") << "the English family still answers first";
    }
    // With a German language present, the same family file now joins on the next engine.
    WriteFile(Path("German.lng"), kGerman);
    VQelLanguage &e = Engine();
    ASSERT_NE(e.FindLanguage(0x0007), nullptr);
    e.SetLanguageId(0x0407);
    EXPECT_EQ(e.GetText("Family"), "Familie");
    EXPECT_EQ(e.GetText("Everyone"), "all");
}

TEST_F(LanguageSetTest, UnusableFilesAreSkipped)
{
    UseLanguage("en_US.UTF-8");
    // Line ends LF only: the probe needs CR LF.
    WriteFile(Path("Lf.lng"), "\xEF\xBB\xBF[General]\nLanguageId=\"0x0407\"\n[Texts]\nVersion=\"LF\"\n");
    // No LanguageId at all, so the file has no language to join.
    WriteFile(Path("NoId.lng"), LngText({"[General]", "FileName=\"x\"", "[Texts]", "Version=\"NoId\""}));
    // Valid CR LF header lines come first, so the probe accepts the id. After them come 70000
    // bytes of (i * 131) & 0xFF. For example, i = 1 gives 0x83 and i = 2 gives 262 & 0xFF = 0x06,
    // and NUL, CR and LF bytes all appear along the way.
    std::string binary = "[General]\r\nLanguageId=0x0419\r\n";
    for (int i = 0; i < 70000; ++i)
        binary.push_back(static_cast<char>((i * 131) & 0xFF));
    WriteFile(Path("Binary.lng"), binary);
    // The quoted value is never closed and the last line has no CR LF.
    WriteFile(Path("Truncated.lng"),
              "\xEF\xBB\xBF[General]\r\nLanguageId=\"0x0408\"\r\n[Texts]\r\nVersion=\"Unterm");
    // One byte over kMaxLanguageFileSize. The header is valid, so only the size can reject it.
    WriteFile(Path("Huge.lng"),
              LngText({"[General]", "LanguageId=0x040C"}) + std::string(kMaxLanguageFileSize + 1, ' '));
    // Same content as kGerman but a different extension. With Lf.lng rejected too, the 0x0407
    // check below fails if either is read.
    WriteFile(Path("NotLanguage.txt"), kGerman);
    // A directory whose name ends in .lng must not be opened as a file.
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("Dir.lng")));
    VQelLanguage &e = Engine();
    EXPECT_EQ(e.FindLanguage(0x0407), nullptr);
    EXPECT_EQ(e.FindLanguage(0x040C), nullptr) << "a file too large is not read";
    ASSERT_NE(e.FindLanguage(0x0419), nullptr) << "binary texts are read, never trusted";
    ASSERT_NE(e.FindLanguage(0x0408), nullptr);
    e.SetLanguageId(0x0408);
    EXPECT_EQ(e.GetText("Version"), "Unterm") << "an unterminated quoted part is read to the end of the line";
    // Looking up a text in the binary-filled language must return. Afterwards the list order is
    // unchanged, with English still first.
    e.SetLanguageId(0x0419);
    (void)e.GetText("Version");
    EXPECT_EQ(Ids(e).front(), 0x0409);
}

TEST_F(LanguageSetTest, EightBitFileReadsLikeItsUtf8Form)
{
    UseLanguage("cs_CZ.UTF-8");
    WriteFile(
        Path("Czech8.lng"),
        LngText({"[General]", "LanguageId=\"0x0405\"", "[Texts]", "Version=\"P\xF8\xED\x9Fi\""}, false));
    VQelLanguage &e = Engine();
    ASSERT_EQ(e.GetLanguageId(), 0x0405);
    // The section lookup returns the text converted to UTF-8 while the file was read.
    EXPECT_EQ(e.GetSectionText("Texts", "Version", "d"), "P\xC5\x99\xC3\xAD\xC5\xBAi");
    EXPECT_EQ(e.GetText("Version"), "P\xF8\xED\x9Fi") << "and back in cp1250";
}

TEST_F(LanguageSetTest, EditOfTheCurrentFileShowsAfterSwitchingAwayAndBack)
{
    UseLanguage("cs_CZ.UTF-8");
    WriteFile(Path("Czech2.lng"),
              LngText({"[General]", "LanguageId=\"0x0405\"", "[Texts]", "Version=\"Prvn\xC3\xAD\""}));
    VQelLanguage &e = Engine();
    EXPECT_EQ(e.GetSectionText("Texts", "Version", "d"), "Prvn\xC3\xAD");
    // The file is rewritten while its language is current. The engine keeps the texts it read
    // earlier.
    WriteFile(Path("Czech2.lng"),
              LngText({"[General]", "LanguageId=\"0x0405\"", "[Texts]", "Version=\"Druh\xC3\xA1\""}));
    EXPECT_EQ(e.GetSectionText("Texts", "Version", "d"), "Prvn\xC3\xAD") << "not before the next switch";
    const int before = m_changes;
    // 1033 is 0x0409 and 1029 is 0x0405. Switching away and back re-reads the file and raises one
    // change event per switch.
    e.SetLanguageId(1033);
    e.SetLanguageId(1029);
    EXPECT_EQ(m_changes, before + 2);
    EXPECT_EQ(e.GetSectionText("Texts", "Version", "d"), "Druh\xC3\xA1");
    // The file disappears: the language keeps its texts.
    QFile::remove(QString::fromStdString(Path("Czech2.lng")));
    // Re-reading a file that is gone keeps the texts the language already had.
    e.SetLanguageId(1033);
    e.SetLanguageId(1029);
    EXPECT_EQ(e.GetSectionText("Texts", "Version", "d"), "Druh\xC3\xA1");
}

TEST_F(LanguageSetTest, SwitchingRaisesEventsOnlyForARealChange)
{
    UseLanguage("en_US.UTF-8");
    std::vector<std::string> events;
    VQelLanguage &e = Engine([&](VQelLanguage &engine) {
        engine.OnChangingLanguage = [&](VQelLanguage *sender) {
            events.push_back("changing " + std::to_string(sender->GetLanguageId()));
        };
        engine.OnChangeLanguage = [&](VQelLanguage *sender) {
            events.push_back("change " + std::to_string(sender->GetLanguageId()));
        };
    });
    // The engine starts with the user's language, English, and raises both events in order for
    // that first application.
    EXPECT_EQ(events, (std::vector<std::string>{"changing 1033", "change 1033"}))
        << "the first language is applied at start";
    events.clear();
    // 1033 is already current, and 0x0407 does not exist without a German file, so neither call
    // raises an event.
    e.SetLanguageId(1033);
    e.SetLanguageId(0x0407);
    EXPECT_TRUE(events.empty());
    e.SetLanguageId(1029);
    EXPECT_EQ(events, (std::vector<std::string>{"changing 1029", "change 1029"}));
    // Czech is at index 1 in the en_US order (0x0409, 0x0405).
    EXPECT_EQ(e.CurrentIndex(), 1);
}

// A chooser entry picked by its index: any other existing language, the first one included,
// becomes current; the current one or an index outside the list changes nothing.
TEST_F(LanguageSetTest, PickingAChooserEntrySwitchesToAnotherLanguageOnly)
{
    UseLanguage("en_US.UTF-8");
    WriteFile(Path("German.lng"), kGerman);
    VQelLanguage &e = Engine();
    ASSERT_EQ(Ids(e), (std::vector<int>{0x0409, 0x0407, 0x0405}));
    struct Step
    {
        int index;
        int current; // language id afterwards
        bool applied;
    };
    // Each step starts from the previous one's language. For example, the second index 2 repeats
    // the current language, and -1 and 3 fall outside the three entries, so these three steps
    // change nothing.
    for (const Step &s : {Step{2, 0x0405, true}, Step{2, 0x0405, false}, Step{0, 0x0409, true},
                          Step{-1, 0x0409, false}, Step{3, 0x0409, false}, Step{1, 0x0407, true},
                          Step{0, 0x0409, true}}) {
        const int before = m_changes;
        e.SelectLanguageIndex(s.index);
        EXPECT_EQ(e.GetLanguageId(), s.current) << "index " << s.index;
        EXPECT_EQ(m_changes, before + (s.applied ? 1 : 0)) << "index " << s.index;
    }
}

TEST_F(LanguageSetTest, FormatsOfALanguageTheHostLacksComeFromItsTexts)
{
    UseLanguage("en_US.UTF-8");
    // All format keys sit in General. The expected results below map LOCALE_SDAYNAME7 to index 0
    // and LOCALE_SMONTHNAME12 to index 11.
    WriteFile(Path("Afrikaans.lng"),
              LngText({"[General]", "LanguageId=\"0x0436\"", "LanguageName=\"Afrikaans\"",
                       "LOCALE_SMONTHNAME1=\"Januarie\"", "LOCALE_SDAYNAME7=\"Sondag\"",
                       "LOCALE_SABBREVDAYNAME7=\"So\"", "LOCALE_SDAYNAME1=\"Maandag\"",
                       "LOCALE_SABBREVMONTHNAME12=\"Des\"", "LOCALE_SCURRENCY=\"R\"",
                       "LOCALE_SSHORTDATE=\"yyyy/MM/dd\"", "LOCALE_ITIME=\"0\"", "LOCALE_ITLZERO=\"1\"",
                       "LOCALE_ITIMEMARKPOSN=\"1\"", "LOCALE_SDECIMAL=\",\""}));
    VQelLanguage &e = Engine();
    ASSERT_NE(e.FindLanguage(0x0436), nullptr);
    e.SetLanguageId(0x0436);
    const TFormatSettings &s = FormatSettings();
    // 0x0436 & 0x3FF = 0x36: the primary part of the language id.
    EXPECT_EQ(s.primaryLanguage, 0x36);
    EXPECT_EQ(s.longMonthNames[0], "Januarie");
    EXPECT_EQ(s.longDayNames[0], "Sondag") << "Sunday first";
    EXPECT_EQ(s.shortDayNames[0], "So");
    EXPECT_EQ(s.longDayNames[1], "Maandag");
    EXPECT_EQ(s.shortMonthNames[11], "Des");
    EXPECT_EQ(s.currencyString, "R");
    EXPECT_EQ(s.shortDateFormat, "yyyy/MM/dd");
    // The file gives no long date, so this value does not come from its texts.
    EXPECT_EQ(s.longDateFormat, "mmmm d, yyyy");
    // With LOCALE_ITIME 0, LOCALE_ITLZERO 1 and LOCALE_ITIMEMARKPOSN 1, the short time is the AMPM
    // mark followed by two-digit hours.
    EXPECT_EQ(s.shortTimeFormat, "AMPM hh:mm");
    EXPECT_EQ(s.longTimeFormat, "AMPM hh:mm:ss");
    // The file's LOCALE_SDECIMAL "," is ignored, and the en_US host gives ".".
    EXPECT_EQ(s.decimalSeparator, u'.') << "separators come from the host only";
    EXPECT_EQ(s.timeAMString, "am");
    // With arguments 3 and 9 the era "gg" becomes "ggg" and every y becomes e. With 1 and 17 the
    // era is dropped and its blank is kept. With 1 and 9 the format is unchanged.
    EXPECT_EQ(AdaptDateFormat("gg yyyy/yy/y", 3, 9), "ggg eeee/ee/e");
    EXPECT_EQ(AdaptDateFormat("gg yyyy", 1, 17), " yyyy");
    EXPECT_EQ(AdaptDateFormat("gg yyyy", 1, 9), "gg yyyy");
}

TEST_F(LanguageSetTest, TimesAndDurationsFollowTheLanguagesFormats)
{
    UseLanguage("en_US.UTF-8");
    // Finnish writes times with "." between hours, minutes and seconds.
    WriteFile(Path("Finnish.lng"), LngText({"[General]", "LanguageId=\"0x040B\"", "", "[Texts]", ""}));
    VQelLanguage &e = Engine();
    ASSERT_NE(e.FindLanguage(0x040B), nullptr);
    const QDateTime value(QDate(2024, 3, 9), QTime(13, 5, 7));
    struct Case
    {
        int id;
        const char *duration;
        const char *time;
        const char *date;
    };
    for (const Case &c : {Case{0x040B, "12.00.00", "13.05.07", "9.3.2024"},
                          Case{0x0409, "12:00:00", "1:05:07 PM", "3/9/24"}}) {
        e.SetLanguageId(c.id);
        // 0.5 of a day is 12 hours, written with the current language's time separator.
        EXPECT_EQ(qel::util::FormatDuration(0.5, 0, false, 1), c.duration) << c.id;
        EXPECT_EQ(FormatDateTimeText(FormatSettings().longTimeFormat, value, FormatSettings()), c.time) << c.id;
        EXPECT_EQ(FormatDateTimeText(FormatSettings().shortDateFormat, value, FormatSettings()), c.date) << c.id;
    }
}

TEST_F(LanguageSetTest, ContinuationLinesJoinInTheFilesOwnLineOrderOnly)
{
    UseLanguage("de_DE.UTF-8");
    // "Z" ends in a continuation mark, but its next line is another key: nothing joins it. The
    // stray quoted line sorts after the keys once the texts are prepared for lookup.
    const std::vector<std::string> section{"[S]", "Z=\"x\"+", "A=\"y\"", "\"tail\"", "Long=\"ab\"+", "\"cd\"", ""};
    auto file = [&](const char *id) {
        std::vector<std::string> lines{"[General]", std::string("LanguageId=") + id, ""};
        lines.insert(lines.end(), section.begin(), section.end());
        return LngText(lines);
    };
    // Both files hold the same section. The German one becomes a language of its own, while the
    // Czech one merges into the built-in texts.
    WriteFile(Path("German.lng"), file("\"0x0407\"")); // a language of its own
    WriteFile(Path("Czech2.lng"), file("1029"));         // merged into the built-in Czech texts
    VQelLanguage &e = Engine();
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("runtime")));
    for (const int current : {0x0407, 0x0405}) {
        e.SetLanguageId(current);
        // Each pass pairs a current language with and without a RuntimeDirs list. The answers must
        // not depend on either.
        for (const auto &dirs : {std::vector<std::string>{"runtime"}, std::vector<std::string>{}}) {
            e.SetRuntimeDirs(dirs); // rescans without re-reading the current file
            EXPECT_EQ(e.GetSectionText("S", "Z", "d"), "x") << "current " << current;
            // The quoted "tail" line follows a key without a continuation mark, so A stays "y".
            EXPECT_EQ(e.GetSectionText("S", "A", "d"), "y") << "current " << current;
            // Long ends in a continuation mark and its next line is quoted, so the two parts join
            // into "abcd".
            EXPECT_EQ(e.GetSectionText("S", "Long", "d"), "abcd") << "current " << current;
            for (const int id : {0x0407, 0x0405}) {
                const LanguageRecord *record = e.FindLanguage(id);
                ASSERT_NE(record, nullptr);
                std::string raw, rest;
                // Both languages' stored texts keep Z's raw value with its trailing "+".
                ASSERT_TRUE(record->Texts.Find("S", "Z", raw, rest));
                EXPECT_EQ(raw, "\"x\"+") << "language " << id << ", current " << current;
            }
        }
    }
}

TEST_F(LanguageSetTest, DirectoryPropertiesRescan)
{
    UseLanguage("en_US.UTF-8");
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("more")));
    WriteFile("more/German.lng", kGerman);
    VQelLanguage &e = Engine();
    // The default CfgDirectory "." does not search subdirectories, so more/German.lng is unseen.
    EXPECT_EQ(e.FindLanguage(0x0407), nullptr);
    // A semicolon-separated list in which the missing directory is passed over.
    e.SetCfgDirectory("missing;more");
    EXPECT_NE(e.FindLanguage(0x0407), nullptr);
    EXPECT_EQ(e.ActiveCfgDirectory(), "missing;more");
    // The rescan keeps English current.
    EXPECT_EQ(e.CurrentIndex(), 0);

    // The directory lists rescan too: a file added since is found by each of them.
    const std::vector<std::pair<std::string, std::function<void(VQelLanguage &)>>> setters = {
        {"DesignDirs", [](VQelLanguage &l) { l.SetDesignDirs({"x"}); }},
        {"RuntimeDirs", [](VQelLanguage &l) { l.SetRuntimeDirs({"y"}); }},
        {"LangRoot", [](VQelLanguage &l) { l.SetLangRoot("z"); }},
    };
    // For each setter, a fresh engine starts without German. Then the file is written, and the
    // setter alone must find it even though the directories it names do not hold it.
    for (const auto &[name, set] : setters) {
        // The relative name removes the German.lng left in the working directory by the previous
        // pass.
        QFile::remove(QStringLiteral("German.lng"));
        VQelLanguage &fresh = Engine();
        ASSERT_EQ(fresh.FindLanguage(0x0407), nullptr) << name;
        WriteFile(Path("German.lng"), kGerman);
        set(fresh);
        EXPECT_NE(fresh.FindLanguage(0x0407), nullptr) << name;
    }
}

TEST_F(LanguageSetTest, AnEngineMadeByAProgramReadsItsDirectoryAtOnce)
{
    UseLanguage("de_DE.UTF-8");
    WriteFile(Path("German.lng"), kGerman);
    // Without an owner or startup texts, the engine scans "." while it is constructed. Under de_DE
    // the list holds only the German file's language.
    VQelLanguage e;
    EXPECT_EQ(Ids(e), std::vector<int>{0x0407});
    EXPECT_EQ(e.GetText("Version"), "Fassung");
}

} // namespace
