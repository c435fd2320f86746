// The language engine on its own (no widgets): look-ups in the built-in texts with their
// fallbacks, value decoding, references, override stores, locale texts and code pages, names,
// character sets and order of languages, and the upgrade of stored properties.
#include "language/VQelLanguage.h"

#include "LanguageTestSupport.h"
#include "language/BuiltinTexts.h"
#include "language/CodePages.h"
#include "language/LanguageUi.h"
#include "language/LocaleTable.h"
#include "util/SettingsStore.h"

#include <gtest/gtest.h>

using namespace qel::language;
using qel::test::LngText;
using qel::test::ScopedEnv;
using qel::test::TEngineFixture;

namespace {

// The user's default language for one test: LC_ALL and LC_MESSAGES cleared, LANG set.
struct UserLanguage
{
    // Members are built in the order declared: LC_ALL and LC_MESSAGES are cleared before LANG is
    // set.
    explicit UserLanguage(const char *lang)
        : all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), langVar("LANG", lang)
    {
    }
    ScopedEnv all;
    ScopedEnv messages;
    ScopedEnv langVar;
};

struct BuiltinEngine : TEngineFixture
{
    // The first list is the texts for any language, the second the texts of single languages.
    BuiltinEngine() : TEngineFixture(BuiltinAnyLanguageTexts(), BuiltinLanguageTexts()) {}
};

// The Ids of the engine's languages in the engine's own order, so tests can compare the order.
std::vector<int> ids(const VQelLanguage &engine)
{
    std::vector<int> out;
    for (const auto &r : engine.Languages())
        out.push_back(r->Id());
    return out;
}

TEST(LanguageEngineTest, UserDefaultLanguageChoosesTheStartLanguage)
{
    struct Case
    {
        const char *lang;
        int first;
    };
    // Only a Czech LANG starts in 0x0405. German, "C" and an empty LANG all start in 0x0409, and
    // the built-in set always holds two languages.
    for (const Case &c : {Case{"cs_CZ.UTF-8", 0x0405}, Case{"en_US.UTF-8", 0x0409},
                          Case{"de_DE.UTF-8", 0x0409}, Case{"C", 0x0409}, Case{"", 0x0409}}) {
        UserLanguage user(c.lang);
        BuiltinEngine f;
        EXPECT_EQ(f.engine->GetLanguageId(), c.first) << "LANG=" << c.lang;
        EXPECT_EQ(f.engine->Languages().size(), 2u);
    }
    // LC_ALL wins over LC_MESSAGES, which wins over LANG.
    ScopedEnv lang("LANG", "en_US.UTF-8");
    ScopedEnv messages("LC_MESSAGES", "cs_CZ.UTF-8");
    ScopedEnv all("LC_ALL", nullptr);
    // LC_ALL is cleared here, so LC_MESSAGES (Czech) wins over LANG (English).
    EXPECT_EQ(UserDefaultLanguageId(), 0x0405);
    ScopedEnv all2("LC_ALL", "de_DE");
    // Once LC_ALL is set it decides: 0x0407 comes back although no German text is loaded, so this
    // function reports the user's id, not a loaded language.
    EXPECT_EQ(UserDefaultLanguageId(), 0x0407);
}

