// The main window without a network: the top distributor's com handler is a recorder and the
// timer is driven by hand with the settable clock, so scans and writes run in no time and
// nothing reaches a socket.
#pragma once

#include "AppTestSupport.h"
#include "TestClock.h"

#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace qel::test {

class MainWindowTest : public ::testing::Test
{
protected:
    MainWindowTest()
    {
        createdFrame = w.main->frameGeometry();
        w.main->Timer1->SetEnabled(false);
        w.main->show();
        QApplication::processEvents(); // deferred translation of the later windows
    }
    void tick(uint32_t ms = 20)
    {
        clock.advance(ms);
        w.main->VQelTopDistributor1->TimerTick(nullptr);
    }
    void ticksFor(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 20)
            tick();
    }
    // A scan with the given replies arriving during the probes.
    void scan(const std::vector<std::pair<std::string, std::string>> &replies)
    {
        QTest::mouseClick(w.main->Button1, Qt::LeftButton);
        while (w.main->Sequencer().ScanState() != 7)
            tick();
        for (const auto &[address, reply] : replies)
            w.Receive(address, 111, reply);
        while (w.main->Sequencer().ScanState() != 1)
            tick();
    }
    void focusCell(int row, int column)
    {
        w.main->VSTDevices->setFocus();
        w.main->VSTDevices->setCurrentIndex(w.main->VSTDevices->model()->index(row, column));
    }
    // Confirms the settings dialog of a row unchanged and runs the write until its request is out.
    void writeRow(int row)
    {
        w.answerDialog = [](app::TfrmEditFws1 &) { return int(QDialog::Accepted); };
        w.main->EditDevice(row);
        tick();
        tick();
    }
    std::vector<std::string> sentWithPrefix(char prefix) const
    {
        std::vector<std::string> out;
        for (const auto &s : w.recorder->sent)
            if (!s.empty() && s[0] == prefix)
                out.push_back(s);
        return out;
    }

    test::TestClock clock;
    test::AppWindows w{true};
    QRect createdFrame; // the main window's frame when it was created, before it was shown
};


} // namespace qel::test
