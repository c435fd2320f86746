#include "app/frmMain.h"

#include "app/DeviceExport.h"
#include "app/DeviceText.h"
#include "app/LinkLabel.h"
#include "app/ScanComponents.h"
#include "app/SequencerComm.h"
#include "app/frmEditFws1.h"
#include "appinfo/VQelAppInfo.h"
#include "comm/TTimer.h"
#include "comm/VQelTopDistributor.h"
#include "comm/udp/VQelUdp.h"
#include "controls/IACheckControl.h"
#include "controls/MFEdit.h"
#include "controls/VSTEditHost.h"
#include "controls/VSTEditor.h"
#include "language/LanguageWidgets.h"
#include "language/VQelLanguage.h"
#include "terminal/VQelTerminal.h"

#include <QAbstractProxyModel>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace qel::app {

namespace {

// Calibri as the original tool was designed with; Debian's Carlito has the same metrics.
QFont calibri(int pixels, bool bold)
{
    QFont f;
    f.setFamilies({QStringLiteral("Calibri"), QStringLiteral("Carlito")});
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

void setColors(QWidget *w, const QColor &background, const QColor &text = QColor())
{
    QPalette p = w->palette();
    if (background.isValid()) {
        p.setColor(QPalette::Window, background);
        w->setAutoFillBackground(true);
    }
    if (text.isValid())
        p.setColor(QPalette::WindowText, text);
    w->setPalette(p);
}

const QString kMakerWebSite = QStringLiteral("http://www.qel.cz/");
constexpr int kPaintFrameMs = 40;

} // namespace

template <typename W>
W *TfrmMain::named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    new util::TObjectComponent(this, widget, name);
    return widget;
}

TfrmMain::TfrmMain(util::TComponent *owner, QWidget *parent)
    : QWidget(parent), util::TComponent(owner, "frmMain")
{
    setObjectName(QStringLiteral("frmMain"));
    OpenUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    ShowErrorMessage = [this](const QString &text, const QString &caption) {
        QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, this);
        box.exec();
    };
    ExecEditDialog = [](TfrmEditFws1 &dialog) { return dialog.exec(); };
    ChooseExportFile = [this](QString &filter) {
        return QFileDialog::getSaveFileName(this, text("ExportTitle"), QStringLiteral("devices.csv"),
                                            QStringLiteral("CSV (*.csv);;JSON (*.json)"), &filter);
    };

    // The window's stored settings: controls and components are made while loading; at the end
    // of loading the language component builds its texts and translates the windows, and the
    // terminal builds its window.
    BeginLoading();
    createControls();
    createComponents();
    EndLoading();

    // Creation handler.
    PageControl1->setCurrentWidget(TabSheet1);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    term->SetFormTop(frameGeometry().top());
    term->SetFormLeft(frameGeometry().left() + frameGeometry().width());
    LanguageChanged();
    Button1->setFocus();

    m_paintFrame.setSingleShot(true);
    m_paintFrame.setInterval(kPaintFrameMs);
    connect(&m_paintFrame, &QTimer::timeout, this, [this] { releasePaint(); });
}

TfrmMain::~TfrmMain()
{
    // Forget every peer of the first transport and then the main channel, while the components
    // still exist; then take the sequencer's handlers off the distributor.
    ForgetScanChannels({VQelUdp1, VQelUdp2, VQelTopDistributor1, Timer1});
    if (m_editHost)
        m_editHost->CancelEditNode();
    m_link.reset();
    if (Timer1)
        Timer1->SetEnabled(false);
}