TEST(LanguageEngineTest, BuiltinTextsAnswerWithTheirFallbacks)
{
    UserLanguage user("en_US.UTF-8");
    BuiltinEngine f;
    VQelLanguage &e = *f.engine;
    ASSERT_EQ(e.GetLanguageId(), 0x0409);
    // GetText looks in the default section; a missing key comes back as the key itself and an
    // empty key as empty.
    EXPECT_EQ(e.GetText("Version"), "Version");
    EXPECT_EQ(e.GetText("StartScan"), "&Start Scan");
    EXPECT_EQ(e.GetText("NoSuchKey"), "NoSuchKey");
    EXPECT_EQ(e.GetText(""), "");
    EXPECT_EQ(e.GetSectionText("Texts", "Version", "V"), "Version");
    EXPECT_EQ(e.GetSectionText("Texts", "AAAA", "d"), "Kr\xC3\xA1sn\xC3\xBD");
    EXPECT_EQ(e.GetSectionText("frmMain", "CheckDebug", "d"), "Debug");

    // 1029 is the decimal form of 0x0405; the id is taken as a number either way.
    e.SetLanguageId(1029);
    ASSERT_EQ(e.GetLanguageId(), 0x0405);
    struct Case
    {
        std::string section;
        std::string key;
        int item;
        std::string expected; // UTF-8
    };
    // Dotted sections such as "frmMain.Page1" show that a sub-section answers, while "frmMainX" is
    // no sub-section of "frmMain" and gets the default. The item index picks one entry of a list
    // value, and an empty section gives the key back.
    const std::vector<Case> cases = {
        {"Texts", "Version", -1, "Verze"},
        {"Texts", "AAAA", -1, "dflt"},
        {"Common.Shortcuts", "Cancel", -1, "Storno"},
        {"Common.Shortcuts", "Yes", -1, "&Ano"},
        {"Common.Shortcuts", "Background", -1, "Na pozad\xC3\xAD"},
        {"Common", "DayOfWeekCombo_Count", -1, "7"},
        {"Common", "DayOfWeekCombo_Hint", -1,
         "den v t\xC3\xBD"
         "dnu"},
        {"Common", "DayOfWeekCombo", 0, "dflt"},
        {"frmMain", "CheckDebug", -1, "Lad\xC4\x9Bn\xC3\xAD"},
        {"frmMain", "term_HexManualLine", -1, ""},
        {"frmMain", "VSTDevices", 1, "S\xC3\xA9riov\xC3\xA9 \xC4\x8D\xC3\xADslo"},
        {"frmMain.Page1", "Button1", -1, "&Prohledat s\xC3\xAD\xC5\xA5"},
        {"frmMainX", "Button1", -1, "dflt"},
        {"frmEditFws1", "LabelIpGw", -1, "Def. Gw.: "},
        {"frmEditFws1", "LabelInstructions", -1,
         "Pro prvn\xC3\xAD p\xC5\x99ihl\xC3\xA1\xC5\xA1"
         "en\xC3\xAD pou\xC5\xBEijte u\xC5\xBEivatelsk\xC3\xA9 jm\xC3\xA9no 'admin'\r\na heslo 'quomb'."},
        {"General", "LanguageId", -1, "0x0405"},
        {"General", "LOCALE_IDEFAULTANSICODEPAGE", -1, "1250"},
        {"term_Form", "term_Form", -1, "Terminal"},
        {"", "KeyItself", -1, "KeyItself"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(e.GetRawText(c.section, c.key, -1, c.item, "dflt"), c.expected)
            << c.section << "/" << c.key << " item " << c.item;

    // 8-bit results are in the language's code page (1250), wide ones in 16-bit text.
    EXPECT_EQ(e.GetText("WriteFailText"), "Nepoda\xF8ilo se zapsat nastaven\xED");
    EXPECT_EQ(e.GetWideText("frmMain", "lblLangCZ", -1, -1, u""), u"\u010Ce\u0161tina");
    EXPECT_EQ(e.GetUtf8Text("frmMain", "lblLangCZ", ""), "\xC4\x8C"
                                                         "e\xC5\xA1tina");
    // The default is handed in as 8-bit text and returned in the same code page, not re-encoded.
    EXPECT_EQ(e.GetItemText("Texts", "Nope", -1, -1, "\xE8"), "\xE8")
        << "an 8-bit default comes back in the same code page";
    // Another language asked for explicitly.
    EXPECT_EQ(e.GetRawText("Texts", "Version", 0x0409, -1, "d"), "Version");
    EXPECT_EQ(e.GetRawText("Texts", "Version", 0x0407, -1, "d"), "d");
}

TEST(LanguageEngineTest, ValuesReferencesAndDefaults)
{
    UserLanguage user("cs_CZ.UTF-8");
    // Two texts for any language, ids 0x0000 and 0x0005, and one Czech text. [Refs] holds
    // references (@section,key, quoted or not), a wildcard key, loops, and the value forms: codes,
    // doubled quotes, comments, empty, unquoted and continued.
    TEngineFixture f({LngText({"[General]", "LanguageId=\"0x0000\"", "", "[Common]", "Shared=\"common\"",
                               "LanguageId=\"a key like any other\""}),
                      LngText({"[General]", "LanguageId=\"0x0005\"", "", "[Common]", "Shared=\"family\""})},
                     {LngText({"[General]",
                               "LanguageId=\"0x0405\"",
                               "LOCALE_SDAYNAME1=\"pond\xC4\x9Bl\xC3\xAD\"",
                               "",
                               "[Refs]",
                               "A=@\"General\",LOCALE_SDAYNAME1",
                               "B=@General LOCALE_SDAYNAME1",
                               "Loop1=@Refs,Loop2",
                               "Loop2=@Refs,Loop1",
                               "Self=@Refs,Self",
                               "Pre*=@\"Target\",",
                               "Missing=@\"General\",Nope",
                               "ToCommon=@Common,Shared",
                               "Sp= \"x\"",
                               "Codes=#$41#66",
                               "Dq=\"a\"\"b\"",
                               "Comment=\"q\" ; note",
                               "Empty=",
                               "Literal=abc\"def",
                               "Joined=\"one \"+",
                               "\"two\"",
                               "",
                               "[Target]",
                               "x=\"target x\"",
                               "yz=\"target yz\""})});
    VQelLanguage &e = *f.engine;
    ASSERT_EQ(e.GetLanguageId(), 0x0405);
    // Loops and self-references end in the default. "Pre*" with an empty target key passes the
    // rest of the asked key on, so "Prex" reads Target's x and "Preq" finds nothing. ToCommon
    // gives "family", so the 0x0005 text answers before the 0x0000 text. #$41 is a hex code and
    // #66 a decimal one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A", "pond\xC4\x9Bl\xC3\xAD"},
        {"B", "pond\xC4\x9Bl\xC3\xAD"},
        {"Loop1", "dflt"},
        {"Self", "dflt"},
        {"Prex", "target x"},
        {"Preyz", "target yz"},
        {"Preq", "dflt"},
        {"Missing", "dflt"},
        {"ToCommon", "family"},
        {"Sp", " "},
        {"Codes", "AB"},
        {"Dq", "a\"b"},
        {"Comment", "q"},
        {"Empty", ""},
        {"Literal", "abc"},
        {"Joined", "one two"},
    };
    for (const auto &[key, expected] : cases)
        EXPECT_EQ(e.GetSectionText("Refs", key, "dflt"), expected) << "key " << key;
    // The default goes through the quoted form: control characters other than CR LF are lost.
    EXPECT_EQ(e.GetSectionText("Refs", "Nope", "a\tb\r\nc"), "ab\r\nc");
    // A family and a common text that lack a key give the default.
    EXPECT_EQ(e.GetRawText("Common", "Nope", 0x0005, -1, "d"), "d");
    EXPECT_EQ(e.GetRawText("Common", "Shared", 0x0000, -1, "d"), "common");
    // Only [General]'s LanguageId stays within its own text.
    EXPECT_EQ(e.GetSectionText("Common", "LanguageId", "d"), "a key like any other");
    EXPECT_EQ(e.GetSectionText("General", "LanguageId", "d"), "0x0405");
}

TEST(LanguageEngineTest, WithoutACurrentLanguageTheCommonTextIsFound)
{
    // Only a common text is loaded, so there is no current language and the id reads 0.
    TEngineFixture f({LngText({"[General]", "LanguageId=\"0x0000\"", "", "[Common]", "Shared=\"common\""})}, {});
    VQelLanguage &e = *f.engine;
    ASSERT_EQ(e.CurrentLanguage(), nullptr);
    EXPECT_EQ(e.GetLanguageId(), 0);
    ASSERT_NE(e.FindLanguage(0), nullptr);
    // -1 finds the same record as 0; neither a single language nor the family id finds one.
    EXPECT_EQ(e.FindLanguage(-1), e.FindLanguage(0));
    EXPECT_EQ(e.FindLanguage(0x0405), nullptr);
    EXPECT_EQ(e.FindLanguage(0x0005), nullptr);
}

// A built-in language text without a LanguageId (-1) answers from its own text only.
TEST(LanguageEngineTest, ALanguageWithoutAnIdHasNoFallback)
{
    TEngineFixture f({LngText({"[General]", "LanguageId=\"0x0000\"", "", "[Texts]", "Shared=\"common\""})},
                     {LngText({"[General]", "LanguageName=\"Nameless\"", "", "[Texts]", "Own=\"own\""})});
    VQelLanguage &e = *f.engine;
    ASSERT_NE(e.CurrentLanguage(), nullptr);
    // A language text without LanguageId reports -1. Its look-ups do not reach the common text,
    // which answers only when its id 0 is asked for.
    EXPECT_EQ(e.GetLanguageId(), -1);
    EXPECT_EQ(e.GetSectionText("Texts", "Own", "d"), "own");
    EXPECT_EQ(e.GetSectionText("Texts", "Shared", "d"), "d");
    EXPECT_EQ(e.GetRawText("Texts", "Shared", 0, -1, "d"), "common") << "the common text itself";
}

// Without a widget side nothing is a visual control: a component translated on its own gets no
// character set of its own unless the handler allows it, and is reported translated.
TEST(LanguageEngineTest, WithoutWidgetsNoComponentIsAVisualControl)
{
    UserLanguage user("cs_CZ.UTF-8");
    TEngineFixture f(BuiltinAnyLanguageTexts(), BuiltinLanguageTexts());
    VQelLanguage &e = *f.engine;
    QObject button;
    auto *component = new qel::util::TObjectComponent(f.owner.get(), &button, "Button1");
    std::vector<std::string> events;
    // Both handlers only record what they are told, so the expected list shows the order and the
    // arguments of the calls.
    e.OnTranslateCharset = [&](VQelLanguage *, qel::util::TComponent *c, bool &allow, int charset) {
        events.push_back(c->Name() + (allow ? " allowed " : " not allowed ") + std::to_string(charset));
    };
    e.OnTranslated = [&](VQelLanguage *, qel::util::TComponent *c, const std::string &section) {
        events.push_back(c->Name() + " translated in " + section);
    };
    e.TranslateComponent("frmMain", component);
    // The Czech set's 238 is offered with allow false, then the component is reported translated
    // in its section.
    EXPECT_EQ(events, (std::vector<std::string>{"Button1 not allowed 238", "Button1 translated in frmMain"}));
}

// Choosers that another window owns: freeing them clears the properties all the same.
TEST(LanguageEngineTest, ChoosersOwnedElsewhereAreForgottenWhenFreed)
{
    TEngineFixture f(BuiltinAnyLanguageTexts(), BuiltinLanguageTexts());
    VQelLanguage &e = *f.engine;
    auto other = std::make_unique<qel::util::TComponent>(nullptr, "frmOther");
    auto *combo = new qel::util::TComponent(other.get(), "cmbLanguage");
    auto *menu = new qel::util::TComponent(other.get(), "mnuLanguage");
    e.SetLangCombo(combo);
    e.SetLangMenu(menu);
    ASSERT_EQ(e.LangCombo(), combo);
    ASSERT_EQ(e.LangMenu(), menu);
    // Deleting the combo clears only the combo property.
    delete combo;
    EXPECT_EQ(e.LangCombo(), nullptr);
    EXPECT_EQ(e.LangMenu(), menu);
    // The menu goes with the owner that frees it.
    other.reset();
    EXPECT_EQ(e.LangMenu(), nullptr);

    // One component in both roles: giving up one role leaves the engine told of its end.
    for (bool keepMenu : {true, false}) {
        auto shared = std::make_unique<qel::util::TComponent>(nullptr, "frmShared");
        auto *both = new qel::util::TComponent(shared.get(), "chooser");
        e.SetLangCombo(both);
        e.SetLangMenu(both);
        if (keepMenu)
            e.SetLangCombo(nullptr);
        else
            e.SetLangMenu(nullptr);
        shared.reset();
        EXPECT_EQ(e.LangMenu(), nullptr) << keepMenu;
        EXPECT_EQ(e.LangCombo(), nullptr) << keepMenu;
    }
}

TEST(LanguageEngineTest, UnusableTextsNeverBreakLookups)
{
    UserLanguage user("en_US.UTF-8");
    std::string binary;
    // 4096 bytes that are not a text at all.
    for (int i = 0; i < 4096; ++i)
        binary.push_back(static_cast<char>((i * 7919) & 0xFF));
    // The any-language list holds binary data, an empty text and an unterminated value. The
    // language list holds broken values, binary data and a text of only a UTF-8 byte order mark.
    TEngineFixture f(
        {binary, "", "[General]\r\nLanguageId=\"0x0000"},
        {LngText({"[General]", "LanguageId=\"0x0409\"", "[Texts]", "Unterminated=\"abc", "Hash=#", "Ref=@",
                  "Ref2=@\"", "Wild*=@\"Texts\",Wild", "Count=\"99999999999\""}),
         binary, "\xEF\xBB\xBF"});
    VQelLanguage &e = *f.engine;
    ASSERT_EQ(e.GetLanguageId(), 0x0409);
    for (const char *key : {"Unterminated", "Hash", "Ref", "Ref2", "Wildcard", "Count", "Nope"})
        (void)e.GetSectionText("Texts", key, "d");
    // "Wild*" refers to Texts,Wild, which matches itself again, so the look-up must stop and give
    // the default.
    EXPECT_EQ(e.GetSectionText("Texts", "Wildx", "d"), "d")
        << "a wildcard that refers to itself ends with the default";
    EXPECT_EQ(e.GetSectionText("Texts", "Ref", "d"), "d");
}

// Damaged copies of the built-in Czech text (bytes changed to the format's special characters,
// cut short, lines lost) go through set-up, preparation and look-ups without harm.
TEST(LanguageEngineTest, DamagedTextsAreReadWithoutHarm)
{
    UserLanguage user("cs_CZ.UTF-8");
    const std::string czech = BuiltinLanguageTexts()[0];
    const char specials[] = {'"', '#', '@', '+', '=', '*', '?', '[', ']', '\r', '\n', '$', ',', '\0', '\xC5'};
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so every run damages the text the same
    // way; the low 8 bits are dropped.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 40; ++round) {
        std::string text = czech;
        for (int k = 0; k < 30; ++k)
            text[next() % text.size()] = specials[next() % sizeof(specials)];
        // Every third round also cuts the text short at a random length.
        if (round % 3 == 0)
            text.resize(next() % text.size());
        // The damaged text takes the Czech text's place; the second built-in language text stays
        // intact.
        TEngineFixture f(BuiltinAnyLanguageTexts(), {text, BuiltinLanguageTexts()[1]});
        VQelLanguage &e = *f.engine;
        for (const char *key : {"Version", "StartScan", "Cancel", "WriteFailText", "frmMain", "Missing"})
            (void)e.GetText(key);
        for (const char *key : {"Button1", "VSTDevices", "LabelInstructions", "IconString", "term_Form"})
            for (int item = -1; item < 2; ++item)
                (void)e.GetRawText("frmMain", key, -1, item, "d");
        // After all the damage a missing key still comes back as the key itself.
        EXPECT_EQ(e.GetText("NoSuchKeyAnywhere"), "NoSuchKeyAnywhere") << "round " << round;
    }
}

