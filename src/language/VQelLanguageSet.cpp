// VQelLanguage: building the language set from the built-in texts and language files, ordering
// the languages, and switching (override stores, re-reading the current file, locale formats,
// events, translation of every window).
#include "language/VQelLanguage.h"

#include "language/CodePages.h"
#include "language/FormatSettings.h"
#include "language/LocaleTable.h"
#include "util/TextHelpers.h"

#include <QChar>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace qel::language {

namespace fs = std::filesystem;

namespace {

// Changes only the ASCII letters a to z, whatever the locale, so extensions and charset names
// compare the same way everywhere.
std::string upperAscii(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Formats an id as at least four upper-case hex digits, for example 1033 gives "0409". A negative
// id is cast to unsigned and prints eight digits, which the 16-byte buffer still holds.
std::string hex4(int id)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(id));
    return buffer;
}

std::string withoutExtension(const std::string &fileName)
{
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// Splits a ";"-separated list and trims each part, dropping empty parts. For example "a; ;b;"
// gives {"a","b"}, and an empty text gives an empty list. The loop condition uses <= so that a
// part after the last ";" is still read.
std::vector<std::string> splitDirectories(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = util::TrimText(std::string_view(text).substr(start, end - start));
        if (!part.empty())
            out.push_back(std::move(part));
        start = end + 1;
    }
    return out;
}

// The language files of one directory: ordinary files whose extension is ".lng" in any case,
// in name order (the host lists directories in no fixed order; names make it repeatable).
std::vector<fs::path> languageFiles(const std::string &directory)
{
    // Any error opening or stepping through the directory ends the listing with the files found so
    // far and does not throw. A missing directory yields an empty list.
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(fs::path(directory), ec);
    if (ec)
        return files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        // Too large to be a language text: skipped before it is even probed.
        if (it->file_size(typeError) > kMaxLanguageFileSize || typeError)
            continue;
        const std::string extension = upperAscii(it->path().extension().string());
        if (extension == ".LNG")
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Gives the sort rank of a charset, where a lower rank sorts earlier. The host user's own charset
// always ranks 0. For example, with a user charset of 204, a language with 204 gets 0 and one with
// 0 gets 2. Values not listed get 10, and 1 (DEFAULT_CHARSET in kCharsets) comes last with 11.
int charsetRank(int charset, int userCharset)
{
    if (charset == userCharset)
        return 0;
    switch (charset) {
    case 0:
    case 238:
        return 2;
    case 204:
        return 4;
    case 77:
    case 255:
        return 6;
    case 162:
    case 186:
        return 7;
    case 128:
    case 129:
    case 130:
    case 134:
    case 136:
    case 161:
    case 163:
    case 177:
    case 178:
    case 222:
        return 8;
    case 1:
        return 11;
    default:
        return 10;
    }
}

// Pairs a charset name as written in a language text's LanguageCharset key with its numeric value.
struct TCharsetName
{
    const char *name;
    int value;
};

constexpr TCharsetName kCharsets[] = {
    {"ANSI_CHARSET", 0},          {"DEFAULT_CHARSET", 1},   {"SYMBOL_CHARSET", 2},    {"MAC_CHARSET", 77},
    {"SHIFTJIS_CHARSET", 128},    {"HANGEUL_CHARSET", 129}, {"JOHAB_CHARSET", 130},   {"GB2312_CHARSET", 134},
    {"CHINESEBIG5_CHARSET", 136}, {"GREEK_CHARSET", 161},   {"TURKISH_CHARSET", 162}, {"HEBREW_CHARSET", 177},
    {"ARABIC_CHARSET", 178},      {"BALTIC_CHARSET", 186},  {"RUSSIAN_CHARSET", 204}, {"THAI_CHARSET", 222},
    {"EASTEUROPE_CHARSET", 238},  {"OEM_CHARSET", 255},
};

} // namespace

// --- Stored properties -----------------------------------------------------------------------

void VQelLanguage::Loaded()
{
    // The base class finishes loading first. The stored properties are then upgraded before
    // SetupLanguages builds the set from them.
    TComponent::Loaded();
    upgradeStoredProperties();
    SetupLanguages();
}