void TfrmMain::createComponents()
{
    const TScanComponents scan = CreateScanComponents(this);
    VQelUdp1 = scan.VQelUdp1;
    VQelUdp2 = scan.VQelUdp2;
    VQelTopDistributor1 = scan.VQelTopDistributor1;
    Timer1 = scan.Timer1;

    term = new terminal::VQelTerminal(this, "term");
    term->SetCaption(QStringLiteral("Terminal"));
    term->SetVisible(false);

    VQelLanguage1 = language::CreateBuiltinLanguage(this, "VQelLanguage1", [this](language::VQelLanguage &l) {
        l.SetCfgDirectory(".");
        l.SetLangRoot(" ");
        l.OnChangeLanguage = [this](language::VQelLanguage *) { LanguageChanged(); };
        l.OnTranslated = [this](language::VQelLanguage *, util::TComponent *component, const std::string &form) {
            translated(component, form);
        };
    });

    VQelAppInfo1 = new appinfo::VQelAppInfo(this, "VQelAppInfo1");
    VQelAppInfo1->SetAppName("[Unknown]");
    VQelAppInfo1->SetRegistryPath("Software\\QEL s.r.o.\\");
    VQelAppInfo1->OnOwnerFirstShow = [this](appinfo::VQelAppInfo *info) {
        info->FixPixelsPerInch(this);
        if (m_editDialog)
            info->FixPixelsPerInch(m_editDialog);
    };

    VSTEditor1 = new controls::TVSTEditor(this, "VSTEditor1");
    VSTEditor1->SetEditor(MFEdit1);
    VSTEditor1->SetOptions({false, 0});

    m_link = std::make_unique<TSequencerComm>(*VQelTopDistributor1, *VQelUdp1, *VQelUdp2);
    m_link->OnTerminalAddString = [this](const std::string &t, int type) {
        term->AddString(t, static_cast<terminal::VQelTerminal_LineType>(type));
    };
    m_link->OnTerminalAddLine = [this](const std::string &t, int type) {
        term->AddLine(t, static_cast<terminal::VQelTerminal_LineType>(type));
    };
    m_link->OnTerminalEndLine = [this] { term->EndLine(); };
    m_link->OnGetText = [this](const std::string &key) { return text(key); };
    m_sequencer = std::make_unique<TScanSequencer>(*m_link, *this);
    m_link->Attach(*m_sequencer);
    m_model = new TDeviceListModel(m_sequencer->Devices(), this);
    setupDeviceList();
}

void TfrmMain::createControls()
{
    setWindowTitle(QStringLiteral("QEL IP Configurator"));
    resize(913, 640);
    setColors(this, QColor(0xEC, 0xF0, 0xF1));
    setAttribute(Qt::WA_AlwaysShowToolTips);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    PageControl1 = named(new QStackedWidget(this), "PageControl1");
    root->addWidget(PageControl1, 1);
    auto *strip = new QWidget(this);
    strip->setFixedHeight(40);
    root->addWidget(strip);

    createWelcomePage();
    createScanPage();
    createBottomStrip(strip);
}

