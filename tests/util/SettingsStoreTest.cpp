/*
 * Checks the settings store, which keeps backslash-separated key paths in INI files in one folder,
 * and the SubKeyTables reader of those files. As the expected file contents show, a path's first
 * part selects a file named after it, the rest becomes a section header, and each value is a
 * name=value line. The fixture tests use a store rooted in a subfolder of a fresh temporary
 * directory. SubKeyTables is checked against the full parse through SubKeyTablesDifference on
 * hand-made, large and random files; the store tests cover round-trips of awkward bytes,
 * hand-edited lines kept byte for byte, corrupt files, concurrent writers and an unwritable
 * folder.
 */
#include "util/SettingsStore.h"

#include "util/AsciiText.h"
#include "util/SettingsIni.h"
#include "SubKeyTablesCompare.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <thread>

using qel::util::TSettingsStore;
using qel::util::settings_ini::File;
using qel::util::settings_ini::SubKeyTables;

namespace {

class SettingsStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir m_dir;
    // Declared after m_dir so the directory exists first, since members are built in declaration
    // order.
    TSettingsStore m_store{m_dir.path() + QStringLiteral("/QEL")};

    // A missing file reads as empty, the same as an empty file.
    QByteArray fileBytes(const QString &name) const
    {
        QFile file(m_store.Directory() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void putFile(const QString &name, const QByteArray &bytes)
    {
        // The store's folder appears only on a first write, so a file placed before any write
        // needs the folder made here.
        QDir().mkpath(m_store.Directory());
        QFile file(m_store.Directory() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

// The first part selects Software.ini; the remaining four parts become one section header.
const char *const kHistory = "Software\\QEL s.r.o.\\QEL IP Configurator\\QelTerminalHistory\\term";

TEST_F(SettingsStoreTest, DefaultDirectoryFollowsEnvironment)
{
    const QByteArray saved = qgetenv("QEL_SETTINGS_DIR");
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("QEL_SETTINGS_DIR", "/tmp/own");
    // The program's own variable wins outright; without it XDG_CONFIG_HOME gets the store's folder
    // name appended; without either the home folder's .config is used.
    EXPECT_EQ(TSettingsStore::DefaultDirectory(), QStringLiteral("/tmp/own"));
    qunsetenv("QEL_SETTINGS_DIR");
    qputenv("XDG_CONFIG_HOME", "/tmp/xdg");
    EXPECT_EQ(TSettingsStore::DefaultDirectory(), QStringLiteral("/tmp/xdg/QEL"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TSettingsStore::DefaultDirectory(), QDir::homePath() + QStringLiteral("/.config/QEL"));
    qputenv("QEL_SETTINGS_DIR", saved);
    if (!savedXdg.isEmpty())
        qputenv("XDG_CONFIG_HOME", savedXdg);
}

TEST_F(SettingsStoreTest, MissingStoreReadsDefaults)
{
    // The root key counts as present even when no folder exists.
    EXPECT_TRUE(m_store.KeyExists(""));
    EXPECT_FALSE(m_store.KeyExists("Software"));
    EXPECT_FALSE(m_store.OpenKey("\\0405", false));
    EXPECT_EQ(m_store.ReadString(kHistory, "0", "none"), "none");
    EXPECT_EQ(m_store.ReadInteger(kHistory, "0", -7), -7);
    EXPECT_TRUE(m_store.ValueNames(kHistory).empty());
    EXPECT_TRUE(m_store.SubKeyNames("").empty());
    // Deletes of things that are not there report false rather than success.
    EXPECT_FALSE(m_store.DeleteValue(kHistory, "0"));
    EXPECT_FALSE(m_store.DeleteKey("Software"));
    EXPECT_FALSE(QFileInfo::exists(m_store.Directory())) << "reads must not create the folder";
}

TEST_F(SettingsStoreTest, WritesReadBackAndLayOutAsDocumented)
{
    ASSERT_TRUE(m_store.WriteString(kHistory, "0", "first line"));
    ASSERT_TRUE(m_store.WriteString(kHistory, "1", "  padded = with equals  "));
    ASSERT_TRUE(m_store.WriteInteger("Software\\QEL s.r.o.", "Count", -42));
    ASSERT_TRUE(m_store.WriteString("Software", "Top", "v"));

    EXPECT_EQ(m_store.ReadString(kHistory, "0"), "first line");
    EXPECT_EQ(m_store.ReadString(kHistory, "1"), "  padded = with equals  ");
    EXPECT_EQ(m_store.ReadInteger("Software\\QEL s.r.o.", "Count", 0), -42);
    EXPECT_EQ(m_store.ReadString("Software\\QEL s.r.o.", "Count"), "-42");
    // Text that is no integer gives the default, not zero.
    EXPECT_EQ(m_store.ReadInteger(kHistory, "0", 5), 5) << "text is not an integer";

    // Names and keys ignore ASCII case; empty path parts are ignored.
    EXPECT_EQ(
        m_store.ReadString("\\SOFTWARE\\qel S.R.O.\\\\QEL IP Configurator\\qelterminalhistory\\TERM\\", "0"),
        "first line");

    // The key's own values come first, with no header; each deeper key gets one section, in the
    // order first written, a blank line before each header, and LF line ends.
    EXPECT_EQ(fileBytes(QStringLiteral("Software.ini")),
              QByteArray("Top=v\n"
                         "\n[QEL s.r.o.\\QEL IP Configurator\\QelTerminalHistory\\term]\n"
                         "0=first line\n"
                         "1=  padded = with equals  \n"
                         "\n[QEL s.r.o.]\n"
                         "Count=-42\n"));

    EXPECT_EQ(m_store.ValueNames(kHistory), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(m_store.SubKeyNames(""), (std::vector<std::string>{"Software"}));
    EXPECT_EQ(m_store.SubKeyNames("Software"), (std::vector<std::string>{"QEL s.r.o."}));
    EXPECT_EQ(m_store.SubKeyNames("Software\\QEL s.r.o."), (std::vector<std::string>{"QEL IP Configurator"}));
    // A key exists if a deeper key has a section; a mere prefix of a part name does not count.
    EXPECT_TRUE(m_store.KeyExists("Software\\QEL s.r.o.\\QEL IP Configurator")) << "implied parent key";
    EXPECT_FALSE(m_store.KeyExists("Software\\QEL s.r.o.\\QEL IP"));
}

TEST_F(SettingsStoreTest, OverwriteKeepsOrderAndNameCase)
{
    ASSERT_TRUE(m_store.WriteString("Keys", "Alpha", "1"));
    ASSERT_TRUE(m_store.WriteString("Keys", "Beta", "2"));
    // Writing the same name in other cases overwrites the first value in place, keeping its
    // spelling and position.
    ASSERT_TRUE(m_store.WriteString("keys", "ALPHA", "3"));
    EXPECT_EQ(m_store.ValueNames("Keys"), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(m_store.ReadString("Keys", "alpha"), "3");
}

TEST_F(SettingsStoreTest, ReplaceValuesStoresAListAtOnce)
{
    ASSERT_TRUE(m_store.WriteString(kHistory, "0", "old first"));
    ASSERT_TRUE(m_store.WriteString(kHistory, "7", "stale"));
    ASSERT_TRUE(m_store.WriteString(std::string(kHistory) + "\\deeper", "x", "stays"));
    // The entry with an empty name is dropped, the empty value is kept, "7" goes, and the deeper
    // key is left alone.
    ASSERT_TRUE(m_store.ReplaceValues(kHistory, {{"0", "ping"}, {"1", "scan"}, {"", "ignored"}, {"2", ""}}));
    EXPECT_EQ(m_store.ValueNames(kHistory), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(m_store.ReadString(kHistory, "0"), "ping");
    EXPECT_EQ(m_store.ReadString(kHistory, "2", "d"), "");
    EXPECT_EQ(m_store.ReadString(std::string(kHistory) + "\\deeper", "x"), "stays");
    // An empty list empties the key but keeps it.
    ASSERT_TRUE(m_store.ReplaceValues(kHistory, {}));
    EXPECT_TRUE(m_store.ValueNames(kHistory).empty());
    EXPECT_TRUE(m_store.KeyExists(kHistory));
    EXPECT_FALSE(m_store.ReplaceValues("\\", {{"a", "1"}})) << "the root holds no values";
}

TEST_F(SettingsStoreTest, SubKeysAndTheirValuesComeInOneRead)
{
    // Two sections differ only in case, "[]" holds the key's own values, and one section is only
    // reachable through an implied middle part.
    putFile(QStringLiteral("0409.ini"), "[frmMain]\nCaption=Main\ncaption=shadowed\n[frmMain\\Panel]\nx=1\n"
                                        "[Other\\Deep\\Er]\ny=2\n[frmMAIN]\nHint=h\n[]\nroot=r\n");
    const auto keys = m_store.ReadSubKeyValues("0409");
    ASSERT_TRUE(keys.has_value());
    // Two subkeys: frmMain, merged from both of its sections, and Other, implied by the deeper
    // section; frmMain\Panel lies a level too deep.
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_EQ((*keys)[0].name, "frmMain");
    using Values = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ((*keys)[0].values, (Values{{"Caption", "Main"}, {"Hint", "h"}})) << "both blocks, first value of a name";
    EXPECT_EQ((*keys)[1].name, "Other");
    EXPECT_TRUE((*keys)[1].values.empty()) << "a key implied by a deeper one";
    const auto panel = m_store.ReadSubKeyValues("0409\\FRMMAIN");
    ASSERT_TRUE(panel.has_value());
    ASSERT_EQ(panel->size(), 1u);
    EXPECT_EQ((*panel)[0].values, (Values{{"x", "1"}}));
    // The "[]" section holds the values of the file's key itself.
    EXPECT_EQ(m_store.ReadValues("0409"), (Values{{"root", "r"}}));
    // A missing key or a missing file gives no result at all rather than an empty list.
    EXPECT_FALSE(m_store.ReadSubKeyValues("0409\\Missing").has_value());
    EXPECT_FALSE(m_store.ReadSubKeyValues("0405").has_value());
    // The same for look-ups, in one pass.
    const auto tables = m_store.ReadSubKeyTables("0409");
    ASSERT_TRUE(tables.has_value());
    EXPECT_EQ(tables->SubKeyCount(), 2u);
    // Look-ups ignore ASCII case of both the subkey and the name.
    EXPECT_EQ(tables->Find("FRMMAIN", "caption"), std::optional<std::string_view>("Main"));
    EXPECT_EQ(tables->Find("frmMain", "Hint"), std::optional<std::string_view>("h"));
    EXPECT_FALSE(tables->Find("frmMain", "x").has_value()) << "a deeper key's values are its own";
    EXPECT_FALSE(tables->Find("", "root").has_value()) << "the key's own values are no subkey's";
    EXPECT_TRUE(tables->HasSubKey("other"));
    const auto panelTables = m_store.ReadSubKeyTables("0409\\FRMMAIN");
    ASSERT_TRUE(panelTables.has_value());
    EXPECT_EQ(panelTables->Find("panel", "X"), std::optional<std::string_view>("1"));
    EXPECT_FALSE(m_store.ReadSubKeyTables("0409\\Missing").has_value());
    EXPECT_FALSE(m_store.ReadSubKeyTables("0405").has_value());
    EXPECT_FALSE(m_store.ReadSubKeyTables("").has_value()) << "the root is no file";
}

// The subkey tables read for look-ups answer exactly what the full parse of the file holds: the
// same subkeys and, in each, the same values under any case of the names.
void expectSameAsFullRead(const std::string &bytes, const std::string &key)
{
    // An empty difference means the two reads agree; otherwise the text describes the first
    // mismatch.
    EXPECT_EQ(qel::test::SubKeyTablesDifference(bytes, key), "")
        << "key " << testing::PrintToString(key) << " of " << testing::PrintToString(bytes);
}

TEST(SubKeyTablesTest, AnswerAsTheFullParseOnHandEditedFiles)
{
    struct Case
    {
        std::string bytes;
        std::string key, subKey, name;
        std::optional<std::string> value; // none: no such value
    };
    // Among the cases: "k=1" beats the later "K=2", as the first value of a name wins; a last line
    // without a line end is still read; only one CR before LF is removed, so "\r\r\n" leaves
    // "v\r"; a line with no "=" or an empty name gives no value; names and values are not trimmed;
    // ";" starts no comment here; "%" followed by two hex digits is an escape and any other "%"
    // stays; non-ASCII bytes are never folded, so one high byte does not match another.
    const std::vector<Case> cases = {
        {"[A]\nk=1\n[a]\nK=2\nj=3", "", "a", "K", "1"},
        {"[A]\nk=1\n[a]\nK=2\nj=3", "", "A", "J", "3"},
        {"[A]\r\nk=v\r\n", "", "A", "k", "v"},
        {"[A]\r\nk=v\r\r\n", "", "A", "k", "v\r"},
        {"[A]\nk=v\r", "", "A", "k", "v"},
        {"[A]\nk=a=b;c\n", "", "A", "k", "a=b;c"},
        {"[A]\n=x\n", "", "A", "", std::nullopt},
        {"[A]\n k =v \n", "", "A", " k ", "v "},
        {"[A]\n k =v \n", "", "A", "k", std::nullopt},
        {"[A]\nk=\n", "", "A", "k", ""},
        {"[A]\nk\nk=2\n", "", "A", "k", "2"},
        {"[A]\n;k=1\n", "", "A", ";k", "1"},
        {"[A]\nn%3Dx%=%41%4%\n", "", "A", "n=x%", "A%4%"},
        {"[A]\n%6B=1\nk=2\n", "", "A", "K", "1"},
        {"[A]\nk=1\nk%=2\n", "", "A", "k%", "2"},
        {"[\xC4]\n\xC5=\xFF\n", "", "\xC4", "\xC5", "\xFF"},
        {"[\xC4]\n\xC5=\xFF\n", "", "\xE4", "\xC5", std::nullopt},
        {"[\xC4]\n\xC5=\xFF\n", "", "\xC4", "\xE5", std::nullopt},
        {" \t[ A\\\\B ] \r\nk=1\n", "a", "b", "k", "1"},
        {"[%41]\nk=1\n[A]\nk=2\n", "", "a", "k", "1"},
        {"[A]x=1\n", "", "A", "[A]x", std::nullopt},
        {"[A]\n[A]x=1\n", "", "A", "[A]x", "1"},
        {"k=top\n[A]\nk=a\n", "", "A", "k", "a"},
        {"[A\\B]\nk=deep\n", "", "A", "k", std::nullopt},
        {"[A]\nk=1\n[A\\B]\nk=2\n[A]\nj=3\n", "A", "B", "k", "2"},
        {"[A]\nk=1\n[A\\B]\nk=2\n[A]\nj=3\n", "", "A", "j", "3"},
        {"[]\nk=1\n[B]\nk=2\n", "", "", "k", std::nullopt},
        {"[X]\nk=1\n[XY]\nk=2\n[X\\Y]\nk=3\n", "X", "Y", "k", "3"},
    };
    for (const auto &c : cases) {
        const auto tables = SubKeyTables::Read(c.bytes, c.key);
        ASSERT_TRUE(tables.has_value()) << testing::PrintToString(c.bytes);
        const std::optional<std::string_view> expected =
            c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
        EXPECT_EQ(tables->Find(c.subKey, c.name), expected) << testing::PrintToString(c.bytes) << " " << c.name;
        expectSameAsFullRead(c.bytes, c.key);
    }
    // Keys that are there (values, a header, a deeper key) and keys that are not.
    const std::string file = "k=top\n[A]\n[b\\c\\d]\nx=1\n[\xC4]\n";
    // Present: the root, a header-only key, and the parts of a deeper section.
    for (const char *key : {"", "a", "B", "b\\C", "B\\c\\D"})
        EXPECT_TRUE(SubKeyTables::Read(file, key).has_value()) << key;
    // Absent: a value name, a part found only lower down, a high byte that does not fold to the
    // header's, and a key one part past the deepest section.
    for (const char *key : {"k", "c", "b\\d", "A\\x", "\xE4", "b\\c\\d\\e"})
        EXPECT_FALSE(SubKeyTables::Read(file, key).has_value()) << key;
    // The root's three subkeys: A, b (implied) and the high-byte header.
    EXPECT_EQ(SubKeyTables::Read(file, "")->SubKeyCount(), 3u);
    EXPECT_EQ(SubKeyTables::Read(file, "B")->SubKeyCount(), 1u);
    EXPECT_EQ(SubKeyTables::Read(file, "B")->ValueCount("c"), 0u) << "a key implied by a deeper one";
    // An empty file still answers for the root, with no subkeys.
    EXPECT_EQ(SubKeyTables::Read("", "")->SubKeyCount(), 0u);
    EXPECT_FALSE(SubKeyTables::Read("", "A").has_value());
    EXPECT_FALSE(SubKeyTables().Find("A", "k").has_value());
}

// Keys of thousands of values, their sections repeated and their names repeated in other cases:
// every first value stays findable however often the tables grow.
TEST(SubKeyTablesTest, ManyValuesStayFindableAsTheTablesGrow)
{
    std::string bytes;
    for (int block = 0; block < 6; ++block) {
        // Even blocks fill Main and odd ones Side, each three times, with CRLF and LF line ends
        // mixed.
        bytes += block % 2 == 0 ? "[Form\\Main]\r\n" : "[form\\SIDE]\n";
        for (int i = 0; i < 700; ++i) {
            // Since 7 and 1000 have no common factor, i * 7 % 1000 is distinct for all 700 values
            // of i, so each block has 700 names, written again in the later blocks.
            const std::string name = (i % 2 == 0 ? "Key" : "kEY") + std::to_string(i * 7 % 1000);
            // Every fifth value ends in an escape, which the reader must decode.
            bytes += name + "=v" + std::to_string(block) + "_" + std::to_string(i) + (i % 5 == 0 ? "%41\r\n" : "\n");
        }
    }
    bytes += "[FORM\\main\\Deeper]\nkey0=deep\n";
    for (const char *key : {"form", "", "Form\\Main"})
        expectSameAsFullRead(bytes, key);
    const auto tables = SubKeyTables::Read(bytes, "FORM");
    ASSERT_TRUE(tables.has_value());
    // The deeper section of Main is not a subkey of FORM.
    EXPECT_EQ(tables->SubKeyCount(), 2u);
    EXPECT_EQ(tables->ValueCount("main"), 700u);
    EXPECT_EQ(tables->ValueCount("side"), 700u);
    // i = 0 in block 0 gives "v0_0" plus the escape decoded.
    EXPECT_EQ(tables->Find("MAIN", "key0"), std::optional<std::string_view>("v0_0A")) << "the very first value";
    EXPECT_EQ(tables->Find("Side", "KEY7"), std::optional<std::string_view>("v1_1"));
    // 557 * 7 = 3899, so key899 is first written by i = 557 of block 1; key999 would need i = 857,
    // past 699, so it never exists.
    EXPECT_EQ(tables->Find("side", "key899"), std::optional<std::string_view>("v1_557"));
    EXPECT_FALSE(tables->Find("side", "key999").has_value());
    EXPECT_EQ(SubKeyTables::Read(bytes, "form\\main")->Find("deeper", "KEY0"), std::optional<std::string_view>("deep"));
}

// Random files made of the bytes and pieces the format gives a meaning to.
TEST(SubKeyTablesTest, AnswerAsTheFullParseOnRandomFiles)
{
    // A fixed seed makes any failure repeat.
    std::mt19937 random(2417);
    const std::vector<std::string> pieces = {
        "[", "]", "=", ";", "#", " ", "\t", "\r", "\n", "\r\n", "%", "%4", "%41", "%3d", "%5C", "%5b",
        "\\", "\xC4", "\xE4", "\xFF", "\x80", std::string(1, '\0'), "a", "A", "b", "B", "k", "K", "x",
        "\n[a]\n", "\n[A\\b]\n", "\n[ a \\\\ B ]\r\n", "\n[]\n", "\n[b\\A\\c]\n", "\nk=1\n", "\nK=2\n",
        "\nk=\n", "\n=v\n"};
    const std::vector<std::string> keys = {"", "a", "A\\B", "b", "b\\a", "\xC4"};
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        // Up to 39 pieces each round.
        for (int n = static_cast<int>(random() % 40); n > 0; --n)
            bytes += pieces[random() % pieces.size()];
        for (const auto &key : keys)
            expectSameAsFullRead(bytes, key);
        // Stops at the first failing round so one fault does not repeat 3000 times.
        if (HasFailure())
            break;
    }
}

TEST_F(SettingsStoreTest, OpenKeyCreatesEmptyKeys)
{
    // A leading backslash is ignored, as empty path parts are.
    EXPECT_TRUE(m_store.OpenKey("\\0405", true));
    EXPECT_TRUE(m_store.KeyExists("0405"));
    EXPECT_TRUE(m_store.OpenKey("0405\\Main\\Sub", true));
    // Creating a deep key makes its parents exist too.
    EXPECT_TRUE(m_store.KeyExists("0405\\Main"));
    EXPECT_EQ(m_store.SubKeyNames("0405"), (std::vector<std::string>{"Main"}));
    EXPECT_TRUE(m_store.ValueNames("0405\\Main\\Sub").empty());
    EXPECT_FALSE(m_store.KeyExists("0005"));
}

TEST_F(SettingsStoreTest, DeleteValueAndKey)
{
    ASSERT_TRUE(m_store.WriteString("A\\B", "x", "1"));
    ASSERT_TRUE(m_store.WriteString("A\\B\\C", "y", "2"));
    ASSERT_TRUE(m_store.WriteString("A\\BC", "z", "3"));
    // Names match regardless of case; a second delete finds nothing.
    EXPECT_TRUE(m_store.DeleteValue("A\\B", "X"));
    EXPECT_FALSE(m_store.DeleteValue("A\\B", "x"));
    EXPECT_TRUE(m_store.KeyExists("A\\B"));
    // A key is removed together with everything below it.
    EXPECT_TRUE(m_store.DeleteKey("a\\b"));
    EXPECT_FALSE(m_store.KeyExists("A\\B"));
    EXPECT_FALSE(m_store.KeyExists("A\\B\\C"));
    EXPECT_EQ(m_store.ReadString("A\\BC", "z"), "3") << "a sibling sharing the prefix stays";
    EXPECT_TRUE(m_store.DeleteKey("A\\bc")) << "a key of a single section";
    EXPECT_FALSE(m_store.KeyExists("A\\BC"));
    EXPECT_FALSE(m_store.DeleteKey("A\\BC")) << "nothing left to delete";
    EXPECT_TRUE(m_store.KeyExists("A"));
    EXPECT_TRUE(m_store.DeleteKey("A"));
    EXPECT_FALSE(m_store.KeyExists("A"));
    // The root cannot be deleted.
    EXPECT_FALSE(m_store.DeleteKey(""));
}

TEST_F(SettingsStoreTest, AwkwardBytesRoundTrip)
{
    struct Case
    {
        std::string key, name, value;
    };
    const std::vector<Case> cases = {
        {"..", "=lead", std::string("\r\n\0x", 4)},
        {"a/b", "[section]", "100% \x01 done"},
        {"x]y[", ";comment", "\xFF\xFE\x80"},
        {"\xC4\x8D", "#hash", "="},
        {"%41", "na=me", ""},
    };
    for (const auto &c : cases) {
        // Each key also gets a subkey whose name ends in "]", written before the key's own value.
        ASSERT_TRUE(m_store.WriteString(c.key + "\\sub]", c.name, c.value)) << c.key;
        ASSERT_TRUE(m_store.WriteString(c.key, c.name, c.value)) << c.key;
    }
    for (const auto &c : cases) {
        EXPECT_EQ(m_store.ReadString(c.key, c.name, "?"), c.value) << "key " << c.key << " name " << c.name;
        EXPECT_EQ(m_store.ReadString(c.key + "\\sub]", c.name, "?"), c.value) << c.key;
        EXPECT_EQ(m_store.ValueNames(c.key), std::vector<std::string>{c.name});
        EXPECT_EQ(m_store.SubKeyNames(c.key), std::vector<std::string>{"sub]"});
    }
    // Each case key is its own first-level key, so the root has five subkeys.
    EXPECT_EQ(m_store.SubKeyNames("").size(), cases.size());
    // Nothing escaped the folder.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("QEL")});
}

TEST_F(SettingsStoreTest, HandEditedFileIsReadAndCommentsSurviveWrites)
{
    putFile(QStringLiteral("Software.ini"),
            "; kept comment\r\n  \r\nTop = spaced\r\n[ QEL\\\\x ]\r\nk=1\r\nk=2\r\n[QEL\\x]\nm=3\n");
    // Lines split at the first "=" with nothing trimmed, so the name is "Top " and the value "
    // spaced".
    EXPECT_EQ(m_store.ReadString("Software", "Top "), " spaced");
    EXPECT_EQ(m_store.ReadString("Software\\QEL\\x", "k"), "1") << "the first of repeated names wins";
    EXPECT_EQ(m_store.ReadString("Software\\QEL\\x", "m"), "3") << "a repeated section merges";
    const QByteArray before = fileBytes(QStringLiteral("Software.ini"));
    ASSERT_TRUE(m_store.WriteString("Software", "New", "n"));
    ASSERT_TRUE(m_store.WriteString("Software\\QEL\\x", "k", "changed"));
    // Only the changed line differs; the new value joins the first-level key's own lines.
    QByteArray expected = before;
    // The new value goes right after the key's own headerless line; the changed line gets an LF
    // end; every other byte stays.
    expected.replace("Top = spaced\r\n", "Top = spaced\r\nNew=n\n").replace("k=1\r\n", "k=changed\n");
    EXPECT_EQ(fileBytes(QStringLiteral("Software.ini")), expected);
    EXPECT_EQ(m_store.ReadString("Software\\QEL\\x", "m"), "3");
    EXPECT_EQ(m_store.ValueNames("Software\\QEL\\x"), (std::vector<std::string>{"k", "m"}));
    EXPECT_TRUE(m_store.DeleteValue("Software\\QEL\\x", "k"));
    EXPECT_FALSE(m_store.ValueExists("Software\\QEL\\x", "k")) << "every repeated line of the name goes";
}

// A hand-edited "%" is taken literally unless two hex digits follow it.
TEST_F(SettingsStoreTest, HandEditedPercentSignsStayUnlessTheyEscapeAByte)
{
    putFile(QStringLiteral("Software.ini"), "p=100%\r\nq=%Z1 %1Z %4\r\nr=%41%3D%3d\r\n");
    EXPECT_EQ(m_store.ReadString("Software", "p"), "100%");
    EXPECT_EQ(m_store.ReadString("Software", "q"), "%Z1 %1Z %4");
    // Both hex-digit cases decode.
    EXPECT_EQ(m_store.ReadString("Software", "r"), "A==");
}

// Values whose text once read back as something else: blanks at a key part's ends, a name and
// value that together look like a header, blanks alone.
TEST_F(SettingsStoreTest, ValuesLikeHeadersOrPaddedReadBackAfterRewrites)
{
    struct Case
    {
        std::string key, name, value;
    };
    const std::vector<Case> cases = {
        {"Software\\ x", "n", "lead"},
        {"Software\\x ", "n", "trail"},
        {"Software\\ ", "n", "blank key"},
        {"Software\\ a\\ b ", "n", "inner parts"},
        {"Software", " [a", "b]"},
        {"Software", " [b", "b] \r"},
        {"Software", "  ", "[x]"},
        {"Software\\x", " ;c", " =v= "},
        {"Software\\x", "\t[t", "]"},
    };
    for (const auto &c : cases)
        ASSERT_TRUE(m_store.WriteString(c.key, c.name, c.value)) << c.key << "/" << c.name;
    // Unrelated rewrites of the same file must not disturb them.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_store.WriteInteger("Software\\other", "n", i));
    for (const auto &c : cases) {
        EXPECT_EQ(m_store.ReadString(c.key, c.name, "?"), c.value) << c.key << "/" << c.name;
        EXPECT_TRUE(m_store.KeyExists(c.key)) << c.key;
    }
    // Subkeys keep the order first written, and blanks at a part's ends are kept, so " x" and "x "
    // are distinct keys.
    EXPECT_EQ(m_store.SubKeyNames("Software"), (std::vector<std::string>{" x", "x ", " ", " a", "x", "other"}));
    EXPECT_EQ(m_store.SubKeyNames("Software\\ a"), std::vector<std::string>{" b "});
    EXPECT_EQ(m_store.ValueNames("Software"), (std::vector<std::string>{" [a", " [b", "  "}));
}

// Random key paths, names and values full of the bytes the file format gives a meaning to are
// written, overwritten and read back exactly.
TEST_F(SettingsStoreTest, RandomValuesReadBackExactly)
{
    std::mt19937 random(7151);
    // The literal is split so "\x7F" ends its escape before "a"; NUL is appended separately,
    // giving 24 bytes.
    const std::string alphabet = std::string(" []=;#%\r\n\t\\\x80\xFF\xC4\x8D\x7F" "aAbB09.", 23) + std::string(1, '\0');
    auto text = [&](size_t maxLength, bool allowSeparator) {
        // A length from 0 to maxLength.
        std::string out(random() % (maxLength + 1), ' ');
        for (auto &c : out) {
            do
                c = alphabet[random() % alphabet.size()];
            while (!allowSeparator && c == '\\');
        }
        return out;
    };
    // Identity of a value: the normalised key path and the name, ASCII case ignored.
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> model;
    for (int i = 0; i < 160; ++i) {
        // A few first-level keys keep the files shared, so rewrites meet many other values.
        std::string path = std::string(1, "ABC"[random() % 3]) + "\\" + text(6, true);
        // A quarter of the writes go to a bare first-level key.
        if (random() % 4 == 0)
            path = path.substr(0, 1);
        std::string name = text(6, true);
        // An empty name is swapped for "=", which still needs escaping.
        if (name.empty())
            name = "=";
        const std::string value = text(10, true);
        ASSERT_TRUE(m_store.WriteString(path, name, value));
        std::string normal;
        // Splits the path into its non-empty parts, as the store ignores empty ones.
        for (const auto &part : [&] {
                 std::vector<std::string> parts;
                 size_t start = 0;
                 while (start <= path.size()) {
                     size_t end = std::min(path.find('\\', start), path.size());
                     if (end > start)
                         parts.push_back(path.substr(start, end - start));
                     start = end + 1;
                 }
                 return parts;
             }())
            normal += qel::util::LowerAsciiText(part) + '\\';
        // Writes whose paths and names differ only in ASCII case share an entry, so the model
        // keeps the last path spelling and value, as the store overwrites in place.
        model[{normal, qel::util::LowerAsciiText(name)}] = {path, value};
        // After every 40th write all values are checked; a default no value uses shows a missing
        // value as a mismatch.
        if (i % 40 == 39) {
            for (const auto &[id, entry] : model)
                ASSERT_EQ(m_store.ReadString(entry.first, id.second, "\x01missing"), entry.second)
                    << "after " << i + 1 << " writes";
        }
    }
}

// A rewrite keeps every line it does not change, byte for byte, however often it happens.
TEST_F(SettingsStoreTest, RewritesKeepUnrelatedLinesByteForByte)
{
    const QByteArray original = "; comment ending in CR\r\r\n"
                                "  \r\n"
                                "\n"
                                "Lone line without equals\n"
                                "Top = spaced \r\n"
                                "[\\ x]\n"
                                "k=1\r\n"
                                "# hash comment \xFF\x80\n"
                                "[ Spaced\\\\Header ]\r\n"
                                "\n"
                                "v=%41%\n"
                                "[x]\n"
                                "x=1\n"
                                "x=2\n";
    putFile(QStringLiteral("Hand.ini"), original);
    std::mt19937 random(99);
    for (int i = 0; i < 12; ++i) {
        // Four keys, one of them new and one beneath a section whose name starts with a blank.
        const std::string key = std::vector<std::string>{"Hand", "Hand\\x", "Hand\\new", "Hand\\ x\\deep"}[random() % 4];
        // Only three names per key, so writes often overwrite earlier ones.
        ASSERT_TRUE(m_store.WriteString(key, "w" + std::to_string(random() % 3), std::to_string(i)));
    }
    ASSERT_TRUE(m_store.WriteString("Hand", "gone", "soon"));
    ASSERT_TRUE(m_store.DeleteValue("Hand", "gone"));
    // The original lines all remain, in their order, among the written ones.
    const QList<QByteArray> now = fileBytes(QStringLiteral("Hand.ini")).split('\n');
    qsizetype at = 0;
    // chopped(1) drops the final LF so no empty last line is sought.
    for (const QByteArray &line : original.chopped(1).split('\n')) {
        // The original lines must appear in order among the new ones.
        while (at < now.size() && now[at] != line)
            ++at;
        ASSERT_LT(at, now.size()) << "lost or changed: " << line.constData();
        ++at;
    }
    EXPECT_EQ(m_store.ReadString("Hand\\ x", "k"), "1") << "a section whose name starts with a blank";
    // The padded header with a doubled backslash names Spaced\Header, and "%41%" reads as "A%".
    EXPECT_EQ(m_store.ReadString("Hand\\Spaced\\Header", "v"), "A%");
    EXPECT_EQ(m_store.ReadString("Hand\\x", "x"), "1");
}

TEST_F(SettingsStoreTest, CorruptFilesReadAsDefaultsAndStayWritable)
{
    std::mt19937 random(20261212);
    for (int round = 0; round < 20; ++round) {
        // Round 0 is an empty file; the others hold 8192 random bytes.
        QByteArray junk(round == 0 ? 0 : 8192, '\0');
        for (auto &byte : junk)
            byte = static_cast<char>(random());
        // Rounds 1 and 2 swap in all '[', then '%' followed by '='.
        if (round == 1)
            junk = QByteArray(8192, '[');
        if (round == 2)
            junk = QByteArray(4096, '%') + QByteArray(4096, '=');
        putFile(QStringLiteral("Junk.ini"), junk);
        EXPECT_EQ(m_store.ReadString("Junk\\not there", "x", "d"), "d");
        (void)m_store.SubKeyNames("Junk");
        (void)m_store.ValueNames("Junk");
        ASSERT_TRUE(m_store.WriteString("Junk\\Fresh", "x", "value")) << "round " << round;
        EXPECT_EQ(m_store.ReadString("Junk\\Fresh", "x"), "value") << "round " << round;
        // Every listed subkey must resolve back to an existing key.
        for (const auto &name : m_store.SubKeyNames("Junk"))
            EXPECT_TRUE(m_store.KeyExists("Junk\\" + name)) << "round " << round;
    }
}

TEST_F(SettingsStoreTest, ConcurrentWritersLoseNothing)
{
    // Two writers (as two programs would) change the same file at the same time.
    auto writer = [this](const std::string &prefix) {
        TSettingsStore store(m_store.Directory());
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(store.WriteString("Shared\\Key", prefix + std::to_string(i), "v"));
    };
    std::thread first(writer, "a");
    std::thread second(writer, "b");
    first.join();
    second.join();
    // 20 names, ten from each prefix; a write that did not see the other writer's changes would
    // lose some.
    EXPECT_EQ(m_store.ValueNames("Shared\\Key").size(), 20u);
}

TEST_F(SettingsStoreTest, HugeFileStaysQuick)
{
    QByteArray bytes;
    // 20000 sections over 2500 names put eight sections under each name, each with "name0=dup".
    for (int i = 0; i < 20000; ++i)
        bytes += "[S" + QByteArray::number(i % 2500) + "]\nname" + QByteArray::number(i) + "=x\nname0=dup\n";
    putFile(QStringLiteral("Big.ini"), bytes);
    // 19999 % 2500 = 2499.
    EXPECT_EQ(m_store.ReadString("Big\\S2499", "name19999"), "x");
    // S0's first section, at i = 0, writes "name0=x" before its "dup" line.
    EXPECT_EQ(m_store.ReadString("Big\\S0", "name0"), "x") << "the first of repeated names wins";
    EXPECT_EQ(m_store.SubKeyNames("Big").size(), 2500u);
    ASSERT_TRUE(m_store.WriteString("Big\\S1", "new", "y"));
    // S1's eight sections (i = 1, 2501, ... 17501) give eight names, plus name0 and the new one:
    // 10.
    EXPECT_EQ(m_store.ValueNames("Big\\S1").size(), 10u);
}

TEST_F(SettingsStoreTest, UnwritableFolderReportsFailure)
{
    putFile(QStringLiteral("placeholder"), "x");
    // A file stands where a folder would be needed, so nothing can be created below it.
    TSettingsStore blocked(m_store.Directory() + QStringLiteral("/placeholder/sub"));
    EXPECT_FALSE(blocked.WriteString("Software", "x", "1"));
    EXPECT_FALSE(blocked.OpenKey("Software", true));
    EXPECT_EQ(blocked.ReadString("Software", "x", "d"), "d");
}

} // namespace
