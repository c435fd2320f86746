// VQelLanguage: properties, text look-ups, locale texts and code-page conversions.
#include "language/VQelLanguage.h"

#include "language/CodePages.h"
#include "language/FormatSettings.h"
#include "language/LocaleTable.h"
#include "util/AsciiText.h"
#include "util/SettingsStore.h"
#include "util/TextHelpers.h"
#include "util/TickHelpers.h"

#include <QObject>
#include <QString>
#include <algorithm>
#include <cstdio>

namespace qel::language {

namespace {

// The engine that GetLocaleWideText asks for texts. It is set by the first engine constructed
// while none is set and cleared only when that engine is destroyed; after that, the next engine
// constructed takes its place.
VQelLanguage *g_defaultLanguage = nullptr;

// References may refer to references; a chain this long is a loop.
constexpr int kMaxReferenceDepth = 8;

// Also true for empty text. All-ASCII text converts byte for byte, which lets ToWide, FromWide and
// the text getters skip code-page conversion.
bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAscii(std::u16string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
}

// Text already starting with the mark passes unchanged. Any other text is read as code page 0,
// re-encoded in UTF-8 and given the mark, so every stored startup text ends up marked.
std::string withBom(const std::string &text)
{
    static const std::string bom = "\xEF\xBB\xBF";
    if (text.starts_with(bom))
        return text;
    return bom + util::Utf8Encode(CodePageToWide(text, 0));
}

} // namespace

// --- LanguageRecord --------------------------------------------------------------------------

void LanguageRecord::SetId(int id)
{
    // IsUserDefault compares with the environment's language at the time of this call and is not
    // refreshed later; the image index is reset for every new id.
    m_id = id;
    IsUserDefault = id == UserDefaultLanguageId();
    ImageIndex = -1;
}

// --- Override stores -------------------------------------------------------------------------

std::unique_ptr<TOverrideStore> TOverrideStore::Open(const std::string &path)
{
    // One read of the store for the whole batch of look-ups.
    std::optional<util::settings_ini::SubKeyTables> tables = util::TSettingsStore().ReadSubKeyTables(path);
    // A store that cannot be read yields nullptr, not an empty store.
    if (!tables)
        return nullptr;
    auto result = std::make_unique<TOverrideStore>();
    result->m_path = path;
    result->m_sections = std::move(*tables);
    return result;
}

bool TOverrideStore::Read(std::string_view section, std::string_view key, std::string &value) const
{
    // On a miss, `value` is left as the caller passed it.
    const std::optional<std::string_view> found = m_sections.Find(section, key);
    if (!found)
        return false;
    value.assign(*found);
    return true;
}

// --- Life cycle and properties ---------------------------------------------------------------

VQelLanguage::VQelLanguage(util::TComponent *owner, std::string name)
    : TComponent(owner, std::move(name)), m_designDirs{"$(LangRoot)\\lng\\", "$(LangRoot)\\lng_flag\\",
                                                       "$(LangRoot)\\lng_common\\"},
      m_langRoot(kDefaultLangRoot), m_poster(std::make_unique<QObject>()),
      m_ui(std::make_shared<TLanguageUi>())
{
    m_flagImages = {WhiteBoardImage(), TwoFlagsImage()};
    if (!g_defaultLanguage)
        g_defaultLanguage = this;
    // Durations and log time stamps take the time separator of the formats that follow the language.
    util::SetTimeSeparatorSource(
        [] { return util::Utf8Encode(std::u16string(1, FormatSettings().timeSeparator)); });
    // A component made by a program (not read from a stored form) builds its set at once.
    if (!IsLoading())
        SetupLanguages();
}

VQelLanguage::~VQelLanguage()
{
    // Detaches by the objects remembered when the choosers were set, then forgets the choosers and
    // any windows still waiting.
    if (m_langComboObject)
        m_ui->DetachCombo(m_langComboObject);
    if (m_langMenuObject)
        m_ui->DetachMenu(m_langMenuObject);
    m_langCombo = nullptr;
    m_langMenu = nullptr;
    m_pendingWindows.clear();
    if (g_defaultLanguage == this)
        g_defaultLanguage = nullptr;
}

VQelLanguage *VQelLanguage::DefaultLanguage()
{
    return g_defaultLanguage;
}

void VQelLanguage::SetVersion(std::string version)
{
    // The version is accepted only while loading; later calls are ignored. m_versionRead records
    // that a loaded value arrived.
    if (!IsLoading())
        return;
    m_version = std::move(version);
    m_versionRead = true;
}

void VQelLanguage::SetLangCombo(util::TComponent *combo)
{
    // Setting the same combo again does nothing, so the UI is not re-attached.
    if (combo == m_langCombo)
        return;
    if (m_langCombo) {
        if (m_langComboObject)
            m_ui->DetachCombo(m_langComboObject);
        // The free notification is kept when the old combo is also the menu, since the menu still
        // relies on it.
        if (m_langCombo != m_langMenu)
            RemoveFreeNotification(m_langCombo);
    }
    m_langCombo = combo;
    // The object is captured now so that a later detach does not need the component.
    m_langComboObject = combo ? combo->Object() : nullptr;
    if (combo)
        FreeNotification(combo);
    if (!IsLoading())
        m_ui->AttachChoosers(*this);
}

void VQelLanguage::SetLangMenu(util::TComponent *menu)
{
    if (menu == m_langMenu)
        return;
    if (m_langMenu) {
        if (m_langMenuObject)
            m_ui->DetachMenu(m_langMenuObject);
        // Mirrors SetLangCombo: the notification is kept when the old menu is also the combo.
        if (m_langMenu != m_langCombo)
            RemoveFreeNotification(m_langMenu);
    }
    m_langMenu = menu;
    m_langMenuObject = menu ? menu->Object() : nullptr;
    if (menu)
        FreeNotification(menu);
    if (!IsLoading())
        m_ui->AttachChoosers(*this);
}

void VQelLanguage::SetCfgDirectory(std::string directory)
{
    if (directory == m_cfgDirectory)
        return;
    m_cfgDirectory = std::move(directory);
    // While loading, only the stored value changes; the active directory and the rescan follow
    // only outside loading.
    if (!IsLoading()) {
        m_activeCfgDirectory = m_cfgDirectory;
        RescanLanguages(true);
    }
}

void VQelLanguage::SetExcludedSections(std::vector<std::string> masks)
{
    m_excludedSections = std::move(masks);
    // Unlike the directory setters, this rescan passes false.
    if (!IsLoading())
        RescanLanguages(false);
}

void VQelLanguage::SetDesignDirs(std::vector<std::string> dirs)
{
    m_designDirs = std::move(dirs);
    if (!IsLoading())
        RescanLanguages(true);
}

void VQelLanguage::SetRuntimeDirs(std::vector<std::string> dirs)
{
    m_runtimeDirs = std::move(dirs);
    if (!IsLoading())
        RescanLanguages(true);
}

void VQelLanguage::SetLangRoot(std::string root)
{
    // A single blank or an empty root means the default root.
    if (root == " " || root.empty())
        root = kDefaultLangRoot;
    while (root.size() > 1 && (root.back() == '\\' || root.back() == '/'))
        root.pop_back();
    m_langRoot = std::move(root);
    if (!IsLoading())
        RescanLanguages(true);
}

void VQelLanguage::SetStartupAnyLanguages(TStringListLI texts)
{
    // Each text is stored with the mark from withBom; no rescan follows.
    for (std::string &t : texts)
        t = withBom(t);
    m_startupAny = std::move(texts);
}

void VQelLanguage::SetStartupLanguages(TStringListLI texts)
{
    for (std::string &t : texts)
        t = withBom(t);
    m_startup = std::move(texts);
}

void VQelLanguage::SetAllFormsSuffix(std::string suffix)
{
    // Only one leading dot is removed: ".frm" becomes "frm" and "..frm" becomes ".frm".
    if (!suffix.empty() && suffix.front() == '.')
        suffix.erase(0, 1);
    m_allFormsSuffix = std::move(suffix);
}

void VQelLanguage::SetUi(std::shared_ptr<TLanguageUi> ui)
{
    // A null UI is replaced by a plain TLanguageUi, so the calls on m_ui in this file always have
    // an object.
    m_ui = ui ? std::move(ui) : std::make_shared<TLanguageUi>();
    if (!IsLoading())
        m_ui->AttachChoosers(*this);
}

// --- Look-ups --------------------------------------------------------------------------------

int VQelLanguage::GetLanguageId() const
{
    const LanguageRecord *current = CurrentLanguage();
    // 0 when no language is current.
    return current ? current->Id() : 0;
}

LanguageRecord *VQelLanguage::CurrentLanguage() const
{
    // Any index outside the list, including -1, means no current language.
    if (m_currentIndex >= 0 && m_currentIndex < static_cast<int>(m_languages.size()))
        return m_languages[static_cast<size_t>(m_currentIndex)].get();
    return nullptr;
}

LanguageRecord *VQelLanguage::FindLanguage(int lcid) const
{
    // -1 asks for the current language; when there is none, it falls back to the common family 0.
    if (lcid == -1) {
        if (LanguageRecord *current = CurrentLanguage())
            return current;
        lcid = 0;
    }
    // An id with sublanguage bits is matched exactly among the languages only. All other ids
    // (family ids, 0 and negatives) are matched among the families only. So 0x0405 searches
    // m_languages, while 0x0005 searches m_families.
    if (lcid >= 0 && SubLanguage(lcid) != 0) {
        for (const auto &r : m_languages)
            if (r->Id() == lcid)
                return r.get();
        return nullptr;
    }
    for (const auto &r : m_families)
        if (r->Id() == lcid)
            return r.get();
    return nullptr;
}

LanguageRecord *VQelLanguage::findFamily(int id) const
{
    for (const auto &r : m_families)
        if (r->Id() == id)
            return r.get();
    return nullptr;
}

bool VQelLanguage::findAcross(const LanguageRecord &record, const std::string &section,
                              const std::string &fullKey, std::string &raw, std::string &rest) const
{
    // Search order is the record itself, then its language family (only for an id with sublanguage
    // bits), then the common family 0. Each fallback is skipped when it is the record itself.
    if (record.Texts.Find(section, fullKey, raw, rest))
        return true;
    // The text's own LanguageId never comes from another text.
    if (section == "General" && fullKey == "LanguageId")
        return false;
    const int id = record.Id();
    // Records with id 0 or -1 never fall back to another record.
    if (id == 0 || id == -1)
        return false;
    if (SubLanguage(id) != 0) {
        const LanguageRecord *family = findFamily(PrimaryLanguage(id));
        if (family && family != &record && family->Texts.Find(section, fullKey, raw, rest))
            return true;
    }
    const LanguageRecord *common = findFamily(0);
    return common && common != &record && common->Texts.Find(section, fullKey, raw, rest);
}

std::string VQelLanguage::decodeValue(const std::string &raw, const std::string &rest,
                                      const LanguageRecord &record, const std::string &defaultText,
                                      int depth) const
{
    // An empty stored value stays empty; the default is not used for it.
    if (raw.empty())
        return {};
    // A value not starting with '@' is plain text and is only unquoted.
    if (raw.front() != '@')
        return util::UnquoteText(raw);
    // A reference: "@" section separator key; the key is the whole rest of the value.
    const std::string body = raw.substr(1);
    size_t pos = 0;
    std::string section;
    bool consume = true;
    // The section is the first token, ended by a comma, blank or tab. The key is everything after
    // NextTokenEx's position, with the look-up's `rest` appended.
    util::NextTokenEx(pos, body, ", \t", section, consume);
    std::string key = pos < body.size() ? body.substr(pos) : std::string();
    key += rest;
    // A reference is resolved in the current language when there is one, otherwise in the record
    // that held it.
    const LanguageRecord *target = CurrentLanguage();
    if (!target)
        target = &record;
    // At the depth limit, or with an empty section or key, the default is returned after the same
    // quoting and unquoting a found value gets.
    if (depth >= kMaxReferenceDepth || section.empty() || key.empty())
        return util::UnquoteText(util::QuoteText(defaultText));
    // Item -1 keeps the referenced key as written. Depth grows by one per hop, so a loop of
    // references stops after kMaxReferenceDepth hops.
    return lookupText(section, key, *target, -1, defaultText, depth + 1);
}

std::string VQelLanguage::lookupText(const std::string &section, const std::string &key,
                                     const LanguageRecord &record, int item, const std::string &defaultText,
                                     int depth) const
{
    std::string fullKey = key;
    // A non-negative item adds a suffix: key "Caption" with item 3 becomes "Caption_3", while -1
    // keeps the key.
    if (item >= 0) {
        // Appended piece by piece: GCC 12 warns wrongly about "_" + std::string at -O3.
        fullKey.push_back('_');
        fullKey.append(std::to_string(item));
    }
    std::string raw;
    std::string rest;
    if (!findAcross(record, section, fullKey, raw, rest))
        // The default goes the way of a value: quoted and decoded again.
        return util::UnquoteText(util::QuoteText(defaultText));
    return decodeValue(raw, rest, record, defaultText, depth);
}

std::string VQelLanguage::GetRawText(const std::string &section, const std::string &key, int language,
                                     int item, const std::string &defaultText) const
{
    // An empty section returns the key itself; an empty key returns the default.
    if (section.empty())
        return key;
    if (key.empty())
        return defaultText;
    const LanguageRecord *record = FindLanguage(language);
    if (!record)
        return defaultText;
    // Override stores are asked first, in order, with the section shortened at its last dot each
    // time: "Main.Panel.Ok" tries "Main.Panel.Ok", then "Main.Panel", then "Main". An override
    // value is returned as stored, with no unquoting, no references and no item suffix.
    for (const auto &store : m_overrideStores) {
        std::string s = section;
        std::string value;
        while (true) {
            if (store->Read(s, key, value))
                return value;
            const size_t dot = s.rfind('.');
            if (dot == std::string::npos)
                break;
            s.erase(dot);
        }
    }
    // When no store answers, the language texts, their families and references decide.
    return lookupText(section, key, *record, item, defaultText, 0);
}

std::string VQelLanguage::GetSectionText(const std::string &section, const std::string &key,
                                         const std::string &defaultText) const
{
    return GetRawText(section, key, -1, -1, defaultText);
}

std::string VQelLanguage::GetItemText(const std::string &section, const std::string &key, int language,
                                      int item, const std::string &defaultText) const
{
    const LanguageRecord *current = CurrentLanguage();
    // For a UTF-8 language, a non-ASCII default is turned into UTF-8 from the current language's
    // code page, and a non-ASCII result is turned back into that code page. Callers see code-page
    // text either way, and the current language's id is used even when `language` names another.
    if (current && current->IsUtf8) {
        const int id = current->Id();
        const std::string def =
            isAscii(defaultText) ? defaultText : util::Utf8Encode(ToWide(defaultText, id));
        const std::string result = GetRawText(section, key, language, item, def);
        return isAscii(result) ? result : FromWide(util::Utf8Decode(result), id);
    }
    return GetRawText(section, key, language, item, defaultText);
}

std::u16string VQelLanguage::GetWideText(const std::string &section, const std::string &key, int language,
                                         int item, const std::u16string &defaultText) const
{
    const LanguageRecord *current = CurrentLanguage();
    // UTF-8 languages convert directly; other languages go through the code page of
    // GetLanguageId().
    if (current && current->IsUtf8)
        return util::Utf8Decode(GetRawText(section, key, language, item, util::Utf8Encode(defaultText)));
    const int id = GetLanguageId();
    return ToWide(GetRawText(section, key, language, item, FromWide(defaultText, id)), id);
}

QString VQelLanguage::GetQText(const std::string &section, const std::string &key, int item,
                               const QString &defaultText) const
{
    // Always uses the current language (-1), converting to and from Qt's 16-bit form.
    return QString::fromStdU16String(GetWideText(section, key, -1, item, defaultText.toStdU16String()));
}

std::string VQelLanguage::GetUtf8Text(const std::string &section, const std::string &key,
                                      const std::string &defaultText) const
{
    const LanguageRecord *current = CurrentLanguage();
    if (current && current->IsUtf8)
        return GetSectionText(section, key, defaultText);
    // For code-page languages, the UTF-8 default is first made code page 0 text, and the found
    // text is converted back to UTF-8 with the current language's code page.
    const std::string def = WideToCodePage(util::Utf8Decode(defaultText), 0);
    return util::Utf8Encode(ToWide(GetSectionText(section, key, def), GetLanguageId()));
}

std::string VQelLanguage::GetText(const std::string &key) const
{
    // Uses the default section, with the key itself as the default text, so a missing entry shows
    // its key.
    return GetItemText(m_defaultSection, key, -1, -1, key);
}

// --- Locale texts and code pages -------------------------------------------------------------

std::u16string VQelLanguage::GetLocaleWideText(int lcid, int type, const std::u16string &defaultText) const
{
    // The host's locale data wins; language texts are consulted only when it is empty.
    std::u16string host = HostLocaleInfo(lcid, type);
    if (!host.empty())
        return host;
    if (VQelLanguage *engine = DefaultLanguage()) {
        const std::string_view name = LocaleTypeName(type);
        if (!name.empty()) {
            // The text comes from the default engine, not from this one, under [General] with the
            // type's key name in language lcid. An empty value counts as not found.
            const std::string value = engine->GetRawText("General", std::string(name), lcid, -1, {});
            if (!value.empty()) {
                const LanguageRecord *record = engine->FindLanguage(lcid);
                // Values of a UTF-8 language, or of an lcid with no record, are decoded as UTF-8;
                // other values are read as code page 0.
                if (!record || record->IsUtf8)
                    return util::Utf8Decode(value);
                return CodePageToWide(value, 0);
            }
        }
    }
    return defaultText;
}

std::string VQelLanguage::GetLocaleText(int lcid, int type, const std::string &defaultText) const
{
    const std::u16string wide = GetLocaleWideText(lcid, type, {});
    if (wide.empty())
        return defaultText;
    // ASCII text narrows byte by byte. Other text needs a code page, and
    // LOCALE_IDEFAULTANSICODEPAGE uses 0 because asking codePageOf for it would come back to this
    // same text.
    if (isAscii(wide))
        return std::string(wide.begin(), wide.end());
    // The code page is itself a locale text: convert that one in the host's code page.
    return WideToCodePage(wide, type == LOCALE_IDEFAULTANSICODEPAGE ? 0 : codePageOf(lcid));
}

int VQelLanguage::codePageOf(int lcid) const
{
    // Negative ids are treated as 0.
    if (lcid < 0)
        lcid = 0;
    // Known languages answer from the table without building a locale.
    if (const TLocaleEntry *entry = FindLocaleEntry(lcid))
        return entry->ansiCodePage;
    // An id without a table row asks for its own ANSI code page text; a missing or unparsable
    // answer gives 0.
    std::string text = GetLocaleText(lcid, LOCALE_IDEFAULTANSICODEPAGE, "0");
    return ParseLanguageInteger(util::TrimText(text)).value_or(0);
}

std::u16string VQelLanguage::ToWide(const std::string &text, int lcid) const
{
    // ASCII maps one to one, so only other text needs the code page of lcid.
    if (isAscii(text))
        return std::u16string(text.begin(), text.end());
    return CodePageToWide(text, codePageOf(lcid));
}

std::string VQelLanguage::FromWide(const std::u16string &text, int lcid) const
{
    if (isAscii(text))
        return std::string(text.begin(), text.end());
    return WideToCodePage(text, codePageOf(lcid));
}

std::string VQelLanguage::GeneralValue(const LanguageRecord &record, const std::string &key,
                                       const std::string &defaultText) const
{
    std::string raw;
    std::string rest;
    // Only the record's own texts are read, without findAcross's family fallback, but a found
    // value is still decoded, so references resolve.
    if (!record.Texts.Find("General", key, raw, rest))
        return defaultText;
    return decodeValue(raw, rest, record, defaultText, 0);
}

} // namespace qel::language