void VQelLanguage::upgradeStoredProperties()
{
    // An engine whose Version was never read is treated as "1.09", so every upgrade step below
    // applies to it. For example, "1.12" gives major 1 and minor 12. It skips the first two steps,
    // rewrites the design dirs, and adds the rich-edit flags.
    std::string version = m_versionRead ? m_version : std::string("1.09");
    const int major = util::CutInteger(version, 999);
    util::CutPrefix(version, ".");
    const int minor = util::CutInteger(version, 999);
    const bool old = major <= 0 || major == 1;
    if (old && (major <= 0 || minor < 10))
        m_translate.Include(vql_t_Charset);
    // This comes before the rewrite step below, which turns a design dir that starts with the
    // current LangRoot into one that starts with "$(LangRoot)". The added entry already uses that
    // form.
    if (old && (major <= 0 || minor <= 10))
        m_designDirs.push_back("$(LangRoot)\\lng_common\\");
    if (old && (major <= 0 || minor <= 12)) {
        for (std::string &dir : m_designDirs)
            if (!m_langRoot.empty() && dir.starts_with(m_langRoot))
                dir = "$(LangRoot)" + dir.substr(m_langRoot.size());
    }
    if (old && (major <= 0 || minor < 20)) {
        m_translate.Include(vql_tRichEdit);
        m_translate.Include(vql_t_RichHTML);
    }
    // Marks the properties as current and clears the read flag, so a later Loaded does not upgrade
    // them a second time.
    m_version = "1.25";
    m_versionRead = false;
}

// --- Building the set ------------------------------------------------------------------------

void VQelLanguage::addFlag(LanguageRecord &record)
{
    // Images are keyed by the hex id. Records that share an id reuse one image and index, and a
    // text's IconString is decoded only for the first of them.
    const std::string name = hex4(record.Id());
    for (size_t i = 0; i < m_flagImages.size(); ++i)
        if (m_flagImages[i].name == name) {
            record.ImageIndex = static_cast<int>(i);
            return;
        }
    const std::string iconString = GeneralValue(record, "IconString", {});
    // With no IconString, or one that does not decode to an icon, ImageIndex keeps the -1 that
    // SetId set, so the record has no flag.
    if (iconString.empty())
        return;
    bool bad = false;
    const std::string bytes = util::HexTextToBytes(iconString, bad);
    std::optional<TFlagImage> image = DecodeIcon(bytes);
    if (!image)
        return;
    image->name = name;
    m_flagImages.push_back(std::move(*image));
    record.ImageIndex = static_cast<int>(m_flagImages.size()) - 1;
}

void VQelLanguage::setupRecord(LanguageRecord &record, const std::string &text)
{
    // The byte order mark is removed before continuation lines are joined, so the first line joins
    // without it. IsUtf8 records whether a mark was present.
    TLines lines = SplitLines(text);
    record.IsUtf8 = StripByteOrderMark(lines);
    JoinContinuationLines(lines);
    record.Texts.SetLines(std::move(lines));
    record.FileName = GeneralValue(record, "FileName", {});
    // FileName and LanguageId must be read from the text before SetId, addFlag and the name
    // look-up, because those depend on the id. A missing or unparsable LanguageId gives -1.
    record.SetId(ParseLanguageInteger(GeneralValue(record, "LanguageId", {})).value_or(-1));
    addFlag(record);
    record.DisplayName = GeneralValue(record, "LanguageName",
                                      LanguageDisplayName(record.Id(), withoutExtension(record.FileName)));
    record.Charset = LanguageCharsetOf(record.Id(), 1, record);
}

void VQelLanguage::SetupLanguages()
{
    // The image list restarts with the two built-in images at indexes 0 and 1, so decoded flags
    // are numbered from 2.
    m_flagImagesName = Name() + "_LangImages";
    m_flagImages = {WhiteBoardImage(), TwoFlagsImage()};

    // Rebuilds one record list from scratch. Texts with no lines are skipped. The startup list is
    // emptied afterwards, so calling SetupLanguages again without setting new texts leaves that
    // list of records empty.
    auto setUp = [this](TStringListLI &texts, std::vector<std::unique_ptr<LanguageRecord>> &records) {
        records.clear();
        for (const std::string &text : texts) {
            if (SplitLines(text).empty())
                continue;
            auto record = std::make_unique<LanguageRecord>(this);
            // Appended first so that look-ups made while it is set up already see it.
            LanguageRecord &r = *record;
            records.push_back(std::move(record));
            setupRecord(r, text);
        }
        texts.clear();
    };
    setUp(m_startupAny, m_families);
    setUp(m_startup, m_languages);

    // The first built-in language becomes current, or -1 when there is none. The rescan below may
    // add languages from files, and it then clamps this index.
    m_currentIndex = m_languages.empty() ? -1 : 0;
    m_activeCfgDirectory = m_cfgDirectory;
    RescanLanguages(true);
    ApplyLanguage();
}

