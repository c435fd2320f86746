// VQelLanguage: translation of windows and their components, and the deferred translation of
// windows created later.
#include "language/VQelLanguage.h"

#include "language/LanguageText.h"
#include "language/LanguageUi.h"
#include "util/TextHelpers.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <optional>

namespace qel::language {

namespace {

// A list longer than this in a language text is taken as damage, not as a list.
constexpr int kMaxListItems = 10000;

// The number of lines of a list or markup text from its "<name>_Count" entry, kept within
// 0..kMaxListItems; none when the language has no such entry.
std::optional<int> listCount(const VQelLanguage &language, const std::string &section,
                             const std::string &name)
{
    // Asks for the raw "<name>_Count" entry with no item index and an empty default, so an empty
    // result is the only sign that the entry is absent.
    const std::string count = language.GetRawText(section, name + "_Count", -1, -1, {});
    if (count.empty())
        return std::nullopt;
    // Text that does not parse counts as 0 and is then clamped. For example, "12" gives 12, "-3"
    // and "abc" give 0, and "25000" gives 10000. A count of 0 still counts as an entry, so the
    // caller then builds an empty list.
    return std::clamp(ParseLanguageInteger(count).value_or(0), 0, kMaxListItems);
}

// Kinds whose caption or text goes through Text/SetText under the component's own name. An Edit is
// translated only under the extra option rule in TranslateComponent.
bool hasText(TTranslateKind kind)
{
    switch (kind) {
    case TTranslateKind::Window:
    case TTranslateKind::Caption:
    case TTranslateKind::GroupBox:
    case TTranslateKind::RadioGroup:
    case TTranslateKind::Edit:
    case TTranslateKind::MenuItem:
    case TTranslateKind::Action:
    case TTranslateKind::FileDialog:
    case TTranslateKind::CheckControl:
        return true;
    default:
        return false;
    }
}

// Kinds that take a "<name>_Hint" entry: every kind except the five listed here.
bool hasHint(TTranslateKind kind)
{
    switch (kind) {
    case TTranslateKind::Other:
    case TTranslateKind::Frame:
    case TTranslateKind::Action:
    case TTranslateKind::FileDialog:
    case TTranslateKind::Menu:
        return false;
    default:
        return true;
    }
}

// Gives a group caption one space on each side, e.g. "Options" becomes " Options ". Text that
// already starts and ends with a space and is at least two characters long is kept as is. Empty
// text stays empty.
QString padded(const QString &text)
{
    if (text.isEmpty())
        return text;
    if (text.size() >= 2 && text.front() == QLatin1Char(' ') && text.back() == QLatin1Char(' '))
        return text;
    return QLatin1Char(' ') + TrimmedCaption(text) + QLatin1Char(' ');
}

} // namespace

// The part appended to a window's section name. For example, a suffix "X" turns section "Form1"
// into "Form1.X". An empty m_allFormsSuffix adds nothing.
std::string VQelLanguage::suffix() const
{
    return m_allFormsSuffix.empty() ? std::string() : "." + m_allFormsSuffix;
}

// Prefers the TComponent name and falls back to the Qt objectName. A null object gives an empty
// name.
std::string VQelLanguage::componentNameOf(QObject *object) const
{
    if (!object)
        return {};
    if (auto *component = dynamic_cast<util::TComponent *>(object))
        return component->Name();
    return object->objectName().toStdString();
}

// Does nothing while a language is loading or when there is no current language. A null root means
// the whole application, found by climbing Owner() to the top.
void VQelLanguage::TranslateAll(util::TComponent *root)
{
    if (IsLoading() || !CurrentLanguage())
        return;
    bool application = false;
    if (!root) {
        // The application: the top of the ownership chain, which owns every window.
        root = this;
        while (root->Owner())
            root = root->Owner();
        application = true;
    }
    // The application charset is set only for a whole-application pass, not when one subtree is
    // retranslated.
    if (application && m_translate.Contains(vql_t_Charset))
        m_ui->SetApplicationCharset(CurrentLanguage()->Charset);
    walk(root, std::string(), root);
    if (!application)
        return;
    // Windows of ours that no component owns belong to the application all the same.
    for (QObject *object : m_ui->TopLevelWindows()) {
        auto *window = dynamic_cast<util::TComponent *>(object);
        if (window && !window->Owner() && window != root && CurrentLanguage())
            walk(window, std::string(), window);
    }
}

// Descends the ownership tree only until it meets a Window or Frame, then hands that component to
// TranslateComponent, which handles everything under it. Each non-window owner between root and
// window adds "Name." to the prefix, except root itself. For example, root owns "Dm", and "Dm"
// owns window "Form1": the section becomes "Dm.Form1" plus suffix().
void VQelLanguage::walk(util::TComponent *c, const std::string &prefix, util::TComponent *root)
{
    QObject *object = c->Object();
    const TTranslateKind kind = m_ui->Kind(object);
    if (kind == TTranslateKind::Window) {
        TranslateComponent(prefix + c->Name() + suffix(), c);
        return;
    }
    // A frame is translated in the section named after its parent control, not after itself. A
    // frame with no parent control is skipped along with its subtree.
    if (kind == TTranslateKind::Frame) {
        if (QObject *parent = m_ui->ParentControl(object))
            TranslateComponent(prefix + componentNameOf(parent) + suffix(), c);
        return;
    }
    const std::string p = c == root ? prefix : prefix + c->Name() + ".";
    // Copy: a handler may create or free components while we walk.
    const std::vector<util::TComponent *> owned = c->ComponentList();
    // The copy may hold children that an earlier handler freed or moved. Only those still in the
    // live list are walked.
    for (util::TComponent *child : owned)
        if (std::find(c->ComponentList().begin(), c->ComponentList().end(), child) !=
            c->ComponentList().end())
            walk(child, p, root);
}

// Translates c, then recurses into everything it owns, all within section. Entries are looked up
// by (section, name), and exception masks are matched against "section.name". A component without
// a name, other than a frame, is skipped together with everything it owns.
void VQelLanguage::TranslateComponent(const std::string &section, util::TComponent *c)
{
    if (!c)
        return;
    QObject *object = c->Object();
    const TTranslateKind kind = m_ui->Kind(object);
    const std::string &name = c->Name();
    if (kind != TTranslateKind::Frame && name.empty())
        return;

    // The language combo and the entries of the language menu show language names, so their own
    // text, hint and items are left alone. Components they own are still visited.
    const bool chooser = object && ((m_langCombo && object == m_langCombo->Object()) ||
                                    (m_langMenu && m_ui->IsLanguageMenuEntry(object, m_langMenu->Object())));
    const std::string fullName = section + "." + name;
    const bool excluded =
        std::any_of(m_exceptionList.begin(), m_exceptionList.end(),
                    [&](const std::string &mask) { return util::MatchesMask(mask, fullName); });

    if (!chooser && object) {
        if (hasText(kind)) {
            // For an Edit the rule is an exclusive or of the tEdit option and the exception list.
            // With the option on, a listed edit is skipped. With the option off, only listed edits
            // are translated. Memo, ListBox, ComboBox and RichEdit below follow the same rule.
            const bool translate =
                kind == TTranslateKind::Edit ? m_translate.Contains(vql_tEdit) != excluded : !excluded;
            if (translate) {
                const QString current = m_ui->Text(object);
                // Item index -1 with the current text as default: a missing entry leaves the text
                // unchanged.
                QString text = GetQText(section, name, -1, current);
                if ((kind == TTranslateKind::GroupBox && m_pad.Contains(vql_pGroupBox)) ||
                    (kind == TTranslateKind::RadioGroup && m_pad.Contains(vql_pRadioGroup)))
                    text = padded(text);
                // Writing only on a difference leaves an untranslated control as it is.
                if (text != current)
                    m_ui->SetText(object, text);
            }
        }
        if (hasHint(kind)) {
            const QString current = m_ui->Hint(object);
            const QString hint = GetQText(section, name + "_Hint", -1, current);
            if (hint != current)
                m_ui->SetHint(object, hint);
        }
    }

    // Owned components: a window in its own section, anything else in ours.
    const std::vector<util::TComponent *> owned = c->ComponentList();
    for (util::TComponent *child : owned) {
        if (std::find(c->ComponentList().begin(), c->ComponentList().end(), child) ==
            c->ComponentList().end())
            continue;
        // An owned window starts a fresh section named only by its own name, without the owner's
        // section and without suffix().
        if (m_ui->Kind(child->Object()) == TTranslateKind::Window)
            TranslateComponent(child->Name(), child);
        else
            TranslateComponent(section, child);
    }
    // Kind-specific work and OnTranslated need the object again after the recursion, so it is read
    // anew rather than reused.
    object = c->Object(); // a handler may have freed the Qt object meanwhile
    // A chooser, or a component whose Qt object is gone, skips the kind-specific steps and the
    // charset. OnTranslated still fires for the latter but never for a chooser.
    if (chooser || !object) {
        if (!chooser && OnTranslated)
            OnTranslated(this, c, section);
        return;
    }

    switch (kind) {
    // Column captions use the component's name with the column number as item index, and the
    // current caption as default. Only the exception list decides; no option flag applies.
    case TTranslateKind::ListView:
        if (!excluded) {
            const int columns = m_ui->ColumnCount(object);
            for (int i = 0; i < columns; ++i) {
                const QString current = m_ui->ColumnCaption(object, i);
                const QString caption = GetQText(section, name, i, current);
                if (caption != current)
                    m_ui->SetColumnCaption(object, i, caption);
            }
        }
        break;
    case TTranslateKind::Memo:
        if (m_translate.Contains(vql_tMemo) != excluded)
            translateList(section, c, object);
        break;
    case TTranslateKind::RichEdit:
        if (m_translate.Contains(vql_tRichEdit) != excluded) {
            if (m_translate.Contains(vql_t_RichHTML))
                translateMarkup(section, c, object);
            else
                translateList(section, c, object);
        }
        break;
    case TTranslateKind::ListBox:
        if (m_translate.Contains(vql_tListBox) != excluded)
            translateList(section, c, object);
        break;
    case TTranslateKind::ComboBox:
        if (m_translate.Contains(vql_tComboBox) != excluded)
            translateList(section, c, object);
        break;
    case TTranslateKind::RadioGroup:
        // Radio group items depend on no option flag and no exception check. They change only when
        // a "_Count" entry exists.
        translateList(section, c, object);
        break;
    case TTranslateKind::FileDialog:
        // Only the exception list governs file dialog filters.
        if (!excluded)
            translateFilter(section, c, object);
        break;
    case TTranslateKind::Menu:
        if (m_translate.Contains(vql_t_FixMenus))
            m_ui->FixMenu(object);
        break;
    default:
        break;
    }

    // allow starts as "is a widget" and the handler may change it, but SetCharset still runs only
    // for visual controls whatever the handler leaves in allow.
    if (m_translate.Contains(vql_t_Charset) && !excluded && CurrentLanguage()) {
        const bool visual = m_ui->IsVisualControl(object);
        bool allow = visual;
        const int charset = CurrentLanguage()->Charset;
        if (OnTranslateCharset)
            OnTranslateCharset(this, c, allow, charset);
        if (allow && visual)
            m_ui->SetCharset(object, charset);
    }
    if (OnTranslated)
        OnTranslated(this, c, section);
}

// Rebuilds the list from entries 0..count-1, each defaulting to the current item at that index or
// to empty. For example, count 3 over current items ["a","b"] makes item 2 default to empty.
// Without a "_Count" entry the list is untouched.
void VQelLanguage::translateList(const std::string &section, util::TComponent *c, QObject *object)
{
    const std::string &name = c->Name();
    const std::optional<int> count = listCount(*this, section, name);
    if (!count)
        return;
    const int m = *count;
    const QStringList current = m_ui->Items(object);
    QStringList items;
    items.reserve(m);
    for (int i = 0; i < m; ++i)
        items.push_back(GetQText(section, name, i, i < current.size() ? current.at(i) : QString()));
    if (items != current)
        m_ui->SetItems(object, items);
}

// A filter alternates description and mask separated by '|'. f is the control's filter, and w is
// its translation from "<name>_Filter". Descriptions come from w, each overridable by item entry
// i, and masks come from f. Trace with f = "Text|*.txt|All|*" and w = "Texte|x|Tous|y": out
// becomes "Texte|*.txt|Tous|*", and w's own masks are skipped. Once f runs out, each further part
// of w becomes a description with no mask. kMaxListItems bounds the loop.
void VQelLanguage::translateFilter(const std::string &section, util::TComponent *c, QObject *object)
{
    const std::string key = c->Name() + "_Filter";
    const QString f = m_ui->Filter(object);
    const QString w = GetQText(section, key, -1, f);
    const QStringList fParts = f.isEmpty() ? QStringList() : f.split(QLatin1Char('|'));
    const QStringList wParts = w.isEmpty() ? QStringList() : w.split(QLatin1Char('|'));
    qsizetype fi = 0;
    qsizetype wi = 0;
    QStringList out;
    for (int i = 0; wi < wParts.size() && i < kMaxListItems; ++i) {
        out.push_back(GetQText(section, key, i, wParts.at(wi++)));
        if (fi < fParts.size())
            ++fi; // F's description
        if (fi < fParts.size()) {
            out.push_back(fParts.at(fi++)); // masks always come from F
            if (wi < wParts.size())
                ++wi;
        }
    }
    const QString filter = out.join(QLatin1Char('|'));
    if (filter != f)
        m_ui->SetFilter(object, filter);
}

// Builds the text from entries 0..count-1 with no fallback to the current text, then strips a
// small markup. <B>, <I> and <U> and their closing tags, in any case, become style runs. &amp;,
// &lt; and &gt; become characters, and every other tag or entity is dropped. Run positions are
// indices into the stripped text.
void VQelLanguage::translateMarkup(const std::string &section, util::TComponent *c, QObject *object)
{
    const std::string &name = c->Name();
    const std::optional<int> count = listCount(*this, section, name);
    if (!count)
        return;
    const int m = *count;
    QStringList lines;
    for (int i = 0; i < m; ++i)
        lines.push_back(GetQText(section, name, i, QString()));
    // Lines are joined with one line break: positions then count as the text control counts.
    const QString source = lines.join(QLatin1Char('\n'));

    QString plain;
    std::vector<TTextStyleRun> runs;
    // Position in plain of the latest opening tag of each style, or -1 if none. A closing tag does
    // not reset it.
    int openAt[3] = {-1, -1, -1}; // B, I, U
    qsizetype i = 0;
    while (i < source.size()) {
        const QChar ch = source.at(i);
        if (ch == QLatin1Char('<') || ch == QLatin1Char('&')) {
            const QChar close = ch == QLatin1Char('<') ? QLatin1Char('>') : QLatin1Char(';');
            const qsizetype end = source.indexOf(close, i + 1);
            if (end < 0)
                break; // an unterminated tag or entity swallows the rest
            const QString body = source.mid(i + 1, end - i - 1).toUpper();
            i = end + 1;
            if (ch == QLatin1Char('&')) {
                if (body == QLatin1String("AMP"))
                    plain += QLatin1Char('&');
                else if (body == QLatin1String("LT"))
                    plain += QLatin1Char('<');
                else if (body == QLatin1String("GT"))
                    plain += QLatin1Char('>');
                // Any other entity, such as "&nbsp;", produces no character at all.
                continue;
            }
            static const QString letters = QStringLiteral("BIU");
            const bool closing = body.startsWith(QLatin1Char('/'));
            const QString tag = closing ? body.mid(1) : body;
            if (tag.size() != 1 || !letters.contains(tag.at(0)))
                continue;
            const auto which = static_cast<size_t>(letters.indexOf(tag.at(0)));
            const int position = static_cast<int>(plain.size());
            if (!closing) {
                openAt[which] = position;
                continue;
            }
            // A closing tag with no opening one starts its run at 0. For example, "x<b>yz</b>"
            // gives plain "xyz" and a bold run with start 1 and length 2, while "ab</i>" gives an
            // italic run with start 0 and length 2.
            const int from = openAt[which] < 0 ? 0 : openAt[which];
            // A run of length zero, as in "<b></b>", is not recorded.
            if (position > from) {
                TTextStyleRun run;
                run.start = from;
                run.length = position - from;
                run.bold = which == 0;
                run.italic = which == 1;
                run.underline = which == 2;
                runs.push_back(run);
            }
            continue;
        }
        plain += ch;
        ++i;
    }
    m_ui->SetRichText(object, plain, runs);
}

// --- Deferred translation --------------------------------------------------------------------

void VQelLanguage::Notification(util::TComponent *component, util::TOperation operation)
{
    // The base handler runs first, then this one.
    TComponent::Notification(component, operation);
    if (!component || component == this)
        return;
    if (operation == util::TOperation::opInsert) {
        // The component is still being built; whether it is a window or frame is decided when
        // the request is handled, after the code that created it has returned.
        if (IsLoading())
            return;
        // Each component is queued at most once however often it is inserted before the request
        // runs.
        if (std::find(m_pendingWindows.begin(), m_pendingWindows.end(), component) == m_pendingWindows.end())
            m_pendingWindows.push_back(component);
        postPendingRequest();
        return;
    }
    // Any operation other than insert removes the component. Its entries are set to null rather
    // than erased, so indices in a loop running over these vectors stay valid.
    std::replace(m_pendingWindows.begin(), m_pendingWindows.end(), component,
                 static_cast<util::TComponent *>(nullptr));
    // Also clears the entry in the batch TranslatePendingWindows is working through right now.
    if (m_processingPending)
        std::replace(m_processingPending->begin(), m_processingPending->end(), component,
                     static_cast<util::TComponent *>(nullptr));
    // The component may be half destroyed: use the Qt objects kept when they were set.
    if (component == m_langCombo) {
        m_langCombo = nullptr;
        // DetachCombo gets the Qt object saved earlier, not m_langCombo->Object(), since the
        // component may already be half destroyed.
        if (m_langComboObject)
            m_ui->DetachCombo(m_langComboObject);
        m_langComboObject = nullptr;
    }
    if (component == m_langMenu) {
        m_langMenu = nullptr;
        if (m_langMenuObject)
            m_ui->DetachMenu(m_langMenuObject);
        m_langMenuObject = nullptr;
    }
}

// Keeps at most one queued request outstanding. The call is queued on m_poster's event loop, so it
// runs after the code that created the components has returned.
void VQelLanguage::postPendingRequest()
{
    if (m_requestPosted)
        return;
    m_requestPosted = true;
    QMetaObject::invokeMethod(
        m_poster.get(), [this] { TranslatePendingWindows(); }, Qt::QueuedConnection);
}

void VQelLanguage::TranslatePendingWindows()
{
    // The flag is cleared first, so a component inserted during this pass posts a new request.
    m_requestPosted = false;
    // Entries added while we translate wait for the next request.
    std::vector<util::TComponent *> pending;
    // The swap takes the batch and leaves m_pendingWindows empty for later inserts.
    pending.swap(m_pendingWindows);
    // A window freed by a handler meanwhile is cleared here too (see Notification).
    m_processingPending = &pending;
    for (size_t i = 0; i < pending.size(); ++i) {
        util::TComponent *entry = pending[i];
        if (!entry)
            continue;
        try {
            QObject *object = entry->Object();
            const TTranslateKind kind = m_ui->Kind(object);
            // Only windows and frames are translated. Other queued components are dropped here and
            // not retried.
            if (kind != TTranslateKind::Window && kind != TTranslateKind::Frame)
                continue;
            // A frame is translated in the section of the window containing it. For example, a
            // frame inside "Form1" uses "Form1" plus suffix(). A frame with no enclosing window is
            // skipped.
            QObject *window = kind == TTranslateKind::Window ? object : m_ui->WindowOf(object);
            if (!window)
                continue;
            // Checked per entry, since a handler run for an earlier entry may have unloaded the
            // language or started a load.
            if (!CurrentLanguage() || IsLoading())
                continue;
            TranslateComponent(componentNameOf(window) + suffix(), entry);
        } catch (...) {
            // One broken window must not keep the others untranslated.
        }
    }
    // The pointer is cleared because pending is a local that dies at return. The catch above
    // guarantees that this line is reached.
    m_processingPending = nullptr;
}

} // namespace qel::language
