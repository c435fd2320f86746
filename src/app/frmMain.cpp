/*
 * The main window: a welcome page, a scan page with the device table, and a bottom strip with
 * language links, version, device count, the Debug switch and a web link. The constructor builds
 * the controls and then the components (both UDP transports, the distributor, a timer, the
 * terminal, the language component and the app info); the link over these feeds a TScanSequencer,
 * which owns the device list and calls back into the view methods at the end. The table shows that
 * list through a model and a sort proxy, so every view row goes through RecordIndex to reach a
 * record. Cell edits go through the edit host into the sequencer as pending text, while dialog
 * edits go through EditDevice and a write request. Painting of sequencer updates is grouped into
 * 40 ms frames.
 */
#include "app/frmMain.h"

#include "app/ConfiguratorSettings.h"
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
#include "util/FormHelpers.h"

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
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QToolTip>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace qel::app {

namespace {

// Calibri as the original tool was designed with; Debian's Carlito has the same metrics.
QFont calibri(int pixels, bool bold)
{
    QFont f;
    // The family list is a fallback order: Carlito is used only where Calibri is missing. The size
    // is in pixels, so it does not follow the screen's DPI.
    f.setFamilies({QStringLiteral("Calibri"), QStringLiteral("Carlito")});
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// An invalid QColor, the default for text, leaves that palette role as it was; so callers pass
// QColor() to change only the text.
void setColors(QWidget *w, const QColor &background, const QColor &text = QColor())
{
    QPalette p = w->palette();
    if (background.isValid()) {
        p.setColor(QPalette::Window, background);
        // Without auto-fill a child widget does not paint its Window role, and the new background
        // would not show.
        w->setAutoFillBackground(true);
    }
    if (text.isValid())
        p.setColor(QPalette::WindowText, text);
    w->setPalette(p);
}

const QString kMakerWebSite = QStringLiteral("http://www.qel.cz/");
// The length of one paint frame in holdPaint and releasePaint: while the sequencer keeps changing
// the list, the table repaints at most about 25 times a second.
constexpr int kPaintFrameMs = 40;
// How far a further running configurator opens from the one before it.
constexpr int kCascadeStep = 32;
// Instance numbers wrap every 8 slots: the ninth instance (number 8) gets step 0 and opens where
// the first did.
constexpr int kCascadeSlots = 8;

// Refuses text the device code page cannot hold, naming the character.
class TStorableTextValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Called from the const validate(), so it must not rely on changing the validator; it is set
    // in setupDeviceList to show the hint under the editor.
    std::function<void(QChar refused)> OnRefused;

    State validate(QString &input, int &) const override
    {
        // A negative index means the whole text is storable.
        const qsizetype at = FirstUnstorableChar(input);
        if (at < 0)
            return Acceptable;
        if (OnRefused)
            OnRefused(input[at]);
        // Invalid, not Intermediate, makes the line edit reject the keystroke or paste as a whole,
        // so no unstorable text ever reaches the editor.
        return Invalid;
    }
};

} // namespace

template <typename W>
W *TfrmMain::named(W *widget, const char *name)
{
    // Registers the widget as a component of this window under the same name, so translated() can
    // recognise it by comparing a component's Object() with the widget.
    widget->setObjectName(QString::fromLatin1(name));
    new util::TObjectComponent(this, widget, name);
    return widget;
}

TfrmMain::TfrmMain(util::TComponent *owner, QWidget *parent)
    : QWidget(parent), util::TComponent(owner, "frmMain")
{
    setObjectName(QStringLiteral("frmMain"));
    // The hooks OpenUrl, ShowErrorMessage, ExecEditDialog and ChooseExportFile are replaceable
    // members; they get their defaults here, before anything can call them.
    OpenUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    ShowErrorMessage = [this](const QString &text, const QString &caption) {
        QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, this);
        // Selectable text lets the user copy an address or path out of the error message.
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box.exec();
    };
    // Applied before any control exists, so every later conversion and storability check uses the
    // stored code page; with no stored value the current one stays.
    if (const std::optional<int> codePage = TConfiguratorSettings::Integer(TConfiguratorSettings::kDeviceCodePage))
        SetDeviceCodePage(*codePage);
    ExecEditDialog = [](TfrmEditFws1 &dialog) { return dialog.exec(); };
    // The filter argument goes both ways: it receives the filter the user picked, which
    // BtnExportClick uses to choose the format.
    ChooseExportFile = [this](QString &filter) {
        return QFileDialog::getSaveFileName(this, text("ExportTitle"), QStringLiteral("devices.csv"),
                                            QStringLiteral("CSV (*.csv);;JSON (*.json)"), &filter);
    };

    // The window's stored settings: controls and components are made while loading; at the end
    // of loading the language component builds its texts and translates the windows, and the
    // terminal builds its window.
    BeginLoading();
    // Controls come first because createComponents needs MFEdit1 for the editor and VSTDevices for
    // setupDeviceList.
    createControls();
    createComponents();
    EndLoading();

    // Creation handler.
    PageControl1->setCurrentWidget(TabSheet1);
    // Centring is only the starting point: restoreSettings may replace it with a stored geometry
    // and then shift it for a further instance. Without a primary screen the position is left as
    // it is.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // restoreSettings may select a language, and LanguageChanged then fills the texts. The
    // terminal is placed after this, beside the window's final position.
    restoreSettings();
    placeTerminal();
    LanguageChanged();
    Button1->setFocus();

    // Single-shot: each frame is started anew by holdPaint or releasePaint.
    m_paintFrame.setSingleShot(true);
    m_paintFrame.setInterval(kPaintFrameMs);
    connect(&m_paintFrame, &QTimer::timeout, this, [this] { releasePaint(); });
}