void VQelLanguage::mergeFile(LanguageRecord &record, const std::string &path, bool replace)
{
    // An unreadable file leaves the record untouched. Otherwise the file's lines are merged into a
    // copy of the record's lines. The copy is stored and prepared again only when MergeIniSections
    // reports a change. With replace, a key that already exists takes the file's value.
    std::optional<TLines> lines = ReadLanguageFile(path);
    if (!lines)
        return;
    record.IsUtf8 = true;
    JoinContinuationLines(*lines);
    TLines target = record.Texts.Lines();
    if (util::MergeIniSections(target, *lines, replace)) {
        record.Texts.SetLines(std::move(target));
        record.Texts.Prepare();
    }
}

// Returns null when the file cannot be read. The id is the one probed from the file, passed in by
// the caller, and not read from its [General] section.
std::unique_ptr<LanguageRecord> VQelLanguage::recordFromFile(const std::string &path, int id)
{
    std::optional<TLines> lines = ReadLanguageFile(path);
    if (!lines)
        return nullptr;
    JoinContinuationLines(*lines);
    auto record = std::make_unique<LanguageRecord>(this);
    record->FileName = fs::path(path).filename().string();
    record->FilePath = path;
    record->FromFile = true;
    record->IsUtf8 = true;
    record->Texts.SetLines(std::move(*lines));
    record->SetId(id);
    return record;
}

void VQelLanguage::RescanLanguages(bool rebuildChoosers)
{
    // Re-entry guard: a rescan started while one is running, for example from a chooser callback,
    // returns at once.
    if (m_inRescan)
        return;
    m_inRescan = true;
    // FromFile is cleared on every record and set again only for languages whose file is found in
    // pass A.
    for (auto &r : m_families)
        r->FromFile = false;
    for (auto &r : m_languages)
        r->FromFile = false;

    enum class TPass { A, B, Runtime };
    // Pass A and pass B both scan the active config directories, and then each runtime directory
    // is scanned. Pass A handles specific languages and pass B handles families. Pass B runs after
    // pass A, so a family file can see which languages pass A has just added.
    std::vector<std::pair<TPass, std::string>> passes = {{TPass::A, m_activeCfgDirectory},
                                                         {TPass::B, m_activeCfgDirectory}};
    for (const std::string &dir : m_runtimeDirs)
        passes.emplace_back(TPass::Runtime, dir);

    // Searches from the back, so when several records share an id, the one added last receives the
    // merge.
    auto findIn = [](std::vector<std::unique_ptr<LanguageRecord>> &list, int id) -> LanguageRecord * {
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if ((*it)->Id() == id)
                return it->get();
        return nullptr;
    };

    for (const auto &[pass, dirText] : passes) {
        for (const std::string &dir : splitDirectories(dirText)) {
            for (const fs::path &file : languageFiles(dir)) {
                std::error_code ec;
                fs::path absolute = fs::absolute(file, ec);
                const std::string path = (ec ? file : absolute.lexically_normal()).string();
                const std::optional<int> probed = ProbeLanguageId(path);
                if (!probed)
                    continue;
                const int id = *probed;
                const int sub = SubLanguage(id);
                // A file for a specific language (sub-id not 0) is handled in pass A and the
                // runtime passes. In pass A it replaces keys of an existing record and becomes
                // that record's FilePath, or it creates a new record. In a runtime pass it only
                // adds keys that are missing and never creates a record.
                if (pass != TPass::B && sub != 0) {
                    if (LanguageRecord *target = findIn(m_languages, id)) {
                        mergeFile(*target, path, pass == TPass::A);
                        if (pass == TPass::A) {
                            target->FromFile = true;
                            target->FilePath = path;
                        }
                    } else if (pass == TPass::A) {
                        if (auto record = recordFromFile(path, id))
                            m_languages.push_back(std::move(record));
                    }
                    continue;
                }
                // A family file (sub-id 0) is handled in pass B and the runtime passes. It merges
                // into an existing family, with replace in pass B only. A new family is created
                // only for id 0, or when some language has this family as its primary id.
                if (pass == TPass::A || sub != 0)
                    continue;
                if (LanguageRecord *target = findIn(m_families, id)) {
                    mergeFile(*target, path, pass == TPass::B);
                    continue;
                }
                const bool hasLanguage =
                    std::any_of(m_languages.begin(), m_languages.end(),
                                [&](const auto &r) { return PrimaryLanguage(r->Id()) == id; });
                if (id == 0 || hasLanguage)
                    if (auto record = recordFromFile(path, id))
                        m_families.push_back(std::move(record));
            }
        }
    }

    // Each language gets its flag, loses any byte order mark a merge brought in, and has its
    // lookup data rebuilt. Families are prepared only if no merge has already done it.
    for (auto it = m_languages.rbegin(); it != m_languages.rend(); ++it) {
        LanguageRecord &r = **it;
        addFlag(r);
        TLines lines = r.Texts.Lines();
        if (StripByteOrderMark(lines))
            r.IsUtf8 = true;
        // Continuation lines were joined when the text was read, in its own line order; the
        // lines are sorted by now, so joining again could join lines that were never neighbours.
        r.Texts.SetLines(std::move(lines));
        r.Texts.Prepare();
    }
    for (auto &r : m_families)
        if (!r->Texts.IsPrepared())
            r->Texts.Prepare();

    int userCharset = 0;
    for (auto it = m_languages.rbegin(); it != m_languages.rend(); ++it) {
        LanguageRecord &r = **it;
        // Names and charsets are derived again because merged files may have changed LanguageName
        // or LanguageCharset.
        r.DisplayName =
            GeneralValue(r, "LanguageName", LanguageDisplayName(r.Id(), withoutExtension(r.FileName)));
        r.Charset = LanguageCharsetOf(r.Id(), 1, r);
    }
    // The first language marked as the user default supplies the charset that charsetRank puts
    // first. With none, userCharset stays 0.
    for (auto &r : m_languages)
        if (r->IsUserDefault) {
            userCharset = r->Charset;
            break;
        }

    // A stable exchange sort: each pass moves the greater of two neighbours up.
    for (size_t n = m_languages.size(); n > 1; --n)
        for (size_t i = 0; i + 1 < n; ++i)
            if (CompareLanguages(*m_languages[i], *m_languages[i + 1], userCharset) > 0)
                std::swap(m_languages[i], m_languages[i + 1]);

    // The sort does not update m_currentIndex, so the index is only clamped to the new count. The
    // choosers are then rebuilt with their items, or only have their selection set.
    clampCurrentIndex();
    m_inRescan = false;
    if (rebuildChoosers)
        m_ui->AttachChoosers(*this);
    else
        m_ui->SelectChoosers(*this);
}