TEST(LanguageEngineTest, OverrideStoresAnswerFirstAsStored)
{
    UserLanguage user("en_US.UTF-8");
    qel::util::TSettingsStore store;
    // Store sections are the language id in four hex digits, then a backslash and the section:
    // here Czech, any language (0000) and the 0005 family.
    ASSERT_TRUE(store.WriteString("0405\\frmMain", "Button1", "\"From store\""));
    ASSERT_TRUE(store.WriteString("0000\\Texts", "Version", "Any version"));
    ASSERT_TRUE(store.WriteString("0005\\Texts", "Version", "Czech family version"));
    BuiltinEngine f;
    VQelLanguage &e = *f.engine;
    // With English current only the 0000 store applies.
    EXPECT_EQ(e.OverrideStoreCount(), 1u) << "English sees only the common store";
    EXPECT_EQ(e.GetText("Version"), "Any version");
    e.SetLanguageId(0x0405);
    EXPECT_EQ(e.OverrideStoreCount(), 3u);
    // A deeper dotted section falls back to the stored frmMain entry, and the stored value comes
    // back with its quotes.
    EXPECT_EQ(e.GetSectionText("frmMain.Page1.Inner", "Button1", "d"), "\"From store\"")
        << "stored, not decoded";
    EXPECT_EQ(e.GetSectionText("frmMain", "button1", "d"), "\"From store\"") << "names compare without case";
    // For Czech the family store answers before the any-language store.
    EXPECT_EQ(e.GetText("Version"), "Czech family version");
    EXPECT_EQ(e.GetSectionText("frmMainX", "Button1", "d"), "d");
}

