// The main window: the welcome page, the scan page with the device list, and the bottom strip
// with the language links, the version, the Debug switch and the maker's web link. It owns the
// communication components and drives the sequencer; it is the sequencer's view.
//
// Three seams keep tests from blocking or leaving the process: opening a web address, the modal
// error message of a failed write, and running the settings dialog. By default they open the
// desktop's browser (false when none could be started), show a QMessageBox and run the dialog
// modally.
//
// What the user arranged (window geometry, language, Debug, the optional columns) is kept in the
// settings store between runs (TConfiguratorSettings).
#pragma once

#include "app/DeviceListModel.h"
#include "app/ScanSequencer.h"
#include "util/Component.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace qel::comm {
class TTimer;
class VQelTopDistributor;
class VQelUdp;
} // namespace qel::comm
namespace qel::controls {
class TIACheckControl;
class TMFEdit;
class TVSTEditHost;
class TVSTEditor;
} // namespace qel::controls
namespace qel::language {
class VQelLanguage;
}
namespace qel::terminal {
class VQelTerminal;
}
namespace qel::appinfo {
class VQelAppInfo;
}

namespace qel::app {

class TfrmEditFws1;
class TInstanceSlot;
class TSequencerComm;
class TLinkLabel;

class TfrmMain : public QWidget, public util::TComponent, public TSequencerView
{
    Q_OBJECT

public:
    static constexpr int kLanguageCzech = 1029;
    static constexpr int kLanguageEnglish = 1033;

    explicit TfrmMain(util::TComponent *owner = nullptr, QWidget *parent = nullptr);
    ~TfrmMain() override;

    [[nodiscard]] QObject *Object() const override { return const_cast<TfrmMain *>(this); }

    // The settings dialog, created after this window.
    void SetEditDialog(TfrmEditFws1 *dialog);

    // Seams.
    std::function<bool(const QUrl &url)> OpenUrl;
    std::function<void(const QString &text, const QString &caption)> ShowErrorMessage;
    std::function<int(TfrmEditFws1 &dialog)> ExecEditDialog;
    // Asks where to export the list: the file name (empty: cancelled); `filter` gets the chosen
    // filter of "CSV (*.csv)" and "JSON (*.json)".
    std::function<QString(QString &filter)> ChooseExportFile;

    // Actions of the controls, callable by tests as the controls call them.
    void Button1Click();
    void btnStopClick();
    void EditDevice(int index);
    void BtnBrowseClick();
    // "Export...": the whole list as CSV or JSON, as the command line prints it.
    void BtnExportClick();
    // Ctrl+C on the list: the selected rows as tab-separated text.
    void CopySelection();
    void SelectLanguage(bool czech);
    void LanguageChanged();
    void CheckDebugClick();
    // A click on a column header: sorted ascending, then descending, then arrival order again.
    void HeaderClicked(int column);
    [[nodiscard]] int SortColumn() const { return m_sortColumn; }
    // The optional columns (MAC, firmware, DHCP/static), hidden unless the user shows them
    // from the header's context menu.
    void SetOptionalColumnShown(int column, bool shown);
    [[nodiscard]] QMenu *CreateHeaderMenu(QWidget *parent);
    // Puts back the device's own name and comment on the focused row.
    void RevertEditsOfFocusedRow();
    // The record index of a row of the view, or -1.
    [[nodiscard]] int RecordIndex(const QModelIndex &viewIndex) const;

    [[nodiscard]] TScanSequencer &Sequencer() { return *m_sequencer; }
    [[nodiscard]] TDeviceList &Devices() { return m_sequencer->Devices(); }
    [[nodiscard]] TDeviceListModel &Model() { return *m_model; }
    [[nodiscard]] TDeviceSortModel &SortModel() { return *m_sortModel; }
    [[nodiscard]] controls::TVSTEditHost &EditHost() { return *m_editHost; }
    [[nodiscard]] char16_t EditStartKey() const { return m_editStartKey; }

    // Components.
    comm::VQelUdp *VQelUdp1 = nullptr;
    comm::VQelUdp *VQelUdp2 = nullptr;
    comm::VQelTopDistributor *VQelTopDistributor1 = nullptr;
    comm::TTimer *Timer1 = nullptr;
    terminal::VQelTerminal *term = nullptr;
    language::VQelLanguage *VQelLanguage1 = nullptr;
    appinfo::VQelAppInfo *VQelAppInfo1 = nullptr;
    controls::TVSTEditor *VSTEditor1 = nullptr;

    // Controls.
    QStackedWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *lblQuickStartCfg = nullptr;
    QLabel *Label7 = nullptr;
    QPushButton *Button1 = nullptr;
    QTableView *VSTDevices = nullptr;
    QProgressBar *prgScanning = nullptr;
    QPushButton *btnStop = nullptr;
    QPushButton *BtnEdit = nullptr;
    QPushButton *BtnBrowse = nullptr;
    QPushButton *BtnExport = nullptr;
    QPushButton *btnSettings = nullptr;
    controls::TMFEdit *MFEdit1 = nullptr;
    TLinkLabel *lblLangCZ = nullptr;
    TLinkLabel *lblLangEN = nullptr;
    QLabel *LabelVerze = nullptr;
    QLabel *lblDeviceCount = nullptr;
    controls::TIACheckControl *CheckDebug = nullptr;
    TLinkLabel *mdURLLabel1 = nullptr;

    // TSequencerView
    void SetRowCount(int rows) override;
    void UpdateButtons() override;
    void RepaintList() override;
    void ProgressChanged(const TProgress &progress) override;
    void SetStartButtonCaption(const QString &caption) override;
    void ShowWriteError(const QString &text, const QString &caption) override;

signals:
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createComponents();
    void createControls();
    void createBottomStrip(QWidget *strip);
    void createWelcomePage();
    void createScanPage();
    void setupDeviceList();
    void translated(util::TComponent *component, const std::string &form);
    QString text(const std::string &key) const;
    void holdPaint();
    void releasePaint();
    void fitColumns();
    void restretch();
    void updateDeviceCount();
    void restoreSettings();
    void saveSettings();
    void placeTerminal();
    [[nodiscard]] QString deviceCountText() const;
    template <typename W>
    W *named(W *widget, const char *name);

    std::unique_ptr<TSequencerComm> m_link;
    std::unique_ptr<TScanSequencer> m_sequencer;
    TDeviceListModel *m_model = nullptr;
    TDeviceSortModel *m_sortModel = nullptr;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::unique_ptr<TInstanceSlot> m_instanceSlot;
    bool m_shownOnce = false;
    controls::TVSTEditHost *m_editHost = nullptr;
    TfrmEditFws1 *m_editDialog = nullptr;
    char16_t m_editStartKey = 0;
    // Repaints of the list are held back to one per frame while replies pour in: each datagram
    // is handled in an event of its own, and painting the list after each one would cost more
    // than handling it. Nothing else is held: the progress bar and the buttons paint as usual.
    QTimer m_paintFrame;
};

} // namespace qel::app