// For example, with 3 languages an index of 5 becomes 2 and -1 becomes 0. With no languages the
// index is always -1.
void VQelLanguage::clampCurrentIndex()
{
    const int count = static_cast<int>(m_languages.size());
    if (m_currentIndex >= count)
        m_currentIndex = count - 1;
    if (count == 0)
        m_currentIndex = -1;
    else if (m_currentIndex < 0)
        m_currentIndex = 0;
}

// --- Names, character sets, order ------------------------------------------------------------

std::string VQelLanguage::LanguageDisplayName(int id, const std::string &fallback) const
{
    // Worked in 16-bit text: a name need not fit the host's 8-bit code page.
    QString name =
        QString::fromStdU16String(GetLocaleWideText(id, LOCALE_SNATIVELANGNAME, util::Utf8Decode(fallback)));
    // Upper-cases the first character and each character that follows "(". For example "english
    // (united states)" becomes "English (United states)".
    for (qsizetype i = 0; i < name.size(); ++i)
        if (i == 0 || name.at(i - 1) == QLatin1Char('('))
            name[i] = name.at(i).toUpper();
    return util::Utf8Encode(name.toStdU16String());
}

uint8_t VQelLanguage::LanguageCharsetOf(int id, uint8_t defaultCharset, const LanguageRecord &record) const
{
    // Without a locale, that is with id -1, the caller's default is kept. Otherwise the locale's
    // default code page maps to a charset, for example 1251 gives 204, which kCharsets names
    // RUSSIAN_CHARSET. Code pages not listed keep the default.
    int c = defaultCharset;
    if (id != -1) {
        std::string text = GetLocaleText(id, LOCALE_IDEFAULTANSICODEPAGE, "1");
        switch (ParseLanguageInteger(util::TrimText(text)).value_or(1)) {
        case 949:
            c = 129;
            break;
        case 950:
            c = 134;
            break;
        case 1250:
            c = 238;
            break;
        case 1251:
            c = 204;
            break;
        case 1252:
            c = 0;
            break;
        case 1253:
            c = 161;
            break;
        case 1256:
            c = 178;
            break;
        default:
            break;
        }
    }
    // A LanguageCharset key in the text overrides the locale. The key may be a name with or
    // without "_CHARSET", in any case, or a number. For example "russian" gives 204 and "238"
    // gives 238. A key that is present but empty keeps c, and so does an unparsable one.
    const std::string v =
        upperAscii(util::TrimText(GeneralValue(record, "LanguageCharset", std::to_string(c))));
    if (v.empty())
        return static_cast<uint8_t>(c);
    const std::string name = v.ends_with("_CHARSET") ? v : v + "_CHARSET";
    for (const auto &entry : kCharsets)
        if (name == entry.name)
            return static_cast<uint8_t>(entry.value);
    if (name == "VIETNAMESE_CHARSET")
        return 163;
    return static_cast<uint8_t>(ParseLanguageInteger(v).value_or(c));
}

