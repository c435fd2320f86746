/*
 * Builds the modal dialog that shows one device's identification and lets the user edit its IP
 * setup, host name and comment. LoadDevice fills the fields from a device record and validates
 * them; every edit of a changeable field re-runs ValidateInputs, which colours each field and
 * enables OK only when all pass; StoreDevice validates again and writes the fields back into the
 * record. The index overloads work on the list in m_devices and do nothing, or return false, for
 * an index outside it. When shown, the dialog resizes to fit the address fields and captions,
 * never below its design size.
 */
#include "app/frmEditFws1.h"

#include "app/DeviceListModel.h"
#include "app/DeviceText.h"
#include "app/SettingsRules.h"
#include "util/FormHelpers.h"

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

namespace qel::app {

namespace {
// The size the dialog is fixed to at construction, and the floor for the size showEvent computes.
const QSize kDesignSize(358, 440);

// The width a line edit needs to show the text whole in its present font and style.
int editWidthFor(const QLineEdit *edit, const QString &text)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    // A frameless edit gets line width 0, so the style adds no frame to the size.
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QMargins margins = edit->textMargins();
    // The line edit keeps 2 pixels on each side of its text and 1 for the cursor.
    const int textWidth = edit->fontMetrics().horizontalAdvance(text) + 2 * 2 + 1 + margins.left() + margins.right();
    // sizeFromContents adds the style's own padding and frame around the text width; only the
    // width of the result is used.
    return edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(textWidth, edit->height()), edit).width();
}
} // namespace

