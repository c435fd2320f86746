// The bridge transport where the library file is missing, or lacks one of its functions: the
// worker does not start, opening fails with a text saying why, and the device list is empty.
#include "BridgeTestSupport.h"
#include "EventLoopWait.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qel::comm;
using qel::test::TBridgeRecorder;
using qel::test::WaitUntil;

namespace {

using qel::test::kBridgeLibraryChosen;

TEST(BridgeWithoutLibrary, OpeningFailsWithTheReasonAndTheListIsEmpty)
{
    ASSERT_TRUE(kBridgeLibraryChosen);
    EXPECT_FALSE(VQelCommCP2112::LibraryLoaded());
    EXPECT_NE(VQelCommCP2112::LibraryError().find(QEL_BRIDGE_MISSING), std::string::npos)
        << VQelCommCP2112::LibraryError();
    EXPECT_TRUE(VQelCommCP2112::DeviceList().empty());
    EXPECT_FALSE(VQelCommCP2112::IsDeviceName("STANDIN01"));

    auto *usb = new VQelCommCP2112(nullptr, "Bridge");
    TBridgeRecorder rec;
    rec.Attach(*usb);
    usb->SetDeviceName("STANDIN01");
    EXPECT_FALSE(usb->StartComm());
    EXPECT_FALSE(usb->Connected());
    EXPECT_EQ(usb->GetState(), CommStateFailed);
    EXPECT_FALSE(usb->SendData("x", 1));
    ASSERT_TRUE(WaitUntil([&] { return !rec.states.empty() && !rec.texts.empty(); }));
    EXPECT_EQ(rec.states.front(), CommStateFailed);
    EXPECT_TRUE(rec.Has(cp2112dlError, "library not available")) << rec.texts.front().text;
    usb->StopComm();
    EXPECT_EQ(usb->GetState(), CommStateDisconnected);
    usb->Release();
}

} // namespace
