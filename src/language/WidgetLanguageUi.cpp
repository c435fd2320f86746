/*
 * Implements the interface used by the translation code for Qt widgets. It classifies each QObject
 * into a translation kind, then reads and writes its caption, hint, items, column captions, file
 * filter or styled text through the matching Qt accessor. Objects with no native Qt equivalent
 * keep their state in properties such as "Caption", "Items", "ItemIndex" and "Filter", and these
 * properties are what Kind and the accessors test. It also fills and refreshes the language
 * chooser combo box and menu. Their signal connections are kept in m_combos and m_menus, so
 * DetachCombo, DetachMenu or the destructor can cut them.
 */
#include "language/WidgetLanguageUi.h"

#include "language/FlagIcon.h"
#include "language/VQelLanguage.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>

namespace qel::language {

namespace {

// A widget with this property set to true is classified as a Frame, ahead of every other widget
// test.
const char *const kFrameProperty = "qelFrame";
// Marks the actions fillMenu creates, so Kind, IsLanguageMenuEntry, SelectChoosers and DetachMenu
// can tell them from other actions in the menu.
const char *const kEntryProperty = "qelLanguageEntry";
// Holds the exact '|' filter last given to SetFilter, so Filter returns it unchanged rather than
// rebuilding it from the dialog's name filters.
const char *const kFilterProperty = "Filter";
// The item list for objects without a native list. On a QGroupBox its presence also makes the box
// a RadioGroup.
const char *const kItemsProperty = "Items";
// The checked radio index of a radio group box, kept across SetItems and set to -1 when out of
// range.
const char *const kItemIndexProperty = "ItemIndex";
const char *const kCaptionProperty = "Caption";

bool hasProperty(const QObject *object, const char *name)
{
    // Accepts either a declared Qt property or a dynamic one set with setProperty.
    return object->metaObject()->indexOfProperty(name) >= 0 || object->dynamicPropertyNames().contains(name);
}

bool isCheckControl(const QObject *object)
{
    // Matches by class name suffix. Such controls keep their caption in the "Caption" property.
    return QByteArray(object->metaObject()->className()).endsWith("TIACheckControl");
}

// The tab widget and index of a page, when the widget is a page of a QTabWidget.
QTabWidget *tabOf(const QWidget *page, int &index)
{
    auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
    auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
    // QTabWidget::indexOf takes a non-const pointer. index stays -1 and null is returned unless
    // the widget is a page in a tab widget's stack.
    index = tabs ? tabs->indexOf(const_cast<QWidget *>(page)) : -1;
    return index >= 0 ? tabs : nullptr;
}

QList<QRadioButton *> radioButtonsOf(QGroupBox *box)
{
    // Direct children only, in child order. SetItems relies on that order matching the item order.
    return box->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
}

QAbstractItemModel *headerModelOf(QObject *object)
{
    // Only item views have a header model, so other objects give null and the column functions do
    // nothing.
    auto *view = qobject_cast<QAbstractItemView *>(object);
    return view ? view->model() : nullptr;
}

// Draws a language entry of the chooser combo box: flag at the left, the name beside it, the
// current language in bold (in the list, not in the closed box).
class TLanguageItemDelegate : public QStyledItemDelegate
{
public:
    // current is the row drawn in bold.
    TLanguageItemDelegate(QObject *parent, int current) : QStyledItemDelegate(parent), m_current(current) {}
    void SetCurrent(int current) { m_current = current; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QRect r = opt.rect;
        painter->save();
        if (opt.state & QStyle::State_Selected)
            painter->fillRect(r, opt.palette.highlight());
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        // The flag is drawn at 16x16, two pixels from the left and centred vertically. For
        // example, a 20-pixel row puts its top two pixels down. The text starts 21 pixels in, past
        // the flag.
        const int top = r.top() + (r.height() - 15) / 2;
        if (!icon.isNull())
            painter->drawPixmap(r.left() + 2, top, icon.pixmap(16, 16));
        QFont font = opt.font;
        font.setBold(index.row() == m_current);
        painter->setFont(font);
        painter->setPen(opt.state & QStyle::State_Selected ? opt.palette.highlightedText().color()
                                                           : opt.palette.text().color());
        painter->drawText(QRect(r.left() + 21, top + 1, r.width() - 21, r.height()),
                          Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Rows are at least 16 pixels high to fit the flag, and 21 pixels wider for the flag
        // column.
        size.setHeight(std::max(16, size.height()));
        size.setWidth(size.width() + 21);
        return size;
    }

private:
    int m_current;
};

} // namespace

QPixmap FlagPixmap(const TFlagImage &image)
{
    // pixels holds width*height ARGB values row by row, with pixel (x, y) at y*width+x.
    QImage picture(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            picture.setPixel(x, y, image.pixels[static_cast<size_t>(y * image.width + x)]);
    return QPixmap::fromImage(picture);
}

QMenu *LanguageMenuOf(QObject *object)
{
    // Accepts the menu itself or an action carrying a submenu. Anything else yields null.
    if (auto *menu = qobject_cast<QMenu *>(object))
        return menu;
    if (auto *action = qobject_cast<QAction *>(object))
        return action->menu();
    return nullptr;
}

TWidgetLanguageUi::~TWidgetLanguageUi()
{
    // Cuts every chooser connection still held, whether or not its combo or menu was detached.
    for (auto &[key, attached] : m_combos)
        QObject::disconnect(attached.connection);
    for (auto &[key, connections] : m_menus)
        for (auto &c : connections)
            QObject::disconnect(c);
}

// The order of tests decides the kind. Actions come first: a language entry, an action with a
// submenu, or one placed in any QMenu is a MenuItem. Frames, file dialogs and menus are tested
// before isWindow because those widgets can be windows themselves. A group box with "Items" is a
// RadioGroup, and a tab page counts as a Caption for its tab text. Non-widgets and leftover
// widgets are a Caption only when they have a "Caption" property.
TTranslateKind TWidgetLanguageUi::Kind(QObject *object) const
{
    if (!object)
        return TTranslateKind::Other;
    if (auto *action = qobject_cast<QAction *>(object)) {
        if (action->property(kEntryProperty).toBool() || action->menu())
            return TTranslateKind::MenuItem;
        for (QObject *owner : action->associatedObjects())
            if (qobject_cast<QMenu *>(owner))
                return TTranslateKind::MenuItem;
        return TTranslateKind::Action;
    }
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return hasProperty(object, kCaptionProperty) ? TTranslateKind::Caption : TTranslateKind::Other;
    if (w->property(kFrameProperty).toBool())
        return TTranslateKind::Frame;
    if (qobject_cast<QFileDialog *>(w))
        return TTranslateKind::FileDialog;
    if (qobject_cast<QMenu *>(w) || qobject_cast<QMenuBar *>(w))
        return TTranslateKind::Menu;
    if (w->isWindow())
        return TTranslateKind::Window;
    if (isCheckControl(w))
        return TTranslateKind::CheckControl;
    if (auto *box = qobject_cast<QGroupBox *>(w))
        return hasProperty(box, kItemsProperty) ? TTranslateKind::RadioGroup : TTranslateKind::GroupBox;
    if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLabel *>(w) || qobject_cast<QToolBar *>(w))
        return TTranslateKind::Caption;
    int tabIndex = -1;
    if (tabOf(w, tabIndex))
        return TTranslateKind::Caption;
    if (qobject_cast<QLineEdit *>(w))
        return TTranslateKind::Edit;
    if (qobject_cast<QPlainTextEdit *>(w))
        return TTranslateKind::Memo;
    if (qobject_cast<QTextEdit *>(w))
        return TTranslateKind::RichEdit;
    if (qobject_cast<QListWidget *>(w))
        return TTranslateKind::ListBox;
    if (qobject_cast<QComboBox *>(w))
        return TTranslateKind::ComboBox;
    if (qobject_cast<QTreeView *>(w) || qobject_cast<QTableView *>(w))
        return TTranslateKind::ListView;
    if (hasProperty(w, kCaptionProperty))
        return TTranslateKind::Caption;
    return TTranslateKind::Visual;
}

bool TWidgetLanguageUi::IsVisualControl(QObject *object) const
{
    // Any widget counts as visual. Actions and other non-widget objects do not.
    return qobject_cast<QWidget *>(object) != nullptr;
}

// Follows the same order of tests as Kind, so each kind reads its text from the place SetText
// writes it. The caption of a check control comes back trimmed.
QString TWidgetLanguageUi::Text(QObject *object) const
{
    if (auto *action = qobject_cast<QAction *>(object))
        return action->text();
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return object && hasProperty(object, kCaptionProperty) ? object->property(kCaptionProperty).toString()
                                                               : QString();
    if (isCheckControl(w))
        return TrimmedCaption(w->property(kCaptionProperty).toString());
    if (w->isWindow() || qobject_cast<QToolBar *>(w))
        return w->windowTitle();
    if (auto *box = qobject_cast<QGroupBox *>(w))
        return box->title();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    int index = -1;
    if (QTabWidget *tabs = tabOf(w, index))
        return tabs->tabText(index);
    return hasProperty(w, kCaptionProperty) ? w->property(kCaptionProperty).toString() : QString();
}

void TWidgetLanguageUi::SetText(QObject *object, const QString &text)
{
    if (auto *action = qobject_cast<QAction *>(object)) {
        action->setText(text);
        return;
    }
    auto *w = qobject_cast<QWidget *>(object);
    if (!w) {
        if (object)
            object->setProperty(kCaptionProperty, text);
        return;
    }
    if (isCheckControl(w))
        w->setProperty(kCaptionProperty, text);
    else if (w->isWindow() || qobject_cast<QToolBar *>(w))
        w->setWindowTitle(text);
    else if (auto *box = qobject_cast<QGroupBox *>(w))
        box->setTitle(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        button->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(w))
        label->setText(text);
    else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        edit->setText(text);
        // Clears any selection left in the edit after the text is replaced.
        edit->deselect();
    } else {
        int index = -1;
        if (QTabWidget *tabs = tabOf(w, index))
            tabs->setTabText(index, text);
        else
            w->setProperty(kCaptionProperty, text);
    }
}

QString TWidgetLanguageUi::Hint(QObject *object) const
{
    // Actions and widgets give their tool tip. Other objects have no hint and give an empty
    // string.
    if (auto *action = qobject_cast<QAction *>(object))
        return action->toolTip();
    auto *w = qobject_cast<QWidget *>(object);
    return w ? w->toolTip() : QString();
}

void TWidgetLanguageUi::SetHint(QObject *object, const QString &hint)
{
    if (auto *action = qobject_cast<QAction *>(object))
        action->setToolTip(hint);
    else if (auto *w = qobject_cast<QWidget *>(object))
        w->setToolTip(hint);
}

QStringList TWidgetLanguageUi::Items(QObject *object) const
{
    QStringList items;
    if (auto *combo = qobject_cast<QComboBox *>(object)) {
        for (int i = 0; i < combo->count(); ++i)
            items.push_back(combo->itemText(i));
    } else if (auto *list = qobject_cast<QListWidget *>(object)) {
        for (int i = 0; i < list->count(); ++i)
            items.push_back(list->item(i)->text());
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(object)) {
        // An empty document gives an empty list, not one empty line, since splitting "" yields a
        // single empty string.
        if (!memo->document()->isEmpty())
            items = memo->toPlainText().split(QLatin1Char('\n'));
    } else if (auto *rich = qobject_cast<QTextEdit *>(object)) {
        if (!rich->document()->isEmpty())
            items = rich->toPlainText().split(QLatin1Char('\n'));
    } else if (object && hasProperty(object, kItemsProperty)) {
        // Other objects use the "Items" property, which also covers group boxes used as radio
        // groups.
        items = object->property(kItemsProperty).toStringList();
    }
    return items;
}

void TWidgetLanguageUi::SetItems(QObject *object, const QStringList &items)
{
    if (auto *combo = qobject_cast<QComboBox *>(object)) {
        // Signals are blocked while the combo is rebuilt. The previous index is restored if it is
        // still in range, otherwise -1. For example, index 4 over 3 new items gives -1.
        const int index = combo->currentIndex();
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(items);
        combo->setCurrentIndex(index < combo->count() ? index : -1);
        if (combo->lineEdit())
            combo->lineEdit()->deselect();
    } else if (auto *list = qobject_cast<QListWidget *>(object)) {
        // The current row is restored only if the new list still has that row. This branch blocks
        // no signals.
        const int row = list->currentRow();
        list->clear();
        list->addItems(items);
        if (row < list->count())
            list->setCurrentRow(row);
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(object)) {
        memo->setPlainText(items.join(QLatin1Char('\n')));
    } else if (auto *rich = qobject_cast<QTextEdit *>(object)) {
        rich->setPlainText(items.join(QLatin1Char('\n')));
    } else if (auto *box = qobject_cast<QGroupBox *>(object)) {
        // Read before the items change, so the selection can be restored against the new list.
        const QVariant itemIndex = box->property(kItemIndexProperty);
        box->setProperty(kItemsProperty, items);
        // The group shows its items as radio buttons.
        QList<QRadioButton *> buttons = radioButtonsOf(box);
        // Buttons past the new item count are deleted. For example, 3 buttons and 2 items delete
        // the third. Deleting removes it from the box's children.
        for (qsizetype i = items.size(); i < buttons.size(); ++i)
            delete buttons.at(i);
        for (qsizetype i = 0; i < items.size(); ++i) {
            QRadioButton *button = i < buttons.size() ? buttons.at(i) : nullptr;
            if (!button) {
                button = new QRadioButton(box);
                // A new button joins the box's layout only when that layout is a QBoxLayout.
                if (auto *layout = qobject_cast<QBoxLayout *>(box->layout()))
                    layout->addWidget(button);
                button->show();
            }
            button->setText(items.at(i));
        }
        if (itemIndex.isValid()) {
            const int index = itemIndex.toInt();
            box->setProperty(kItemIndexProperty, index < items.size() ? index : -1);
            if (index >= 0 && index < items.size())
                radioButtonsOf(box).at(index)->setChecked(true);
        }
    } else if (object) {
        // Objects of any other kind keep their items in the "Items" property.
        object->setProperty(kItemsProperty, items);
    }
}

int TWidgetLanguageUi::ColumnCount(QObject *object) const
{
    QAbstractItemModel *model = headerModelOf(object);
    // 0 for objects without a model, so the column loop in the caller does nothing.
    return model ? model->columnCount() : 0;
}

QString TWidgetLanguageUi::ColumnCaption(QObject *object, int column) const
{
    QAbstractItemModel *model = headerModelOf(object);
    return model ? model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
}

void TWidgetLanguageUi::SetColumnCaption(QObject *object, int column, const QString &caption)
{
    if (QAbstractItemModel *model = headerModelOf(object))
        model->setHeaderData(column, Qt::Horizontal, caption, Qt::DisplayRole);
}

QString TWidgetLanguageUi::Filter(QObject *object) const
{
    auto *dialog = qobject_cast<QFileDialog *>(object);
    if (!dialog)
        return {};
    // A filter stored by SetFilter wins over the dialog's current name filters.
    const QVariant stored = dialog->property(kFilterProperty);
    if (stored.isValid())
        return stored.toString();
    // "Text files (*.txt *.log)" gives the description as it is and the masks "*.txt;*.log".
    QStringList parts;
    static const QRegularExpression masks(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    // A name filter with no trailing "(...)" gets the mask "*". For example, "All files" becomes
    // "All files|*".
    for (const QString &nameFilter : dialog->nameFilters()) {
        const QRegularExpressionMatch match = masks.match(nameFilter);
        parts << nameFilter
              << (match.hasMatch()
                      ? match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(';'))
                      : QStringLiteral("*"));
    }
    return parts.join(QLatin1Char('|'));
}

void TWidgetLanguageUi::SetFilter(QObject *object, const QString &filter)
{
    auto *dialog = qobject_cast<QFileDialog *>(object);
    if (!dialog)
        return;
    // Storing the property makes a later Filter return exactly this string.
    dialog->setProperty(kFilterProperty, filter);
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList nameFilters;
    // Pairs are read as description then mask. An odd final description gets "*". A description
    // already ending in ')' is used as is. Otherwise the mask is appended with ';' turned into
    // spaces, e.g. "Texte|*.txt;*.log" becomes "Texte (*.txt *.log)".
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString description = parts.at(i);
        const QString mask = i + 1 < parts.size() ? parts.at(i + 1) : QStringLiteral("*");
        const QString qtMask = QString(mask).replace(QLatin1Char(';'), QLatin1Char(' '));
        nameFilters << (description.endsWith(QLatin1Char(')'))
                            ? description
                            : description + QStringLiteral(" (") + qtMask + QLatin1Char(')'));
    }
    dialog->setNameFilters(nameFilters);
}

