/*
 * Runs one command-line invocation. TCommandLineRun parses the arguments and loads the language
 * texts, then either prints help or the version, or builds the scan components, a counting
 * transport link and a scan sequencer over a view that shows nothing. The sequencer only advances
 * while the Qt event loop runs, so each step waits with runUntil, which polls a condition up to a
 * time limit. A set command scans, finds the device by MAC, shows the change, asks for
 * confirmation unless --yes is given, writes, and with --verify waits for the next scan and
 * compares. Messages go to the error stream and results to the output stream.
 */
#include "app/CommandLine.h"

#include "app/CommandLineOptions.h"
#include "app/DeviceExport.h"
#include "app/DeviceText.h"
#include "app/ScanComponents.h"
#include "app/SequencerComm.h"
#include "comm/TTimer.h"
#include "comm/VQelTopDistributor.h"
#include "comm/udp/VQelUdp.h"
#include "language/BuiltinTexts.h"
#include "language/VQelLanguage.h"
#include "util/Component.h"
#include "util/NetworkInterfaces.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>

namespace qel::app {

namespace {

// Language section that holds every message of the command line; text() and captions() read from
// it.
constexpr const char *kSection = "CommandLine";
// A scan takes about 4 s; these only end a wait that something went wrong with.
constexpr int kScanLimitMs = 15000;
constexpr int kWriteLimitMs = 15000;
// Twice the other limits, because it must cover the sequencer's own delay before it starts the
// rescan that verify waits for.
constexpr int kRescanLimitMs = 30000;
// The found notices owed after a scan go out one per tick, as the window sends them; a very
// large list is not waited for to the end.
constexpr int kNoticeLimitMs = 5000;

// The window's progress, list and buttons have nothing to show here; a failed write is noted.
class TQuietView : public TSequencerView
{
public:
    void SetRowCount(int) override {}
    void UpdateButtons() override {}
    void RepaintList() override {}
    void ProgressChanged(const TProgress &) override {}
    void SetStartButtonCaption(const QString &) override {}
    // The only view callback with a body. write() reads WriteFailed both to stop waiting and to
    // choose its message. Nothing resets it, so it stays set for the rest of the run.
    void ShowWriteError(const QString &text, const QString &) override
    {
        WriteFailed = true;
        WriteFailText = text;
    }

    bool WriteFailed = false;
    QString WriteFailText;
};

// The window's link to the transports, counting the sends that failed: a scan that found
// nothing because nothing could be sent ends with a network error instead of an empty list.
class TCountingComm : public TSequencerComm
{
public:
    // Hands the distributor and both UDP transports to the base link, but only the first transport
    // is watched for failures; it is the one start() may bind to --interface.
    TCountingComm(const TScanComponents &c)
        : TSequencerComm(*c.VQelTopDistributor1, *c.VQelUdp1, *c.VQelUdp2), m_udp(*c.VQelUdp1)
    {
    }

    // After Attach: the transport reports sends that failed (an interface that refused one, no
    // usable interface at all) through its error event; any handler already there still runs.
    void Watch()
    {
        // The existing handler is captured by value and called after counting, so whatever Attach
        // installed keeps working.
        comm::TQelGenericErrorProc previous = m_udp.OnError;
        m_udp.OnError = [this, previous](util::TComponent *sender, int severity, const std::string &text) {
            // Only severity 2 and above counts as a failed send; lower severities just pass
            // through to the previous handler.
            if (severity >= 2) {
                ++Failed;
                LastError = text;
            }
            if (previous)
                previous(sender, severity, text);
        };
    }

    void SendComData(uint32_t &TheTime, const std::string &data) override
    {
        // An exception from the base send is counted and then rethrown unchanged, so the sequencer
        // still sees it.
        try {
            TSequencerComm::SendComData(TheTime, data);
        } catch (const std::exception &e) {
            ++Failed;
            LastError = e.what();
            throw;
        }
        // The transport opens its socket at the first send; when that fails it sends nothing.
        if (!m_udp.Connected()) {
            ++Failed;
            LastError = "UDP socket not open";
        }
    }