void TfrmMain::createWelcomePage()
{
    TabSheet1 = named(new QWidget(PageControl1), "TabSheet1");
    PageControl1->addWidget(TabSheet1);
    setColors(TabSheet1, QColor(0x24, 0x22, 0x1F));

    auto *layout = new QVBoxLayout(TabSheet1);
    layout->setContentsMargins(40, 30, 40, 30);
    layout->addStretch(2);
    Label9 = named(new QLabel(QStringLiteral("QEL IP Configurator"), TabSheet1), "Label9");
    Label9->setFont(calibri(85, true));
    setColors(Label9, QColor(), Qt::white);
    Label9->setAlignment(Qt::AlignCenter);
    layout->addWidget(Label9);
    lblQuickStartCfg =
        named(new QLabel(QStringLiteral("Quick start configuration"), TabSheet1), "lblQuickStartCfg");
    lblQuickStartCfg->setFont(calibri(51, true));
    setColors(lblQuickStartCfg, QColor(), QColor(0xFE, 0xB4, 0x1C));
    lblQuickStartCfg->setAlignment(Qt::AlignCenter);
    layout->addWidget(lblQuickStartCfg);
    layout->addSpacing(24);
    Label7 = named(new QLabel(QStringLiteral("Before using ORBEL or SULVORIX, it is necessary to configure network in "
                                             "order to be able to access the device through a WEB browser. Start "
                                             "with button below."),
                              TabSheet1),
                   "Label7");
    Label7->setFont(calibri(32, false));
    setColors(Label7, QColor(), QColor(0xC4, 0xD2, 0xDF));
    Label7->setAlignment(Qt::AlignCenter);
    Label7->setWordWrap(true);
    layout->addWidget(Label7);
    layout->addStretch(3);
    Button1 = named(new QPushButton(QStringLiteral("Scan the network"), TabSheet1), "Button1");
    Button1->setFont(calibri(21, true));
    Button1->setToolTip(QStringLiteral("Start scanning local network"));
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    Button1->setMinimumSize(220, 44);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TfrmMain::createScanPage()
{
    TabSheet2 = named(new QWidget(PageControl1), "TabSheet2");
    PageControl1->addWidget(TabSheet2);

    auto *grid = new QGridLayout(TabSheet2);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);

    VSTDevices = named(new QTableView(TabSheet2), "VSTDevices");
    grid->addWidget(VSTDevices, 0, 0, 2, 1);

    auto *side = new QVBoxLayout;
    BtnEdit = named(new QPushButton(QStringLiteral("Edit"), TabSheet2), "BtnEdit");
    BtnEdit->setToolTip(QStringLiteral("Edit device settings"));
    BtnBrowse = named(new QPushButton(QStringLiteral("On the Web"), TabSheet2), "BtnBrowse");
    BtnBrowse->setToolTip(QStringLiteral("Open in internet browser"));
    BtnBrowse->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    btnSettings = named(new QPushButton(QStringLiteral("&Settings"), TabSheet2), "btnSettings");
    btnSettings->hide();
    for (QPushButton *b : {BtnEdit, BtnBrowse}) {
        b->setMinimumSize(110, 32);
        b->setEnabled(false);
        side->addWidget(b);
    }
    BtnExport = named(new QPushButton(QStringLiteral("E&xport..."), TabSheet2), "BtnExport");
    BtnExport->setToolTip(QStringLiteral("Save the list of devices as CSV or JSON"));
    BtnExport->setMinimumSize(110, 32);
    side->addWidget(BtnExport);
    connect(BtnExport, &QPushButton::clicked, this, [this] { BtnExportClick(); });
    side->addStretch(1);
    grid->addLayout(side, 0, 1, 2, 1);

    prgScanning = named(new QProgressBar(TabSheet2), "prgScanning");
    prgScanning->setRange(0, TScanSequencer::kScanProgressMax);
    prgScanning->setValue(0);
    prgScanning->setTextVisible(false);
    grid->addWidget(prgScanning, 2, 0);
    btnStop = named(new QPushButton(QStringLiteral("&Cancel"), TabSheet2), "btnStop");
    btnStop->setMinimumSize(110, 28);
    grid->addWidget(btnStop, 2, 1);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    // The in-place editor of the list; hidden on its page until an edit lends it to the list.
    MFEdit1 = new controls::TMFEdit(TabSheet2, this, "MFEdit1");
    MFEdit1->setObjectName(QStringLiteral("MFEdit1"));
    MFEdit1->hide();

    connect(BtnEdit, &QPushButton::clicked, this, [this] {
        const QModelIndex current = VSTDevices->currentIndex();
        if (current.isValid())
            EditDevice(current.row());
    });
    connect(BtnBrowse, &QPushButton::clicked, this, [this] { BtnBrowseClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
}

void TfrmMain::createBottomStrip(QWidget *strip)
{
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(12);
    const QColor linkColor(0x4B, 0x5F, 0x6D);
    lblLangCZ = named(new TLinkLabel(QStringLiteral("\u010ce\u0161tina"), strip), "lblLangCZ");
    lblLangEN = named(new TLinkLabel(QStringLiteral("English"), strip), "lblLangEN");
    for (TLinkLabel *l : {lblLangCZ, lblLangEN}) {
        l->setFont(calibri(12, l == lblLangEN));
        setColors(l, QColor(), linkColor);
        layout->addWidget(l);
    }
    lblLangCZ->OnClick = [this] { SelectLanguage(true); };
    lblLangEN->OnClick = [this] { SelectLanguage(false); };
    LabelVerze = named(new QLabel(QStringLiteral("V"), strip), "LabelVerze");
    layout->addWidget(LabelVerze);
    layout->addStretch(1);
    mdURLLabel1 = named(new TLinkLabel(QStringLiteral("QEL Ltd. web pages"), strip, true), "mdURLLabel1");
    mdURLLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mdURLLabel1->SetUrl(QUrl(kMakerWebSite));
    setColors(mdURLLabel1, QColor(), QColor(0x00, 0x00, 0xFF));
    mdURLLabel1->OnClick = [this] { OpenUrl(mdURLLabel1->Url()); };
    CheckDebug = new controls::TIACheckControl(strip, this, "CheckDebug");
    CheckDebug->setObjectName(QStringLiteral("CheckDebug"));
    CheckDebug->SetText(QStringLiteral("Debug"));
    CheckDebug->SetTextFieldHorizontalAlign(controls::iaccthaRight);
    CheckDebug->SetAutoSize(true);
    CheckDebug->OnClick = [this](QObject *) { CheckDebugClick(); };
    layout->addWidget(CheckDebug, 0, Qt::AlignVCenter);
    layout->addWidget(mdURLLabel1);
}

void TfrmMain::setupDeviceList()
{
    QTableView *v = VSTDevices;
    v->setModel(m_model);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setShowGrid(true);
    v->setWordWrap(false);
    v->setAlternatingRowColors(false);
    v->verticalHeader()->hide();
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 6);
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView *h = v->horizontalHeader();
    h->setSectionsMovable(true);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setStretchLastSection(true);
    h->setHighlightSections(false);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int widths[] = {80, 130, 100, 455};
    for (int c = 0; c < TDeviceListModel::colCount; ++c)
        h->resizeSection(c, widths[c]);

    connect(v->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateButtons(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { UpdateButtons(); });
    connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            EditDevice(index.row());
    });

    m_editHost = new controls::TVSTEditHost(v, VSTEditor1);
    m_editHost->OnEditing = [](controls::TVSTEditHost *, const QModelIndex &index, bool &allowed) {
        allowed = TDeviceListModel::IsEditableColumn(index.column());
    };
    m_editHost->OnCreateEditor = [this](controls::TVSTEditHost *, const QModelIndex &index) {
        MFEdit1->SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const QString cell = m_model->CellText(index.row(), index.column());
        const QString start = EditStartText(cell, m_editStartKey);
        return VSTEditor1->CreateEditLink(start, start != cell);
    };
    m_editHost->OnNewText = [this](controls::TVSTEditHost *, const QModelIndex &index, const QString &t) {
        m_model->SetCellText(index.row(), index.column(), t);
    };
    m_editHost->OnKeyPress = [this](controls::TVSTEditHost *host, QKeyEvent *e) {
        if (e->matches(QKeySequence::Copy)) {
            CopySelection();
            return true;
        }
        if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QString typed = e->text();
        char16_t key = 0;
        if (e->key() == Qt::Key_Backspace)
            key = u'\b';
        else if (typed.size() == 1)
            key = typed[0].unicode();
        if (key != 0 && IsEditStartKey(key)) {
            const QModelIndex current = VSTDevices->currentIndex();
            if (current.isValid() && TDeviceListModel::IsEditableColumn(current.column())) {
                m_editStartKey = key;
                host->EditNode(current);
                m_editStartKey = 0;
            }
            return true;
        }
        // Other printable characters start nothing; the list has no incremental search either.
        return !typed.isEmpty() && typed[0].isPrint();
    };
}