void TWidgetLanguageUi::SetRichText(QObject *object, const QString &plain,
                                    const std::vector<TTextStyleRun> &runs)
{
    auto *rich = qobject_cast<QTextEdit *>(object);
    if (!rich)
        return;
    rich->setPlainText(plain);
    QTextCursor cursor(rich->document());
    cursor.select(QTextCursor::Document);
    // Clears any formatting before the runs are applied, so styles from earlier text do not carry
    // over.
    cursor.setCharFormat(QTextCharFormat());
    for (const TTextStyleRun &run : runs) {
        cursor.setPosition(run.start);
        // The run end is clamped to the text length. Runs are merged, so overlapping runs combine,
        // e.g. bold and italic.
        cursor.setPosition(std::min<int>(run.start + run.length, static_cast<int>(plain.size())),
                           QTextCursor::KeepAnchor);
        QTextCharFormat format;
        if (run.bold)
            format.setFontWeight(QFont::Bold);
        if (run.italic)
            format.setFontItalic(true);
        if (run.underline)
            format.setFontUnderline(true);
        cursor.mergeCharFormat(format);
    }
}

QObject *TWidgetLanguageUi::ParentControl(QObject *object) const
{
    auto *w = qobject_cast<QWidget *>(object);
    // The direct parent widget, used to name a frame's section.
    return w ? w->parentWidget() : nullptr;
}