    // Failed only ever grows. Callers copy it before an action and compare afterwards to tell
    // whether that action had a failure. LastError holds the text of the most recent one.
    int Failed = 0;
    std::string LastError;

private:
    comm::VQelUdp &m_udp;
};

// Runs the event loop until `done` or the time limit; true when done.
bool runUntil(const std::function<bool()> &done, int limitMs)
{
    // Checking first means no loop is started when the condition already holds.
    if (done())
        return true;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    // Polling every 5 ms inside a running loop lets the sequencer's timers and sockets work
    // between checks. The limit only stops the loop; the final done() decides the result, so a
    // timeout returns false.
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() > limitMs)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return done();
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

bool sameMac(const std::string &deviceMac, const QString &wanted)
{
    // The device's MAC is converted from its code page and compared with the typed text ignoring
    // case, so a MAC typed in either case matches.
    return DeviceToWide(deviceMac).compare(wanted, Qt::CaseInsensitive) == 0;
}

// Position of the export column with this key, or -1. captions() lists columns in the same order,
// so the result also indexes the caption list.
int columnOf(std::string_view key)
{
    const std::vector<TExportColumn> &columns = ExportColumns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (key == columns[i].Key)
            return static_cast<int>(i);
    return -1;
}

class TCommandLineRun
{
public:
    TCommandLineRun(std::ostream &out, std::ostream &err, std::istream &in) : m_out(out), m_err(err), m_in(in) {}
    ~TCommandLineRun()
    {
        // m_link is set only once start() got past the interface check. The timer is stopped, the
        // scan channels forgotten and the link detached before the owner destroys the components
        // they point into.
        if (m_link) {
            m_scan.Timer1->SetEnabled(false);
            ForgetScanChannels(m_scan);
            m_link->Detach();
        }
        m_owner.DestroyComponents();
    }

    int Run(const QStringList &arguments)
    {
        // The language is created even when parsing failed. The parser keeps the language it read
        // before the error, so the usage message itself comes out translated.
        const TCommandLineError error = ParseCommandLine(arguments, m_options);
        m_language = language::CreateLanguageWithBuiltinTexts(
            &m_owner, "VQelLanguage1", [](language::VQelLanguage &l) { l.SetCfgDirectory("."); }, nullptr);
        // A LanguageId of 0 leaves the default language in place.
        if (m_options.LanguageId != 0)
            m_language->SetLanguageId(m_options.LanguageId);
        if (!error.Key.empty()) {
            const QString message = text(error.Key);
            // Only a message containing %1 receives the offending argument, so a message without a
            // placeholder is never given an unused arg().
            say(message.contains(QLatin1String("%1")) ? message.arg(error.Argument) : message);
            say(text("SeeHelp"));
            return ExitUsage;
        }
        switch (m_options.Action) {
        case TCommandLineOptions::TAction::Help:
            help();
            return ExitSuccess;
        case TCommandLineOptions::TAction::Version:
            m_out << "qel-ip-configurator " << QEL_VERSION_MAJOR << '.' << QEL_VERSION_MINOR << '.'
                  << QEL_VERSION_PATCH << '.' << QEL_VERSION_TWEAK << '\n';
            return ExitSuccess;
        case TCommandLineOptions::TAction::Scan:
            return scanCommand();
        case TCommandLineOptions::TAction::Set:
            return setCommand();
        // With no parse error the action is never None, because the parser reports NoAction in
        // that case; default still returns the usage code.
        default:
            return ExitUsage;
        }
    }

private:
    // The item selects one entry of a numbered list. When the language has no such text, the key
    // itself is returned.
    QString text(const std::string &key, int item = -1) const
    {
        return m_language->GetQText(kSection, key, item, QString::fromStdString(key));
    }
    // Each message is flushed at once, so progress appears before the long waits and stays
    // separate from results on the output stream.
    void say(const QString &line) { m_err << utf8(line) << '\n' << std::flush; }

