// A top distributor that ends loading with AutomaticCreate on and no transport makes a serial
// port transport of its own (this executable links the default-transport part of the library).
#include "SerialTestSupport.h"
#include "comm/TTimer.h"
#include "comm/VQelTopDistributor.h"
#include "comm/serial/TVQSComm32.h"

#include <gtest/gtest.h>

namespace {

using namespace qel::comm;
using qel::test::PtyPair;
using qel::test::WaitUntil;

TEST(SerialAutomaticCreate, TheTopDistributorMakesAndOwnsASerialTransport)
{
    qel::util::TComponent window;
    window.BeginLoading();
    auto *top = new VQelTopDistributor(&window, "VQelTopDistributor1");
    window.EndLoading();

    auto *com = dynamic_cast<TVQSComm32 *>(top->ComHandler());
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(com->Name(), "VQelCOMHandler");
    EXPECT_EQ(com->Owner(), top);
    EXPECT_TRUE(top->OwnsComHandler());
    // Made after loading: it opens nothing until the program says which port.
    EXPECT_FALSE(com->Connected());
    EXPECT_EQ(com->LastError(), 0);

    // Data of the port reaches the distributor's main-channel buffer.
    PtyPair pty;
    com->SetAutoReconnect(false);
    com->SetCommPort(pty.Path());
    ASSERT_TRUE(com->StartComm()) << com->LastErrorText();
    pty.Send("through the tree");
    EXPECT_TRUE(WaitUntil([&] { return top->TopRecord(0).Data == "through the tree"; }));
    // Sent data goes out through it.
    uint32_t now = 0;
    top->SendComData(now, "out");
    EXPECT_EQ(pty.Receive(3), "out");
    top->DeleteChannel(nullptr);
}

TEST(SerialAutomaticCreate, NoneIsMadeWhenATransportIsSetOrAutomaticCreateIsOff)
{
    qel::util::TComponent window;
    window.BeginLoading();
    auto *off = new VQelTopDistributor(&window, "Off");
    off->SetAutomaticCreate(false);
    auto *set = new VQelTopDistributor(&window, "Set");
    auto *mine = new TVQSComm32(&window, "Mine");
    mine->SetAutoReconnect(false);
    set->SetComHandler(mine);
    window.EndLoading();
    EXPECT_EQ(off->ComHandler(), nullptr);
    EXPECT_EQ(off->Timer(), nullptr);
    EXPECT_EQ(set->ComHandler(), mine);
    EXPECT_FALSE(set->OwnsComHandler());
    EXPECT_EQ(set->FindComponent("VQelCOMHandler"), nullptr);
}

} // namespace