QObject *TWidgetLanguageUi::WindowOf(QObject *object) const
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    // Starts from the parent, so a window never returns itself. Null when no ancestor is a window.
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (p->isWindow())
            return p;
    return nullptr;
}

bool TWidgetLanguageUi::IsLanguageMenuEntry(QObject *object, QObject *languageMenu) const
{
    auto *action = qobject_cast<QAction *>(object);
    QMenu *menu = LanguageMenuOf(languageMenu);
    // True only for an action marked as a language entry that is also in the chooser menu's own
    // action list.
    return action && menu && action->property(kEntryProperty).toBool() && menu->actions().contains(action);
}

void TWidgetLanguageUi::fillCombo(VQelLanguage &engine, QComboBox *combo)
{
    // Signals are blocked so that rebuilding the list and setting the index do not reach the
    // currentIndexChanged connection and select a language.
    const QSignalBlocker block(combo);
    combo->clear();
    const auto &flags = engine.FlagImages();
    for (const auto &record : engine.Languages()) {
        QIcon icon;
        // A flag is shown only when ImageIndex falls inside the flag list. Otherwise the entry has
        // no icon.
        if (record->ImageIndex >= 0 && record->ImageIndex < static_cast<int>(flags.size()))
            icon = QIcon(FlagPixmap(flags[static_cast<size_t>(record->ImageIndex)]));
        combo->addItem(icon, QString::fromStdString(record->DisplayName));
    }
    combo->setCurrentIndex(engine.CurrentIndex());
    auto *delegate = dynamic_cast<TLanguageItemDelegate *>(combo->itemDelegate());
    // The delegate is installed once per combo. Later fills only update its bold row.
    if (!delegate)
        combo->setItemDelegate(new TLanguageItemDelegate(combo, engine.CurrentIndex()));
    else
        delegate->SetCurrent(engine.CurrentIndex());
    combo->setIconSize(QSize(16, 16));
}