    void help()
    {
        // Help_Count gives the number of help lines. If it is missing, the key text "Help_Count"
        // comes back, toInt() yields 0, and no help lines are printed.
        const int lines = text("Help_Count").toInt();
        for (int i = 0; i < lines; ++i)
            m_out << utf8(text("Help", i)) << '\n';
    }

    // Column headers in ExportColumns order, translated under "Col_" plus the key, with the
    // built-in caption as the fallback.
    QStringList captions() const
    {
        QStringList list;
        for (const TExportColumn &c : ExportColumns())
            list << m_language->GetQText(kSection, std::string("Col_") + c.Key, -1, QString::fromLatin1(c.Caption));
        return list;
    }

    // The components as the window has them; --interface restricts the first transport.
    int start()
    {
        // The same components the window uses, all owned by m_owner.
        m_scan = CreateScanComponents(&m_owner);
        if (!m_options.Interface.isEmpty()) {
            const std::string name = utf8(m_options.Interface);
            util::TQelNetworkInterfaceList interfaces;
            (void)util::GetNetworkInterfaces(interfaces);
            // Up and loopback are masked together and only up may remain, so an interface that is
            // down, or a loopback one, is refused with ExitNetwork before anything is sent.
            const bool usable = std::any_of(interfaces.begin(), interfaces.end(), [&name](const auto &entry) {
                return entry.Name == name && (entry.Flags & (util::kIffUp | util::kIffLoopback)) == util::kIffUp;
            });
            if (!usable) {
                say(text("NoInterface").arg(m_options.Interface));
                return ExitNetwork;
            }
            m_scan.VQelUdp1->SetBroadcastInterface(name);
        }
        // The order matters. The text lookup is set first, then the sequencer is built over the
        // link and view, Attach connects them, and Watch comes last so it wraps the error handler
        // that is in place after Attach.
        m_link = std::make_unique<TCountingComm>(m_scan);
        m_link->OnGetText = [this](const std::string &key) {
            return m_language->GetQText("Texts", key, -1, QString::fromStdString(key));
        };
        m_sequencer = std::make_unique<TScanSequencer>(*m_link, m_view);
        m_link->Attach(*m_sequencer);
        m_link->Watch();
        return ExitSuccess;
    }

    // One scan with the window's requests and timing; false when it found nothing because the
    // requests could not be sent.
    bool scan()
    {
        // Failures are counted from here, so failures from an earlier step are not blamed on this
        // scan.
        const int failedBefore = m_link->Failed;
        m_sequencer->StartScan();
        // State 1 marks a finished scan in this code; verify likewise waits for the state to leave
        // 1 and come back. A scan that never finishes is cut off, and its list is used as it
        // stands.
        runUntil([this] { return m_sequencer->ScanState() == 1; }, kScanLimitMs);
        // Then waits while any device still has NotifyFound set, so the owed found notices go out
        // before the list is read, for at most kNoticeLimitMs.
        runUntil(
            [this] {
                for (const TDeviceInfo &d : m_sequencer->Devices())
                    if (d.NotifyFound)
                        return false;
                return true;
            },
            kNoticeLimitMs);
        // An empty list together with failed sends is a network error. Failed sends while devices
        // still answered only give a warning, and the scan counts as good.
        if (m_sequencer->Devices().empty() && m_link->Failed > failedBefore) {
            say(text("NetworkError").arg(QString::fromStdString(m_link->LastError)));
            return false;
        }
        if (m_link->Failed > failedBefore)
            say(text("SomeSendsFailed").arg(QString::fromStdString(m_link->LastError)));
        return true;
    }

    int scanCommand()
    {
        if (const int e = start(); e != ExitSuccess)
            return e;
        say(text("Scanning"));
        if (!scan())
            return ExitNetwork;
        const TDeviceList &devices = m_sequencer->Devices();
        // Only the formatted list goes to the output stream; the count goes to the error stream,
        // so redirected output holds nothing but the list.
        m_out << utf8(FormatDevices(devices, m_options.Format, captions())) << std::flush;
        say(text("Found").arg(devices.size()));
        return ExitSuccess;
    }