TfrmMain::~TfrmMain()
{
    // Forget every peer of the first transport and then the main channel, while the components
    // still exist; then take the sequencer's handlers off the distributor.
    ForgetScanChannels({VQelUdp1, VQelUdp2, VQelTopDistributor1, Timer1});
    // The in-place edit is cancelled while the editor, the model and the sequencer still exist.
    if (m_editHost)
        m_editHost->CancelEditNode();
    // The link was built on the distributor and both transports, so it goes while they still
    // exist.
    m_link.reset();
    // Stopped so that no tick arrives while the rest is torn down.
    if (Timer1)
        Timer1->SetEnabled(false);
}

void TfrmMain::createComponents()
{
    // The transports, distributor and timer are made with this window as their owner; the window
    // keeps pointers to them under their component names.
    const TScanComponents scan = CreateScanComponents(this);
    VQelUdp1 = scan.VQelUdp1;
    VQelUdp2 = scan.VQelUdp2;
    VQelTopDistributor1 = scan.VQelTopDistributor1;
    Timer1 = scan.Timer1;

    // Hidden until the Debug box is checked, by CheckDebugClick or by the stored setting in
    // showEvent.
    term = new terminal::VQelTerminal(this, "term");
    term->SetCaption(QStringLiteral("Terminal"));
    term->SetVisible(false);

    VQelLanguage1 = language::CreateBuiltinLanguage(this, "VQelLanguage1", [this](language::VQelLanguage &l) {
        l.SetCfgDirectory(".");
        l.SetLangRoot(" ");
        // Language changes refresh every text through LanguageChanged, and each translated
        // component passes through translated(), which picks out the device table for its column
        // captions.
        l.OnChangeLanguage = [this](language::VQelLanguage *) { LanguageChanged(); };
        l.OnTranslated = [this](language::VQelLanguage *, util::TComponent *component, const std::string &form) {
            translated(component, form);
        };
    });

    VQelAppInfo1 = new appinfo::VQelAppInfo(this, "VQelAppInfo1");
    VQelAppInfo1->SetAppName("[Unknown]");
    VQelAppInfo1->SetRegistryPath("Software\\QEL s.r.o.\\");
    // The dialog gets the same DPI fix only if SetEditDialog has already attached it when the
    // owner is first shown.
    VQelAppInfo1->OnOwnerFirstShow = [this](appinfo::VQelAppInfo *info) {
        info->FixPixelsPerInch(this);
        if (m_editDialog)
            info->FixPixelsPerInch(m_editDialog);
    };
    // The terminal keeps its input history in the settings store, and its log where the user
    // asked for one.
    term->SetQelAppInfo(VQelAppInfo1);
    // An empty setting leaves the terminal without a log file.
    if (const std::string log = TConfiguratorSettings::String(TConfiguratorSettings::kTerminalLog); !log.empty())
        term->SetLogFileName(log);

    VSTEditor1 = new controls::TVSTEditor(this, "VSTEditor1");
    // MFEdit1 must already exist, which the order in the constructor ensures.
    VSTEditor1->SetEditor(MFEdit1);
    VSTEditor1->SetOptions({false, 0});

    // The chain is link, then sequencer (with this window as its view), then Attach; the model is
    // built on the sequencer's device list, so the sequencer must exist before it.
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
    // Only the name and comment columns can hold an unwritten edit; they map to the HostName and
    // Comment fields.
    m_model->IsCellPending = [this](int row, int column) {
        if (column == TDeviceListModel::colName)
            return m_sequencer->IsEditPending(row, TEditedField::HostName);
        if (column == TDeviceListModel::colComment)
            return m_sequencer->IsEditPending(row, TEditedField::Comment);
        return false;
    };
    // The proxy sits between the model and the table, so view rows differ from record indices once
    // sorted.
    m_sortModel = new TDeviceSortModel(this);
    m_sortModel->setSourceModel(m_model);
    m_model->SetMarkIcons(style()->standardIcon(QStyle::SP_MessageBoxWarning),
                          style()->standardIcon(QStyle::SP_MessageBoxCritical));
    // Last, because it needs the sort model, the editor, MFEdit1 and the sequencer.
    setupDeviceList();
}