TfrmEditFws1::TfrmEditFws1(util::TComponent *owner, QWidget *parent)
    : QDialog(parent), util::TComponent(owner, "frmEditFws1")
{
    setObjectName(QStringLiteral("frmEditFws1"));
    setWindowTitle(QStringLiteral("Edit Settings"));
    // Fixed at the design size here; showEvent fixes it again, possibly larger, each time the
    // dialog is shown.
    setFixedSize(kDesignSize);
    setModal(true);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(12, 8, 12, 10);
    root->setSpacing(4);

    // Device identification: what the device reported about itself, read-only.
    root->addWidget(heading("LabelCapDev", QStringLiteral("Device Identification")));
    auto *ident = new QGridLayout;
    ident->setHorizontalSpacing(6);
    ident->setVerticalSpacing(3);
    // These fields hold what the device reported about itself and are created read-only.
    EditMac = edit("EditMac", true);
    EditSerial = edit("EditSerial", true);
    EditRealip = edit("EditRealip", true);
    EditHML = edit("EditHML", true);
    EditVersion = edit("EditVersion", true);
    ident->addWidget(label("LabelMac", QStringLiteral("MAC: ")), 0, 0);
    ident->addWidget(EditMac, 0, 1, 1, 2);
    ident->addWidget(label("LabelSerial", QStringLiteral("Ser. No.: ")), 1, 0);
    ident->addWidget(EditSerial, 1, 1, 1, 2);
    ident->addWidget(label("LabelRealIp", QStringLiteral("IP: ")), 2, 0);
    ident->addWidget(EditRealip, 2, 1);
    ident->addWidget(label("LabelFirmware", QStringLiteral("Firmware: ")), 3, 0);
    ident->addWidget(EditHML, 3, 1);
    ident->addWidget(EditVersion, 3, 2);
    // Beside the device's address: how its reply reached this computer, marked like its row.
    EditReach = edit("EditReach", true);
    // The reach field shares row 2 with the address, in the third column.
    ident->addWidget(EditReach, 2, 2);
    ident->setColumnStretch(1, 1);
    ident->setColumnStretch(2, 1);
    root->addLayout(ident);

    root->addWidget(heading("LabelCapIP", QStringLiteral("IP Setup")));
    auto *radios = new QHBoxLayout;
    RadioStatic = new QRadioButton(QStringLiteral("&Static"), this);
    RadioDHCP = new QRadioButton(QStringLiteral("&DHCP"), this);
    RadioStatic->setObjectName(QStringLiteral("RadioStatic"));
    RadioDHCP->setObjectName(QStringLiteral("RadioDHCP"));
    // Each widget is also registered as a component of this form under the same name as its object
    // name.
    new util::TObjectComponent(this, RadioStatic, "RadioStatic");
    new util::TObjectComponent(this, RadioDHCP, "RadioDHCP");
    radios->addWidget(RadioStatic);
    radios->addWidget(RadioDHCP);
    radios->addStretch(1);
    root->addLayout(radios);
    auto *ip = new QGridLayout;
    ip->setHorizontalSpacing(6);
    ip->setVerticalSpacing(3);
    EditIpIP = edit("EditIpIP", false);
    EditIpMask = edit("EditIpMask", false);
    EditIpGate = edit("EditIpGate", false);
    EditIpDns1 = edit("EditIpDns1", false);
    EditIpDns2 = edit("EditIpDns2", false);
    ip->addWidget(label("LabelIpIp", QStringLiteral("IP Address: ")), 0, 0);
    ip->addWidget(EditIpIP, 0, 1);
    ip->addWidget(label("LabelIpMask", QStringLiteral("Mask: ")), 1, 0);
    ip->addWidget(EditIpMask, 1, 1);
    ip->addWidget(label("LabelIpGw", QStringLiteral("Def. Gw.: ")), 2, 0);
    ip->addWidget(EditIpGate, 2, 1);
    ip->addWidget(label("LabelDns1", QStringLiteral("DNS 1: ")), 0, 2);
    ip->addWidget(EditIpDns1, 0, 3);
    ip->addWidget(label("LabelDns2", QStringLiteral("DNS 2: ")), 1, 2);
    ip->addWidget(EditIpDns2, 1, 3);
    ip->setColumnStretch(1, 1);
    ip->setColumnStretch(3, 1);
    root->addLayout(ip);

    root->addWidget(heading("LabelCapNet", QStringLiteral("Network Setup")));
    auto *net = new QHBoxLayout;
    EditHostname = edit("EditHostname", false);
    net->addWidget(label("LabelNetHost", QStringLiteral("Host Name: ")));
    net->addWidget(EditHostname, 1);
    root->addLayout(net);

    root->addWidget(heading("LabelCapCmt", QStringLiteral("Comment")));
    auto *cmt = new QHBoxLayout;
    EditComment = edit("EditComment", false);
    cmt->addWidget(label("LabelCmtCmt", QStringLiteral("Comment: ")));
    cmt->addWidget(EditComment, 1);
    root->addLayout(cmt);

    root->addSpacing(6);
    LabelInstructions = label("LabelInstructions",
                              QStringLiteral("To log in for the first time, use username 'admin' and password 'quomb'."));
    LabelInstructions->setWordWrap(true);
    {
        QPalette p = LabelInstructions->palette();
        p.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00)); // maroon
        LabelInstructions->setPalette(p);
    }
    root->addWidget(LabelInstructions);
    root->addStretch(1);

    auto *buttons = new QHBoxLayout;
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    new util::TObjectComponent(this, btnOK, "btnOK");
    new util::TObjectComponent(this, btnCancel, "btnCancel");
    btnOK->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);

    // OK and Cancel only accept or reject; the record is written by the caller through
    // StoreDevice.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The two radios are exclusive, so one click toggles both and runs radioClick twice; the
    // second run gives the same result.
    connect(RadioStatic, &QRadioButton::toggled, this, [this] { radioClick(); });
    connect(RadioDHCP, &QRadioButton::toggled, this, [this] { radioClick(); });
    // Only the changeable fields trigger validation; the read-only ones are never connected.
    for (QLineEdit *e : {EditIpIP, EditIpMask, EditIpGate, EditIpDns1, EditIpDns2, EditHostname, EditComment})
        connect(e, &QLineEdit::textChanged, this, [this] { ValidateInputs(); });

    // Starts in DHCP mode, so the address fields begin disabled until a device is loaded.
    RadioDHCP->setChecked(true);
    radioClick();
}

QLabel *TfrmEditFws1::heading(const char *name, const QString &text)
{
    QLabel *l = label(name, text);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    QPalette p = l->palette();
    // Headings use the palette's highlight colour for their text, together with a bold font.
    p.setColor(QPalette::WindowText, p.color(QPalette::Highlight));
    l->setPalette(p);
    return l;
}

QLabel *TfrmEditFws1::label(const char *name, const QString &text)
{
    auto *l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    new util::TObjectComponent(this, l, name);
    return l;
}

QLineEdit *TfrmEditFws1::edit(const char *name, bool readOnly)
{
    auto *e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    new util::TObjectComponent(this, e, name);
    if (readOnly) {
        e->setReadOnly(true);
        // Tab passes over what cannot be changed; a click still selects the text to copy it.
        e->setFocusPolicy(Qt::ClickFocus);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, QColor(kReadOnlyColor));
        e->setPalette(p);
    }
    return e;
}

void TfrmEditFws1::radioClick()
{
    const bool isStatic = RadioStatic->isChecked();
    // In DHCP mode the five address fields are disabled, yet ValidateInputs still checks and
    // colours them.
    for (QLineEdit *e : {EditIpIP, EditIpMask, EditIpGate, EditIpDns1, EditIpDns2})
        e->setEnabled(isStatic);
}