void TfrmMain::SetEditDialog(TfrmEditFws1 *dialog)
{
    m_editDialog = dialog;
    if (m_editDialog)
        m_editDialog->SetDevices(&m_sequencer->Devices());
}

QString TfrmMain::text(const std::string &key) const
{
    return VQelLanguage1->GetQText(VQelLanguage1->DefaultSection(), key, -1, QString::fromStdString(key));
}

// --- Actions -------------------------------------------------------------------------------

void TfrmMain::Button1Click()
{
    PageControl1->setCurrentWidget(TabSheet2);
    m_sequencer->StartScan();
}

void TfrmMain::btnStopClick()
{
    m_sequencer->ToggleScan();
    LanguageChanged();
}

void TfrmMain::EditDevice(int index)
{
    TDeviceList &devices = m_sequencer->Devices();
    if (!m_editDialog || index < 0 || static_cast<std::size_t>(index) >= devices.size())
        return;
    m_editDialog->LoadDevice(index);
    // The list may change under the open dialog (a rescan, a write); remember whose settings
    // the user is looking at.
    const std::string mac = devices[static_cast<std::size_t>(index)].Mac;
    const int result = ExecEditDialog(*m_editDialog);
    if (result != QDialog::Accepted || static_cast<std::size_t>(index) >= devices.size())
        return;
    if (devices[static_cast<std::size_t>(index)].Mac != mac) {
        // A rescan put another device on this row: the settings belong to the device with the
        // MAC the dialog showed, wherever it is now, or to none.
        index = -1;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (devices[i].Mac == mac) {
                index = static_cast<int>(i);
                break;
            }
        }
        if (index < 0)
            return;
    }
    if (m_editDialog->StoreDevice(index))
        m_sequencer->RequestWrite(index);
    RepaintList();
}