void TfrmMain::createControls()
{
    setWindowTitle(QStringLiteral("QEL IP Configurator"));
    // The design size; a stored geometry replaces it in restoreSettings.
    resize(913, 640);
    setColors(this, QColor(0xEC, 0xF0, 0xF1));
    // Tooltips show even while the window is inactive, for instance the validator's hint and the
    // cell hints.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Two pages, welcome then scan; the stretch of 1 gives all spare height to the pages, while
    // the bottom strip stays 40 pixels high.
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
    // The stretches of 2 and 3 split the free height 2:3 above the texts and between texts and
    // button, so the text sits above the middle.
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
    Button1 = named(new QPushButton(QStringLiteral("&Scan the network"), TabSheet1), "Button1");
    Button1->setFont(calibri(21, true));
    Button1->setToolTip(QStringLiteral("Start scanning local network"));
    // As the default button, Enter on the welcome page starts the scan.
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
    // The table spans rows 0 and 1 of column 0; the side buttons take rows 0 and 1 of column 1,
    // and row 2 holds the progress bar and the cancel button.
    grid->addWidget(VSTDevices, 0, 0, 2, 1);

    auto *side = new QVBoxLayout;
    BtnEdit = named(new QPushButton(QStringLiteral("&Edit"), TabSheet2), "BtnEdit");
    BtnEdit->setToolTip(QStringLiteral("Edit device settings"));
    BtnBrowse = named(new QPushButton(QStringLiteral("On the &Web"), TabSheet2), "BtnBrowse");
    BtnBrowse->setToolTip(QStringLiteral("Open in internet browser"));
    BtnBrowse->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    btnSettings = named(new QPushButton(QStringLiteral("&Settings"), TabSheet2), "btnSettings");
    // Made and named but hidden and never added to a layout.
    btnSettings->hide();
    for (QPushButton *b : {BtnEdit, BtnBrowse}) {
        b->setMinimumSize(110, 32);
        // Disabled until UpdateButtons finds a selected row.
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
    // The initial range only; ProgressChanged resets it whenever the sequencer reports a different
    // one.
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
        // The current view index is mapped to a record; with no current row nothing opens.
        const int record = RecordIndex(VSTDevices->currentIndex());
        if (record >= 0)
            EditDevice(record);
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
        // English starts bold; SelectLanguage later makes exactly the chosen link bold.
        l->setFont(calibri(12, l == lblLangEN));
        setColors(l, QColor(), linkColor);
        layout->addWidget(l);
    }
    lblLangCZ->OnClick = [this] { SelectLanguage(true); };
    lblLangEN->OnClick = [this] { SelectLanguage(false); };
    LabelVerze = named(new QLabel(QStringLiteral("V"), strip), "LabelVerze");
    layout->addWidget(LabelVerze);
    lblDeviceCount = named(new QLabel(strip), "lblDeviceCount");
    layout->addWidget(lblDeviceCount);
    layout->addStretch(1);
    mdURLLabel1 = named(new TLinkLabel(QStringLiteral("QEL Ltd. web pages"), strip, true), "mdURLLabel1");
    mdURLLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mdURLLabel1->SetUrl(QUrl(kMakerWebSite));
    setColors(mdURLLabel1, QColor(), QColor(0x00, 0x00, 0xFF));
    // If no browser opens, the message carries the address so the user can open it by hand.
    mdURLLabel1->OnClick = [this] {
        if (!OpenUrl(mdURLLabel1->Url()))
            ShowErrorMessage(text("NoBrowserText").arg(mdURLLabel1->Url().toString()), text("NoBrowserCap"));
    };
    CheckDebug = new controls::TIACheckControl(strip, this, "CheckDebug");
    CheckDebug->setObjectName(QStringLiteral("CheckDebug"));
    CheckDebug->SetText(QStringLiteral("Debug"));
    CheckDebug->SetTextFieldHorizontalAlign(controls::iaccthaRight);
    CheckDebug->SetAutoSize(true);
    CheckDebug->OnClick = [this](QObject *) { CheckDebugClick(); };
    // After the stretch, so the Debug box and the web link sit at the right end of the strip.
    layout->addWidget(CheckDebug, 0, Qt::AlignVCenter);
    layout->addWidget(mdURLLabel1);
}

