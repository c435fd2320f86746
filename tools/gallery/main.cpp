// qel-controls-gallery: every control of the controls library in its styles and states, plus a
// device-list-like tree whose Name and Comment cells are edited in place through TVSTEditor.
//
//   qel-controls-gallery                 shows the window
//   qel-controls-gallery --grab out.png  renders the window into a PNG and quits (works on the
//                                        offscreen platform)
#include "controls/IACheckControl.h"
#include "controls/MFButtonEdit.h"
#include "controls/MFComboEdit.h"
#include "controls/MFDateTimeEdit.h"
#include "controls/MFEdit.h"
#include "controls/MFNumEdit.h"
#include "controls/VSTEditHost.h"
#include "controls/VSTEditor.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

using namespace qel::controls;

namespace {

// Grey label used for row and column headings. It is parented to the group box, so the box deletes
// it.
QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #555;"));
    return label;
}

QGroupBox *editsGroup(QWidget *parent)
{
    auto *box = new QGroupBox(QStringLiteral("Edits"), parent);
    auto *grid = new QGridLayout(box);
    int row = 0;
    // Puts a caption in column 0 and the widget in column 1, then moves down a row. row is
    // captured by reference, so the calls stack downward.
    auto add = [&](const QString &text, QWidget *w) {
        grid->addWidget(caption(text, box), row, 0);
        grid->addWidget(w, row++, 1);
    };
    auto *plain = new TMFEdit(box, nullptr, "Plain");
    plain->setText(QStringLiteral("esCtl3D"));
    add(QStringLiteral("TMFEdit"), plain);
    auto *flat = new TMFEdit(box, nullptr, "Flat");
    flat->SetEditStyle(esCtl2D);
    flat->setText(QStringLiteral("esCtl2D"));
    add(QStringLiteral("EditStyle 2D"), flat);
    auto *under = new TMFEdit(box, nullptr, "Under");
    under->SetEditStyle(esUnderline);
    under->setText(QStringLiteral("esUnderline raised"));
    add(QStringLiteral("Underline"), under);
    auto *lowered = new TMFEdit(box, nullptr, "Lowered");
    lowered->SetEditStyle(esUnderline);
    lowered->SetLineStyle(lsLowered);
    lowered->setText(QStringLiteral("esUnderline lowered"));
    add(QStringLiteral("Underline"), lowered);
    auto *required = new TMFEdit(box, nullptr, "Required");
    required->SetRequired(true);
    required->SetFocusedColor(QColor(0xD0, 0xE8, 0xFF));
    required->SetFirstCharUpperCase(true);
    add(QStringLiteral("Required"), required);
    auto *right = new TMFEdit(box, nullptr, "Right");
    right->SetAlignment(Qt::AlignRight);
    right->setText(QStringLiteral("right"));
    add(QStringLiteral("Alignment"), right);
    auto *combo = new TMFComboEdit(box, nullptr, "Combo");
    combo->addItems({QStringLiteral("Static"), QStringLiteral("DHCP")});
    add(QStringLiteral("TMFComboEdit"), combo);
    auto *date = new TMFDateTimeEdit(box, nullptr, "Date");
    date->setDate(QDate(2026, 12, 12));
    add(QStringLiteral("TMFDateTimeEdit"), date);
    auto *time = new TMFDateTimeEdit(box, nullptr, "Time");
    time->SetKind(dtkTime);
    time->setTime(QTime(17, 35, 0));
    add(QStringLiteral("time kind"), time);
    // Stretching the empty row below the last control keeps the rows at the top when the box is
    // taller.
    grid->setRowStretch(row, 1);
    return box;
}

QGroupBox *buttonEditsGroup(QWidget *parent)
{
    auto *box = new QGroupBox(QStringLiteral("TMFButtonEdit glyphs"), parent);
    auto *grid = new QGridLayout(box);
    const std::pair<TGlyphStyle, const char *> styles[] = {
        {gsDefault, "gsDefault"},     {gsDropDown, "gsDropDown"}, {gsCheck, "gsCheck"}, {gsDate, "gsDate"},
        {gsDirectory, "gsDirectory"}, {gsEllipsis, "gsEllipsis"}, {gsFile, "gsFile"},   {gsHelp, "gsHelp"},
        {gsHome, "gsHome"},           {gsMail, "gsMail"},         {gsOpen, "gsOpen"},   {gsSave, "gsSave"},
        {gsSearch, "gsSearch"},       {gsTime, "gsTime"},
    };
    int i = 0;
    for (const auto &[style, name] : styles) {
        auto *edit = new TMFButtonEdit(box);
        edit->SetGlyphStyle(style);
        edit->setText(QString::fromLatin1(name));
        // Every third edit, starting with the second (i = 1, 4, 7, 10, 13), uses the flat style.
        // This pattern does not follow the two-column layout.
        if (i % 3 == 1)
            edit->SetEditStyle(esCtl2D);
        // i / 2 picks the row and i % 2 the column, so the 14 glyph styles fill 7 rows.
        grid->addWidget(edit, i / 2, i % 2);
        ++i;
    }
    return box;
}

