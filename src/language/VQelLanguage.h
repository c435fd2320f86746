// VQelLanguage: the language engine. It holds the language set (built-in texts and language
// files), knows the current language, answers text look-ups by key, by section and key and by
// list item, switches languages (locale formats, override stores, events) and translates the
// components of every window, walking component ownership rather than the Qt parent tree.
//
// Using it from a window:
// - Create it owned by the main window, named "VQelLanguage1". Inside the owner's loading phase
//   (owner->BeginLoading() ... owner->EndLoading()) set its stored properties (Version "1.25",
//   the built-in texts from BuiltinTexts.h in StartupAnyLanguages/StartupLanguages, ...); the
//   language set is built and the first language applied at EndLoading. Created outside a
//   loading phase, it builds its set at once from what it has, and SetupLanguages() may be
//   called again after setting the startup texts. CreateBuiltinLanguage() in
//   LanguageWidgets.h does all of this for Qt windows.
// - Windows and their controls are components (util/Component.h); a component's name is its
//   language key, a window's name its section.
#pragma once

#include "language/FlagIcon.h"
#include "language/LanguageText.h"
#include "language/LanguageUi.h"
#include "util/Component.h"
#include "util/SettingsIni.h"

#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace qel::language {

class VQelLanguage;

enum VQelLanguage_TranslateX {
    vql_tComboBox,
    vql_tMemo,
    vql_tRichEdit,
    vql_tEdit,
    vql_tListBox,
    vql_t_Charset,
    vql_t_FixMenus,
    vql_t_RichHTML,
};

enum VQelLanguage_PadX {
    vql_pGroupBox,
    vql_pRadioGroup,
};

// A set of enumeration values (element n is bit n).
template <typename E> class TEnumSet
{
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> items)
    {
        for (E e : items)
            m_bits |= bit(e);
    }
    [[nodiscard]] constexpr bool Contains(E e) const { return (m_bits & bit(e)) != 0; }
    constexpr void Include(E e) { m_bits |= bit(e); }
    constexpr void Exclude(E e) { m_bits &= ~bit(e); }
    [[nodiscard]] constexpr uint32_t Bits() const { return m_bits; }
    constexpr bool operator==(const TEnumSet &) const = default;

private:
    static constexpr uint32_t bit(E e) { return 1u << static_cast<unsigned>(e); }
    uint32_t m_bits = 0;
};

using VQelLanguage_Translate = TEnumSet<VQelLanguage_TranslateX>;
using VQelLanguage_Pad = TEnumSet<VQelLanguage_PadX>;

// One language text in memory.
class LanguageRecord
{
public:
    explicit LanguageRecord(VQelLanguage *owner) : Owner(owner) {}

    [[nodiscard]] int Id() const { return m_id; }
    // Also sets IsUserDefault (the host user's default language) and resets ImageIndex.
    void SetId(int id);

    VQelLanguage *Owner = nullptr;
    std::string DisplayName; // UTF-8 when IsUtf8
    uint8_t Charset = 1;
    int ImageIndex = -1;
    bool IsUserDefault = false;
    bool FromFile = false;
    bool IsUtf8 = false;
    std::string FilePath;
    std::string FileName;
    TLanguageText Texts;

private:
    int m_id = -1;
};

using TStringListLI = std::vector<std::string>;

using VQelLanguageNotifyEvent = std::function<void(VQelLanguage *sender)>;
using VQelLanguageTranslatedEvent =
    std::function<void(VQelLanguage *sender, util::TComponent *component, const std::string &form)>;
using VQelLanguageTranslateCharsetEvent =
    std::function<void(VQelLanguage *sender, util::TComponent *component, bool &allow, int charset)>;