void TfrmMain::BtnBrowseClick()
{
    const QModelIndex current = VSTDevices->currentIndex();
    const TDeviceList &devices = m_sequencer->Devices();
    if (!current.isValid() || static_cast<std::size_t>(current.row()) >= devices.size())
        return;
    const std::string &ip = devices[static_cast<std::size_t>(current.row())].RealIp;
    OpenUrl(QUrl(QStringLiteral("http://") + DeviceToWide(ip) + QStringLiteral("/")));
}

void TfrmMain::BtnExportClick()
{
    QString filter;
    QString file = ChooseExportFile(filter);
    if (file.isEmpty())
        return;
    // The chosen filter decides; without one, the name's extension. A name without an
    // extension gets the format's.
    const bool json = filter.isEmpty() ? file.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)
                                       : filter.contains(QLatin1String("json"), Qt::CaseInsensitive);
    if (QFileInfo(file).suffix().isEmpty())
        file += json ? QStringLiteral(".json") : QStringLiteral(".csv");
    const QString content =
        FormatDevices(m_sequencer->Devices(), json ? TExportFormat::Json : TExportFormat::Csv);
    QFile out(file);
    const QByteArray bytes = content.toUtf8();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush())
        ShowErrorMessage(text("ExportFailText").arg(file) + QStringLiteral("\n") + out.errorString(),
                         text("WriteFailCap"));
}

void TfrmMain::CopySelection()
{
    const QItemSelectionModel *selection = VSTDevices->selectionModel();
    const auto *proxy = qobject_cast<const QAbstractProxyModel *>(VSTDevices->model());
    std::vector<std::pair<int, int>> rows; // row on screen, record index
    for (const QModelIndex &index : selection->selectedRows()) {
        const QModelIndex source = proxy ? proxy->mapToSource(index) : index;
        rows.emplace_back(index.row(), source.row());
    }
    std::sort(rows.begin(), rows.end());
    const TDeviceList &devices = m_sequencer->Devices();
    std::vector<const TDeviceInfo *> chosen;
    for (const auto &[shown, record] : rows)
        if (record >= 0 && static_cast<std::size_t>(record) < devices.size())
            chosen.push_back(&devices[static_cast<std::size_t>(record)]);
    if (!chosen.empty())
        QGuiApplication::clipboard()->setText(FormatDevices(chosen, TExportFormat::Tsv));
}