    // Index of the first device whose MAC matches, or -1.
    int find(const QString &mac) const
    {
        const TDeviceList &devices = m_sequencer->Devices();
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (sameMac(devices[i].Mac, mac))
                return static_cast<int>(i);
        return -1;
    }

    // The settings the command line can change, by their export columns.
    static const std::vector<int> &settingColumns()
    {
        // Built once, on the first call. This order is the order in which showChange and verify
        // report settings.
        static const std::vector<int> columns = {columnOf("mode"), columnOf("ip"),   columnOf("mask"),
                                                 columnOf("gateway"), columnOf("dns"), columnOf("name"),
                                                 columnOf("comment")};
        return columns;
    }

    bool confirmed()
    {
        // The prompt has no newline, so it is flushed to show before reading. At end of input the
        // answer counts as no, so a run with no input and no --yes writes nothing.
        m_err << utf8(text("Confirm")) << std::flush;
        std::string answer;
        if (!std::getline(m_in, answer))
            return false;
        const QString a = QString::fromStdString(answer).trimmed().toLower();
        // After trimming and lowering case, only y, yes, a and ano accept; anything else, an empty
        // line included, declines.
        return a == QLatin1String("y") || a == QLatin1String("yes") || a == QLatin1String("a") ||
               a == QLatin1String("ano");
    }

    int setCommand()
    {
        // Every invalid value is reported before anything is built or sent, and any one of them
        // gives ExitUsage.
        const std::vector<TSettingError> invalid = CheckSettings(m_options);
        for (const TSettingError &e : invalid)
            say(text(e.Key).arg(e.Value));
        if (!invalid.empty())
            return ExitUsage;
        if (const int e = start(); e != ExitSuccess)
            return e;
        say(text("Scanning"));
        if (!scan())
            return ExitNetwork;
        const int index = find(m_options.Mac);
        if (index < 0) {
            say(text("NotFound").arg(m_options.Mac));
            return ExitNotDone;
        }
        TDeviceList &devices = m_sequencer->Devices();
        // The change is worked out on a copy, so showChange compares the sequencer's record with
        // the copy. write() later applies the options to the record itself.
        TDeviceInfo updated = devices[static_cast<std::size_t>(index)];
        ApplySettings(m_options, updated);
        showChange(devices[static_cast<std::size_t>(index)], updated);
        if (!m_options.Yes && !confirmed()) {
            say(text("Declined"));
            return ExitNotDone;
        }
        if (const int e = write(index); e != ExitSuccess)
            return e;
        // Verification compares against the copy, which holds the record as it was at the time of
        // writing.
        return m_options.Verify ? verify(updated) : ExitSuccess;
    }

    void showChange(const TDeviceInfo &now, const TDeviceInfo &updated)
    {
        const QStringList before = ExportValues(now);
        const QStringList after = ExportValues(updated);
        const QStringList names = captions();
        // The device's MAC and address come first, then every setting whose exported text differs.
        // When nothing differs, NoChange is shown and the write still goes ahead after
        // confirmation.
        say(text("Device").arg(before[columnOf("mac")], before[columnOf("address")]));
        bool any = false;
        for (const int c : settingColumns()) {
            if (before[c] == after[c])
                continue;
            any = true;
            say(text("Change").arg(names[c], before[c], after[c]));
        }
        if (!any)
            say(text("NoChange"));
    }