void TfrmEditFws1::setEditColor(QLineEdit *edit, bool valid)
{
    QPalette p = edit->palette();
    // A valid field gets the application's default base colour for this widget back, clearing any
    // earlier invalid colour.
    p.setColor(QPalette::Base, valid ? QApplication::palette(edit).color(QPalette::Base) : QColor(kInvalidColor));
    edit->setPalette(p);
}

bool TfrmEditFws1::IsValidIpEdit(QLineEdit *edit)
{
    // The text is converted to the device code page first; the syntax check and the storable check
    // must both pass, and the colour reflects both.
    const bool valid = IsValidIpText(WideToDevice(edit->text())) && checkStorable(edit);
    setEditColor(edit, valid);
    return valid;
}

// A field whose text the device code page cannot hold would reach the device with "?" in place
// of the character: the field is invalid and its hint names the character.
bool TfrmEditFws1::checkStorable(QLineEdit *edit)
{
    // A negative position means every character can be stored, and the tooltip is then cleared.
    const qsizetype at = FirstUnstorableChar(edit->text());
    // A character beyond the basic plane takes two UTF-16 units, so a high surrogate shows its
    // pair in the hint.
    edit->setToolTip(at < 0 ? QString() : UnstorableCharHint.arg(edit->text().mid(at, edit->text()[at].isHighSurrogate() ? 2 : 1)));
    return at < 0;
}

void TfrmEditFws1::showEvent(QShowEvent *event)
{
    // The captions of the present language and the address fields' widths decide how much room
    // the dialog needs; never less than its design size.
    for (QLineEdit *e : {EditRealip, EditIpIP, EditIpMask, EditIpGate, EditIpDns1, EditIpDns2})
        e->setMinimumWidth(editWidthFor(e, QStringLiteral("255.255.255.255")));
    // Invalidating every nested layout makes totalMinimumSize recompute with the current captions
    // and widths instead of cached values.
    for (QLayout *l : findChildren<QLayout *>())
        l->invalidate();
    layout()->invalidate();
    // expandedTo takes the larger value of each dimension: a design of 358 by 440 and a layout
    // minimum of 400 by 420 give 400 by 440.
    const QSize size = kDesignSize.expandedTo(layout()->totalMinimumSize());
    // Any change of size, including a shrink back toward the design size, sets grown and
    // repositions the dialog.
    const bool grown = size != this->size();
    setFixedSize(size);
    // A dialog grown beyond its design size still opens whole on the work area, its frame included.
    if (grown)
        util::KeepFormOnScreen(this, false);
    // The focus loop follows the list's order and skips disabled fields, so in DHCP mode the focus
    // lands on the host name.
    QDialog::showEvent(event);
    // The focus starts in the first field the user can change.
    for (QLineEdit *e : {EditIpIP, EditIpMask, EditIpGate, EditIpDns1, EditIpDns2, EditHostname, EditComment}) {
        if (e->isEnabled()) {
            e->setFocus(Qt::TabFocusReason);
            break;
        }
    }
}

bool TfrmEditFws1::ValidateInputs()
{
    bool valid = true;
    // Every field is checked and coloured, also after a failure and also while disabled.
    for (QLineEdit *e : {EditIpIP, EditIpMask, EditIpGate, EditIpDns1, EditIpDns2})
        valid = IsValidIpEdit(e) && valid;
    // A character outside ASCII can never be one of the allowed ones; DEL stands in for it.
    std::string host;
    // Each UTF-16 unit above 127, including each half of a surrogate pair, becomes one byte, so
    // the length check counts one per unit.
    for (QChar c : EditHostname->text())
        host += c.unicode() < 128 ? static_cast<char>(c.unicode()) : '\x7F';
    // checkStorable runs first and always sets the tooltip; IsValidHostName is not called when it
    // fails.
    const bool hostValid = checkStorable(EditHostname) && IsValidHostName(host);
    setEditColor(EditHostname, hostValid);
    valid = valid && hostValid;
    const bool commentValid = checkStorable(EditComment);
    setEditColor(EditComment, commentValid);
    valid = valid && commentValid;
    // OK is enabled only when all seven changeable fields pass.
    btnOK->setEnabled(valid);
    return valid;
}

