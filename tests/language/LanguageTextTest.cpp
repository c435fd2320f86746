// The language text format: lines, sections, key and wildcard lines, continuation lines, the
// look-up in one text (prepared and unprepared alike) and the quick probe of a file's id.
#include "language/LanguageText.h"

#include "FifoTrap.h"
#include "LanguageTestSupport.h"
#include "language/BuiltinTexts.h"
#include "language/FlagIcon.h"
#include "util/TextHelpers.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace qel::language;
using qel::test::LngText;
using qel::test::WriteFile;

namespace {

// An icon file of one image: width x height pixels of bpp bits, the palette (0xRRGGBB, for up to 8
// bits) with its count written as given, pixel(x, y) the palette index or the 0xAARRGGBB colour,
// transparent(x, y) the mask; no mask at all without one.
std::string IconFile(int width, int height, int bpp, const std::vector<uint32_t> &palette,
                     uint32_t coloursUsed, const std::function<uint32_t(int, int)> &pixel,
                     const std::function<bool(int, int)> &transparent = {})
{
    // Appends v little-endian, low byte first.
    auto put16 = [](std::string &s, uint32_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    auto put32 = [&](std::string &s, uint32_t v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    };
    // A row is padded to whole 32-bit words. For example, width 17 at 4 bits is 68 bits; (68 + 31)
    // / 32 = 3 words, or 12 bytes.
    const size_t rowBytes = ((static_cast<size_t>(width) * static_cast<size_t>(bpp) + 31) / 32) * 4;
    // The mask has one bit per pixel and the same padding: width 17 gives (17 + 31) / 32 = 1 word,
    // or 4 bytes.
    const size_t maskRowBytes = ((static_cast<size_t>(width) + 31) / 32) * 4;
    std::string data;
    // A 40-byte bitmap info header.
    put32(data, 40);
    put32(data, static_cast<uint32_t>(width));
    // The height is doubled because an icon image stacks the colour rows and the mask rows.
    put32(data, static_cast<uint32_t>(2 * height));
    put16(data, 1);
    put16(data, static_cast<uint32_t>(bpp));
    put32(data, 0);
    // The image size counts only the colour rows.
    put32(data, static_cast<uint32_t>(rowBytes * static_cast<size_t>(height)));
    put32(data, 0);
    put32(data, 0);
    // Written as given, so a test can use fewer colours than the palette or pixels hold.
    put32(data, coloursUsed);
    put32(data, 0);
    for (uint32_t rgb : palette)
        put32(data, rgb); // blue, green, red, 0
    // Rows are written bottom first, so the last stored colour row is y = 0.
    for (int y = height - 1; y >= 0; --y) {
        std::string row(rowBytes, '\0');
        for (int x = 0; x < width; ++x) {
            const uint32_t v = pixel(x, y);
            if (bpp <= 8) {
                // Indexed pixels are packed from the high bits down. At 4 bits, x = 0 shifts by 4
                // into the high nibble and x = 1 shifts by 0 into the low nibble.
                const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bpp);
                row[bit / 8] = static_cast<char>(static_cast<unsigned char>(row[bit / 8]) |
                                                 (v << (8 - static_cast<size_t>(bpp) - bit % 8)));
            } else {
                // Direct colours store bpp / 8 bytes low byte first, so 24 bits writes blue,
                // green, red, and 32 bits adds the top byte as alpha.
                for (int k = 0; k < bpp / 8; ++k)
                    row[static_cast<size_t>(x * (bpp / 8) + k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
            }
        }
        data += row;
    }
    // Mask rows follow all the colour rows, also bottom first. A set bit, 0x80 >> (x % 8), marks
    // pixel x transparent.
    if (transparent)
        for (int y = height - 1; y >= 0; --y) {
            std::string row(maskRowBytes, '\0');
            for (int x = 0; x < width; ++x)
                if (transparent(x, y))
                    row[static_cast<size_t>(x / 8)] = static_cast<char>(
                        static_cast<unsigned char>(row[static_cast<size_t>(x / 8)]) | (0x80 >> (x % 8)));
            data += row;
        }
    std::string file;
    // The icon directory: reserved 0, type 1, and one image.
    put16(file, 0);
    put16(file, 1);
    put16(file, 1);
    // Only the low byte is stored, so a width of 256 is written as 0.
    file.push_back(static_cast<char>(width & 0xFF));
    file.push_back(static_cast<char>(height & 0xFF));
    file.push_back(0);
    file.push_back(0);
    put16(file, 0);
    put16(file, 0);
    // The entry gives the image size and its offset, 22: a 6-byte directory plus one 16-byte
    // entry.
    put32(file, static_cast<uint32_t>(data.size()));
    put32(file, 22);
    return file + data;
}

TEST(LanguageTextTest, LinesSplitAtCrLfCrAndLf)
{
    EXPECT_EQ(SplitLines("a\r\nb\rc\nd"), (TLines{"a", "b", "c", "d"}));
    // A CR LF that ends the last line adds no empty line, but the empty line between the two CR
    // LFs stays.
    EXPECT_EQ(SplitLines("a\r\n\r\n"), (TLines{"a", ""}));
    EXPECT_TRUE(SplitLines("").empty());
}

TEST(LanguageTextTest, LinesAreClassifiedByTheirTrimmedForm)
{
    struct Case
    {
        std::string line;
        TLineKind kind;
        std::string key;
        std::string value;
    };
    // A header may be trimmed and empty. A key keeps its leading blanks and splits at the first
    // "=", while * or ? in the key makes it a wildcard. A comment mark, a quoted key or an empty
    // key makes the line Other.
    const std::vector<Case> cases = {
        {"[frmMain]", TLineKind::Header, "", ""},
        {"  [A.B]  ", TLineKind::Header, "", ""},
        {"[]", TLineKind::Header, "", ""},
        {"Key=\"v\"", TLineKind::Key, "Key", "\"v\""},
        {"Key=a=b", TLineKind::Key, "Key", "a=b"},
        {"  Key=x", TLineKind::Key, "  Key", "x"},
        {"Label*=\"w\"", TLineKind::Wildcard, "Label*", "\"w\""},
        {"Lab?l=x", TLineKind::Wildcard, "Lab?l", "x"},
        {";Key=x", TLineKind::Other, "", ""},
        {"\"Key\"=x", TLineKind::Other, "", ""},
        {"plain text", TLineKind::Other, "", ""},
        {"=", TLineKind::Other, "", ""},
        {"", TLineKind::Other, "", ""},
    };
    for (const Case &c : cases) {
        const TLineInfo info = ClassifyLine(c.line);
        EXPECT_EQ(info.kind, c.kind) << "line [" << c.line << "]";
        if (c.kind == TLineKind::Key || c.kind == TLineKind::Wildcard) {
            EXPECT_EQ(info.key, c.key) << "line [" << c.line << "]";
            EXPECT_EQ(info.value, c.value) << "line [" << c.line << "]";
        }
    }
}

TEST(LanguageTextTest, ContinuationLinesJoin)
{
    struct Case
    {
        TLines in;
        TLines out;
    };
    // A quoted part or #-code ending in "+" joins a next line that starts with a quote or #.
    // Unquoted text, a next key line or no next line leaves the "+" in place.
    const std::vector<Case> cases = {
        {{"K=\"ab\"+", "\"cd\""}, {"K=\"abcd\""}},
        {{"K=\"ab\"+", "  #13#10\"cd\""}, {"K=\"ab\"#13#10\"cd\""}},
        {{"K=#65+", "\"b\""}, {"K=#65\"b\""}},
        {{"K=\"a\"+", "\"b\"+", "\"c\""}, {"K=\"abc\""}},
        {{"K=text+", "\"b\""}, {"K=text+", "\"b\""}},
        {{"K=\"a\"+", "next=1"}, {"K=\"a\"+", "next=1"}},
        {{"K=\"a\"+"}, {"K=\"a\"+"}},
        // A line whose own part is all that is left: its blanks stay until a join trims them.
        {{"K=\"ab\"+", "\"   \"+", "\""}, {"K=\"ab"}},
        {{"x=1", "\"   \"+", "\""}, {"x=1", "\"   "}},
    };
    for (const Case &c : cases) {
        TLines lines = c.in;
        JoinContinuationLines(lines);
        EXPECT_EQ(lines, c.out) << "first input line [" << c.in.front() << "]";
    }
}

TEST(LanguageTextTest, LanguageIntegersAreHexOrDecimal)
{
    // Hex with 0x or $ and signed decimal are accepted. An empty hex part, trailing letters or a
    // value that overflows gives nullopt.
    EXPECT_EQ(ParseLanguageInteger("0x0405"), 0x0405);
    EXPECT_EQ(ParseLanguageInteger("1029"), 1029);
    EXPECT_EQ(ParseLanguageInteger("$409"), 0x409);
    EXPECT_EQ(ParseLanguageInteger("-1"), -1);
    EXPECT_EQ(ParseLanguageInteger("0x"), std::nullopt);
    EXPECT_EQ(ParseLanguageInteger(""), std::nullopt);
    EXPECT_EQ(ParseLanguageInteger("12a"), std::nullopt);
    EXPECT_EQ(ParseLanguageInteger("99999999999"), std::nullopt);
}

// One text, looked up before and after preparing: the answers must agree.
TEST(LanguageTextTest, LookupInOneTextPreparedAndNot)
{
    // Orphan comes before any header and belongs to no section.
    const TLines lines = {
        "Orphan=\"never\"",  "[frmMain]",
        "Zeta=\"z\"",        "Label*=\"wild\"",
        "Label7=\"seven\"",  "Empty=",
        "  Indented=\"no\"", "Blank= \"x\"",
        "; comment=\"c\"",   "Dup=\"first\"",
        "Dup=\"second\"",    "[frmMain.Page1]",
        "OnPage=\"page\"",   "[]",
        "Global=\"global\"", "Zeta=\"global zeta\"",
        "[frmMainX]",        "X=\"x\"",
        // A second section of an answering name: never heard while the first one answers.
        "[frmMain]",         "Zeta=\"second z\"",
        "Late=\"late\"",
    };
    struct Case
    {
        std::string section;
        std::string key;
        bool found;
        std::string raw;
        std::string rest;
    };
    // A dotted or underscored section falls back to its base section and then to the [] section,
    // but frmMainX does not fall back to frmMain. The first duplicate key wins, a wildcard answers
    // with the remaining text in rest, and a key missing from the first [frmMain] is found in the
    // second one.
    const std::vector<Case> cases = {
        {"frmMain", "Zeta", true, "\"z\"", ""},
        {"frmMain", "Label7", true, "\"seven\"", ""},
        {"frmMain", "Label8", true, "\"wild\"", "8"},
        {"frmMain", "Labelxyz", true, "\"wild\"", "xyz"},
        {"frmMain", "Empty", true, "", ""},
        {"frmMain", "Indented", false, "", ""},
        {"frmMain", "Blank", true, " \"x\"", ""},
        {"frmMain", "Dup", true, "\"first\"", ""},
        {"frmMain", "Orphan", false, "", ""},
        {"frmMain.Page1", "OnPage", true, "\"page\"", ""},
        {"frmMain.Page1", "Zeta", true, "\"z\"", ""},
        {"frmMain_Page1", "Zeta", true, "\"z\"", ""},
        {"frmMainX", "Zeta", true, "\"global zeta\"", ""},
        {"frmMainX", "X", true, "\"x\"", ""},
        {"Other", "Global", true, "\"global\"", ""},
        {"Other", "Missing", false, "", ""},
        {"frmMain", "Global", true, "\"global\"", ""},
        {"frmMain.Page1", "Late", true, "\"late\"", ""},
        {"frmMain", "Late", true, "\"late\"", ""},
    };
    for (bool prepared : {false, true}) {
        TLanguageText text(lines);
        if (prepared)
            text.Prepare();
        for (const Case &c : cases) {
            // Preset so that a lookup that fails without clearing raw is not mistaken for a found
            // empty value.
            std::string raw = "untouched";
            std::string rest;
            const bool found = text.Find(c.section, c.key, raw, rest);
            EXPECT_EQ(found, c.found)
                << (prepared ? "prepared " : "unprepared ") << c.section << "/" << c.key;
            if (found && c.found) {
                EXPECT_EQ(raw, c.raw)
                    << (prepared ? "prepared " : "unprepared ") << c.section << "/" << c.key;
                EXPECT_EQ(rest, c.rest)
                    << (prepared ? "prepared " : "unprepared ") << c.section << "/" << c.key;
            }
        }
    }
}

TEST(LanguageTextTest, PreparingSortsInsideSectionsAndKeepsSectionOrder)
{
    TLanguageText text({"[B]", "z=1", "", "a=2", "x*=3", "[A]", "k=4"});
    text.Prepare();
    // Within each section the wildcard line sorts first and keys follow alphabetically, while
    // blank lines go last. The sections keep their file order.
    EXPECT_EQ(text.Lines(), (TLines{"[B]", "x*=3", "a=2", "z=1", "", "[A]", "k=4"}));
}

TEST(LanguageTextTest, ProbeReadsLanguageIdOfUsableFilesOnly)
{
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString() + "/";
    struct Case
    {
        std::string name;
        std::string bytes;
        std::optional<int> id;
    };
    // A 250-character value makes the probe reject the file, though it is digits only.
    const std::string longValue(250, '1');
    // The first LanguageId after the General header counts even in a later section, and one before
    // that header never counts. A last line without CR LF is still read.
    const std::vector<Case> cases = {
        {"bom.lng", LngText({"[General]", "LanguageId=\"0x0407\""}), 0x0407},
        {"nobom.lng", LngText({"[General]", "LanguageId=1029"}, false), 1029},
        {"later.lng",
         LngText({"[Other]", "LanguageId=1", "[General]", "Name=x", "[Texts]", "LanguageId=\"0x0009\""}), 9},
        {"lf.lng", "\xEF\xBB\xBF[General]\nLanguageId=\"0x0407\"\n", std::nullopt},
        {"missing.lng", LngText({"[General]", "FileName=\"x\""}), std::nullopt},
        {"empty-value.lng", LngText({"[General]", "LanguageId="}), std::nullopt},
        {"text-value.lng", LngText({"[General]", "LanguageId=\"Czech\""}), std::nullopt},
        {"before.lng", LngText({"LanguageId=1029", "[General]"}), std::nullopt},
        {"twice.lng", LngText({"[General]", "LanguageId=1029", "LanguageId=1033"}), 1029},
        {"long.lng", LngText({"[General]", "LanguageId=" + longValue}), std::nullopt},
        {"noend.lng", "[General]\r\nLanguageId=0x0405", 0x0405},
        // A CR without LF ends no line: it stays in the value, which is then no integer.
        {"lone-cr.lng", LngText({"[General]", "LanguageId=10\r29"}), std::nullopt},
        {"binary.lng", std::string("\x00\xFF\r\n[General\x00]\r\n\xEF\xBB", 14), std::nullopt},
        {"empty.lng", "", std::nullopt},
    };
    for (const Case &c : cases) {
        WriteFile(base + c.name, c.bytes);
        EXPECT_EQ(ProbeLanguageId(base + c.name), c.id) << c.name;
    }
    // A missing file probes as no id.
    EXPECT_EQ(ProbeLanguageId(base + "does-not-exist.lng"), std::nullopt);
}

TEST(LanguageTextTest, ReadingAFileRemovesTheMarkOrConvertsFromTheHostCodePage)
{
    // The host language sets the code page used for a file without a byte order mark.
    qel::test::ScopedEnv lang("LANG", "cs_CZ.UTF-8");
    qel::test::ScopedEnv all("LC_ALL", nullptr);
    qel::test::ScopedEnv messages("LC_MESSAGES", nullptr);
    QTemporaryDir dir;
    const std::string utf8 = dir.path().toStdString() + "/u.lng";
    const std::string ansi = dir.path().toStdString() + "/a.lng";
    WriteFile(utf8, LngText({"[T]", "K=\"\xC5\x99\xC3\xAD\""})); // "ří" in UTF-8
    WriteFile(ansi, LngText({"[T]", "K=\"\xF8\xED\""}, false));  // "ří" in cp1250
    ASSERT_TRUE(ReadLanguageFile(utf8).has_value());
    // The UTF-8 file with its mark and the 8-bit file read to the same lines.
    EXPECT_EQ(ReadLanguageFile(utf8), ReadLanguageFile(ansi));
}

TEST(LanguageTextTest, AFifoOrDeviceNamedLikeALanguageFileIsSkipped)
{
    const QTemporaryDir dir;
    const std::string fifo = dir.path().toStdString() + "/trap.lng";
    qel::test::FifoTrap trap;
    ASSERT_TRUE(trap.Add(fifo));
    EXPECT_TRUE(trap.Finishes([&] {
        // Opening a FIFO for reading waits for a writer, and /dev/zero never ends, so both must be
        // refused without reading.
        for (const std::string &path : {fifo, std::string("/dev/zero")}) {
            EXPECT_EQ(ProbeLanguageId(path), std::nullopt) << path;
            EXPECT_EQ(ReadLanguageFile(path), std::nullopt) << path;
        }
    }));
}

TEST(LanguageTextTest, BuiltinTextsKeepTheirStoredForm)
{
    const auto any = BuiltinAnyLanguageTexts();
    const auto languages = BuiltinLanguageTexts();
    ASSERT_EQ(any.size(), 3u);
    ASSERT_EQ(languages.size(), 2u);
    for (const auto *list : {&any, &languages})
        for (const std::string &text : *list) {
            // Each built-in text starts with the byte order mark and a header. It ends with
            // exactly one blank line and uses only CR LF line ends.
            EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF["));
            EXPECT_TRUE(text.ends_with("\r\n\r\n"));
            EXPECT_EQ(text.find("\r\n\r\n\r\n"), std::string::npos);
            // Every LF belongs to a CR LF.
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\n') {
                    ASSERT_TRUE(i > 0 && text[i - 1] == '\r');
                }
            }
        }
    // The stored forms survive: an unquoted value, a blank after a closing quote, and an empty
    // value.
    EXPECT_NE(languages[0].find("CheckDebug=Lad\xC4\x9Bn\xC3\xAD\r\n"), std::string::npos);
    EXPECT_NE(languages[0].find("LabelIpGw=\"Def. Gw.: \" \r\n"), std::string::npos);
    EXPECT_NE(languages[0].find("term_HexManualLine=\r\n"), std::string::npos);
}

TEST(LanguageTextTest, BuiltinFlagsDecodeToTheirRows)
{
    TLines lines = SplitLines(BuiltinLanguageTexts()[0]);
    // The built-in text has its mark removed before it is searched like a file.
    ASSERT_TRUE(StripByteOrderMark(lines));
    TLanguageText czech(lines);
    std::string raw;
    std::string rest;
    ASSERT_TRUE(czech.Find("General", "IconString", raw, rest));
    // The flag is stored as quoted hex text and becomes 318 bytes of icon data.
    const std::string bytes = qel::util::HexTextToBytes(qel::util::UnquoteText(raw));
    ASSERT_EQ(bytes.size(), 318u);
    const auto icon = DecodeIcon(bytes);
    ASSERT_TRUE(icon.has_value());
    ASSERT_EQ(icon->width, 16);
    ASSERT_EQ(icon->height, 16);
    auto at = [&](int x, int y) { return icon->pixels[static_cast<size_t>(y * 16 + x)]; };
    EXPECT_EQ(at(0, 0), 0u) << "top rows are transparent";
    EXPECT_EQ(at(5, 15), 0u) << "bottom rows are transparent";
    EXPECT_EQ(at(0, 2), 0xFF808080u) << "grey frame";
    EXPECT_EQ(at(1, 3), 0xFF0000FFu) << "blue wedge";
    EXPECT_EQ(at(5, 3), 0xFFFFFFFFu) << "white stripe";
    EXPECT_EQ(at(12, 9), 0xFFFF0000u) << "red stripe";
    // A truncated copy of the same icon and bytes that are no icon both decode to nothing.
    EXPECT_EQ(DecodeIcon(bytes.substr(0, 100)), std::nullopt);
    EXPECT_EQ(DecodeIcon("garbage"), std::nullopt);
}

// Icons of every depth: palette colours opaque, direct colours with their own alpha (32 bits) or
// opaque (24 bits), mask bits transparent, rows stored bottom first and padded to 4 bytes.
TEST(LanguageTextTest, IconsOfEveryDepthDecode)
{
    struct Case
    {
        const char *name;
        int width;
        int height;
        int bpp;
        std::vector<uint32_t> palette;
        uint32_t coloursUsed;
        std::function<uint32_t(int, int)> pixel;
        std::function<uint32_t(int, int)> expected;
        bool mask;
    };
    const auto checker = [](int x, int y) { return static_cast<uint32_t>((x + y) % 2); };
    // Only pixels where x = y + 8 are masked, so this mask touches only images wider than 8.
    const auto diagonalMask = [](int x, int y) { return x == y + 8; };
    const std::vector<Case> cases = {
        {"1 bit, two colours",
         12,
         3,
         1,
         {0x000000, 0xFFFFFF},
         0,
         checker,
         [&](int x, int y) { return checker(x, y) ? 0xFFFFFFFFu : 0xFF000000u; },
         false},
        {"4 bits, masked",
         17,
         2,
         4,
         {0x112233, 0x445566, 0x778899},
         3,
         [](int x, int y) { return static_cast<uint32_t>((x + 2 * y) % 4); },
         [](int x, int y) -> uint32_t {
             if (x == y + 8)
                 return 0;
             switch ((x + 2 * y) % 4) {
             case 0:
                 return 0xFF112233u;
             case 1:
                 return 0xFF445566u;
             case 2:
                 return 0xFF778899u;
             default:
                 // Index 3 lies beyond the three colours used and decodes as transparent.
                 return 0; // beyond the colours used
             }
         },
         true},
        {"8 bits",
         5,
         2,
         8,
         {0x0000FF, 0x00FF00},
         2,
         [](int x, int) { return static_cast<uint32_t>(x % 2); },
         [](int x, int) { return x % 2 ? 0xFF00FF00u : 0xFF0000FFu; },
         false},
        {"24 bits",
         3,
         2,
         24,
         {},
         0,
         [](int x, int y) { return static_cast<uint32_t>(0x102030 * (x + 1) + y); },
         [](int x, int y) { return 0xFF000000u | static_cast<uint32_t>(0x102030 * (x + 1) + y); },
         false},
        {"32 bits, masked",
         9,
         2,
         32,
         {},
         0,
         [](int x, int y) { return static_cast<uint32_t>(0x80102030 + 0x010101 * x + 0x01000000 * y); },
         [&](int x, int y) {
             return diagonalMask(x, y) ? 0u
                                       : static_cast<uint32_t>(0x80102030 + 0x010101 * x + 0x01000000 * y);
         },
         true},
        {"as wide as allowed",
         256,
         1,
         1,
         {0x000000, 0xFF0000},
         2,
         [](int x, int) { return x == 255 ? 1u : 0u; },
         [](int x, int) { return x == 255 ? 0xFFFF0000u : 0xFF000000u; },
         false},
    };
    for (const Case &c : cases) {
        const std::string file =
            IconFile(c.width, c.height, c.bpp, c.palette, c.coloursUsed, c.pixel,
                     c.mask ? std::function<bool(int, int)>(diagonalMask) : std::function<bool(int, int)>());
        const auto icon = DecodeIcon(file);
        ASSERT_TRUE(icon.has_value()) << c.name;
        ASSERT_EQ(icon->width, c.width) << c.name;
        ASSERT_EQ(icon->height, c.height) << c.name;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(icon->pixels[static_cast<size_t>(y * c.width + x)], c.expected(x, y))
                    << c.name << " at " << x << "," << y;
    }
    const auto one = [](int, int) { return 0u; };
    // 257 pixels is one more than the widest accepted icon, and a 16-bit depth is not decoded.
    EXPECT_EQ(DecodeIcon(IconFile(257, 1, 1, {0, 0}, 2, one)), std::nullopt) << "too wide";
    EXPECT_EQ(DecodeIcon(IconFile(4, 1, 16, {}, 0, one)), std::nullopt) << "no such depth";
}

// The pictures beside the flags, drawn in the standard colours.
TEST(LanguageTextTest, ChooserPicturesUseTheStandardColours)
{
    // A 16 x 16 picture, 256 pixels, in which white stays opaque and teal becomes transparent.
    const TFlagImage board = WhiteBoardImage();
    ASSERT_EQ(board.pixels.size(), 256u);
    EXPECT_EQ(board.pixels[0], 0xFFFFFFFFu) << "white";
    EXPECT_EQ(board.pixels[1], 0u) << "teal is transparent";
    const TFlagImage flags = TwoFlagsImage();
    // With true, the transparent colour swaps: teal becomes clear and white becomes opaque.
    const TFlagImage own = TwoFlagsImage(true);
    ASSERT_EQ(flags.pixels.size(), 256u);
    auto at = [](const TFlagImage &image, int x, int y) {
        return image.pixels[static_cast<size_t>(y * 16 + x)];
    };
    EXPECT_EQ(at(flags, 0, 0), 0xFF008080u) << "teal";
    EXPECT_EQ(at(flags, 4, 0), 0xFF000000u) << "black";
    EXPECT_EQ(at(flags, 4, 1), 0u) << "white is transparent";
    EXPECT_EQ(at(flags, 2, 2), 0xFF0000FFu) << "blue";
    EXPECT_EQ(at(flags, 13, 3), 0xFFFF0000u) << "red";
    EXPECT_EQ(at(own, 0, 0), 0u) << "teal is transparent";
    EXPECT_EQ(at(own, 4, 1), 0xFFFFFFFFu) << "white";
}

} // namespace