TEST(LanguageEngineTest, LocaleTextsAndCodePages)
{
    UserLanguage user("en_US.UTF-8");
    TEngineFixture f(
        BuiltinAnyLanguageTexts(),
        {BuiltinLanguageTexts()[0], BuiltinLanguageTexts()[1],
         LngText({"[General]", "LanguageId=\"0x0436\"", "LanguageName=\"Afrikaans\"",
                  "LOCALE_SNATIVELANGNAME=\"Afrikaans\"", "LOCALE_IDEFAULTANSICODEPAGE=\"1250\"",
                  "LOCALE_STHOUSAND=\"\xC2\xA0\""})});
    VQelLanguage &e = *f.engine;
    // Locale texts come back in the language's 8-bit code page (1250 for Czech).
    EXPECT_EQ(e.GetLocaleText(0x0405, LOCALE_SNATIVELANGNAME, "d"), "\xE8"
                                                                    "e\x9Atina")
        << "cp1250";
    EXPECT_EQ(e.GetLocaleText(0x0405, LOCALE_IDEFAULTANSICODEPAGE, "0"), "1250");
    EXPECT_EQ(e.GetLocaleText(0x0409, LOCALE_IDEFAULTANSICODEPAGE, "0"), "1252");
    // 0x0407 has no loaded text; the host's locale data still answers.
    EXPECT_EQ(e.GetLocaleText(0x0407, LOCALE_SDAYNAME1, "d"), "Montag");
    // No host data for 0x0436: the language's own texts answer, then the default.
    EXPECT_EQ(e.GetLocaleText(0x0436, LOCALE_SNATIVELANGNAME, "d"), "Afrikaans");
    EXPECT_EQ(e.GetLocaleText(0x0436, LOCALE_SDAYNAME1, "d"), "d");
    // The language text holds UTF-8; the answer is the single byte of the language's code page.
    EXPECT_EQ(e.GetLocaleText(0x0436, LOCALE_STHOUSAND, "d"), "\xA0") << "no-break space, UTF-8 in the text";
    // 0x7777 names no locale type, so only the default is left.
    EXPECT_EQ(e.GetLocaleText(0x0436, 0x7777, "d"), "d") << "a type without a name";
    // The family text's LOCALE_ keys answer for its languages when the host has nothing.
    EXPECT_EQ(e.GetLocaleText(0x0005, LOCALE_IDEFAULTANSICODEPAGE, "0"), "1250");

    // The same byte maps to different characters under 1250 and 1252. For 0x0436 the page comes
    // from its own LOCALE_IDEFAULTANSICODEPAGE.
    EXPECT_EQ(e.ToWide("\xE8", 0x0405), u"\u010D");
    EXPECT_EQ(e.ToWide("\xE8", 0x0409), u"\u00E8");
    EXPECT_EQ(e.ToWide("\xE8", 0x0436), u"\u010D") << "code page from the language text";
    EXPECT_EQ(e.FromWide(u"\u010D", 0x0405), "\xE8");
    // A character the page lacks becomes '?'.
    EXPECT_EQ(e.FromWide(u"\u010D", 0x0409), "?");
    EXPECT_EQ(e.FromWide(u"\u0080", 0x0409), "?") << "a C1 control has no place in cp1252";
    EXPECT_EQ(e.FromWide(u"\u20AC", 0x0409), "\x80");
    EXPECT_EQ(WideToCodePage(u"5\u00B0", 10000), "5\xB0") << "the degree sign stays byte 176 on Mac pages";
    EXPECT_EQ(CodePageToWide("\x81", 1250), u"?");
    // The host page follows the user's language variables, which the UserLanguage below changes.
    EXPECT_EQ(HostAnsiCodePage(), 1252);
    UserLanguage czech("cs_CZ.UTF-8");
    EXPECT_EQ(HostAnsiCodePage(), 1250);
    EXPECT_EQ(e.ToWide("\xE8", 0), u"\u010D") << "0 is the host's code page";
}