int VQelLanguage::CompareLanguages(const LanguageRecord &a, const LanguageRecord &b, int userCharset)
{
    // The order is: user default first, then primary id 9, then charset rank, then display name by
    // byte order, then id. When both records are user defaults, -1 is returned and the exchange
    // sort does not swap them.
    if (a.IsUserDefault)
        return -1;
    if (b.IsUserDefault)
        return 1;
    const bool aEnglish = PrimaryLanguage(a.Id()) == 9;
    const bool bEnglish = PrimaryLanguage(b.Id()) == 9;
    if (aEnglish && !bEnglish)
        return -1;
    if (bEnglish && !aEnglish)
        return 1;
    const int rankA = charsetRank(a.Charset, userCharset);
    const int rankB = charsetRank(b.Charset, userCharset);
    if (rankA != rankB)
        return rankA < rankB ? -1 : 1;
    const int byName = a.DisplayName.compare(b.DisplayName);
    if (byName != 0)
        return byName < 0 ? -1 : 1;
    if (a.Id() != b.Id())
        return a.Id() < b.Id() ? -1 : 1;
    return 0;
}

// --- Switching -------------------------------------------------------------------------------

void VQelLanguage::SetLanguageId(int lcid)
{
    // Searches from the back, matching findIn. An unknown lcid is ignored, and the current
    // language is not applied a second time.
    for (int i = static_cast<int>(m_languages.size()) - 1; i >= 0; --i)
        if (m_languages[static_cast<size_t>(i)]->Id() == lcid) {
            if (i != m_currentIndex) {
                m_currentIndex = i;
                ApplyLanguage();
            }
            return;
        }
}

void VQelLanguage::SelectLanguageIndex(int index)
{
    // An out-of-range index is ignored, and so is the index that is already current.
    if (index < 0 || index >= static_cast<int>(m_languages.size()) || index == m_currentIndex)
        return;
    m_currentIndex = index;
    ApplyLanguage();
}

void VQelLanguage::openOverrideStores()
{
    m_overrideStores.clear();
    const LanguageRecord *current = CurrentLanguage();
    if (!current)
        return;
    // Store keys are tried in order: the language's own hex id, its family, then "0000". For
    // example, with RegistryPath R and id 0x0409 they are R\0409, R\0009 and R\0000. A negative id
    // counts as 0, and its three keys then collapse into one store.
    const std::string base = m_registryPath.empty() ? std::string() : m_registryPath + "\\";
    const int id = current->Id() < 0 ? 0 : current->Id();
    for (const std::string &key : {hex4(id), hex4(PrimaryLanguage(id)), std::string("0000")}) {
        if (!m_overrideStores.empty() && m_overrideStores.back()->Path() == base + key)
            continue; // a family id that is the language's own (or 0) is one store, not two
        if (auto store = TOverrideStore::Open(base + key))
            m_overrideStores.push_back(std::move(store));
    }
}