    int write(int index)
    {
        // Only the settings change; the sequencer keeps the record's flags.
        ApplySettings(m_options, m_sequencer->Devices()[static_cast<std::size_t>(index)]);
        // RequestWrite only marks the record; the actual sending happens while runUntil runs the
        // event loop.
        m_sequencer->RequestWrite(index);
        say(text("Writing"));
        const int failedBefore = m_link->Failed;
        runUntil(
            [this, index] {
                const TDeviceList &list = m_sequencer->Devices();
                if (m_view.WriteFailed || static_cast<std::size_t>(index) >= list.size())
                    return true;
                const TDeviceInfo &d = list[static_cast<std::size_t>(index)];
                return !d.WriteRequested && d.WriteInProgress && m_sequencer->ScanState() == 1;
            },
            kWriteLimitMs);
        // Success needs no reported failure and state 1. A wait that timed out in another state
        // falls through to the failure messages.
        if (!m_view.WriteFailed && m_sequencer->ScanState() == 1) {
            say(text("Written"));
            return ExitSuccess;
        }
        if (m_link->Failed > failedBefore)
            say(text("NetworkError").arg(QString::fromStdString(m_link->LastError)));
        // The view's text is used when a failure was reported; otherwise the text comes from
        // WriteFailText in the Texts section.
        say(m_view.WriteFailed ? m_view.WriteFailText
                               : m_language->GetQText("Texts", "WriteFailText", -1, QStringLiteral("WriteFailText")));
        // Failed sends during the write make it a network error (3); without them, the device
        // simply did not acknowledge (1).
        return m_link->Failed > failedBefore ? ExitNetwork : ExitNotDone;
    }

    // The sequencer rescans by itself 19 s after the acknowledgement, as the window does; the
    // device must then show what was written (its address only when static: with DHCP the
    // network gives it one).
    int verify(const TDeviceInfo &written)
    {
        say(text("Verifying"));
        // Waits for the rescan to begin (the state leaves 1) for up to 30 s, then for it to finish
        // for up to 15 s. Neither timeout is reported; the comparison uses the list as it then
        // stands.
        runUntil([this] { return m_sequencer->ScanState() != 1; }, kRescanLimitMs);
        runUntil([this] { return m_sequencer->ScanState() == 1; }, kScanLimitMs);
        // The device is looked up again by MAC rather than reusing the write's index.
        const int index = find(DeviceToWide(written.Mac));
        if (index < 0) {
            say(text("VerifyMissing").arg(DeviceToWide(written.Mac)));
            return ExitNotDone;
        }
        const QStringList shown = ExportValues(m_sequencer->Devices()[static_cast<std::size_t>(index)]);
        const QStringList expected = ExportValues(written);
        const QStringList names = captions();
        bool same = true;
        for (const int c : settingColumns()) {
            // Address columns are skipped for a DHCP device. Every other setting must show exactly
            // what was exported from the written record. The VerifyMismatch header is printed
            // once, before the first mismatch.
            const bool address = c == columnOf("ip") || c == columnOf("mask") || c == columnOf("gateway") ||
                                 c == columnOf("dns");
            if ((address && !written.IsStatic) || shown[c] == expected[c])
                continue;
            if (same)
                say(text("VerifyMismatch"));
            same = false;
            say(text("Mismatch").arg(names[c], shown[c], expected[c]));
        }
        if (!same)
            return ExitNotDone;
        say(text("Verified"));
        return ExitSuccess;
    }

    std::ostream &m_out;
    std::ostream &m_err;
    std::istream &m_in;
    TCommandLineOptions m_options;
    // Owns the language and scan components made in this run; the destructor empties it.
    util::TComponent m_owner{nullptr, "CommandLine"};
    language::VQelLanguage *m_language = nullptr;
    TScanComponents m_scan;
    TQuietView m_view;
    // Null until start() links the components; the destructor uses it to tell whether there is
    // anything to detach.
    std::unique_ptr<TCountingComm> m_link;
    std::unique_ptr<TScanSequencer> m_sequencer;
};

} // namespace

// One run object per call, so all its components are destroyed before the exit code is returned.
int RunCommandLine(const QStringList &arguments, std::ostream &out, std::ostream &err, std::istream &in)
{
    TCommandLineRun run(out, err, in);
    return run.Run(arguments);
}

} // namespace qel::app