QGroupBox *numEditsGroup(QWidget *parent)
{
    auto *box = new QGroupBox(QStringLiteral("TMFNumEdit"), parent);
    auto *grid = new QGridLayout(box);
    int row = 0;
    auto add = [&](const QString &text, QWidget *w) {
        grid->addWidget(caption(text, box), row, 0);
        grid->addWidget(w, row++, 1);
    };
    auto *plain = new TMFNumEdit(box, nullptr, "Percent");
    plain->SetValue(35);
    plain->SetValueUnit(QStringLiteral("%"));
    add(QStringLiteral("0...100, unit"), plain);
    auto *mixed = new TMFNumEdit(box, nullptr, "Mixed");
    mixed->SetGaugeHeight(5);
    mixed->SetGaugeBeginColor(QColor(0x20, 0xA0, 0x20));
    mixed->SetGaugeEndColor(QColor(0xE0, 0x20, 0x20));
    mixed->SetValue(80);
    add(QStringLiteral("gauge colours"), mixed);
    auto *centred = new TMFNumEdit(box, nullptr, "Centred");
    centred->SetMinValue(-50);
    centred->SetMaxValue(50);
    centred->SetGaugeAroundCenter(0);
    centred->SetGaugeHeight(5);
    centred->SetGaugeBeginColor(QColor(0x40, 0x40, 0xFF));
    centred->SetGaugeEndColor(QColor(0xFF, 0x40, 0x40));
    centred->SetValue(-30);
    centred->SetPrecision(1);
    centred->SetValueUnit(QStringLiteral("°C"));
    add(QStringLiteral("around centre"), centred);
    auto *vertical = new TMFNumEdit(box, nullptr, "Vertical");
    vertical->SetTrackBarOrientation(trVertical);
    vertical->SetPrecision(-1);
    vertical->SetValue(12.5);
    add(QStringLiteral("vertical track"), vertical);
    auto *noTrack = new TMFNumEdit(box, nullptr, "NoTrack");
    noTrack->SetTrackBarEnabled(false);
    noTrack->SetGaugeHeight(0);
    noTrack->SetPrecision(0);
    noTrack->SetValue(7);
    add(QStringLiteral("no track, no gauge"), noTrack);
    grid->setRowStretch(row, 1);
    return box;
}