void TfrmMain::setupDeviceList()
{
    QTableView *v = VSTDevices;
    v->setModel(m_sortModel);
    // Tab moves on to the next control; the arrows move within the list.
    v->setTabKeyNavigation(false);
    // The view's own sorting is off: header clicks go through HeaderClicked and its three-step
    // cycle.
    v->setSortingEnabled(false);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setShowGrid(true);
    v->setWordWrap(false);
    v->setAlternatingRowColors(false);
    v->verticalHeader()->hide();
    // The row height is fixed from the font, 6 pixels above its line height.
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 6);
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The view never starts editing by itself; only the edit host does, from OnKeyPress.
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView *h = v->horizontalHeader();
    h->setSectionsMovable(true);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setStretchLastSection(true);
    h->setHighlightSections(false);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    h->setSectionsClickable(true);
    // One design width per column, in column order; the array must hold an entry for each of the
    // colCount columns.
    const int widths[] = {80, 130, 100, 455, 130, 110, 90};
    for (int c = 0; c < TDeviceListModel::colCount; ++c)
        h->resizeSection(c, widths[c]);
    // Optional columns start hidden; restoreSettings may show them from the stored mask.
    for (int c = TDeviceListModel::colFirstOptional; c < TDeviceListModel::colCount; ++c)
        h->hideSection(c);
    // What the first columns grow to fit their texts comes off the comment, so that the four
    // columns still fit the list as designed.
    int designed = 0;
    for (int c = 0; c < TDeviceListModel::colComment; ++c)
        designed += h->sectionSize(c);
    // For example, if the columns before the comment total 310 as designed and 340 after fitting,
    // with a 16-pixel scroll bar, a 455-wide comment becomes 455 - 30 - 16 = 409, but never less
    // than the name column's design width.
    fitColumns();
    int fitted = 0;
    for (int c = 0; c < TDeviceListModel::colComment; ++c)
        fitted += h->sectionSize(c);
    // The comment's own width is the least it keeps when stretched: leave room for the vertical
    // scroll bar of a long list too.
    const int scrollBar = v->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, v);
    h->resizeSection(TDeviceListModel::colComment,
                     std::max(h->sectionSize(TDeviceListModel::colComment) - (fitted - designed) - scrollBar,
                              widths[TDeviceListModel::colName]));
    // The last section may have changed width, so stretching is set again.
    restretch();
    connect(h, &QHeaderView::sectionClicked, this, [this](int column) { HeaderClicked(column); });
    h->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(h, &QWidget::customContextMenuRequested, this, [this, h](const QPoint &at) {
        // The menu deletes itself when closed, so each right-click builds a fresh one with the
        // current column states.
        QMenu *menu = CreateHeaderMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(h->mapToGlobal(at));
    });
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint &at) {
        const int record = RecordIndex(v->indexAt(at));
        // The menu appears only over a row that has unwritten edits.
        if (record < 0 || !m_sequencer->HasPendingEdits(record))
            return;
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(text("RevertEdits"), this, [this] { RevertEditsOfFocusedRow(); });
        menu->popup(v->viewport()->mapToGlobal(at));
    });

    // The focused row is always the selected one, so the buttons act on the row the user sees.
    connect(v->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, v](const QModelIndex &current) {
        // (With several rows selectable, the view's own selection commands decide.)
        if (current.isValid() && v->selectionMode() == QAbstractItemView::SingleSelection
            && !v->selectionModel()->isRowSelected(current.row()))
            v->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Runs after the selection has been made to follow, so the buttons see the new row.
        UpdateButtons();
    });
    connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
    // A reset can remove the current row, and the buttons must follow.
    connect(m_sortModel, &QAbstractItemModel::modelReset, this, [this] { UpdateButtons(); });
    connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // An index that maps to no record gives -1, which EditDevice ignores.
        if (index.isValid())
            EditDevice(RecordIndex(index));
    });

    // Parented to the editor and so destroyed with it; the hint appears under the editor's
    // bottom-left corner.
    auto *validator = new TStorableTextValidator(MFEdit1);
    validator->OnRefused = [this](QChar refused) {
        QToolTip::showText(MFEdit1->mapToGlobal(QPoint(0, MFEdit1->height())),
                           text("UnstorableChar").arg(refused), MFEdit1);
    };
    MFEdit1->setValidator(validator);

    m_editHost = new controls::TVSTEditHost(v, VSTEditor1);
    m_editHost->OnEditing = [](controls::TVSTEditHost *, const QModelIndex &index, bool &allowed) {
        // Only the columns the model calls editable open the in-place editor.
        allowed = TDeviceListModel::IsEditableColumn(index.column());
    };
    m_editHost->OnCreateEditor = [this](controls::TVSTEditHost *, const QModelIndex &index) {
        MFEdit1->SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const QString cell = m_model->CellText(RecordIndex(index), index.column());
        // The key that started the edit shapes the start text; the second argument tells the
        // editor whether that text already differs from the cell.
        const QString start = EditStartText(cell, m_editStartKey);
        return VSTEditor1->CreateEditLink(start, start != cell);
    };
    m_editHost->OnNewText = [this](controls::TVSTEditHost *, const QModelIndex &index, const QString &t) {
        const int record = RecordIndex(index);
        // The column is checked again here, as well as in OnEditing.
        if (FirstUnstorableChar(t) >= 0 || !TDeviceListModel::IsEditableColumn(index.column()))
            return; // the editor refuses such text; a pasted one is not taken either
        // Kept as the user's edit until it is written, whatever a rescan brings.
        m_sequencer->SetEditedText(record,
                                   index.column() == TDeviceListModel::colName ? TEditedField::HostName
                                                                               : TEditedField::Comment,
                                   WideToDevice(t));
        m_model->Repaint();
    };
    // Returning true consumes the key; false leaves it to the view.
    m_editHost->OnKeyPress = [this](controls::TVSTEditHost *host, QKeyEvent *e) {
        // Copy is checked before the modifier test, so Ctrl+C copies rows instead of passing to
        // the view.
        if (e->matches(QKeySequence::Copy)) {
            CopySelection();
            return true;
        }
        // Other Ctrl, Alt and Meta combinations go to the view unchanged.
        if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QString typed = e->text();
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
            const int record = RecordIndex(VSTDevices->currentIndex());
            if (record >= 0)
                EditDevice(record);
            return true;
        }
        // Backspace becomes '\b' so it can start an edit like a typed character; keys with no
        // single character stay 0 and start nothing.
        char16_t key = 0;
        if (e->key() == Qt::Key_Backspace)
            key = u'\b';
        else if (typed.size() == 1)
            key = typed[0].unicode();
        if (key != 0 && IsEditStartKey(key)) {
            const QModelIndex current = VSTDevices->currentIndex();
            if (current.isValid() && TDeviceListModel::IsEditableColumn(current.column())) {
                // m_editStartKey holds the key only for the span of EditNode; OnCreateEditor reads
                // it there, and at any other time it is 0.
                m_editStartKey = key;
                host->EditNode(current);
                m_editStartKey = 0;
            }
            // A start key on a non-editable column is swallowed as well.
            return true;
        }
        // Other printable characters start nothing; the list has no incremental search either.
        return !typed.isEmpty() && typed[0].isPrint();
    };
}

