// The debug terminal component: everything of TTerminalCore (line types, composition, bounds,
// log file, logger) plus the window it builds when its owner is a window: the output area, the
// manual line with its history, the hex line, Send / Raw send / Clear / Undock, the mode group
// and the two timing fields. The window floats, or docks as a page of a QTabWidget.
//
// The application creates it inside its main window's loading phase (BeginLoading/EndLoading),
// so that the window is placed, shown or hidden and given its history when loading ends:
//
//   auto *term = new VQelTerminal(mainWindow, "term");   // while mainWindow is loading
//   term->SetCaption(QStringLiteral("Terminal"));
//   term->AddLine(bytes, VQelTerminal_ltOutBin);          // a sent message as hex
//   term->AddString(text, VQelTerminal_ltInLine); term->EndLine();
//   term->SetVisible(debugChecked);
#pragma once

#include "terminal/TTerminalCore.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace qel::appinfo {
class VQelAppInfo;
}

namespace qel::terminal {

class TTerminalForm;
class TTerminalOutput;

enum TTermCloseAction : uint8_t { trmcaDock = 0, trmcaHide = 1, trmcaFree = 2, trmcaMinimize = 3 };

class VQelTerminal;
// data, count, includesCR (true for Send, false for Raw send)
using TTermSendData = std::function<void(VQelTerminal *sender, const char *data, int count, bool includesCR)>;
using VQelTerminalFormCreateEvent =
    std::function<void(VQelTerminal *sender, QWidget *form, QPlainTextEdit *richedit)>;

class VQelTerminal : public TTerminalCore
{
public:
    static constexpr int kHistoryMax = 21;

    explicit VQelTerminal(util::TComponent *owner = nullptr, std::string name = {});
    ~VQelTerminal() override;

    // Renames the component and its window and controls ("<name>_RichEdit", ...).
    void SetName(std::string name) override;

    // Published properties.
    [[nodiscard]] const QString &Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    [[nodiscard]] appinfo::VQelAppInfo *QelAppInfo() const { return m_appInfo; }
    void SetQelAppInfo(appinfo::VQelAppInfo *info);
    void SetDebugWindowsVisible(bool value) override;
    [[nodiscard]] bool Docked() const;
    void SetDocked(bool value);
    [[nodiscard]] bool Visible() const;
    void SetVisible(bool value);
    [[nodiscard]] int FormLeft() const { return m_formLeft; }
    void SetFormLeft(int value);
    [[nodiscard]] int FormTop() const { return m_formTop; }
    void SetFormTop(int value);
    [[nodiscard]] int FormWidth() const { return m_formWidth; }
    void SetFormWidth(int value);
    [[nodiscard]] int FormHeight() const { return m_formHeight; }
    void SetFormHeight(int value);
    [[nodiscard]] int ModeIndex() const;
    void SetModeIndex(int value);
    [[nodiscard]] QTabWidget *ParentPageControl() const;
    void SetParentPageControl(QTabWidget *pageControl);
    [[nodiscard]] TTermCloseAction TermCloseAction() const { return m_closeAction; }
    void SetTermCloseAction(TTermCloseAction action) { m_closeAction = action; }
    TTermSendData OnTermSendData;
    [[nodiscard]] const QStringList &ModeItems() const { return m_modeItems; }
    void SetModeItems(const QStringList &items);
    [[nodiscard]] bool ShowOnTaskbar() const { return m_showOnTaskbar; }
    void SetShowOnTaskbar(bool value);
    [[nodiscard]] bool ShowHexEdit() const { return m_showHexEdit; }
    void SetShowHexEdit(bool value);
    VQelTerminalFormCreateEvent OnFormCreate;
    [[nodiscard]] bool FormOnTop() const { return m_formOnTop; }
    void SetFormOnTop(bool value);

    // Actions of the window's buttons and keys.
    void Send();
    void RawSend();