QGroupBox *checksGroup(QWidget *parent)
{
    auto *box = new QGroupBox(QStringLiteral("TIACheckControl styles"), parent);
    auto *grid = new QGridLayout(box);
    const std::pair<VQelCheckControlStyle, const char *> styles[] = {
        {iaccsStyleWin, "StyleWin"},       {iaccsStyle1, "Style1"}, {iaccsStyle1Small, "Style1Small"},
        {iaccsStyle2, "Style2"},           {iaccsStyle3, "Style3"}, {iaccsStyleLamp, "StyleLamp"},
        {iaccsStyleButton, "StyleButton"}, {iaccsBitmap, "Bitmap"},
    };
    // Four 14 by 14 solid squares are passed to every check control as its image list.
    QList<QPixmap> images;
    for (const QColor &c : {QColor(0xC0, 0xC0, 0xC0), QColor(0x20, 0xA0, 0x20), QColor(0xE8, 0xE8, 0xE8),
                            QColor(0x90, 0xC0, 0x90)}) {
        QPixmap p(14, 14);
        p.fill(c);
        images << p;
    }
    grid->addWidget(caption(QStringLiteral("off"), box), 0, 1);
    grid->addWidget(caption(QStringLiteral("on"), box), 0, 2);
    grid->addWidget(caption(QStringLiteral("off, disabled"), box), 0, 3);
    grid->addWidget(caption(QStringLiteral("on, disabled"), box), 0, 4);
    grid->addWidget(caption(QStringLiteral("radio"), box), 0, 5);
    int row = 1;
    for (const auto &[style, name] : styles) {
        grid->addWidget(caption(QString::fromLatin1(name), box), row, 0);
        // Columns follow the header captions: off, on, off disabled, on disabled, radio.
        for (int column = 0; column < 5; ++column) {
            auto *check = new TIACheckControl(box);
            check->SetStyle(style);
            check->SetImageList(images);
            check->SetText(QStringLiteral("Debug"));
            if (style == iaccsStyleLamp) {
                check->SetCheckFieldColor1(QColor(0x10, 0x50, 0x10));
                check->SetCheckFieldColor2(QColor(0x30, 0xFF, 0x30));
            }
            // Columns 1 and 3 are checked. Only columns 2 and 3 are disabled.
            check->SetChecked(column == 1 || column == 3);
            check->setEnabled(column < 2 || column == 4);
            // The radio column switches to the select type and is checked again after that switch.
            if (column == 4) {
                check->SetControlType(iacctSelect);
                check->SetChecked(true);
            }
            grid->addWidget(check, row, column + 1);
        }
        ++row;
    }
    // Text options.
    auto *right = new TIACheckControl(box);
    right->SetText(QStringLiteral("Field on the right"));
    right->SetTextFieldHorizontalAlign(iaccthaRight);
    grid->addWidget(right, row, 0, 1, 2);
    auto *raised = new TIACheckControl(box);
    raised->SetText(QStringLiteral("Raised text"));
    raised->SetText3DStyle(iqcct3dsUp);
    grid->addWidget(raised, row, 2, 1, 2);
    auto *sunken = new TIACheckControl(box);
    sunken->SetText(QStringLiteral("Sunken text"));
    sunken->SetText3DStyle(iqcct3dsDown);
    // The post-increment moves to the next row only after the third widget of this row is placed.
    grid->addWidget(sunken, row++, 4, 1, 2);
    auto *lines = new TIACheckControl(box);
    lines->SetTextLines({QStringLiteral("Two lines,"), QStringLiteral("centred")});
    lines->SetTextAlign(iaccthaCenter);
    lines->SetTextFieldVerticalAlign(iacctvaCenter);
    grid->addWidget(lines, row, 0, 1, 2);
    auto *rotated = new TIACheckControl(box);
    rotated->SetText(QStringLiteral("Rotated 30°"));
    rotated->SetTextAngle(300);
    grid->addWidget(rotated, row, 2, 1, 2);
    auto *centred = new TIACheckControl(box);
    centred->SetText(QStringLiteral("Field centred"));
    centred->SetTextFieldHorizontalAlign(iaccthaCenter);
    grid->addWidget(centred, row++, 4, 1, 2);
    auto *wrapped = new TIACheckControl(box);
    wrapped->SetAutoSize(false);
    wrapped->SetTransparent(false);
    wrapped->SetColor(QColor(0xFF, 0xF4, 0xD0));
    wrapped->SetText(QStringLiteral("Without automatic size the text is word-wrapped to the width"));
    wrapped->setMinimumSize(230, 48);
    grid->addWidget(wrapped, row, 0, 1, 3);
    for (int i = 0; i < 3; ++i) {
        auto *radio = new TIACheckControl(box);
        radio->SetControlType(iacctSelect);
        // The three radios share group index 1, and the first starts checked.
        radio->SetGroupIndex(1);
        radio->SetText(QStringLiteral("Group %1").arg(i + 1));
        radio->SetChecked(i == 0);
        grid->addWidget(radio, row, 3 + i);
    }
    return box;
}