void TfrmMain::SetEditDialog(TfrmEditFws1 *dialog)
{
    m_editDialog = dialog;
    if (m_editDialog) {
        m_editDialog->SetDevices(&m_sequencer->Devices());
        m_editDialog->SetReachTexts(m_model->ReachTexts());
    }
}

QString TfrmMain::text(const std::string &key) const
{
    // The key itself is the fallback, so a missing translation shows its key rather than nothing.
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
    // LanguageChanged then refreshes the button caption and the device count for the new scan
    // state.
    m_sequencer->ToggleScan();
    LanguageChanged();
}

void TfrmMain::EditDevice(int index)
{
    TDeviceList &devices = m_sequencer->Devices();
    // No dialog attached or an index outside the list: nothing opens.
    if (!m_editDialog || index < 0 || static_cast<std::size_t>(index) >= devices.size())
        return;
    m_editDialog->LoadDevice(index);
    // The list may change under the open dialog (a rescan, a write); remember whose settings
    // the user is looking at.
    const std::string mac = devices[static_cast<std::size_t>(index)].Mac;
    // Modal; the scan can go on and change the list while it is open.
    const int result = ExecEditDialog(*m_editDialog);
    // The size is checked again, since the list may have shrunk while the dialog was open.
    if (result != QDialog::Accepted || static_cast<std::size_t>(index) >= devices.size())
        return;
    // For example, the dialog showed MAC A on row 2 and a rescan moved A to row 5: the settings go
    // to row 5. If A has gone, nothing is stored.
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
    // A write is requested only when StoreDevice returns true; the list repaints either way after
    // an accepted dialog.
    if (m_editDialog->StoreDevice(index))
        m_sequencer->RequestWrite(index);
    RepaintList();
}

void TfrmMain::BtnBrowseClick()
{
    const int record = RecordIndex(VSTDevices->currentIndex());
    const TDeviceList &devices = m_sequencer->Devices();
    if (record < 0 || static_cast<std::size_t>(record) >= devices.size())
        return;
    const std::string &ip = devices[static_cast<std::size_t>(record)].RealIp;
    // The device's reported address, converted from the device code page, becomes the address of
    // its web page.
    const QUrl url(QStringLiteral("http://") + DeviceToWide(ip) + QStringLiteral("/"));
    // Without a browser the user still gets the address, to open it by hand.
    if (!OpenUrl(url))
        ShowErrorMessage(text("NoBrowserText").arg(url.toString()), text("NoBrowserCap"));
}

int TfrmMain::RecordIndex(const QModelIndex &viewIndex) const
{
    if (!viewIndex.isValid())
        return -1;
    // Takes an index of either the sort proxy or the model itself; a row at or past the model's
    // row count gives -1.
    const QModelIndex source = viewIndex.model() == m_sortModel ? m_sortModel->mapToSource(viewIndex) : viewIndex;
    return source.isValid() && source.row() < m_model->RowCount() ? source.row() : -1;
}

void TfrmMain::HeaderClicked(int column)
{
    // The cycle is: a new column sorts ascending, the same column again sorts descending, and a
    // third click clears the sort.
    if (column != m_sortColumn) {
        m_sortColumn = column;
        m_sortOrder = Qt::AscendingOrder;
    } else if (m_sortOrder == Qt::AscendingOrder) {
        m_sortOrder = Qt::DescendingOrder;
    } else {
        m_sortColumn = -1; // the third click: arrival order again
        m_sortOrder = Qt::AscendingOrder;
    }
    QHeaderView *h = VSTDevices->horizontalHeader();
    // With no sort column the indicator is hidden as well.
    h->setSortIndicatorShown(m_sortColumn >= 0);
    h->setSortIndicator(m_sortColumn, m_sortOrder);
    m_sortModel->sort(m_sortColumn, m_sortOrder);
    // The current row is scrolled back into view, since sorting moves it.
    if (VSTDevices->currentIndex().isValid())
        VSTDevices->scrollTo(VSTDevices->currentIndex());
}

