// The widget side of the language engine, seen from the core: what kind of control a component
// stands for, and how to read and write its caption, hint, items, column captions and filter.
// The core library keeps to Qt Core; qel_language_widgets implements this for Qt Widgets
// (TWidgetLanguageUi) and the engine is given one with VQelLanguage::SetUi. Without one, every
// component counts as "any other component": nothing is translated, owned components are
// still walked and OnTranslated is still raised.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QObject;

namespace qel::language {

class VQelLanguage;

// What a component is, as far as translation cares.
enum class TTranslateKind {
    Other,        // any other component: no text, no hint
    Window,       // title, hint
    Frame,        // translated in its parent control's window section; no text
    Caption,      // button, check box, radio button, tab sheet, tool bar, label, panel: caption, hint
    GroupBox,     // caption (padded with vql_pGroupBox), hint
    RadioGroup,   // caption (padded with vql_pRadioGroup), hint, items always
    Edit,         // content (with vql_tEdit), hint
    MenuItem,     // caption, hint
    Action,       // caption, no hint
    FileDialog,   // title, filter, no hint
    CheckControl, // the check control's text (trimmed when read), hint
    ListView,     // column captions, hint
    Memo,         // lines (vql_tMemo), hint
    RichEdit,     // lines or markup (vql_tRichEdit, vql_t_RichHTML), hint
    ListBox,      // items (vql_tListBox), hint
    ComboBox,     // items (vql_tComboBox), hint
    Menu,         // menu bar or pop-up menu (vql_t_FixMenus), no hint
    Visual,       // any other visual control: hint only
};

// A run of styled characters in a rich edit's plain text (positions in 16-bit units).
struct TTextStyleRun
{
    int start = 0;
    int length = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

class TLanguageUi
{
public:
    virtual ~TLanguageUi() = default;

    [[nodiscard]] virtual TTranslateKind Kind(QObject *object) const;
    // Visual controls are those that have a font (their character set may follow the language).
    [[nodiscard]] virtual bool IsVisualControl(QObject *object) const;

    [[nodiscard]] virtual QString Text(QObject *object) const;
    virtual void SetText(QObject *object, const QString &text);
    [[nodiscard]] virtual QString Hint(QObject *object) const;
    virtual void SetHint(QObject *object, const QString &hint);
    // Lists keep their selected index when their items are replaced.
    [[nodiscard]] virtual QStringList Items(QObject *object) const;
    virtual void SetItems(QObject *object, const QStringList &items);
    [[nodiscard]] virtual int ColumnCount(QObject *object) const;
    [[nodiscard]] virtual QString ColumnCaption(QObject *object, int column) const;
    virtual void SetColumnCaption(QObject *object, int column, const QString &caption);
    // A file dialog's filter in the "description|mask|description|mask" form.
    [[nodiscard]] virtual QString Filter(QObject *object) const;
    virtual void SetFilter(QObject *object, const QString &filter);
    virtual void SetRichText(QObject *object, const QString &plain, const std::vector<TTextStyleRun> &runs);
    // Menus drawn by the engine: Qt menus draw their own icons, so this may do nothing.
    virtual void FixMenu(QObject *object);
    // Font character sets: Qt has none, so the default does nothing.
    virtual void SetCharset(QObject *object, int charset);
    virtual void SetApplicationCharset(int charset);

    // The control a frame sits on (its Qt parent), and the window around a control.
    [[nodiscard]] virtual QObject *ParentControl(QObject *object) const;
    [[nodiscard]] virtual QObject *WindowOf(QObject *object) const;
    // True when object is one of the entries the engine made in its language menu.
    [[nodiscard]] virtual bool IsLanguageMenuEntry(QObject *object, QObject *languageMenu) const;

    // Language choosers: fill them from the engine's languages, or only show the current one.
    virtual void AttachChoosers(VQelLanguage &engine);
    virtual void SelectChoosers(VQelLanguage &engine);
    virtual void DetachCombo(QObject *combo);
    virtual void DetachMenu(QObject *menu);
    // Repaint every window's title bar after a change of language.
    virtual void RedrawTitleBars();
    // The application's top-level windows, for windows that no component owns.
    [[nodiscard]] virtual std::vector<QObject *> TopLevelWindows() const;
};

// The text without leading and trailing characters of code 32 or less (as the text helpers trim
// byte strings): the caption inside a padded group box caption.
[[nodiscard]] QString TrimmedCaption(const QString &text);

} // namespace qel::language