    // The window and its controls; all nullptr when there is no window (owner not a window,
    // or the window was freed).
    [[nodiscard]] QWidget *Form() const;
    [[nodiscard]] TTerminalOutput *RichEdit() const;
    [[nodiscard]] QComboBox *ManualLine() const;
    [[nodiscard]] QLineEdit *HexManualLine() const;
    [[nodiscard]] QPushButton *SendLinebutton() const;
    [[nodiscard]] QPushButton *BtnDirect() const;
    [[nodiscard]] QPushButton *ClearButton() const;
    [[nodiscard]] QPushButton *BtnUndock() const;
    [[nodiscard]] QGroupBox *RGroupMode() const;
    [[nodiscard]] QLineEdit *DebugInTime() const;
    [[nodiscard]] QLineEdit *DebugOutTime() const;

    // The manual line's history, newest first.
    [[nodiscard]] QStringList History() const;
    [[nodiscard]] bool HistorySaved() const { return m_historySaved; }
    // RegistryPath + AppName + "\QelTerminalHistory" of the attached application information;
    // the history is a key named after this component below it. Empty without one.
    [[nodiscard]] std::string HistoryRegistryKey() const;
    void SaveHistory();
    void LoadHistory();
    [[nodiscard]] int Terminator() const { return m_terminator; }

    // Bytes and the text the input lines show for them (UTF-8 when the bytes are UTF-8,
    // otherwise one character per byte).
    [[nodiscard]] static std::string TextToBytes(const QString &text);
    [[nodiscard]] static QString BytesToText(const std::string &bytes);

    // Used by the window's key filter.
    bool HandleKey(QObject *target, QKeyEvent *event);

protected:
    void Loaded() override;
    void Notification(util::TComponent *component, util::TOperation operation) override;
    void TimingChanged(bool in, const std::string &text) override;

private:
    void buildWindow(QWidget *ownerWindow);
    void forgetControls();
    void closeRequested(QCloseEvent *event);
    void boundsChanged();
    void applyDocking();
    void applyTaskbar();
    void applyHexLayout();
    void applyModeLayout();
    void fitButtons();
    void applyModeIndex();
    void updateHistory(const QString &line);
    void manualLineChanged();
    void hexLineChanged();
    void installKeyFilter(QWidget *widget);
    [[nodiscard]] QWidget *floatingParent() const;
    [[nodiscard]] bool isFloating() const;
    void renameControls();

    QString m_caption = QStringLiteral("Terminal");
    appinfo::VQelAppInfo *m_appInfo = nullptr;
    bool m_docked = true;
    bool m_visible = false;
    int m_formLeft = 500;
    int m_formTop = 300;
    int m_formWidth = 400;
    int m_formHeight = 450;
    int m_modeIndex = -1;
    QPointer<QTabWidget> m_pageControl;
    TTermCloseAction m_closeAction = trmcaDock;
    QStringList m_modeItems;
    bool m_showOnTaskbar = false;
    bool m_showHexEdit = false;
    bool m_formOnTop = false;

    int m_terminator = 0;
    bool m_historySaved = true;
    int m_syncGuard = 0;
    bool m_placing = false;
    // How far the mode group and the timing fields sit right of their design place because the
    // buttons left of them grew to fit their captions.
    int m_buttonShift = 0;

    QPointer<QWidget> m_ownerWindow;
    TTerminalForm *m_form = nullptr;
    QObject *m_keyFilter = nullptr;
    QPointer<TTerminalOutput> m_richEdit;
    QPointer<QComboBox> m_manualLine;
    QPointer<QLineEdit> m_hexLine;
    QPointer<QPushButton> m_sendButton;
    QPointer<QPushButton> m_directButton;
    QPointer<QPushButton> m_clearButton;
    QPointer<QPushButton> m_undockButton;
    QPointer<QGroupBox> m_modeGroup;
    QButtonGroup *m_modeButtons = nullptr;
    QPointer<QLineEdit> m_debugInTime;
    QPointer<QLineEdit> m_debugOutTime;
    // The components that stand for the controls, with their name suffixes.
    std::vector<std::pair<util::TObjectComponent *, const char *>> m_controlComponents;
};

} // namespace qel::terminal
