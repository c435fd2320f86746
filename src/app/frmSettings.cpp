/*
 * Builds a plain window with a button above a text memo, the memo taking all spare height. Each
 * button press asks for the host's interface list and appends one formatted line per entry to the
 * memo.
 */
#include "app/frmSettings.h"

#include "app/DeviceText.h"
#include "app/InterfaceReport.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qel::app {

TfrmSettings::TfrmSettings(util::TComponent *owner, QWidget *parent)
    : QWidget(parent, Qt::Window), util::TComponent(owner, "frmSettings")
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    resize(671, 560);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    Button1 = new QPushButton(QStringLiteral("Button1"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    new util::TObjectComponent(this, Button1, "Button1");
    layout->addWidget(Button1, 0, Qt::AlignLeft);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // This starting text stays as the first line; interface lines are appended below it.
    Memo1->setPlainText(QStringLiteral("Memo1"));
    new util::TObjectComponent(this, Memo1, "Memo1");
    layout->addWidget(Memo1, 1);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TfrmSettings::Button1Click()
{
    tNetworkInterfaceList list;
    // When the list can't be fetched, nothing is appended and the memo keeps its earlier lines.
    if (!GetInterfaceList(list))
        return;
    for (const tNetworkInterface &entry : list)
        Memo1->appendPlainText(DeviceToWide(FormatInterfaceLine(entry)));
}

} // namespace qel::app