void TWidgetLanguageUi::fillMenu(VQelLanguage &engine, QMenu *menu)
{
    // Old entries and connections are removed first, so refilling never duplicates entries.
    DetachMenu(menu);
    const auto &flags = engine.FlagImages();
    std::vector<QMetaObject::Connection> connections;
    for (size_t i = 0; i < engine.Languages().size(); ++i) {
        const LanguageRecord &record = *engine.Languages()[i];
        auto *entry = new QAction(QString::fromStdString(record.DisplayName), menu);
        entry->setProperty(kEntryProperty, true);
        // The language index is kept in the action data, which SelectChoosers compares with
        // CurrentIndex.
        entry->setData(static_cast<int>(i));
        entry->setCheckable(true);
        entry->setChecked(static_cast<int>(i) == engine.CurrentIndex());
        QFont font = entry->font();
        font.setBold(entry->isChecked());
        entry->setFont(font);
        if (record.ImageIndex >= 0 && record.ImageIndex < static_cast<int>(flags.size()))
            entry->setIcon(QIcon(FlagPixmap(flags[static_cast<size_t>(record.ImageIndex)])));
        VQelLanguage *target = &engine;
        const int index = static_cast<int>(i);
        connections.push_back(QObject::connect(entry, &QAction::triggered, entry,
                                               [target, index] { target->SelectLanguageIndex(index); }));
        menu->addAction(entry);
    }
    // The two-flag icon is set only when the menu action has none. "qelLanguageIcon" records that
    // it was set here, so DetachMenu removes only icons it set.
    if (menu->menuAction()->icon().isNull()) {
        menu->menuAction()->setIcon(QIcon(FlagPixmap(TwoFlagsImage(true))));
        menu->menuAction()->setProperty(kEntryProperty, false);
        menu->setProperty("qelLanguageIcon", true);
    }
    // Replaces any earlier connection list for this menu, which DetachMenu has already cut.
    m_menus[menu] = std::move(connections);
}