void TfrmMain::SelectLanguage(bool czech)
{
    QFont cz = lblLangCZ->font();
    QFont en = lblLangEN->font();
    cz.setBold(czech);
    en.setBold(!czech);
    lblLangCZ->setFont(cz);
    lblLangEN->setFont(en);
    VQelLanguage1->SetLanguageId(czech ? kLanguageCzech : kLanguageEnglish);
}

void TfrmMain::LanguageChanged()
{
    if (!VQelLanguage1 || !m_sequencer)
        return;
    LabelVerze->setText(QString::fromUtf8(VQelLanguage1->GetSectionText("Texts", "Version", "V"))
                        + QLatin1Char(' ') + QString::fromStdString(VQelAppInfo1->GetVersionText()));
    btnStop->setText(m_sequencer->StartButtonCaption());
}

void TfrmMain::CheckDebugClick()
{
    term->SetVisible(CheckDebug->Checked());
}

void TfrmMain::translated(util::TComponent *component, const std::string &form)
{
    if (!component || component->Object() != VSTDevices)
        return;
    const std::string &name = component->Name();
    for (int i = 0; i < TDeviceListModel::colCount; ++i) {
        m_model->SetColumnCaption(i, VQelLanguage1->GetQText(form, name, i, m_model->ColumnCaption(i)));
        m_model->SetColumnHint(i, VQelLanguage1->GetQText(form, name + "_Hint", i, m_model->ColumnHint(i)));
    }
}

// --- Events --------------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (VQelLanguage1->GetLanguageId() == kLanguageCzech)
        SelectLanguage(true);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    VQelTopDistributor1->DeleteChannel(nullptr);
    QWidget::closeEvent(event);
    emit closed();
}

// --- The sequencer's view ------------------------------------------------------------------

void TfrmMain::holdPaint()
{
    // The first change of a frame paints at once; later ones in the same frame wait for its end.
    if (!m_paintFrame.isActive()) {
        m_paintFrame.start();
        return;
    }
    if (VSTDevices->updatesEnabled()) {
        VSTDevices->setUpdatesEnabled(false);
        prgScanning->setUpdatesEnabled(false);
        // The Debug terminal gets a line per message; it paints with the frame too.
        if (QWidget *terminal = term->Form(); terminal && terminal->isVisible()) {
            terminal->setUpdatesEnabled(false);
            m_heldTerminal = terminal;
        }
    }
}

void TfrmMain::releasePaint()
{
    if (VSTDevices->updatesEnabled())
        return;
    VSTDevices->setUpdatesEnabled(true);
    prgScanning->setUpdatesEnabled(true);
    if (m_heldTerminal)
        m_heldTerminal->setUpdatesEnabled(true);
    m_heldTerminal = nullptr;
    m_paintFrame.start(); // the frame that paints now holds what comes next
}

void TfrmMain::SetRowCount(int rows)
{
    holdPaint();
    m_model->SetRowCount(rows);
}

void TfrmMain::UpdateButtons()
{
    const QModelIndex current = VSTDevices->currentIndex();
    const bool focused = current.isValid() && current.row() < m_model->RowCount();
    BtnEdit->setEnabled(focused);
    BtnBrowse->setEnabled(focused);
}

void TfrmMain::RepaintList()
{
    holdPaint();
    m_model->Repaint();
}

void TfrmMain::ProgressChanged(const TProgress &progress)
{
    holdPaint();
    if (prgScanning->minimum() != progress.Minimum || prgScanning->maximum() != progress.Maximum)
        prgScanning->setRange(progress.Minimum, progress.Maximum);
    prgScanning->setValue(std::clamp(progress.Position, progress.Minimum, std::max(progress.Minimum, progress.Maximum)));
}

void TfrmMain::SetStartButtonCaption(const QString &caption)
{
    btnStop->setText(caption);
}

void TfrmMain::ShowWriteError(const QString &text, const QString &caption)
{
    ShowErrorMessage(text, caption);
}

} // namespace qel::app