void TfrmMain::SetOptionalColumnShown(int column, bool shown)
{
    // Only optional columns can be toggled; any other column is ignored.
    if (column < TDeviceListModel::colFirstOptional || column >= TDeviceListModel::colCount)
        return;
    QHeaderView *h = VSTDevices->horizontalHeader();
    h->setSectionHidden(column, !shown);
    // Fitted only when shown, because fitColumns skips hidden columns.
    if (shown)
        fitColumns();
    restretch();
}

QMenu *TfrmMain::CreateHeaderMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QHeaderView *h = VSTDevices->horizontalHeader();
    // Each check mark mirrors the column's current visibility, and toggling it shows or hides that
    // column. The caller owns the menu and decides when it is deleted.
    for (int c = TDeviceListModel::colFirstOptional; c < TDeviceListModel::colCount; ++c) {
        QAction *action = menu->addAction(m_model->ColumnCaption(c));
        action->setCheckable(true);
        action->setChecked(!h->isSectionHidden(c));
        connect(action, &QAction::toggled, this, [this, c](bool on) { SetOptionalColumnShown(c, on); });
    }
    return menu;
}

void TfrmMain::RevertEditsOfFocusedRow()
{
    const int record = RecordIndex(VSTDevices->currentIndex());
    if (record >= 0)
        m_sequencer->RevertEdits(record);
}

// Columns at least as wide as their longest possible address and their caption in the present
// font, so that neither is cut off at any font size or language; wider ones keep their width.
void TfrmMain::fitColumns()
{
    QHeaderView *h = VSTDevices->horizontalHeader();
    const QFontMetrics cells(VSTDevices->font());
    const QFontMetrics header(h->font());
    // The cell margin is the focus frame margin plus one, on both sides, plus 8 pixels; the header
    // margin also leaves room for the sort mark.
    const int cellMargin = 2 * (VSTDevices->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, VSTDevices) + 1) + 8;
    const int headerMargin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h)
        + h->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h) + 8;
    for (int c = 0; c < TDeviceListModel::colCount; ++c) {
        if (h->isSectionHidden(c))
            continue; // fitted when shown
        // Every visible column fits at least its caption; the address and MAC columns also fit
        // their longest possible text.
        int needed = header.horizontalAdvance(m_model->ColumnCaption(c)) + headerMargin;
        if (c == TDeviceListModel::colAddress)
            needed = std::max(needed, cells.horizontalAdvance(QStringLiteral("255.255.255.255")) + cellMargin);
        else if (c == TDeviceListModel::colMac)
            needed = std::max(needed, cells.horizontalAdvance(QStringLiteral("WW:WW:WW:WW:WW:WW")) + cellMargin);
        // Columns only grow here; a column the user made wider keeps its width.
        if (h->sectionSize(c) < needed)
            h->resizeSection(c, needed);
    }
}

// The header stretches the last section it knew of when stretching was set, hidden or not: it is
// told again whenever the last visible column may have changed.
void TfrmMain::restretch()
{
    QHeaderView *h = VSTDevices->horizontalHeader();
    // Turning stretching off and on again makes the header take the current last visible section.
    h->setStretchLastSection(false);
    h->setStretchLastSection(true);
}

QString TfrmMain::deviceCountText() const
{
    // Before the model exists, the count reads 0.
    return text("DeviceCount").arg(m_model ? m_model->RowCount() : 0);
}

void TfrmMain::updateDeviceCount()
{
    // Skipped until both the label and the language component exist, since rows may be counted
    // before either is made.
    if (lblDeviceCount && VQelLanguage1)
        lblDeviceCount->setText(deviceCountText());
}

void TfrmMain::restoreSettings()
{
    const QByteArray geometry = TConfiguratorSettings::Bytes(TConfiguratorSettings::kWindowGeometry);
    // With no stored geometry the centred design size stays.
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    // A further running configurator opens a step down and right of the one before it.
    m_instanceSlot = std::make_unique<TInstanceSlot>();
    if (const int step = m_instanceSlot->Number() % kCascadeSlots; step > 0) {
        move(pos() + QPoint(step * kCascadeStep, step * kCascadeStep));
    }
    // Only the two known language ids are taken; any other stored value leaves the language as it
    // is.
    if (const std::optional<int> id = TConfiguratorSettings::Integer(TConfiguratorSettings::kLanguage);
        id && (*id == kLanguageCzech || *id == kLanguageEnglish))
        SelectLanguage(*id == kLanguageCzech);
    const std::optional<int> columns = TConfiguratorSettings::Integer(TConfiguratorSettings::kColumns);
    // The stored value is a bit mask: bit c shows column c. Only optional columns are read, and
    // with nothing stored their visibility stays as it is.
    for (int c = TDeviceListModel::colFirstOptional; columns && c < TDeviceListModel::colCount; ++c)
        SetOptionalColumnShown(c, (*columns >> c & 1) != 0);
}