// An override store: a read-only view of one settings-store key, its subkeys being sections.
// It is read when a language becomes current.
class TOverrideStore
{
public:
    TOverrideStore() = default;
    // Reads the key `path` of the user's settings store; empty when it does not exist.
    static std::unique_ptr<TOverrideStore> Open(const std::string &path);
    [[nodiscard]] bool Read(std::string_view section, std::string_view key, std::string &value) const;
    [[nodiscard]] const std::string &Path() const { return m_path; }

private:
    std::string m_path;
    util::settings_ini::SubKeyTables m_sections; // subkey -> name -> value, ASCII case ignored
};

class VQelLanguage : public util::TComponent
{
public:
    explicit VQelLanguage(util::TComponent *owner = nullptr, std::string name = {});
    ~VQelLanguage() override;

    // The process-wide default engine: the first one created, cleared when it is destroyed.
    [[nodiscard]] static VQelLanguage *DefaultLanguage();

    // --- Published properties -----------------------------------------------------------
    [[nodiscard]] const std::string &Version() const { return m_version; }
    // Only while the component is being read (loading); ignored otherwise.
    void SetVersion(std::string version);
    [[nodiscard]] util::TComponent *LangCombo() const { return m_langCombo; }
    void SetLangCombo(util::TComponent *combo);
    [[nodiscard]] util::TComponent *LangMenu() const { return m_langMenu; }
    void SetLangMenu(util::TComponent *menu);
    [[nodiscard]] const std::vector<std::string> &ExceptionList() const { return m_exceptionList; }
    void SetExceptionList(std::vector<std::string> masks) { m_exceptionList = std::move(masks); }
    [[nodiscard]] const std::string &DefaultSection() const { return m_defaultSection; }
    void SetDefaultSection(std::string section) { m_defaultSection = std::move(section); }
    [[nodiscard]] VQelLanguage_Translate Translate() const { return m_translate; }
    void SetTranslate(VQelLanguage_Translate t) { m_translate = t; }
    [[nodiscard]] VQelLanguage_Pad Pad() const { return m_pad; }
    void SetPad(VQelLanguage_Pad p) { m_pad = p; }
    [[nodiscard]] const std::string &CfgDirectory() const { return m_cfgDirectory; }
    void SetCfgDirectory(std::string directory);
    [[nodiscard]] const std::string &DesignCfgDirectory() const { return m_designCfgDirectory; }
    void SetDesignCfgDirectory(std::string directory) { m_designCfgDirectory = std::move(directory); }
    [[nodiscard]] const std::vector<std::string> &ExcludedSections() const { return m_excludedSections; }
    void SetExcludedSections(std::vector<std::string> masks);
    [[nodiscard]] const std::vector<std::string> &DesignDirs() const { return m_designDirs; }
    void SetDesignDirs(std::vector<std::string> dirs);
    [[nodiscard]] const std::vector<std::string> &RuntimeDirs() const { return m_runtimeDirs; }
    void SetRuntimeDirs(std::vector<std::string> dirs);
    [[nodiscard]] const std::string &LangRoot() const { return m_langRoot; }
    // A single blank sets the default root; a trailing "\" or "/" is removed.
    void SetLangRoot(std::string root);
    [[nodiscard]] const TStringListLI &StartupAnyLanguages() const { return m_startupAny; }
    // Items without a byte order mark are taken as 8-bit text and stored as UTF-8 with the mark.
    void SetStartupAnyLanguages(TStringListLI texts);
    [[nodiscard]] const TStringListLI &StartupLanguages() const { return m_startup; }
    void SetStartupLanguages(TStringListLI texts);
    [[nodiscard]] const std::string &RegistryPath() const { return m_registryPath; }
    void SetRegistryPath(std::string path) { m_registryPath = std::move(path); }
    [[nodiscard]] const std::string &AllFormsSuffix() const { return m_allFormsSuffix; }
    // A leading "." is dropped.
    void SetAllFormsSuffix(std::string suffix);
    [[nodiscard]] const std::vector<std::unique_ptr<LanguageRecord>> &ACCESSLANGUAGES() const
    {
        return m_languages;
    }

    VQelLanguageNotifyEvent OnChangingLanguage;
    VQelLanguageNotifyEvent OnChangeLanguage;
    VQelLanguageTranslatedEvent OnTranslated;
    VQelLanguageTranslateCharsetEvent OnTranslateCharset;

