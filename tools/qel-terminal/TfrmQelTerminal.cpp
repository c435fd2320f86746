/*
 * The qel-terminal window: a status bar, a tab widget in which a VQelTerminal is docked as a page,
 * and one TQelVuruziZure port that OpenPort makes and may replace. Text typed in the terminal
 * reaches sendData through OnTermSendData and is sent and echoed as an output line. Bytes from the
 * port arrive in received, which breaks them into shown lines per channel, and state changes
 * arrive in stateChanged, which writes connect, disconnect and failure lines and keeps the state
 * label up to date. Every visible text comes from text(), which falls back to built-in English
 * defaults; languageChanged redraws them. The constructor builds the controls before the
 * components, because the terminal reads the hex checkbox and the page control.
 */
#include "TfrmQelTerminal.h"

#include "appinfo/VQelAppInfo.h"
#include "comm/TTimer.h"
#include "comm/VQelTopDistributor.h"
#include "comm/bridge/VQelCommCP2112.h"
#include "comm/tcp/VQelTcp.h"
#include "comm/tcp/VQelTcpClient.h"
#include "comm/vuruzi/TQelVuruziZure.h"
#include "language/LanguageWidgets.h"
#include "terminal/VQelTerminal.h"
#include "util/SystemHelpers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace qel::language::builtin_data {
// This program's own language texts; createComponents appends them to the built-in Czech and
// English startup texts.
extern const unsigned char kQelTerminalCzech[];
extern const std::size_t kQelTerminalCzechSize;
extern const unsigned char kQelTerminalEnglish[];
extern const std::size_t kQelTerminalEnglishSize;
} // namespace qel::language::builtin_data