// Each code page converts its own letters both ways; ASCII is "?" beyond 127, and a code page
// without a converter passes the first 256 characters through as they are.
TEST(LanguageEngineTest, CodePagesConvertTheirLettersBothWays)
{
    struct Case
    {
        int codePage;
        std::string bytes;
        std::u16string wide;
    };
    // One letter per page, converted both ways. 1200 is 16-bit little-endian text. 12345 has no
    // converter, so bytes pass through as the first 256 characters.
    const std::vector<Case> cases = {
        {1250, "\xE8", u"\u010D"},     {1251, "\xE6", u"\u0436"},     {1252, "\x80", u"\u20AC"},
        {1253, "\xE1", u"\u03B1"},     {1254, "\xFE", u"\u015F"},     {1255, "\xE0", u"\u05D0"},
        {1256, "\xDA", u"\u0639"},     {1257, "\xE0", u"\u0105"},     {1258, "\xFE", u"\u20AB"},
        {437, "\x82", u"\u00E9"},      {850, "\x9B", u"\u00F8"},      {852, "\x9F", u"\u010D"},
        {855, "\xE9", u"\u0436"},      {857, "\x9F", u"\u015F"},      {862, "\x80", u"\u05D0"},
        {866, "\xA6", u"\u0436"},      {775, "\xD0", u"\u0105"},      {28591, "\xE9", u"\u00E9"},
        {28592, "\xE8", u"\u010D"},    {28595, "\xD6", u"\u0436"},    {874, "\xA1", u"\u0E01"},
        {932, "\x82\xA0", u"\u3042"}, {936, "\xD6\xD0", u"\u4E2D"}, {949, "\xC7\xD1", u"\uD55C"},
        {950, "\xA4\xA4", u"\u4E2D"}, {10000, "\x8E", u"\u00E9"},    {10007, "\xE6", u"\u0436"},
        {10029, "\x8B", u"\u010D"},    {10079, "\xDE", u"\u00DE"},    {65001, "\xC4\x8D", u"\u010D"},
        {1200, std::string("\xE9\x00", 2), u"\u00E9"},
        {12345, "\xE9", u"\u00E9"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CodePageToWide(c.bytes, c.codePage), c.wide) << "code page " << c.codePage;
        EXPECT_EQ(WideToCodePage(c.wide, c.codePage), c.bytes) << "code page " << c.codePage;
    }
    // A byte the page lacks becomes '?' and the letters around it still convert.
    EXPECT_EQ(CodePageToWide("\xE0\xFF\xE0", 1255), u"\u05D0?\u05D0") << "a letter before a byte the page lacks";
    // 20127 is plain ASCII: anything beyond 127 becomes '?' both ways.
    EXPECT_EQ(CodePageToWide("\xE9", 20127), u"?");
    EXPECT_EQ(WideToCodePage(u"\u00E9", 20127), "?");
    EXPECT_EQ(WideToCodePage(u"\u00E9\u010D", 12345), "\xE9?") << "beyond 255: no such byte";
    // Long texts go through the converter in several rounds.
    const std::string manyBytes(2000, '\xE8');
    const std::u16string manyWide(2000, u'\u010D');
    EXPECT_EQ(CodePageToWide(manyBytes, 1250), manyWide);
    EXPECT_EQ(WideToCodePage(manyWide, 1250), manyBytes);
}