    // --- State --------------------------------------------------------------------------
    [[nodiscard]] const std::vector<std::unique_ptr<LanguageRecord>> &Languages() const
    {
        return m_languages;
    }
    [[nodiscard]] const std::vector<std::unique_ptr<LanguageRecord>> &Families() const { return m_families; }
    [[nodiscard]] int CurrentIndex() const { return m_currentIndex; }
    [[nodiscard]] const std::string &ActiveCfgDirectory() const { return m_activeCfgDirectory; }
    [[nodiscard]] const std::vector<TFlagImage> &FlagImages() const { return m_flagImages; }
    [[nodiscard]] const std::string &FlagImagesName() const { return m_flagImagesName; }
    [[nodiscard]] size_t OverrideStoreCount() const { return m_overrideStores.size(); }
    [[nodiscard]] size_t PendingWindowCount() const { return m_pendingWindows.size(); }

    // The widget side; the engine shares it with whoever installed it.
    void SetUi(std::shared_ptr<TLanguageUi> ui);
    [[nodiscard]] TLanguageUi &Ui() const { return *m_ui; }

    // --- Text operations ----------------------------------------------------------------
    // 8-bit results are in the current language's code page; "raw" ones in the stored form
    // (UTF-8 for every text loaded here).
    [[nodiscard]] std::string GetText(const std::string &key) const;
    [[nodiscard]] std::string GetSectionText(const std::string &section, const std::string &key,
                                             const std::string &defaultText) const;
    [[nodiscard]] std::string GetItemText(const std::string &section, const std::string &key, int language,
                                          int item, const std::string &defaultText) const;
    [[nodiscard]] std::u16string GetWideText(const std::string &section, const std::string &key, int language,
                                             int item, const std::u16string &defaultText) const;
    [[nodiscard]] std::string GetUtf8Text(const std::string &section, const std::string &key,
                                          const std::string &defaultText) const;
    [[nodiscard]] std::string GetRawText(const std::string &section, const std::string &key, int language,
                                         int item, const std::string &defaultText) const;
    // QString forms for widgets (GetWideText underneath).
    [[nodiscard]] QString GetQText(const std::string &section, const std::string &key, int item,
                                   const QString &defaultText) const;

    [[nodiscard]] int GetLanguageId() const;
    [[nodiscard]] LanguageRecord *CurrentLanguage() const;
    [[nodiscard]] LanguageRecord *FindLanguage(int lcid) const;
    // 8-bit text in the code page of lcid's language.
    [[nodiscard]] std::string GetLocaleText(int lcid, int type, const std::string &defaultText) const;
    // The same as 16-bit text (host data, then the texts' LOCALE_ keys, then the default).
    [[nodiscard]] std::u16string GetLocaleWideText(int lcid, int type,
                                                   const std::u16string &defaultText) const;
    [[nodiscard]] std::u16string ToWide(const std::string &text, int lcid) const;
    [[nodiscard]] std::string FromWide(const std::u16string &text, int lcid) const;

    // --- Translation --------------------------------------------------------------------
    void TranslateAll(util::TComponent *root = nullptr);
    void TranslateComponent(const std::string &section, util::TComponent *component);
    // Handles the posted request for windows created since the last one (normally run from the
    // event queue; public for those who cannot wait for it).
    void TranslatePendingWindows();

    // --- Language set and switching ------------------------------------------------------
    void SetupLanguages();
    void RescanLanguages(bool rebuildChoosers);
    void SetLanguageId(int lcid);
    void ApplyLanguage();
    // What a chooser does on a selection: another index becomes current and is applied.
    void SelectLanguageIndex(int index);
    [[nodiscard]] std::string LanguageDisplayName(int id, const std::string &fallback) const;
    [[nodiscard]] uint8_t LanguageCharsetOf(int id, uint8_t defaultCharset,
                                            const LanguageRecord &record) const;
    [[nodiscard]] static int CompareLanguages(const LanguageRecord &a, const LanguageRecord &b,
                                              int userCharset);
    // [General] key of one record's own text, decoded (UTF-8 for loaded texts).
    [[nodiscard]] std::string GeneralValue(const LanguageRecord &record, const std::string &key,
                                           const std::string &defaultText) const;

