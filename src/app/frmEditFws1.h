// The device settings dialog: one device's network settings, checked as the user types; OK is
// enabled only while every address and the host name are valid and every field's text can be
// stored in the device code page. The address fields are wide enough for "255.255.255.255" in
// the dialog's font, and the dialog grows beyond its design size when its captions need it.
#pragma once

#include "app/DeviceInfo.h"
#include "app/DeviceReach.h"
#include "util/Component.h"

#include <QDialog>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qel::app {

class TfrmEditFws1 : public QDialog, public util::TComponent
{
    Q_OBJECT

public:
    static constexpr QRgb kInvalidColor = 0xFFC0C0;
    static constexpr QRgb kReadOnlyColor = 0xE0E0E0;

    explicit TfrmEditFws1(util::TComponent *owner = nullptr, QWidget *parent = nullptr);

    [[nodiscard]] QObject *Object() const override { return const_cast<TfrmEditFws1 *>(this); }

    // The list the index-based operations read and write (the main window's Devices).
    void SetDevices(TDeviceList *devices) { m_devices = devices; }
    // The texts of the hints under "Reached via" (the current language).
    void SetReachTexts(const TReachTexts &texts) { m_reachTexts = texts; }

    void LoadDevice(int index);
    [[nodiscard]] bool StoreDevice(int index);
    void LoadDevice(const TDeviceInfo &device);
    [[nodiscard]] bool StoreDevice(TDeviceInfo &device);

    bool ValidateInputs();
    // The hint of a field holding a character the device cannot store ("%1": the character).
    QString UnstorableCharHint = QStringLiteral("The device cannot store the character '%1'");
    bool IsValidIpEdit(QLineEdit *edit);

    QLineEdit *EditMac = nullptr;
    QLineEdit *EditSerial = nullptr;
    QLineEdit *EditRealip = nullptr;
    QLineEdit *EditHML = nullptr;
    QLineEdit *EditVersion = nullptr;
    QLineEdit *EditReach = nullptr; // interface and local address the device's reply came in on
    QRadioButton *RadioStatic = nullptr;
    QRadioButton *RadioDHCP = nullptr;
    QLineEdit *EditIpIP = nullptr;
    QLineEdit *EditIpMask = nullptr;
    QLineEdit *EditIpGate = nullptr;
    QLineEdit *EditIpDns1 = nullptr;
    QLineEdit *EditIpDns2 = nullptr;
    QLineEdit *EditHostname = nullptr;
    QLineEdit *EditComment = nullptr;
    QLabel *LabelInstructions = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void radioClick();
    bool checkStorable(QLineEdit *edit);
    void loadReach(const TDeviceInfo &d);
    void setEditColor(QLineEdit *edit, bool valid);
    QLabel *heading(const char *name, const QString &text);
    QLabel *label(const char *name, const QString &text);
    QLineEdit *edit(const char *name, bool readOnly);

    TDeviceList *m_devices = nullptr;
    TReachTexts m_reachTexts;
    QAction *m_markAction = nullptr; // the mark's icon in EditReach
};

} // namespace qel::app