// The host's locale data in the Windows forms: time pictures, the order of the date's parts,
// names, units and paper; a family id answers with its first language.
TEST(LanguageEngineTest, HostLocaleDataInTheWindowsForms)
{
    struct Case
    {
        int lcid;
        int type;
        std::u16string expected;
    };
    // Host data returned in the Windows forms: "tt" for the time mark, H or HH for 24 hours, IDATE
    // orders 0, 1, 2, ITIMEMARKPOSN 1 for a mark in front. 0x0007 is a family id and answers for
    // its first language; 0x0436 has no host data and gives empty.
    const std::vector<Case> cases = {
        {0x0409, LOCALE_STIMEFORMAT, u"h:mm:ss tt"},
        {0x0405, LOCALE_STIMEFORMAT, u"H:mm:ss"},
        {0x0C0A, LOCALE_STIMEFORMAT, u"H:mm:ss"},
        {0x0804, LOCALE_STIMEFORMAT, u"HH:mm:ss"},
        {0x0412, LOCALE_STIMEFORMAT, u"tt h\uC2DC m\uBD84 s\uCD08"},
        {0x0409, LOCALE_IDATE, u"0"},
        {0x0405, LOCALE_IDATE, u"1"},
        {0x040E, LOCALE_IDATE, u"2"},
        {0x0409, LOCALE_SABBREVDAYNAME1, u"Mon"},
        {0x0409, LOCALE_SDAYNAME7, u"Sunday"},
        {0x0405, LOCALE_SISO639LANGNAME, u"cs"},
        {0x0405, LOCALE_SISO3166CTRYNAME, u"CZ"},
        {0x0409, LOCALE_IMEASURE, u"1"},
        {0x0405, LOCALE_IMEASURE, u"0"},
        {0x0409, LOCALE_IPAPERSIZE, u"1"},
        {0x1009, LOCALE_IPAPERSIZE, u"1"},
        {0x0405, LOCALE_IPAPERSIZE, u"9"},
        {0x0409, LOCALE_ITIMEMARKPOSN, u"0"},
        {0x0412, LOCALE_ITIMEMARKPOSN, u"1"},
        {0x0007, LOCALE_SNATIVELANGNAME, u"Deutsch"},
        {0x0436, LOCALE_SNATIVELANGNAME, u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HostLocaleInfo(c.lcid, c.type), c.expected) << "lcid " << c.lcid << " type " << c.type;
    EXPECT_EQ(AnsiCodePageOf(0x0005), 1250);
    // An unknown id falls back to 1252.
    EXPECT_EQ(AnsiCodePageOf(0x0436), 1252) << "unknown: the Western page";
    // Matching is by language alone when the exact locale is unknown; a modifier after '@' is
    // ignored, and unknown or POSIX names give nullopt.
    EXPECT_EQ(LcidOfLocaleName("de_LU.UTF-8"), 0x0407) << "by the language alone";
    EXPECT_EQ(LcidOfLocaleName("en_GB@euro"), 0x0809);
    EXPECT_EQ(LcidOfLocaleName("xx_XX"), std::nullopt);
    EXPECT_EQ(LcidOfLocaleName("POSIX"), std::nullopt);
}

TEST(LanguageEngineTest, NamesCharsetsAndOrder)
{
    UserLanguage user("en_US.UTF-8");
    BuiltinEngine f;
    VQelLanguage &e = *f.engine;
    // English comes first because it is the user's language.
    ASSERT_EQ(ids(e), (std::vector<int>{0x0409, 0x0405}));
    EXPECT_EQ(e.Languages()[0]->DisplayName, "English US");
    EXPECT_EQ(e.Languages()[1]->DisplayName, "\xC4\x8C"
                                             "e\xC5\xA1tina");
    EXPECT_EQ(e.Languages()[0]->Charset, 0);
    EXPECT_EQ(e.Languages()[1]->Charset, 238);
    EXPECT_GE(e.Languages()[0]->ImageIndex, 2);
    EXPECT_GE(e.Languages()[1]->ImageIndex, 2);
    EXPECT_EQ(e.FlagImagesName(), "VQelLanguage1_LangImages");
    // With no data for 0x0436 the fallback name is used, each word starting with a capital.
    EXPECT_EQ(e.LanguageDisplayName(0x0436, "fallback (name)"), "Fallback (Name)");

    struct Case
    {
        std::string value;
        int expected;
    };
    // Names compare without case, with or without a "_charset" suffix and with blanks trimmed. A
    // number is taken as given, and unknown text gives 238 for 0x0405.
    for (const Case &c :
         {Case{"RUSSIAN", 204}, Case{"russian_charset", 204}, Case{" EastEurope ", 238},
          Case{"VIETNAMESE", 163}, Case{"Vietnamese_Charset", 163}, Case{"77", 77}, Case{"junk", 238}}) {
        LanguageRecord record(&e);
        record.Texts.SetLines({"[General]", "LanguageCharset=\"" + c.value + "\""});
        EXPECT_EQ(e.LanguageCharsetOf(0x0405, 1, record), c.expected) << c.value;
    }
    LanguageRecord none(&e);
    // A record with no text and id -1 gets the default passed in (1).
    EXPECT_EQ(e.LanguageCharsetOf(-1, 1, none), 1);

    // Same name and character set: ordered by Id; the user's language always first.
    LanguageRecord a(&e);
    LanguageRecord b(&e);
    a.SetId(0x0807);
    b.SetId(0x0407);
    a.DisplayName = b.DisplayName = "Deutsch";
    a.Charset = b.Charset = 0;
    // Same name and character set: the higher Id, 0x0807, sorts after 0x0407.
    EXPECT_GT(VQelLanguage::CompareLanguages(a, b, 0), 0);
    EXPECT_LT(VQelLanguage::CompareLanguages(b, a, 0), 0);
    // LANG is English, so 0x0409 becomes the user's language and sorts first despite its larger
    // Id.
    b.SetId(0x0409);
    EXPECT_TRUE(b.IsUserDefault);
    EXPECT_LT(VQelLanguage::CompareLanguages(b, a, 0), 0);
}

// Languages that are neither the user's nor English are ordered by the class of their character
// set, the user's own first, then by name: here every name says the opposite of the class.
TEST(LanguageEngineTest, CharacterSetClassesOrderTheLanguages)
{
    UserLanguage user("de_DE.UTF-8");
    TEngineFixture f({}, {});
    VQelLanguage &e = *f.engine;
    // Classes in order; within a class the character sets rank alike.
    const std::vector<std::vector<int>> classes = {
        {0, 238},
        {204},
        {77, 255},
        {162, 186},
        {128, 129, 130, 134, 136, 161, 163, 177, 178, 222},
        {2, 100, 187},
        {1},
    };
    // Every record has id 0x0436, neither the user's language nor English, so only class and name
    // decide.
    auto record = [&](int charset, const std::string &name) {
        auto r = std::make_unique<LanguageRecord>(&e);
        r->SetId(0x0436);
        r->Charset = static_cast<uint8_t>(charset);
        r->DisplayName = name;
        return r;
    };
    for (size_t i = 0; i < classes.size(); ++i)
        for (size_t j = 0; j < classes.size(); ++j)
            for (const int a : classes[i])
                for (const int b : classes[j]) {
                    // The earlier class always gets the name "Z". A lower class wins outright; an
                    // equal or later class lets the name decide, and "A" then goes first.
                    const auto first = record(a, "Z"), second = record(b, "A");
                    // 99 is the user's character set here and belongs to no class, so no set gets
                    // the user's rank.
                    const int order = VQelLanguage::CompareLanguages(*first, *second, 99);
                    if (i < j)
                        EXPECT_LT(order, 0) << a << " before " << b;
                    else
                        EXPECT_GT(order, 0) << a << " ranks with or after " << b << ": the name decides";
                }
    // The user's character set comes before all others, even ANSI.
    for (const int other : {0, 238, 1}) {
        const auto own = record(204, "Z"), rival = record(other, "A");
        // 204 passed as the user's set outranks every class, even the first.
        EXPECT_LT(VQelLanguage::CompareLanguages(*own, *rival, 204), 0) << other;
        EXPECT_GT(VQelLanguage::CompareLanguages(*rival, *own, 204), 0) << other;
    }
    // English comes before a language with a better character set, the user's language before English.
    auto english = record(1, "Z");
    english->SetId(0x0809);
    const auto russian = record(204, "A");
    // An English id (0x0809) outranks a language whose set is the user's own.
    EXPECT_LT(VQelLanguage::CompareLanguages(*english, *russian, 204), 0);
    EXPECT_GT(VQelLanguage::CompareLanguages(*russian, *english, 204), 0);
    auto german = record(1, "Z");
    german->SetId(0x0407);
    ASSERT_TRUE(german->IsUserDefault);
    // German is the user's language (LANG de_DE), so it comes before English.
    EXPECT_LT(VQelLanguage::CompareLanguages(*german, *english, 0), 0);
    EXPECT_GT(VQelLanguage::CompareLanguages(*english, *german, 0), 0);
}
// The font character set of a language follows its ANSI code page: from the host's locale data,
// else from the language's own LOCALE_ text; code pages without a character set of their own give
// the default.
TEST(LanguageEngineTest, CharacterSetFollowsTheLanguagesCodePage)
{
    UserLanguage user("en_US.UTF-8");
    struct Case
    {
        int id;
        const char *codePageText; // LOCALE_IDEFAULTANSICODEPAGE in the language's texts, or null
        int charset;
    };
    // The expected set follows the ANSI page noted beside each row. Rows with a page text have no
    // host data and use the page from their own text. 1254, 932 and 874 have no set of their own
    // and give the default 1.
    const Case cases[] = {
        {0x0412, nullptr, 129}, // Korean, 949
        {0x0404, nullptr, 134}, // Chinese (Taiwan), 950
        {0x0405, nullptr, 238}, // 1250
        {0x0419, nullptr, 204}, // 1251
        {0x0409, nullptr, 0},   // 1252
        {0x0408, nullptr, 161}, // 1253
        {0x041F, nullptr, 1},   // Turkish, 1254: the default
        {0x0411, nullptr, 1},   // Japanese, 932: the default
        {0x0401, "1256", 178},  // Arabic, a locale the host lacks
        {0x041E, "874", 1},     // Thai, likewise, a code page without its own set
        {0x0429, nullptr, 1},   // no locale data at all
    };
    std::vector<std::string> texts;
    for (const Case &c : cases) {
        // LanguageId is written here in decimal without quotes, a form the engine must read as
        // well.
        std::vector<std::string> lines = {"[General]", "LanguageId=" + std::to_string(c.id)};
        if (c.codePageText)
            lines.push_back(std::string("LOCALE_IDEFAULTANSICODEPAGE=\"") + c.codePageText + "\"");
        texts.push_back(LngText(lines));
    }
    TEngineFixture f({}, texts);
    for (const Case &c : cases) {
        const LanguageRecord *record = f.engine->FindLanguage(c.id);
        ASSERT_NE(record, nullptr) << c.id;
        EXPECT_EQ(record->Charset, c.charset) << "language " << c.id;
    }
}

// The component with the properties the main window stores, read with its window or made by a
// program: the same set of languages and the same settings either way.
TEST(LanguageEngineTest, BuiltinEngineHasTheMainWindowsProperties)
{
    UserLanguage user("cs_CZ.UTF-8");
    for (bool loading : {true, false}) {
        QTemporaryDir directory;
        qel::util::TComponent owner(nullptr, "frmMain");
        // Begin/EndLoading act as reading the component with its window. The other pass builds it
        // directly, and both must give the same result.
        if (loading)
            owner.BeginLoading();
        int configured = 0;
        const auto ui = std::make_shared<TLanguageUi>();
        VQelLanguage *e = CreateLanguageWithBuiltinTexts(
            &owner, "VQelLanguage1",
            [&](VQelLanguage &engine) {
                engine.SetCfgDirectory(directory.path().toStdString());
                ++configured;
            },
            ui);
        if (loading)
            owner.EndLoading();
        const char *how = loading ? "read" : "made";
        // The set-up callback runs once either way.
        EXPECT_EQ(configured, 1) << how;
        EXPECT_EQ(&e->Ui(), ui.get()) << how;
        EXPECT_EQ(e->Version(), "1.25") << how;
        EXPECT_EQ(e->Translate(), VQelLanguage_Translate{vql_t_Charset}) << how << ": nothing to upgrade";
        EXPECT_EQ(e->DesignDirs().size(), 3u) << how;
        EXPECT_EQ(e->ExceptionList(), std::vector<std::string>{"Form1.lblLangCZ"}) << how;
        EXPECT_EQ(e->DefaultSection(), "Texts") << how;
        EXPECT_EQ(e->DesignCfgDirectory(), ".") << how;
        // Czech comes first because it is the user's language here.
        EXPECT_EQ(ids(*e), (std::vector<int>{0x0405, 0x0409})) << how;
        EXPECT_EQ(e->Families().size(), 3u) << how;
        EXPECT_EQ(e->GetText("StartScan"), "&Spustit scan") << how;
        EXPECT_EQ(e->GetSectionText("Common", "Yes", "d"), "Ano") << how << ": from the family text";
    }
    // The unique_ptr owns the engine, since nothing else does.
    const std::unique_ptr<VQelLanguage> lone(CreateLanguageWithBuiltinTexts(nullptr, "Lone", {}, nullptr));
    EXPECT_EQ(lone->Languages().size(), 2u) << "without an owner";
}

// Captions lose blanks and control characters at both ends, nothing else.
TEST(LanguageEngineTest, CaptionsAreTrimmedOfBlanksAndControlCharacters)
{
    // Only blanks and control characters go; '!' and inner blanks stay, and all blanks give an
    // empty string.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("ab"), QStringLiteral("ab")},
        {QStringLiteral(" a"), QStringLiteral("a")},
        {QStringLiteral("a "), QStringLiteral("a")},
        {QStringLiteral("\t a b\r\n"), QStringLiteral("a b")},
        {QStringLiteral("\x1F" "a" "\x1F"), QStringLiteral("a")},
        {QStringLiteral("!a!"), QStringLiteral("!a!")},
        {QStringLiteral("   "), QString()},
        {QString(), QString()},
        {QStringLiteral("a"), QStringLiteral("a")},
    };
    for (const auto &[text, trimmed] : cases)
        EXPECT_EQ(TrimmedCaption(text), trimmed) << "[" << text.toStdString() << "]";
}