void TWidgetLanguageUi::AttachChoosers(VQelLanguage &engine)
{
    if (util::TComponent *c = engine.LangCombo())
        if (auto *combo = qobject_cast<QComboBox *>(c->Object())) {
            fillCombo(engine, combo);
            // The combo is refilled on every call, but its currentIndexChanged connection is made
            // only the first time.
            if (!m_combos.count(combo)) {
                VQelLanguage *target = &engine;
                m_combos[combo] = {
                    combo, QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                                            [target](int index) { target->SelectLanguageIndex(index); })};
            }
        }
    if (util::TComponent *c = engine.LangMenu())
        if (QMenu *menu = LanguageMenuOf(c->Object()))
            fillMenu(engine, menu);
}

// Updates only the selection and the bold entry, without rebuilding. Combo signals are blocked so
// no language is selected again.
void TWidgetLanguageUi::SelectChoosers(VQelLanguage &engine)
{
    if (util::TComponent *c = engine.LangCombo())
        if (auto *combo = qobject_cast<QComboBox *>(c->Object())) {
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(engine.CurrentIndex());
            if (auto *delegate = dynamic_cast<TLanguageItemDelegate *>(combo->itemDelegate()))
                delegate->SetCurrent(engine.CurrentIndex());
        }
    if (util::TComponent *c = engine.LangMenu())
        if (QMenu *menu = LanguageMenuOf(c->Object()))
            for (QAction *entry : menu->actions())
                if (entry->property(kEntryProperty).toBool()) {
                    entry->setChecked(entry->data().toInt() == engine.CurrentIndex());
                    QFont font = entry->font();
                    font.setBold(entry->isChecked());
                    entry->setFont(font);
                }
}

