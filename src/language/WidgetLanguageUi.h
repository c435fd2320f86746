// The language engine's view of Qt widgets: which stock widget is which kind of control for
// translation, how its caption, hint, items, columns and filter are read and written, and the
// two language choosers (a combo box and a menu) with their flags.
//
// Conventions for controls that Qt has no class for:
// - A frame is a QWidget whose dynamic property "qelFrame" is true.
// - A radio group is a QGroupBox with a property "Items" (QStringList, a Q_PROPERTY or a dynamic
//   property); its radio buttons (direct QRadioButton children, in creation order) show the
//   items. A property "ItemIndex" is kept when the items change.
// - A panel or any other control with a caption has a QString property "Caption".
// - The check control (TIACheckControl) is recognised by its class name and read and written
//   through its "Caption" property, so this layer needs no link to the controls library.
// - A file dialog's filter in the "description|mask|..." form lives in its dynamic property
//   "Filter"; without it the filter is taken from the dialog's name filters.
// - Hints are tool tips.
#pragma once

#include "language/LanguageUi.h"

#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <map>

class QComboBox;
class QMenu;

namespace qel::language {

struct TFlagImage;

class TWidgetLanguageUi : public TLanguageUi
{
public:
    TWidgetLanguageUi() = default;
    ~TWidgetLanguageUi() override;

    [[nodiscard]] TTranslateKind Kind(QObject *object) const override;
    [[nodiscard]] bool IsVisualControl(QObject *object) const override;
    [[nodiscard]] QString Text(QObject *object) const override;
    void SetText(QObject *object, const QString &text) override;
    [[nodiscard]] QString Hint(QObject *object) const override;
    void SetHint(QObject *object, const QString &hint) override;
    [[nodiscard]] QStringList Items(QObject *object) const override;
    void SetItems(QObject *object, const QStringList &items) override;
    [[nodiscard]] int ColumnCount(QObject *object) const override;
    [[nodiscard]] QString ColumnCaption(QObject *object, int column) const override;
    void SetColumnCaption(QObject *object, int column, const QString &caption) override;
    [[nodiscard]] QString Filter(QObject *object) const override;
    void SetFilter(QObject *object, const QString &filter) override;
    void SetRichText(QObject *object, const QString &plain, const std::vector<TTextStyleRun> &runs) override;
    [[nodiscard]] QObject *ParentControl(QObject *object) const override;
    [[nodiscard]] QObject *WindowOf(QObject *object) const override;
    [[nodiscard]] bool IsLanguageMenuEntry(QObject *object, QObject *languageMenu) const override;
    void AttachChoosers(VQelLanguage &engine) override;
    void SelectChoosers(VQelLanguage &engine) override;
    void DetachCombo(QObject *combo) override;
    void DetachMenu(QObject *menu) override;
    void RedrawTitleBars() override;
    [[nodiscard]] std::vector<QObject *> TopLevelWindows() const override;

private:
    void fillCombo(VQelLanguage &engine, QComboBox *combo);
    void fillMenu(VQelLanguage &engine, QMenu *menu);

    struct TAttached
    {
        QPointer<QObject> object;
        QMetaObject::Connection connection;
    };
    std::map<QObject *, TAttached> m_combos;
    std::map<QObject *, std::vector<QMetaObject::Connection>> m_menus;
};

// A flag or chooser picture as a pixmap.
[[nodiscard]] QPixmap FlagPixmap(const TFlagImage &image);
// The QMenu a language-menu component stands for (a QMenu, or a QAction with a menu).
[[nodiscard]] QMenu *LanguageMenuOf(QObject *object);

} // namespace qel::language