QGroupBox *listGroup(QWidget *parent, TMFEdit *&mfEdit1, TVSTEditor *&vstEditor1)
{
    auto *box =
        new QGroupBox(QStringLiteral("Device list with in-place editing (type on Name or Comment)"), parent);
    auto *layout = new QVBoxLayout(box);
    auto *home = new QWidget(box);
    // MFEdit1 belongs to a home widget kept at zero height below the tree. It stays hidden there
    // until the editor places it in a cell.
    mfEdit1 = new TMFEdit(home, nullptr, "MFEdit1");
    mfEdit1->hide();
    auto *view = new QTreeView(box);
    auto *model = new QStandardItemModel(0, 4, view);
    model->setHorizontalHeaderLabels({QStringLiteral("IP Address"), QStringLiteral("Serial Number"),
                                      QStringLiteral("Name"), QStringLiteral("Comment")});
    const char *rows[][4] = {{"192.168.1.20", "Web server 10234", "lab-web", "first floor"},
                             {"192.168.1.21", "Scale 20017", "scale-1", "packing line"},
                             {"10.0.0.5", "Scale 20044", "scale-2", ""}};
    for (const auto &r : rows) {
        QList<QStandardItem *> items;
        for (const char *text : r)
            items << new QStandardItem(QString::fromUtf8(text));
        model->appendRow(items);
    }
    view->setModel(model);
    view->setRootIsDecorated(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->header()->resizeSection(0, 100);
    view->header()->resizeSection(1, 130);
    view->header()->resizeSection(2, 100);
    view->setMinimumHeight(110);
    layout->addWidget(view);
    layout->addWidget(home);
    home->setFixedHeight(0);

    // The editor has no Qt parent. main takes it over through a unique_ptr.
    vstEditor1 = new TVSTEditor(nullptr, "VSTEditor1");
    vstEditor1->SetEditor(mfEdit1);
    auto *host = new TVSTEditHost(view, vstEditor1);
    // Shared by OnKeyPress and OnCreateEditor. It holds the key that started editing, and is null
    // when editing starts without a typed key.
    auto startKey = std::make_shared<QChar>();
    TVSTEditor *editor = vstEditor1;
    TMFEdit *edit = mfEdit1;
    host->OnEditing = [](TVSTEditHost *, const QModelIndex &index, bool &allowed) {
        // Only the Name (2) and Comment (3) columns can be edited.
        allowed = index.column() == 2 || index.column() == 3;
    };
    host->OnCreateEditor = [editor, edit, startKey](TVSTEditHost *, const QModelIndex &index) {
        const QString cell = index.data().toString();
        QString text = cell;
        // Backspace starts with the cell's last character removed, and any other start key is
        // appended: typing 'x' on "scale-1" gives "scale-1x". The second argument to
        // CreateEditLink is true only when the text differs from the cell.
        if (*startKey == QChar(0x08))
            text.chop(1);
        else if (!startKey->isNull())
            text += *startKey;
        edit->SetAlignment(Qt::AlignRight);
        return editor->CreateEditLink(text, text != cell);
    };
    host->OnKeyPress = [startKey](TVSTEditHost *h, QKeyEvent *event) {
        const QString typed = event->text();
        // Keys whose text is not exactly one character return false at once.
        if (typed.size() != 1)
            return false;
        const QChar c = typed.at(0);
        // Backspace, or an ASCII letter, digit or underscore. Letters above 127 do not start
        // editing.
        const bool starts =
            c == QChar(0x08) || (c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_')));
        const QModelIndex current = h->View()->currentIndex();
        if (!starts || !current.isValid())
            return false;
        *startKey = c;
        const bool started = h->EditNode(current);
        *startKey = QChar();
        return started;
    };
    return box;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qel-controls-gallery"));
    QCommandLineParser parser;
    parser.addHelpOption();
    // The option takes a value: the PNG file to write.
    QCommandLineOption grab(QStringLiteral("grab"), QStringLiteral("Render the window into <file> and quit."),
                            QStringLiteral("file"));
    parser.addOption(grab);
    parser.process(app);

    QWidget window;
    window.setWindowTitle(QStringLiteral("QEL controls gallery"));
    auto *grid = new QGridLayout(&window);
    TMFEdit *mfEdit1 = nullptr;
    TVSTEditor *vstEditor1 = nullptr;
    grid->addWidget(editsGroup(&window), 0, 0);
    grid->addWidget(numEditsGroup(&window), 0, 1);
    grid->addWidget(buttonEditsGroup(&window), 0, 2);
    grid->addWidget(checksGroup(&window), 1, 0, 1, 2);
    // listGroup fills both pointers through its reference parameters.
    grid->addWidget(listGroup(&window, mfEdit1, vstEditor1), 1, 2);
    std::unique_ptr<TVSTEditor> editorOwner(vstEditor1);
    window.resize(1180, 720);
    window.show();

    if (parser.isSet(grab)) {
        // Show an edit in progress: the lent MFEdit1 in the Name cell of the second row.
        if (auto *host = window.findChild<TVSTEditHost *>()) {
            // Row 1, column 2 is the Name cell of the second row, "scale-1".
            const QModelIndex name = host->View()->model()->index(1, 2);
            host->View()->setCurrentIndex(name);
            host->View()->setFocus();
            host->EditNode(name);
            // If the edit holds the cell text, this appends "-new" to give "scale-1-new", showing
            // an edit in progress.
            mfEdit1->setText(mfEdit1->text() + QStringLiteral("-new"));
        }
        // The 100 ms single shot lets the event loop lay out and paint the window before the grab.
        // The exit code is 1 when the PNG cannot be saved.
        QTimer::singleShot(100, &app, [&] {
            const bool saved = window.grab().save(parser.value(grab));
            app.exit(saved ? 0 : 1);
        });
    }
    const int result = app.exec();
    editorOwner.reset(); // gives MFEdit1 back before the window goes
    return result;
}
