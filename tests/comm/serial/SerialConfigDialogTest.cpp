// The serial port's settings dialog: what it lists and shows, and ShowConfigDialog driven
// through it (OK applies to the open port, Cancel changes nothing, a new port moves there).
#include "SerialTestSupport.h"
#include "comm/serial/TSerialConfigDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace qel::comm;
using qel::test::PtyPair;

// Runs `act` on the dialog once ShowConfigDialog has it on screen.
void WhenShown(const std::function<void(TSerialConfigDialog &)> &act)
{
    // The timer lives on the heap and polls every 5 ms because ShowConfigDialog blocks in the
    // dialog's modal loop. The timeout lambda runs from inside that loop, so the test code can act
    // on the dialog while ShowConfigDialog is still waiting.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // activeModalWidget is null until the dialog is up, and qobject_cast gives null for any
        // other modal widget, so the timer keeps polling until this dialog appears.
        if (auto *dialog = qobject_cast<TSerialConfigDialog *>(QApplication::activeModalWidget())) {
            // The timer stops before act runs, so a later tick cannot run act a second time while
            // act is clicking OK or Cancel.
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        }
    });
    timer->start();
}

TEST(SerialConfigDialog, ListsThePortsAndShowsTheValues)
{
    // The port names passed to the constructor fill cmbPort, so it holds exactly two entries.
    TSerialConfigDialog dialog({"/dev/ttyS0", "/dev/ttyUSB0"});
    ASSERT_EQ(dialog.cmbPort->count(), 2);
    // There are 20 rates, the same table that SerialConfigTest walks. Each combo is indexed by its
    // enum value, which is why the other tests cast an enum to int to pick an item.
    EXPECT_EQ(dialog.cmbBaudRate->count(), 20);
    EXPECT_EQ(dialog.cmbBaudRate->itemText(7).toStdString(), "14400");
    EXPECT_EQ(dialog.cmbDataBits->itemText(0).toStdString(), "4");
    EXPECT_EQ(dialog.cmbParity->itemText(3).toStdString(), "Mark");
    EXPECT_EQ(dialog.cmbStopBits->itemText(1).toStdString(), "1.5");
    const TSerialDialogSettings values{"/dev/pts/9", TBaudRate::_256000, TDataBits::_7, TParity::Space,
                                       TStopBits::_2, TSerialFlow::XOnXOff};
    // "/dev/pts/9" is neither of the two listed ports, so SetValues adds it and the count goes
    // from 2 to 3.
    dialog.SetValues(values);
    // A port that is not listed is added and chosen.
    EXPECT_EQ(dialog.cmbPort->count(), 3);
    EXPECT_EQ(dialog.Values(), values);
    // "/dev/ttyUSB0" is already listed, so it is only chosen and the count stays at 3.
    dialog.SetValues({"/dev/ttyUSB0", TBaudRate::____110, TDataBits::_4, TParity::None, TStopBits::_1,
                      TSerialFlow::None});
    EXPECT_EQ(dialog.cmbPort->count(), 3);
    EXPECT_EQ(dialog.Values().Port, "/dev/ttyUSB0");
}

TEST(SerialConfigDialog, OkAppliesToTheOpenPortAndCancelChangesNothing)
{
    // Without an installed dialog, ShowConfigDialog shows nothing and returns false, as
    // SerialConfigTest checks.
    InstallSerialConfigDialog();
    PtyPair pty;
    qel::test::PtyComm c(pty.Path());
    TVQSComm32 &comm = c.comm;
    // opens is a reference, so each later read sees how many times the port has been opened up to
    // that point.
    const int &opens = c.opens;
    // The rate is set before StartComm so the port opens at 9600, which the dialog must then show.
    comm.SetBaudRate(TBaudRate::___9600);
    ASSERT_TRUE(comm.StartComm());

    TSerialDialogSettings shown;
    WhenShown([&](TSerialConfigDialog &d) {
        shown = d.Values();
        d.cmbBaudRate->setCurrentIndex(static_cast<int>(TBaudRate::__57600));
        d.cmbParity->setCurrentIndex(static_cast<int>(TParity::Odd));
        d.cmbFlow->setCurrentIndex(static_cast<int>(TSerialFlow::Hardware));
        d.btnOk->click();
    });
    EXPECT_TRUE(comm.ShowConfigDialog());
    // shown holds what the dialog was filled with from the open port: the pty path, 9600, and the
    // defaults for everything else.
    EXPECT_EQ(shown, (TSerialDialogSettings{pty.Path(), TBaudRate::___9600, TDataBits::_8, TParity::None,
                                            TStopBits::_1, TSerialFlow::None}));
    EXPECT_EQ(comm.BaudRate(), TBaudRate::__57600);
    EXPECT_EQ(comm.Parity(), TParity::Odd);
    // Hardware flow sets both the CTS handshake and the RTS handshake control.
    EXPECT_TRUE(comm.Signals().CTSHandshake);
    EXPECT_EQ(comm.Signals().RTSControl, VQelSignalControl_RTSHandshake);
    EXPECT_TRUE(comm.Connected());
    // opens is still 1, so the new settings went to the open port without closing and reopening
    // it.
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(ReadLineRate(pty.Master()), 57600u);
    // The pty's termios carries CRTSCTS once hardware flow is applied.
    EXPECT_TRUE(pty.Settings().c_cflag & CRTSCTS);

    std::string before;
    comm.GetConfigAsString(before);
    WhenShown([](TSerialConfigDialog &d) {
        d.cmbBaudRate->setCurrentIndex(0);
        d.cmbFlow->setCurrentIndex(static_cast<int>(TSerialFlow::XOnXOff));
        d.btnCancel->click();
    });
    // ShowConfigDialog returns true on Cancel as well; only the unchanged settings show that the
    // change was dropped.
    EXPECT_TRUE(comm.ShowConfigDialog());
    std::string after;
    comm.GetConfigAsString(after);
    // Comparing the whole configuration text catches any item that Cancel might have changed.
    EXPECT_EQ(after, before);
    EXPECT_TRUE(comm.Signals().CTSHandshake);
    EXPECT_EQ(opens, 1);
}

TEST(SerialConfigDialog, ANewPortIsOpenedWithAllTheNewSettings)
{
    InstallSerialConfigDialog();
    PtyPair first, second;
    qel::test::PtyComm c(first.Path());
    TVQSComm32 &comm = c.comm;
    const int &opens = c.opens;
    ASSERT_TRUE(comm.StartComm());
    WhenShown([&](TSerialConfigDialog &d) {
        d.cmbPort->setCurrentText(QString::fromStdString(second.Path()));
        d.cmbBaudRate->setCurrentIndex(static_cast<int>(TBaudRate::_115200));
        d.cmbFlow->setCurrentIndex(static_cast<int>(TSerialFlow::XOnXOff));
        d.btnOk->click();
    });
    EXPECT_TRUE(comm.ShowConfigDialog());
    EXPECT_EQ(comm.CommPort(), second.Path());
    EXPECT_TRUE(comm.Connected());
    // A second open shows that choosing another port closes the first one and opens the new one.
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(ReadLineRate(second.Master()), 115200u);
    // XOnXOff flow turns on both IXON and IXOFF on the new port.
    EXPECT_TRUE(second.Settings().c_iflag & IXON);
    EXPECT_TRUE(second.Settings().c_iflag & IXOFF);
}

} // namespace