void TfrmMain::saveSettings()
{
    TConfiguratorSettings::SetBytes(TConfiguratorSettings::kWindowGeometry, saveGeometry());
    // The language is not saved here: SelectLanguage stores it at each change.
    TConfiguratorSettings::SetInteger(TConfiguratorSettings::kDebug, CheckDebug->Checked() ? 1 : 0);
    int columns = 0;
    // The same bit layout restoreSettings reads: bit c is set for each shown optional column.
    for (int c = TDeviceListModel::colFirstOptional; c < TDeviceListModel::colCount; ++c)
        if (!VSTDevices->horizontalHeader()->isSectionHidden(c))
            columns |= 1 << c;
    TConfiguratorSettings::SetInteger(TConfiguratorSettings::kColumns, columns);
}

// The terminal opens beside the main window's right edge, and then is kept on the screen's work
// area (on a narrow screen it would otherwise open mostly beyond the edge).
void TfrmMain::placeTerminal()
{
    term->SetFormTop(frameGeometry().top());
    // The left edge of the terminal is the main window's right edge, frame included.
    term->SetFormLeft(frameGeometry().left() + frameGeometry().width());
    if (QWidget *form = term->Form(); form && !term->Docked())
        util::KeepFormOnScreen(form, false);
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
    // Failing to open, writing fewer bytes than the UTF-8 text holds, or failing to flush all give
    // the same message, with the file's error text added.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush())
        ShowErrorMessage(text("ExportFailText").arg(file) + QStringLiteral("\n") + out.errorString(),
                         text("WriteFailCap"));
}

void TfrmMain::CopySelection()
{
    const QItemSelectionModel *selection = VSTDevices->selectionModel();
    const auto *proxy = qobject_cast<const QAbstractProxyModel *>(VSTDevices->model());
    std::vector<std::pair<int, int>> rows; // row on screen, record index
    // Each selected row is paired with its record, so the copy follows the order on screen rather
    // than the record order.
    for (const QModelIndex &index : selection->selectedRows()) {
        const QModelIndex source = proxy ? proxy->mapToSource(index) : index;
        rows.emplace_back(index.row(), source.row());
    }
    std::sort(rows.begin(), rows.end());
    const TDeviceList &devices = m_sequencer->Devices();
    std::vector<const TDeviceInfo *> chosen;
    // Records past the end of the list are skipped; with none left the clipboard is not touched.
    for (const auto &[shown, record] : rows)
        if (record >= 0 && static_cast<std::size_t>(record) < devices.size())
            chosen.push_back(&devices[static_cast<std::size_t>(record)]);
    if (!chosen.empty())
        QGuiApplication::clipboard()->setText(FormatDevices(chosen, TExportFormat::Tsv));
}

void TfrmMain::SelectLanguage(bool czech)
{
    // Exactly one link is bold, the chosen one.
    QFont cz = lblLangCZ->font();
    QFont en = lblLangEN->font();
    cz.setBold(czech);
    en.setBold(!czech);
    lblLangCZ->setFont(cz);
    lblLangEN->setFont(en);
    VQelLanguage1->SetLanguageId(czech ? kLanguageCzech : kLanguageEnglish);
    // Stored at once, so the choice survives even without a clean close.
    TConfiguratorSettings::SetInteger(TConfiguratorSettings::kLanguage, czech ? kLanguageCzech : kLanguageEnglish);
}

void TfrmMain::LanguageChanged()
{
    // Returns during construction: the language component may announce a change before the
    // sequencer exists.
    if (!VQelLanguage1 || !m_sequencer)
        return;
    LabelVerze->setText(QString::fromUtf8(VQelLanguage1->GetSectionText("Texts", "Version", "V"))
                        + QLatin1Char(' ') + QString::fromStdString(VQelAppInfo1->GetVersionText()));
    // The caption comes from the sequencer, since it depends on whether a scan is running.
    btnStop->setText(m_sequencer->StartButtonCaption());
    updateDeviceCount();
    m_model->SetAddressModeTexts(text("ModeStatic"), text("ModeDhcp"));
    m_model->SetPendingHint(text("NotWritten"));
    if (m_editDialog)
        m_editDialog->UnstorableCharHint = text("UnstorableChar");
    // Captions in the new language may need wider columns.
    fitColumns();
    // The address cell's tooltip and the dialog say how each device is reached.
    TReachTexts reach;
    // Each reach text falls back to the value TReachTexts starts with when the language has no
    // entry.
    auto sectionText = [this](const char *key, const QString &fallback) {
        return VQelLanguage1->GetQText(VQelLanguage1->DefaultSection(), key, -1, fallback);
    };
    reach.Via = sectionText("ReachVia", reach.Via);
    reach.OutsideSubnet = sectionText("ReachOutsideSubnet", reach.OutsideSubnet);
    reach.DuplicateIp = sectionText("ReachDuplicateIp", reach.DuplicateIp);
    if (m_model)
        m_model->SetReachTexts(reach);
    if (m_editDialog)
        m_editDialog->SetReachTexts(reach);
}