void TfrmEditFws1::LoadDevice(const TDeviceInfo &d)
{
    EditRealip->setText(DeviceToWide(d.RealIp));
    EditMac->setText(DeviceToWide(d.Mac));
    EditHML->setText(DeviceToWide(d.Hml));
    EditSerial->setText(DeviceToWide(d.Serial));
    EditVersion->setText(DeviceToWide(d.Version));
    // radioClick is called explicitly below, because no toggled signal fires when the loaded mode
    // equals the current one.
    if (d.IsStatic) {
        RadioDHCP->setChecked(false);
        RadioStatic->setChecked(true);
    } else {
        RadioStatic->setChecked(false);
        RadioDHCP->setChecked(true);
    }
    radioClick();
    EditIpIP->setText(DeviceToWide(d.Ip));
    EditIpMask->setText(DeviceToWide(d.Mask));
    EditIpGate->setText(DeviceToWide(d.Gateway));
    // Split at the first comma; a value without a comma goes wholly into DNS 1, leaving DNS 2
    // empty.
    const auto [dns1, dns2] = SplitDns(d.Dns);
    EditIpDns1->setText(DeviceToWide(dns1));
    EditIpDns2->setText(DeviceToWide(dns2));
    EditHostname->setText(DeviceToWide(d.HostName));
    EditComment->setText(DeviceToWide(d.Comment));
    loadReach(d);
    // A long text shows from its start.
    for (QLineEdit *e : findChildren<QLineEdit *>())
        e->setCursorPosition(0);
    // Validates the loaded values at once, so the colours, tooltips and OK button match the
    // device's own texts.
    ValidateInputs();
}

// How the device is reached; its hints as the tooltip, and the mark of its row in the list.
void TfrmEditFws1::loadReach(const TDeviceInfo &d)
{
    EditReach->setText(QString::fromStdString(ReachText(d.Reach)));
    EditReach->setToolTip(ReachLines(d, m_reachTexts).join(QLatin1Char('\n')));
    // The mark chooses the reach field's colour and icon: none gives the read-only colour and no
    // icon, a duplicate IP its own colour and the critical icon, any other mark the outside-subnet
    // colour and the warning icon.
    const TDeviceListModel::TMark mark = TDeviceListModel::MarkOf(d);
    QPalette p = EditReach->palette();
    p.setColor(QPalette::Base, QColor(mark == TDeviceListModel::markNone          ? kReadOnlyColor
                                      : mark == TDeviceListModel::markDuplicateIp ? TDeviceListModel::kDuplicateIpColor
                                                                                  : TDeviceListModel::kOutsideSubnetColor));
    EditReach->setPalette(p);
    // Any icon from an earlier load is removed and deleted first, so loading again never stacks
    // icons.
    if (m_markAction) {
        EditReach->removeAction(m_markAction);
        delete m_markAction;
        m_markAction = nullptr;
    }
    if (mark != TDeviceListModel::markNone) {
        m_markAction = EditReach->addAction(
            style()->standardIcon(mark == TDeviceListModel::markDuplicateIp ? QStyle::SP_MessageBoxCritical
                                                                            : QStyle::SP_MessageBoxWarning),
            QLineEdit::LeadingPosition);
        m_markAction->setObjectName(mark == TDeviceListModel::markDuplicateIp ? QStringLiteral("MarkDuplicateIp")
                                                                               : QStringLiteral("MarkOutsideSubnet"));
    }
}

bool TfrmEditFws1::StoreDevice(TDeviceInfo &d)
{
    // The record is left unchanged when validation fails.
    if (!ValidateInputs())
        return false;
    // The read-only identification fields are written back too, so the record gets every text
    // exactly as the dialog shows it.
    d.Mac = WideToDevice(EditMac->text());
    d.Hml = WideToDevice(EditHML->text());
    d.Serial = WideToDevice(EditSerial->text());
    d.Version = WideToDevice(EditVersion->text());
    d.IsStatic = RadioStatic->isChecked();
    d.Ip = WideToDevice(EditIpIP->text());
    d.Mask = WideToDevice(EditIpMask->text());
    d.Gateway = WideToDevice(EditIpGate->text());
    // Two empty DNS fields give an empty Dns; one empty field gives the other alone.
    d.Dns = JoinDns(WideToDevice(EditIpDns1->text()), WideToDevice(EditIpDns2->text()));
    d.HostName = WideToDevice(EditHostname->text());
    d.Comment = WideToDevice(EditComment->text());
    return true;
}

void TfrmEditFws1::LoadDevice(int index)
{
    // With no list, or an index outside it, the fields keep whatever they showed before.
    if (m_devices && index >= 0 && static_cast<std::size_t>(index) < m_devices->size())
        LoadDevice((*m_devices)[static_cast<std::size_t>(index)]);
}

bool TfrmEditFws1::StoreDevice(int index)
{
    // Returns false without validating when the list is missing or the index is outside it.
    if (!m_devices || index < 0 || static_cast<std::size_t>(index) >= m_devices->size())
        return false;
    return StoreDevice((*m_devices)[static_cast<std::size_t>(index)]);
}

} // namespace qel::app