TEST(LanguageEngineTest, StoredPropertiesAreUpgradedByVersion)
{
    struct Case
    {
        std::optional<std::string> version;
        bool upgraded;
    };
    for (const Case &c : {Case{"1.09", true}, Case{std::nullopt, true}, Case{"1.25", false},
                          Case{"0.5", true}, Case{"1.20", false}}) {
        // Read from a stored form; one without Version counts as "1.09".
        auto owner = std::make_unique<qel::util::TComponent>(nullptr, "frmOther");
        owner->BeginLoading();
        auto *e = new VQelLanguage(owner.get(), "Lang");
        // The translate set is emptied first, so any flag found after loading was added by the
        // upgrade.
        e->SetTranslate({});
        if (c.version)
            e->SetVersion(*c.version);
        owner->EndLoading();
        const std::string label = c.version.value_or("(none)");
        // "1.20" is not upgraded, so the extra condition changes nothing for it.
        EXPECT_EQ(e->Translate().Contains(vql_t_Charset), c.upgraded && label != "1.20") << label;
        EXPECT_EQ(e->Translate().Contains(vql_tRichEdit), c.upgraded) << label;
        EXPECT_EQ(e->Translate().Contains(vql_t_RichHTML), c.upgraded) << label;
        // The upgrade adds a fourth design directory.
        EXPECT_EQ(e->DesignDirs().size(), c.upgraded ? 4u : 3u) << label;
        // After loading the version always reads 1.25, whatever was stored.
        EXPECT_EQ(e->Version(), "1.25");
    }
    // Outside reading, Version cannot be changed.
    TEngineFixture f({}, {});
    // Outside loading SetVersion has no effect.
    f.engine->SetVersion("0.1");
    EXPECT_EQ(f.engine->Version(), "1.25");
}