void TWidgetLanguageUi::DetachCombo(QObject *object)
{
    // Looks up by the object alone, so it also works when the object passed in is no longer a
    // QComboBox.
    auto it = m_combos.find(object);
    if (it != m_combos.end()) {
        QObject::disconnect(it->second.connection);
        m_combos.erase(it);
    }
    if (auto *combo = qobject_cast<QComboBox *>(object)) {
        const QSignalBlocker block(combo);
        combo->clear();
        // The language delegate is swapped for a plain one only if this code installed it.
        if (dynamic_cast<TLanguageItemDelegate *>(combo->itemDelegate()))
            combo->setItemDelegate(new QStyledItemDelegate(combo));
    }
}

void TWidgetLanguageUi::DetachMenu(QObject *object)
{
    QMenu *menu = LanguageMenuOf(object);
    // The connection list is keyed by the menu when the object resolves to one, and by the object
    // itself otherwise.
    auto it = m_menus.find(menu ? static_cast<QObject *>(menu) : object);
    if (it != m_menus.end()) {
        for (auto &c : it->second)
            QObject::disconnect(c);
        m_menus.erase(it);
    }
    if (!menu)
        return;
    // Only actions marked as language entries are removed and deleted. Other actions stay in the
    // menu.
    for (QAction *entry : menu->actions())
        if (entry->property(kEntryProperty).toBool()) {
            menu->removeAction(entry);
            delete entry;
        }
    if (menu->property("qelLanguageIcon").toBool()) {
        menu->menuAction()->setIcon(QIcon());
        menu->setProperty("qelLanguageIcon", QVariant());
    }
}

void TWidgetLanguageUi::RedrawTitleBars()
{
    // Asks every visible top-level widget to repaint.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->update();
}

std::vector<QObject *> TWidgetLanguageUi::TopLevelWindows() const
{
    std::vector<QObject *> windows;
    // Only widgets Kind classifies as windows are returned, so top-level menus, file dialogs and
    // frames are left out.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (Kind(w) == TTranslateKind::Window)
            windows.push_back(w);
    return windows;
}

} // namespace qel::language