void VQelLanguage::applyFormatSettings(const LanguageRecord &record)
{
    const int id = record.Id() < 0 ? 0 : record.Id();
    TFormatSettings &settings = FormatSettings();
    // When the locale table and the host both know the id, the host's settings are used and only
    // Qt's default locale is changed.
    if (const TLocaleEntry *entry = FindLocaleEntry(id); entry && ReadHostFormatSettings(id, settings)) {
        QLocale::setDefault(QLocale(QString::fromLatin1(entry->name)));
        return;
    }
    // The host has no locale for this language: its texts' LOCALE_ keys, then the defaults.
    auto value = [&](int type, const std::string &fallback) {
        std::u16string w = GetLocaleWideText(id, type, {});
        if (w.empty()) {
            const std::string_view name = LocaleTypeName(type);
            if (!name.empty())
                w = util::Utf8Decode(GetRawText("General", std::string(name), id, -1, {}));
        }
        return w.empty() ? fallback : util::Utf8Encode(w);
    };
    // The separators come only from the host and use the first character of its value. Texts
    // cannot override them.
    auto hostOnly = [&](int type, char16_t fallback) {
        const std::u16string w = HostLocaleInfo(id, type);
        return w.empty() ? fallback : w.front();
    };
    auto number = [&](int type, int fallback) {
        std::string text = value(type, std::to_string(fallback));
        return util::CutInteger(text, fallback);
    };
    settings.primaryLanguage = PrimaryLanguage(id);
    settings.subLanguage = SubLanguage(id);
    for (int i = 0; i < 12; ++i) {
        auto &shortName = settings.shortMonthNames[static_cast<size_t>(i)];
        auto &longName = settings.longMonthNames[static_cast<size_t>(i)];
        // The current settings values are the fallbacks, so names that no source gives stay as
        // they were.
        shortName = value(LOCALE_SABBREVMONTHNAME1 + i, shortName);
        longName = value(LOCALE_SMONTHNAME1 + i, longName);
    }
    for (int i = 0; i < 7; ++i) {
        // Slot 0 holds Sunday. It reads day type offset 6, slot 1 reads offset 0, and so on.
        const int day = i == 0 ? 6 : i - 1; // Sunday first
        auto &shortName = settings.shortDayNames[static_cast<size_t>(i)];
        auto &longName = settings.longDayNames[static_cast<size_t>(i)];
        shortName = value(LOCALE_SABBREVDAYNAME1 + day, shortName);
        longName = value(LOCALE_SDAYNAME1 + day, longName);
    }
    settings.currencyString = value(LOCALE_SCURRENCY, {});
    settings.currencyFormat = number(LOCALE_ICURRENCY, 0);
    settings.negCurrFormat = number(LOCALE_INEGCURR, 0);
    settings.thousandSeparator = hostOnly(LOCALE_STHOUSAND, u',');
    settings.decimalSeparator = hostOnly(LOCALE_SDECIMAL, u'.');
    settings.currencyDecimals = number(LOCALE_ICURRDIGITS, 0);
    settings.dateSeparator = hostOnly(LOCALE_SDATE, u'/');
    const int calendar = number(LOCALE_ICALENDARTYPE, 1);
    settings.shortDateFormat =
        AdaptDateFormat(value(LOCALE_SSHORTDATE, "m/d/yy"), calendar, settings.primaryLanguage);
    settings.longDateFormat =
        AdaptDateFormat(value(LOCALE_SLONGDATE, "mmmm d, yyyy"), calendar, settings.primaryLanguage);
    settings.timeSeparator = hostOnly(LOCALE_STIME, u':');
    settings.timeAMString = value(LOCALE_S1159, "am");
    settings.timePMString = value(LOCALE_S2359, "pm");
    BuildTimeFormats(number(LOCALE_ITLZERO, 0), number(LOCALE_ITIME, 0), number(LOCALE_ITIMEMARKPOSN, 0),
                     settings);
    settings.listSeparator = hostOnly(LOCALE_SLIST, u',');
}

void VQelLanguage::ApplyLanguage()
{
    // The choosers are synchronised before anything else, even when there is no current language
    // and nothing further happens.
    clampCurrentIndex();
    m_ui->SelectChoosers(*this);
    LanguageRecord *current = CurrentLanguage();
    if (!current)
        return;
    openOverrideStores();
    std::error_code ec;
    // The current language's own file is merged again with replace, so edits made on disk since
    // the scan show up in this switch.
    if (!current->FilePath.empty() && fs::is_regular_file(current->FilePath, ec))
        mergeFile(*current, current->FilePath, true);
    applyFormatSettings(*current);
    // OnChangingLanguage sees the new language with its formats already set, and it runs before
    // any window is translated. OnChangeLanguage runs after every window has been translated.
    if (OnChangingLanguage)
        OnChangingLanguage(this);
    TranslateAll(nullptr);
    if (OnChangeLanguage)
        OnChangeLanguage(this);
    m_ui->RedrawTitleBars();
}

} // namespace qel::language