// Each step of the upgrade belongs to the versions before it: the character set translation
// before 1.10, the common directory up to 1.10, "$(LangRoot)" in place of the root's directory up
// to 1.12, the rich texts before 1.20.
TEST(LanguageEngineTest, EachUpgradeStepBelongsToItsVersions)
{
    // The default root's own lng directory, to be replaced by "$(LangRoot)" up to 1.12.
    const std::string root = std::string(kDefaultLangRoot) + "\\lng\\";
    struct Case
    {
        const char *version;
        bool charset, common, rootReplaced, rich;
    };
    for (const Case &c : {Case{"0.9", true, true, true, true}, Case{"1.09", true, true, true, true},
                          Case{"1.10", false, true, true, true}, Case{"1.11", false, false, true, true},
                          Case{"1.12", false, false, true, true}, Case{"1.13", false, false, false, true},
                          Case{"1.19", false, false, false, true}, Case{"1.20", false, false, false, false},
                          Case{"2.0", false, false, false, false}, Case{"2.05", false, false, false, false}}) {
        auto owner = std::make_unique<qel::util::TComponent>(nullptr, "frmOther");
        owner->BeginLoading();
        auto *e = new VQelLanguage(owner.get(), "Lang");
        e->SetTranslate({});
        e->SetDesignDirs({root, "elsewhere\\"});
        e->SetVersion(c.version);
        owner->EndLoading();
        // The order is kept: the replaced root, the other directory, then the common directory
        // when it is added.
        std::vector<std::string> dirs = {c.rootReplaced ? std::string("$(LangRoot)\\lng\\") : root, "elsewhere\\"};
        if (c.common)
            dirs.push_back("$(LangRoot)\\lng_common\\");
        EXPECT_EQ(e->DesignDirs(), dirs) << c.version;
        EXPECT_EQ(e->Translate().Contains(vql_t_Charset), c.charset) << c.version;
        EXPECT_EQ(e->Translate().Contains(vql_tRichEdit), c.rich) << c.version;
        EXPECT_EQ(e->Translate().Contains(vql_t_RichHTML), c.rich) << c.version;
    }
}

TEST(LanguageEngineTest, InitialPropertiesAndDefaultLanguage)
{
    auto first = std::make_unique<VQelLanguage>();
    // The first engine created becomes the default; a second one does not take its place.
    EXPECT_EQ(VQelLanguage::DefaultLanguage(), first.get());
    {
        VQelLanguage second;
        EXPECT_EQ(VQelLanguage::DefaultLanguage(), first.get());
    }
    EXPECT_EQ(first->Version(), "1.25");
    EXPECT_EQ(first->DefaultSection(), "Texts");
    EXPECT_EQ(first->Translate(), VQelLanguage_Translate{vql_t_Charset});
    EXPECT_EQ(first->Pad(), (VQelLanguage_Pad{vql_pGroupBox, vql_pRadioGroup}));
    EXPECT_EQ(first->CfgDirectory(), ".");
    EXPECT_EQ(first->DesignCfgDirectory(), "Exe");
    EXPECT_EQ(first->DesignDirs().size(), 3u);
    EXPECT_EQ(first->LangRoot(), kDefaultLangRoot);
    EXPECT_EQ(first->FlagImages().size(), 2u);
    // A leading dot is dropped from the suffix.
    first->SetAllFormsSuffix(".Print");
    EXPECT_EQ(first->AllFormsSuffix(), "Print");
    // A blank root falls back to the default root.
    first->SetLangRoot(" ");
    EXPECT_EQ(first->LangRoot(), kDefaultLangRoot);
    first.reset();
    // Destroying the default engine leaves no default.
    EXPECT_EQ(VQelLanguage::DefaultLanguage(), nullptr);
}

} // namespace
