// The configurator's windows for tests: created as the program creates them, with the seams that
// would block or leave the process answered by the test (web addresses, the error message, the
// settings dialog), and helpers to read the device list as the user sees it.
#pragma once

#include "RecordingTransport.h"
#include "app/ApplicationWindows.h"
#include "app/DeviceListModel.h"
#include "app/frmEditFws1.h"
#include "app/frmMain.h"
#include "app/frmSettings.h"
#include "app/LinkLabel.h"
#include "comm/TTimer.h"
#include "comm/VQelTopDistributor.h"
#include "comm/udp/VQelUdp.h"
#include "util/Component.h"
#include "util/SettingsStore.h"

#include <QApplication>
#include <QTableView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::test {

class AppWindows
{
public:
    // recording: the com handler becomes a recorder (for tests outside the network harness).
    // firstRun: nothing is remembered from an earlier run (else the settings store is kept).
    explicit AppWindows(bool recording, bool firstRun = true)
    {
        if (firstRun)
            (void)util::TSettingsStore().DeleteKey("Software\\QEL s.r.o.");
        windows = app::CreateApplicationWindows(application);
        main = windows.frmMain;
        dialog = windows.frmEditFws1;
        main->OpenUrl = [this](const QUrl &url) {
            openedUrls.push_back(url.toString());
            return browserAvailable;
        };
        main->ShowErrorMessage = [this](const QString &text, const QString &caption) {
            errors.push_back(text + QLatin1Char('|') + caption);
            if (whileErrorShown)
                whileErrorShown();
        };
        main->ExecEditDialog = [this](app::TfrmEditFws1 &d) {
            ++dialogRuns;
            return answerDialog ? answerDialog(d) : int(QDialog::Rejected);
        };
        if (recording) {
            recorder = new RecordingTransport(main, "Recorder");
            main->VQelTopDistributor1->SetComHandler(recorder);
        }
    }
    ~AppWindows()
    {
        for (auto &peer : peers)
            main->VQelTopDistributor1->DeleteChannel(peer.get());
        application.DestroyComponents();
    }

    // A datagram from a device, as the first transport hands it to the top distributor.
    void Receive(const std::string &address, int port, const std::string &data)
    {
        comm::VQelUdpClient *from = nullptr;
        for (auto &p : peers)
            if (p->Address() == address && p->Port() == port)
                from = p.get();
        if (!from) {
            peers.push_back(std::make_unique<comm::VQelUdpClient>(main->VQelUdp1, address, port));
            from = peers.back().get();
        }
        main->VQelTopDistributor1->ReceiveHandler(main->VQelUdp1, from, data.data(),
                                                  static_cast<uint16_t>(data.size()));
    }

    [[nodiscard]] QString Cell(int row, int column) const
    {
        return main->VSTDevices->model()->index(row, column).data().toString();
    }
    [[nodiscard]] int Rows() const { return main->VSTDevices->model()->rowCount(); }

    util::TComponent application{nullptr, "Application"};
    app::TApplicationWindows windows;
    app::TfrmMain *main = nullptr;
    app::TfrmEditFws1 *dialog = nullptr;
    RecordingTransport *recorder = nullptr;
    std::vector<QString> openedUrls;
    bool browserAvailable = true;
    std::vector<QString> errors;
    std::function<void()> whileErrorShown;
    std::function<int(app::TfrmEditFws1 &)> answerDialog;
    int dialogRuns = 0;
    std::vector<std::unique_ptr<comm::VQelUdpClient>> peers;
};

inline std::string DeviceReply(const std::string &mac, const std::string &serial, const std::string &name,
                               const std::string &comment = "c", const std::string &ip = "10.0.0.2")
{
    return "*PRODUCT=" + mac + ";HML2;" + serial + ";1.0\rIP=static;" + ip + ";255.255.255.0;10.0.0.1;10.0.0.1\rNAME="
        + name + "\rCOMMENT=" + comment + "\r";
}

} // namespace qel::test