void TfrmMain::CheckDebugClick()
{
    // The terminal follows the check box each time it is clicked.
    term->SetVisible(CheckDebug->Checked());
    // Shown, the window has its frame; the frame too stays on the work area.
    if (QWidget *form = term->Form(); form && CheckDebug->Checked() && !term->Docked())
        util::KeepFormOnScreen(form, false);
}

void TfrmMain::translated(util::TComponent *component, const std::string &form)
{
    // Only the device table's component is handled; all others are translated elsewhere.
    if (!component || component->Object() != VSTDevices)
        return;
    const std::string &name = component->Name();
    for (int i = 0; i < TDeviceListModel::colCount; ++i) {
        // Captions are read by column index under the table's name and hints under the name with
        // "_Hint"; the current text stays when there is no entry.
        m_model->SetColumnCaption(i, VQelLanguage1->GetQText(form, name, i, m_model->ColumnCaption(i)));
        m_model->SetColumnHint(i, VQelLanguage1->GetQText(form, name + "_Hint", i, m_model->ColumnHint(i)));
    }
    fitColumns();
}

// --- Events --------------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The Czech link's bold state is set again each time the window is shown.
    if (VQelLanguage1->GetLanguageId() == kLanguageCzech)
        SelectLanguage(true);
    // The stored Debug setting is applied only on the first show, and only if the box is not
    // already checked.
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (TConfiguratorSettings::Integer(TConfiguratorSettings::kDebug).value_or(0) == 1 && !CheckDebug->Checked()) {
            CheckDebug->SetChecked(true);
            CheckDebugClick();
        }
    }
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    VQelTopDistributor1->DeleteChannel(nullptr);
    // Settings are saved before the terminal's window goes away.
    saveSettings();
    // The program ends with this window, whatever else is open: the terminal's history is
    // stored now, and its window goes with this one.
    term->SaveHistory();
    if (QWidget *form = term->Form())
        form->hide();
    QWidget::closeEvent(event);
    // Emitted after the window has closed and its settings are stored.
    emit closed();
}

// --- The sequencer's view ------------------------------------------------------------------

void TfrmMain::holdPaint()
{
    // The first change of a frame paints at once; later ones in the same frame wait for its end.
    if (!m_paintFrame.isActive()) {
        // For example, with changes at 0, 10 and 30 ms, the first paints at once, the second stops
        // the table's updates, and at 40 ms releasePaint paints the rest together.
        m_paintFrame.start();
        return;
    }
    if (VSTDevices->updatesEnabled())
        VSTDevices->setUpdatesEnabled(false);
}

void TfrmMain::releasePaint()
{
    // Nothing was held in this frame: the frame just ends, and the next change paints at once.
    if (VSTDevices->updatesEnabled())
        return;
    VSTDevices->setUpdatesEnabled(true);
    // A change at 50 ms, in this new frame, is held until 80 ms.
    m_paintFrame.start(); // the frame that paints now holds what comes next
}

void TfrmMain::SetRowCount(int rows)
{
    holdPaint();
    // Paint is held before the model changes, so a burst of row changes paints once per frame.
    m_model->SetRowCount(rows);
    updateDeviceCount();
}

void TfrmMain::UpdateButtons()
{
    // The buttons act on the selected row; with none selected there is nothing to act on.
    const QModelIndex current = VSTDevices->currentIndex();
    // Both a mapped record and a selected current row are needed; a current row left unselected
    // disables the buttons.
    const bool selected = RecordIndex(current) >= 0 && VSTDevices->selectionModel()->isRowSelected(current.row());
    BtnEdit->setEnabled(selected);
    BtnBrowse->setEnabled(selected);
}

void TfrmMain::RepaintList()
{
    holdPaint();
    m_model->Repaint();
}

void TfrmMain::ProgressChanged(const TProgress &progress)
{
    holdPaint();
    // The range is set only when it differs, so a repeated report does not reset the bar.
    if (prgScanning->minimum() != progress.Minimum || prgScanning->maximum() != progress.Maximum)
        prgScanning->setRange(progress.Minimum, progress.Maximum);
    // The position is kept within the range: with 0 to 100, a position of 120 shows 100. If the
    // maximum is below the minimum, the value is the minimum.
    prgScanning->setValue(std::clamp(progress.Position, progress.Minimum, std::max(progress.Minimum, progress.Maximum)));
}

void TfrmMain::SetStartButtonCaption(const QString &caption)
{
    // Called by the sequencer when the scan state changes, so the caption matches the state.
    btnStop->setText(caption);
}

void TfrmMain::ShowWriteError(const QString &text, const QString &caption)
{
    // Write errors use the same message box as the window's other errors, and so the same
    // replaceable hook.
    ShowErrorMessage(text, caption);
}

} // namespace qel::app
