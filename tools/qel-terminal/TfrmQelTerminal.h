// The main window of qel-terminal: the library's terminal window docked as its page, the port
// opened through the port-name picker (serial device, "tcp://host:port", "tcp://port" to listen,
// a bridge device), the port's state, the language links, the hex line switch and the log file.
//
// Received bytes go to the output area as text lines (a line ends after each line feed), sent
// ones as " - " lines; the terminal's Send and Raw send write through the port.
//
//     TfrmQelTerminal window(&application);
//     QString error;
//     if (!window.OpenPort("tcp://127.0.0.1:5000", "", error)) { report(error); return 1; }
//     window.show();
#pragma once

#include "comm/TChannelObject.h"
#include "comm/VQelCommunicationComponent.h"
#include "util/Component.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace qel::appinfo {
class VQelAppInfo;
}
namespace qel::comm {
class TQelVuruziZure;
class TTimer;
class VQelTopDistributor;
} // namespace qel::comm
namespace qel::language {
class VQelLanguage;
}
namespace qel::terminal {
class VQelTerminal;
}

namespace qel::qelterminal {

class TfrmQelTerminal : public QWidget, public util::TComponent
{
    Q_OBJECT
public:
    static constexpr int kLanguageCzech = 1029;
    static constexpr int kLanguageEnglish = 1033;

    explicit TfrmQelTerminal(util::TComponent *owner = nullptr, QWidget *parent = nullptr);
    ~TfrmQelTerminal() override;
    [[nodiscard]] QObject *Object() const override { return const_cast<TfrmQelTerminal *>(this); }

    // Opens the port named `port`, applying `config` (the transport's configuration text) when
    // it is not empty. False, with the reason in `error`, when the port cannot be opened at
    // once; a connection that fails later, before it ever stood, raises OnOpenFailed.
    bool OpenPort(const std::string &port, const std::string &config, QString &error);
    // Copies what the terminal shows to a file (empty: no file).
    void SetLogFile(const QString &path);
    // Switches the language (kLanguageCzech, kLanguageEnglish).
    void SelectLanguage(int languageId);

    [[nodiscard]] const std::string &Port() const { return m_port; }
    [[nodiscard]] comm::TQelVuruziZure *Transport() const { return m_transport; }
    [[nodiscard]] terminal::VQelTerminal *Terminal() const { return term; }
    [[nodiscard]] language::VQelLanguage *Language() const { return VQelLanguage1; }
    [[nodiscard]] QLabel *StateLabel() const { return lblState; }
    [[nodiscard]] QLabel *LogLabel() const { return lblLog; }
    [[nodiscard]] QCheckBox *HexLineSwitch() const { return chkHexLine; }
    [[nodiscard]] QPushButton *LogFileButton() const { return btnLogFile; }
    [[nodiscard]] QPushButton *CzechLink() const { return lblLangCZ; }
    [[nodiscard]] QPushButton *EnglishLink() const { return lblLangEN; }

    // The connection failed before it ever stood (reason text).
    std::function<void(const QString &)> OnOpenFailed;
    // Asks for the log file's name (the file dialog; tests put their own answer here).
    std::function<QString(const QString &current)> ChooseLogFile;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void createComponents();
    void languageChanged();
    void updateTitle();
    void updateState();
    void updateLogLabel();
    [[nodiscard]] QString text(const char *key, const QString &fallback) const;
    void received(comm::TChannel channel, const char *data, uint16_t count);
    void stateChanged(comm::TChannel channel, comm::TCommState state);
    void sendData(const char *data, int count);
    [[nodiscard]] QString peerName(comm::TChannel channel) const;
    [[nodiscard]] bool isMainChannel(comm::TChannel channel) const;
    [[nodiscard]] QString failureReason() const;

    // Components (named as their language keys and stored settings are).
    terminal::VQelTerminal *term = nullptr;
    language::VQelLanguage *VQelLanguage1 = nullptr;
    appinfo::VQelAppInfo *VQelAppInfo1 = nullptr;
    comm::TTimer *Timer1 = nullptr;
    comm::VQelTopDistributor *VQelTopDistributor1 = nullptr;
    comm::TQelVuruziZure *m_transport = nullptr;

    // Controls.
    QLabel *lblState = nullptr;
    QLabel *lblLog = nullptr;
    QCheckBox *chkHexLine = nullptr;
    QPushButton *btnLogFile = nullptr;
    QPushButton *lblLangCZ = nullptr;
    QPushButton *lblLangEN = nullptr;
    QTabWidget *PageControl1 = nullptr;

    std::string m_port;
    QString m_logFile;
    comm::TChannel m_lastChannel = nullptr;
    bool m_channelSeen = false;
    comm::TCommState m_shownState = comm::CommStateFirst;
    bool m_everConnected = false;
    // OpenPort is answering a failed start itself.
    bool m_opening = false;
    int m_peers = 0;
    QString m_lastError;
};

} // namespace qel::qelterminal