    void Notification(util::TComponent *component, util::TOperation operation) override;

protected:
    void Loaded() override;

private:
    [[nodiscard]] bool findAcross(const LanguageRecord &record, const std::string &section,
                                  const std::string &fullKey, std::string &raw, std::string &rest) const;
    [[nodiscard]] std::string lookupText(const std::string &section, const std::string &key,
                                         const LanguageRecord &record, int item,
                                         const std::string &defaultText, int depth) const;
    [[nodiscard]] std::string decodeValue(const std::string &raw, const std::string &rest,
                                          const LanguageRecord &record, const std::string &defaultText,
                                          int depth) const;
    [[nodiscard]] LanguageRecord *findFamily(int id) const;
    [[nodiscard]] int codePageOf(int lcid) const;
    void upgradeStoredProperties();
    void clampCurrentIndex();
    void addFlag(LanguageRecord &record);
    void setupRecord(LanguageRecord &record, const std::string &text);
    void mergeFile(LanguageRecord &record, const std::string &path, bool replace);
    void openOverrideStores();
    void applyFormatSettings(const LanguageRecord &record);
    std::unique_ptr<LanguageRecord> recordFromFile(const std::string &path, int id);
    void walk(util::TComponent *c, const std::string &prefix, util::TComponent *root);
    void translateList(const std::string &section, util::TComponent *c, QObject *object);
    void translateFilter(const std::string &section, util::TComponent *c, QObject *object);
    void translateMarkup(const std::string &section, util::TComponent *c, QObject *object);
    [[nodiscard]] std::string suffix() const;
    [[nodiscard]] std::string componentNameOf(QObject *object) const;
    void postPendingRequest();

    std::string m_version = "1.25";
    bool m_versionRead = false;
    util::TComponent *m_langCombo = nullptr;
    util::TComponent *m_langMenu = nullptr;
    // Their Qt objects, kept for detaching them while the component itself is being freed.
    QPointer<QObject> m_langComboObject;
    QPointer<QObject> m_langMenuObject;
    std::vector<std::string> m_exceptionList;
    std::string m_defaultSection = "Texts";
    VQelLanguage_Translate m_translate{vql_t_Charset};
    VQelLanguage_Pad m_pad{vql_pGroupBox, vql_pRadioGroup};
    std::string m_cfgDirectory = ".";
    std::string m_designCfgDirectory = "Exe";
    std::vector<std::string> m_excludedSections;
    std::vector<std::string> m_designDirs;
    std::vector<std::string> m_runtimeDirs;
    std::string m_langRoot;
    TStringListLI m_startupAny;
    TStringListLI m_startup;
    std::string m_registryPath;
    std::string m_allFormsSuffix;

    std::vector<std::unique_ptr<LanguageRecord>> m_languages;
    std::vector<std::unique_ptr<LanguageRecord>> m_families;
    int m_currentIndex = 0;
    std::string m_activeCfgDirectory;
    std::vector<std::unique_ptr<TOverrideStore>> m_overrideStores;
    std::vector<TFlagImage> m_flagImages;
    std::string m_flagImagesName;
    std::vector<util::TComponent *> m_pendingWindows;
    bool m_requestPosted = false;
    std::vector<util::TComponent *> *m_processingPending = nullptr;
    std::unique_ptr<QObject> m_poster; // the posting target of deferred translation
    std::shared_ptr<TLanguageUi> m_ui;
    bool m_inRescan = false;
};

// The default root of language files for DesignDirs ("$(LangRoot)").
inline constexpr const char *kDefaultLangRoot = "/usr/share/qel/lng-root";

} // namespace qel::language
