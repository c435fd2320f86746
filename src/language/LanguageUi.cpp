/*
 * Supplies the do-nothing widget side of the language engine. Every component counts as Other,
 * readers return empty values or zero, and writers do nothing. ParentControl alone gives a real
 * answer, the Qt parent. TrimmedCaption trims 16-bit text as the byte-string helpers do.
 */
#include "language/LanguageUi.h"

#include <QObject>

namespace qel::language {

TTranslateKind TLanguageUi::Kind(QObject *) const
{
    // Other makes the engine translate nothing for any component.
    return TTranslateKind::Other;
}
bool TLanguageUi::IsVisualControl(QObject *) const
{
    return false;
}
QString TLanguageUi::Text(QObject *) const
{
    return {};
}
void TLanguageUi::SetText(QObject *, const QString &) {}
QString TLanguageUi::Hint(QObject *) const
{
    return {};
}
void TLanguageUi::SetHint(QObject *, const QString &) {}
QStringList TLanguageUi::Items(QObject *) const
{
    return {};
}
void TLanguageUi::SetItems(QObject *, const QStringList &) {}
int TLanguageUi::ColumnCount(QObject *) const
{
    return 0;
}
QString TLanguageUi::ColumnCaption(QObject *, int) const
{
    return {};
}
void TLanguageUi::SetColumnCaption(QObject *, int, const QString &) {}
QString TLanguageUi::Filter(QObject *) const
{
    return {};
}
void TLanguageUi::SetFilter(QObject *, const QString &) {}
void TLanguageUi::SetRichText(QObject *, const QString &, const std::vector<TTextStyleRun> &) {}
void TLanguageUi::FixMenu(QObject *) {}
void TLanguageUi::SetCharset(QObject *, int) {}
void TLanguageUi::SetApplicationCharset(int) {}
QObject *TLanguageUi::ParentControl(QObject *object) const
{
    // A null object gives nullptr rather than being dereferenced.
    return object ? object->parent() : nullptr;
}
QObject *TLanguageUi::WindowOf(QObject *) const
{
    return nullptr;
}
bool TLanguageUi::IsLanguageMenuEntry(QObject *, QObject *) const
{
    return false;
}
void TLanguageUi::AttachChoosers(VQelLanguage &) {}
void TLanguageUi::SelectChoosers(VQelLanguage &) {}
void TLanguageUi::DetachCombo(QObject *) {}
void TLanguageUi::DetachMenu(QObject *) {}
void TLanguageUi::RedrawTitleBars() {}
std::vector<QObject *> TLanguageUi::TopLevelWindows() const
{
    return {};
}

QString TrimmedCaption(const QString &text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    // Each UTF-16 unit of code 32 or less counts as blank: "  OK \t" gives "OK", and a text of
    // blanks only gives an empty string.
    while (b < e && text.at(b).unicode() <= 32)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

} // namespace qel::language