namespace qel::qelterminal {

namespace {

// Section of the language texts in which text() looks up every key of this window.
constexpr const char *kTextSection = "QelTerminal";

// The bridge transport's diagnostic texts come as data on channels of their own.
bool isBridgeText(comm::TChannel channel, comm::VQelCommCP2112debugLevel &level)
{
    // The channel pointer is compared as a number: a value from kCP2112TextChannelBase up to base
    // plus cp2112dlAllCalls is read as a debug level, namely its offset from the base, so base
    // plus cp2112dlError yields cp2112dlError.
    const auto value = reinterpret_cast<uintptr_t>(channel);
    if (value < comm::kCP2112TextChannelBase || value > comm::kCP2112TextChannelBase + comm::cp2112dlAllCalls)
        return false;
    level = static_cast<comm::VQelCommCP2112debugLevel>(value - comm::kCP2112TextChannelBase);
    return true;
}

std::string embedded(const unsigned char *data, std::size_t size)
{
    // Copies exactly size bytes, so zero bytes inside the data are kept and no terminator is
    // needed.
    return {reinterpret_cast<const char *>(data), size};
}

template <class W> W *named(util::TComponent *owner, W *widget, const char *name)
{
    // The widget gets its Qt object name and a TObjectComponent for owner under the same name; it
    // is returned so that a control can be made, named and stored in one line.
    widget->setObjectName(QString::fromLatin1(name));
    new util::TObjectComponent(owner, widget, name);
    return widget;
}

} // namespace

TfrmQelTerminal::TfrmQelTerminal(util::TComponent *owner, QWidget *parent)
    : QWidget(parent), util::TComponent(owner, "frmQelTerminal")
{
    setObjectName(QStringLiteral("frmQelTerminal"));
    // The dialog is held in a replaceable function. The log button passes the current log file and
    // ignores an empty answer, so a cancelled dialog keeps the log as it was; "terminal.log" is
    // offered when no log is set.
    ChooseLogFile = [this](const QString &current) {
        return QFileDialog::getSaveFileName(this, text("LogTitle", QStringLiteral("Terminal log file")),
                                            current.isEmpty() ? QStringLiteral("terminal.log") : current);
    };
    // The window's stored settings: at the end of loading the language component translates the
    // window and the terminal places its window as a page and loads its history.
    BeginLoading();
    // Controls must exist first: createComponents reads chkHexLine and docks the terminal into
    // PageControl1.
    createControls();
    createComponents();
    EndLoading();
    // Run once more here so that the links and labels get their texts even when no language change
    // reached languageChanged while loading.
    languageChanged();
}

TfrmQelTerminal::~TfrmQelTerminal()
{
    // The port goes first, so that none of its events reaches a half-destroyed window.
    if (m_transport) {
        m_transport->SetOnAdvancedReceiveData({});
        m_transport->SetOnAdvancedStateChange({});
        m_transport->SetOnStateChange({});
        delete m_transport;
        m_transport = nullptr;
    }
    // Timer1 was handed to the distributor in createComponents; it is disabled as the window goes.
    if (Timer1)
        Timer1->SetEnabled(false);
}

void TfrmQelTerminal::createControls()
{
    resize(720, 560);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    auto *bar = new QHBoxLayout;
    root->addLayout(bar);
    // updateState sets this label's text and colour; it stays empty until a port exists.
    lblState = named(this, new QLabel(this), "lblState");
    lblState->setTextFormat(Qt::PlainText);
    QFont bold = lblState->font();
    bold.setBold(true);
    lblState->setFont(bold);
    bar->addWidget(lblState);
    bar->addStretch(1);
    chkHexLine = named(this, new QCheckBox(QStringLiteral("Hex řádek"), this), "chkHexLine");
    // Checked at the start, so the terminal made in createComponents shows its hex line from the
    // outset.
    chkHexLine->setChecked(true);
    bar->addWidget(chkHexLine);
    btnLogFile = named(this, new QPushButton(QStringLiteral("Záznam..."), this), "btnLogFile");
    btnLogFile->setAutoDefault(false);
    bar->addWidget(btnLogFile);
    lblLog = named(this, new QLabel(this), "lblLog");
    lblLog->setTextFormat(Qt::PlainText);
    bar->addWidget(lblLog);
    bar->addSpacing(12);
    lblLangCZ = named(this, new QPushButton(QStringLiteral("\u010ce\u0161tina"), this), "lblLangCZ");
    lblLangEN = named(this, new QPushButton(QStringLiteral("English"), this), "lblLangEN");
    // The two language switches are flat buttons that look like links; languageChanged makes the
    // active one bold.
    for (QPushButton *link : {lblLangCZ, lblLangEN}) {
        link->setFlat(true);
        link->setAutoDefault(false);
        link->setCursor(Qt::PointingHandCursor);
        bar->addWidget(link);
    }
    PageControl1 = named(this, new QTabWidget(this), "PageControl1");
    PageControl1->setDocumentMode(true);
    root->addWidget(PageControl1, 1);

    connect(chkHexLine, &QCheckBox::toggled, this, [this](bool on) {
        // The box is connected before createComponents makes term, so a toggle that comes earlier
        // does nothing.
        if (term)
            term->SetShowHexEdit(on);
    });
    connect(btnLogFile, &QPushButton::clicked, this, [this] {
        if (!ChooseLogFile)
            return;
        const QString path = ChooseLogFile(m_logFile);
        if (!path.isEmpty())
            SetLogFile(path);
    });
    connect(lblLangCZ, &QPushButton::clicked, this, [this] { SelectLanguage(kLanguageCzech); });
    connect(lblLangEN, &QPushButton::clicked, this, [this] { SelectLanguage(kLanguageEnglish); });
}

void TfrmQelTerminal::createComponents()
{
    // Timer1 with interval 20 is given to the distributor, which every port made by OpenPort is
    // attached to.
    Timer1 = new comm::TTimer(this, "Timer1");
    Timer1->SetInterval(20);
    VQelTopDistributor1 = new comm::VQelTopDistributor(this, "VQelTopDistributor1");
    VQelTopDistributor1->SetAutomaticCreate(false);
    VQelTopDistributor1->SetTimer(Timer1);

    VQelAppInfo1 = new appinfo::VQelAppInfo(this, "VQelAppInfo1");
    VQelAppInfo1->SetAppName("QEL Terminal");

    term = new terminal::VQelTerminal(this, "term");
    term->SetCaption(QStringLiteral("Terminal"));
    term->SetQelAppInfo(VQelAppInfo1);
    term->SetParentPageControl(PageControl1);
    term->SetDocked(true);
    term->SetShowHexEdit(chkHexLine->isChecked());
    term->SetVisible(true);
    // The send callback ignores the terminal pointer and the last flag and passes only the bytes
    // to sendData.
    term->OnTermSendData = [this](terminal::VQelTerminal *, const char *data, int count, bool) {
        sendData(data, count);
    };

    VQelLanguage1 = language::CreateBuiltinLanguage(this, "VQelLanguage1", [this](language::VQelLanguage &l) {
        // This program's own texts join the built-in Czech and English ones.
        language::TStringListLI texts = l.StartupLanguages();
        // This program's texts are appended only when exactly two startup texts exist, the Czech
        // one at index 0 and the English one at index 1; with any other count the built-in texts
        // are left as they are.
        if (texts.size() == 2) {
            texts[0] += embedded(language::builtin_data::kQelTerminalCzech,
                                 language::builtin_data::kQelTerminalCzechSize);
            texts[1] += embedded(language::builtin_data::kQelTerminalEnglish,
                                 language::builtin_data::kQelTerminalEnglishSize);
            l.SetStartupLanguages(texts);
        }
        l.SetCfgDirectory(".");
        l.SetLangRoot(" ");
        // Every later language switch redraws the window's texts through languageChanged.
        l.OnChangeLanguage = [this](language::VQelLanguage *) { languageChanged(); };
    });
}

QString TfrmQelTerminal::text(const char *key, const QString &fallback) const
{
    // Returns the default while the language component has not been made yet, for example during
    // construction.
    if (!VQelLanguage1)
        return fallback;
    return VQelLanguage1->GetQText(kTextSection, key, -1, fallback);
}

void TfrmQelTerminal::SelectLanguage(int languageId)
{
    if (VQelLanguage1)
        VQelLanguage1->SetLanguageId(languageId);
}

void TfrmQelTerminal::languageChanged()
{
    // Returns early while VQelLanguage1 is still unassigned, which can happen while
    // CreateBuiltinLanguage has not yet returned; the constructor's own call makes up for that.
    if (!VQelLanguage1 || !lblLangCZ)
        return;
    const bool czech = VQelLanguage1->GetLanguageId() == kLanguageCzech;
    for (QPushButton *link : {lblLangCZ, lblLangEN}) {
        QFont font = link->font();
        // The active language's link is bold and the other plain; both stay underlined.
        font.setBold((link == lblLangCZ) == czech);
        font.setUnderline(true);
        link->setFont(font);
    }
    updateTitle();
    updateState();
    updateLogLabel();
}

void TfrmQelTerminal::updateTitle()
{
    const QString title = text("Title", QStringLiteral("QEL Terminal"));
    // With a port set the title reads, for example, "/dev/ttyUSB0 - QEL Terminal"; m_port holds
    // the name the transport reports, not the one typed.
    setWindowTitle(m_port.empty() ? title : QString::fromStdString(m_port) + QStringLiteral(" - ") + title);
}

void TfrmQelTerminal::updateState()
{
    if (!lblState)
        return;
    QString state;
    // Dark red is the default and is used for failed and disconnected. Connected is checked before
    // the server case, so a listening port with a client shows Connected and otherwise always
    // shows waiting, even after a failure.
    QString colour = QStringLiteral("#800000");
    if (!m_transport) {
        state.clear();
    } else if (m_transport->GetState() == comm::CommStateConnected) {
        state = text("StateConnected", QStringLiteral("Connected"));
        colour = QStringLiteral("#006000");
    } else if (m_transport->Kind() == comm::vzkTcpServer) {
        state = text("StateListening", QStringLiteral("Waiting for a connection"));
        colour = QStringLiteral("#806000");
    } else if (m_shownState == comm::CommStateFailed) {
        state = text("StateFailed", QStringLiteral("Connection failed"));
    } else {
        state = text("StateDisconnected", QStringLiteral("Disconnected"));
    }
    lblState->setText(state);
    lblState->setStyleSheet(QStringLiteral("color: %1").arg(colour));
}

void TfrmQelTerminal::updateLogLabel()
{
    if (lblLog)
        lblLog->setText(m_logFile.isEmpty() ? text("NoLog", QStringLiteral("No log file"))
                                            : text("LogTo", QStringLiteral("Log: %1")).arg(m_logFile));
}

void TfrmQelTerminal::SetLogFile(const QString &path)
{
    m_logFile = path;
    if (term)
        term->SetLogFileName(path.toStdString());
    updateLogLabel();
}

bool TfrmQelTerminal::OpenPort(const std::string &port, const std::string &config, QString &error)
{
    // OpenPort may be called again: the previous transport is deleted and all per-port state is
    // reset before the new one is made.
    delete m_transport;
    m_port = port;
    m_everConnected = false;
    // CommStateFirst stands for nothing shown yet, so the first real state differs from it and
    // gets a line in stateChanged.
    m_shownState = comm::CommStateFirst;
    m_peers = 0;
    m_lastError.clear();
    m_transport = new comm::TQelVuruziZure(this, "Port1");
    m_transport->SetDistributor(VQelTopDistributor1);
    // Nothing opens by itself while the port is being set up: the one StartComm below says
    // whether it could be opened.
    m_transport->SetAutoReconnect(false);
    m_transport->SetOnAdvancedReceiveData(
        [this](comm::VQelCommunicationComponent *, comm::TChannel channel, const char *data, uint16_t count) {
            received(channel, data, count);
        });
    m_transport->SetOnAdvancedStateChange(
        [this](comm::VQelCommunicationComponent *, comm::TChannel channel, comm::TCommState state) {
            stateChanged(channel, state);
        });
    m_transport->SetCommPort(port);
    if (!config.empty())
        m_transport->SetConfigAsString(config);
    // Read back after the configuration, because a configuration text may name another port ("*"
    // keeps the given one); the title and the messages use the name the transport really uses.
    m_port = m_transport->CommPort();
    // The TCP transport says why a connection failed; keep it for the messages.
    if (comm::VQelTcp *tcp = m_transport->TcpTransport()) {
        tcp->OnError = [this](comm::VQelTcp *, comm::VQelTcpClient *&, const std::string &desc, int) {
            m_lastError = QString::fromStdString(desc);
        };
    }
    updateTitle();
    // A transport that is already connected counts as started; otherwise StartComm is tried
    // exactly once while auto-reconnect is off.
    const bool started = m_transport->Connected() || m_transport->StartComm();
    if (!started) {
        // What the transport posted on its way (the bridge's error text) is taken in first; its
        // failure is answered here, not through OnOpenFailed.
        m_opening = true;
        if (comm::VQelCommCP2112 *bridge = m_transport->BridgeTransport())
            bridge->TakeMessages();
        m_opening = false;
        error = failureReason();
        return false;
    }
    // Auto-reconnect is switched on only after a successful start, so a port that failed to open
    // is not retried.
    m_transport->SetAutoReconnect(true);
    updateState();
    return true;
}

QString TfrmQelTerminal::failureReason() const
{
    // The sources are tried in order: the text kept in m_lastError (from TCP OnError or a bridge
    // error line), a fixed text per transport kind, then an error number from the transport, its
    // serial part or its bridge part.
    if (!m_lastError.isEmpty())
        return m_lastError;
    if (!m_transport)
        return {};
    switch (m_transport->Kind()) {
    case comm::vzkReserved:
        return QStringLiteral("the name is reserved, no transport is made for it");
    case comm::vzkTcpServer:
        return QStringLiteral("cannot listen on this TCP port (is it in use?)");
    case comm::vzkTcpClient:
        return QStringLiteral("cannot connect");
    default:
        break;
    }
    int code = m_transport->LastError();
    // The first non-zero number is used: if the transport reports 0 and its serial part reports
    // ENOENT, the text for ENOENT is shown.
    if (!code && m_transport->SerialTransport())
        code = m_transport->SerialTransport()->LastError();
    if (!code && m_transport->BridgeTransport())
        code = m_transport->BridgeTransport()->LastError();
    QString reason =
        code ? QString::fromStdString(util::SysErrorText(code)) : QStringLiteral("the port cannot be opened");
    // A bare name that is no device may have been meant as a bridge's serial string.
    if (code == ENOENT && m_transport->Kind() == comm::vzkSerial && m_port.find('/') == std::string::npos) {
        if (comm::VQelCommCP2112::LibraryLoaded())
            reason += QStringLiteral(" (no serial device of that name, and no attached USB bridge has that "
                                     "serial string)");
        else
            reason += QStringLiteral(" (no serial device of that name; USB bridges were not looked for: %1)")
                          .arg(QString::fromStdString(comm::VQelCommCP2112::LibraryError()));
    }
    return reason;
}

bool TfrmQelTerminal::isMainChannel(comm::TChannel channel) const
{
    // The null channel and the transport itself both stand for the port as a whole; any other
    // channel is, for example, a client accepted by a listening TCP port.
    return channel == nullptr || channel == static_cast<comm::TChannelObject *>(m_transport);
}

QString TfrmQelTerminal::peerName(comm::TChannel channel) const
{
    // Clients of a TCP server are shown as HOST:PORT; every other channel is shown by the port
    // name.
    if (const auto *client = dynamic_cast<const comm::VQelTcpClient *>(channel))
        return QStringLiteral("%1:%2").arg(QString::fromStdString(client->Host())).arg(client->Port());
    return QString::fromStdString(m_port);
}

void TfrmQelTerminal::received(comm::TChannel channel, const char *data, uint16_t count)
{
    // Bridge texts are shown as whole extra lines, with error texts in red, and not as received
    // data. An error text also becomes the reason given in the next failure message. m_channelSeen
    // is cleared so that the next data does not end a line first.
    if (comm::VQelCommCP2112debugLevel level{}; isBridgeText(channel, level)) {
        const std::string text(data, count);
        if (level == comm::cp2112dlError)
            m_lastError = QString::fromStdString(text);
        term->AddLine(text, level == comm::cp2112dlError ? terminal::VQelTerminal_ltExtraR
                                                         : terminal::VQelTerminal_ltExtra);
        m_channelSeen = false;
        return;
    }
    // Bytes of another connection start a line of their own.
    if (m_channelSeen && channel != m_lastChannel)
        term->EndLine();
    m_lastChannel = channel;
    m_channelSeen = true;
    // Each line feed ends the shown line, so that line-oriented peers read as lines.
    std::size_t start = 0;
    // For "ab\ncd", "ab\n" is added and its line ended, while "cd" stays open and is continued by
    // the next chunk; the line feed itself stays in the shown text.
    for (std::size_t i = 0; i < count; ++i) {
        if (data[i] != '\n')
            continue;
        term->AddString(std::string(data + start, i + 1 - start), terminal::VQelTerminal_ltInLine);
        term->EndLine();
        start = i + 1;
    }
    if (start < count)
        term->AddString(std::string(data + start, count - start), terminal::VQelTerminal_ltInLine);
}

void TfrmQelTerminal::sendData(const char *data, int count)
{
    // A count of zero or less sends and shows nothing.
    if (count <= 0)
        return;
    const std::string bytes(data, static_cast<std::size_t>(count));
    // The bytes are echoed as an output line only when SendData reports success; otherwise a red
    // notice takes their place.
    if (m_transport && m_transport->Connected() && m_transport->SendData(data, count)) {
        term->AddLine(bytes, terminal::VQelTerminal_ltOutLine);
    } else {
        term->AddLine(text("NotSent", QStringLiteral("Not sent: the port is not connected")).toStdString(),
                      terminal::VQelTerminal_ltExtraR);
    }
    // After an output line the next received bytes do not end a line first, even when they come
    // from another channel.
    m_channelSeen = false;
}

void TfrmQelTerminal::stateChanged(comm::TChannel channel, comm::TCommState state)
{
    // Bridge text channels carry no state, so their changes are ignored.
    if (comm::VQelCommCP2112debugLevel level{}; isBridgeText(channel, level))
        return;
    if (!isMainChannel(channel)) {
        // A connection accepted by the listening port, or its end.
        if (state == comm::CommStateConnected) {
            // m_peers counts accepted clients; an end reported while the count is 0 adds no line
            // and does not make the count negative.
            ++m_peers;
            term->AddLine(text("PeerConnected", QStringLiteral("%1 connected")).arg(peerName(channel)).toStdString(),
                          terminal::VQelTerminal_ltExtraG);
        } else if (m_peers > 0) {
            --m_peers;
            term->AddLine(
                text("PeerDisconnected", QStringLiteral("%1 disconnected")).arg(peerName(channel)).toStdString(),
                terminal::VQelTerminal_ltExtraR);
        }
        // A client that comes or goes breaks the run of bytes from m_lastChannel, so the next data
        // does not end a line on its behalf.
        if (channel == m_lastChannel)
            m_channelSeen = false;
        updateState();
        return;
    }
    // CommStateFirst carries no state of its own; the transport's current state is used instead,
    // or Disconnected when there is no transport.
    if (state == comm::CommStateFirst)
        state = m_transport ? m_transport->GetState() : comm::CommStateDisconnected;
    // A repeated state adds no line but still refreshes the label.
    if (state == m_shownState) {
        updateState();
        return;
    }
    const QString port = QString::fromStdString(m_port);
    if (state == comm::CommStateConnected) {
        m_everConnected = true;
        term->AddLine(text("Connected", QStringLiteral("Connected: %1")).arg(port).toStdString(),
                      terminal::VQelTerminal_ltExtraG);
    } else if (state == comm::CommStateFailed) {
        QString line = text("Failed", QStringLiteral("Connection failed: %1")).arg(port);
        if (const QString reason = failureReason(); !reason.isEmpty())
            line += QStringLiteral(" (") + reason + QLatin1Char(')');
        term->AddLine(line.toStdString(), terminal::VQelTerminal_ltExtraR);
    } else if (m_shownState == comm::CommStateConnected) {
        term->AddLine(text("Disconnected", QStringLiteral("Disconnected: %1")).arg(port).toStdString(),
                      terminal::VQelTerminal_ltExtraR);
    }
    m_shownState = state;
    updateState();
    // OnOpenFailed fires only for a failure before any connection and outside OpenPort's own
    // failed start, whose reason OpenPort returns itself. A TCP client whose first connect fails
    // after OpenPort has returned true is one such case.
    if (state == comm::CommStateFailed && !m_everConnected && !m_opening && OnOpenFailed)
        OnOpenFailed(failureReason());
}

void TfrmQelTerminal::closeEvent(QCloseEvent *event)
{
    // The terminal's history is saved before the close is handled; closed is emitted only if the
    // close was accepted.
    if (term)
        term->SaveHistory();
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

} // namespace qel::qelterminal
