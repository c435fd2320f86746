// The bridge transport against the stand-in bridge library: opening by serial string, framed and
// raw writes, reads in the three protocols, diagnostic texts at their levels, recovery, the
// device list, and calls from inside the transport's own events.
#include "BridgeTestSupport.h"
#include "EventLoopWait.h"
#include "../tcp/NoticeCapture.h"

#include "util/TextHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qel::comm;
using qel::test::Settle;
using qel::test::TBridgeRecorder;
using qel::test::WaitUntil;

namespace {

using qel::test::kBridgeLibraryChosen;

std::string Hex(const std::string &bytes)
{
    std::string hex = qel::util::BytesToHexText(bytes);
    std::string compact;
    for (char c : hex)
        if (c != ' ')
            compact += c;
    return compact;
}

// Gives n bytes counting up by one from first, e.g. Bytes(3, 7) is 07 08 09; the largest value any
// call here makes is 106.
std::string Bytes(size_t n, int first = 0)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(first + i));
    return s;
}

// Frees through Release rather than delete: the destruction test shows that a plain delete also
// closes and tells the owner link, but raises a notice besides.
struct TFreeDeleter
{
    void operator()(VQelCommCP2112 *usb) const { usb->Release(); }
};
using TBridgePtr = std::unique_ptr<VQelCommCP2112, TFreeDeleter>;

class BridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kBridgeLibraryChosen);
        ASSERT_TRUE(VQelCommCP2112::LibraryLoaded()) << VQelCommCP2112::LibraryError();
        // mkstemp replaces the XXXXXX in place and creates the file; the descriptor is closed at
        // once because only the unique name is kept.
        char pattern[] = "/tmp/qel-bridge-log-XXXXXX";
        const int fd = ::mkstemp(pattern);
        ASSERT_GE(fd, 0);
        ::close(fd);
        m_log = pattern;
        // A single device by default; cases that need other devices or failures call Configure
        // again before Make.
        Configure("STANDIN01");
    }
    // Cases that loop also remove the log between rounds, so each round's counts of opens, closes,
    // reads and writes start from zero.
    void TearDown() override { std::remove(m_log.c_str()); }

    // The stand-in's settings; they take effect at the next open or device list.
    void Configure(const std::string &devices, const std::string &fail = "", const std::string &script = "")
    {
        ::setenv("HIDSMBUS_STANDIN_DEVICES", devices.c_str(), 1);
        ::setenv("HIDSMBUS_STANDIN_FAIL", fail.c_str(), 1);
        ::setenv("HIDSMBUS_STANDIN_SLAVE", script.empty() ? "echo" : "script", 1);
        ::setenv("HIDSMBUS_STANDIN_SCRIPT", script.c_str(), 1);
        ::setenv("HIDSMBUS_STANDIN_LOG", m_log.c_str(), 1);
    }

    // The recorder is attached before any StartComm, so it sees the first state change and every
    // text; the protocol is set before opening too.
    TBridgePtr Make(TBridgeRecorder &rec, TProtocolCP2112 protocol = cp2112pSPA9)
    {
        TBridgePtr usb(new VQelCommCP2112(nullptr, {}));
        usb->SetProtocol(protocol);
        rec.Attach(*usb);
        return usb;
    }

    [[nodiscard]] std::vector<std::string> Log(const std::string &prefix) const
    {
        return qel::test::StandInLog(m_log, prefix);
    }

    std::string m_log;
};

// The serial string must match exactly: a different case ("b2") or a prefix ("B") is not found,
// and an empty device list finds nothing.
TEST_F(BridgeTest, OpensTheBridgeWhoseSerialStringIsTheDeviceName)
{
    struct Case
    {
        std::string devices, name;
        bool found;
    } cases[] = {
        {"STANDIN01", "STANDIN01", true},
        {"A1,B2", "B2", true},
        {"A1,B2", "b2", false},
        {"A1,B2", "B", false},
        {"", "A1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.devices + " / " + c.name);
        Configure(c.devices);
        TBridgeRecorder rec;
        auto usb = Make(rec);
        usb->SetDeviceName(c.name);
        // StartComm's result, Connected and GetState agree at once, while the recorder only hears
        // the state through the event loop, hence the WaitUntil below.
        EXPECT_EQ(usb->StartComm(), c.found);
        EXPECT_EQ(usb->Connected(), c.found);
        EXPECT_EQ(usb->GetState(), c.found ? CommStateConnected : CommStateFailed);
        ASSERT_TRUE(WaitUntil([&] { return !rec.states.empty(); }));
        EXPECT_EQ(rec.states.back(), c.found ? CommStateConnected : CommStateFailed);
        if (c.found) {
            // A found device is opened once by its name and gets one configuration and one timeout
            // setting.
            EXPECT_EQ(Log("open "), std::vector<std::string>{c.name});
            EXPECT_EQ(Log("config "), std::vector<std::string>{"100000 92 1 1000 1000 0 4"});
            EXPECT_EQ(Log("timeouts "), std::vector<std::string>{"1000"});
            EXPECT_EQ(usb->DeviceInfo().Serial, c.name);
            EXPECT_TRUE(rec.TextsAt(cp2112dlError).empty());
        } else {
            // A name not in the list is refused before the library's open is called, so nothing is
            // logged.
            EXPECT_TRUE(Log("open ").empty());
            ASSERT_TRUE(WaitUntil([&] { return !rec.texts.empty(); }));
            EXPECT_EQ(rec.TextsAt(cp2112dlError), std::vector<std::string>{"Requested device \"" + c.name + "\" not found"});
        }
        // StopComm closes only a device that was opened: one close on success, none on failure;
        // the log is then removed for the next case.
        usb->StopComm();
        EXPECT_EQ(usb->GetState(), CommStateDisconnected);
        EXPECT_EQ(Log("close ").size(), c.found ? 1u : 0u);
        std::remove(m_log.c_str());
    }
}

TEST_F(BridgeTest, TwoBridgesOpenAtOnceEachEchoesItsOwnData)
{
    Configure("A1,B2");
    TBridgeRecorder recA, recB;
    auto a = Make(recA), b = Make(recB);
    a->SetDeviceName("A1");
    b->SetDeviceName("B2");
    ASSERT_TRUE(a->StartComm());
    ASSERT_TRUE(b->StartComm());
    ASSERT_TRUE(a->SendData("from a", 6));
    ASSERT_TRUE(b->SendData("from b!", 7));
    // After both echoes have come, Settle lets any stray bytes arrive too, so equality shows
    // neither bridge received the other's data.
    ASSERT_TRUE(WaitUntil([&] { return recA.data.size() >= 6 && recB.data.size() >= 7; }));
    Settle(50);
    EXPECT_EQ(recA.data, "from a");
    EXPECT_EQ(recB.data, "from b!");
}

TEST_F(BridgeTest, WritesLeaveInFramesOfTheProtocol)
{
    // 100 bytes split into SPA9 frames of 59 and 41 payload bytes, each led by 3A and a length
    // byte (3B = 59, 29 = 41); the other two protocols send the bare payload as 61 then 39 bytes.
    const std::string payload = Bytes(100, 1);
    struct Case
    {
        TProtocolCP2112 protocol;
        std::vector<std::string> frames;
    } cases[] = {
        {cp2112pSPA9, {"3A3B" + Hex(payload.substr(0, 59)), "3A29" + Hex(payload.substr(59))}},
        {cp2112pAutoRead, {Hex(payload.substr(0, 61)), Hex(payload.substr(61))}},
        {cp2112pManualRead, {Hex(payload.substr(0, 61)), Hex(payload.substr(61))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.protocol));
        // Removed per case so the two frames expected are the only writes in the log.
        std::remove(m_log.c_str());
        TBridgeRecorder rec;
        auto usb = Make(rec, c.protocol);
        usb->SetDeviceName("STANDIN01");
        ASSERT_TRUE(usb->StartComm());
        EXPECT_TRUE(usb->SendData(payload.data(), 100));
        // A zero-length send succeeds but writes nothing: the log must hold exactly the two frames
        // of the 100-byte send.
        EXPECT_TRUE(usb->SendData(payload.data(), 0));
        ASSERT_TRUE(WaitUntil([&] { return Log("write ").size() >= 2; }));
        // In manual read no read is made unless asked for, so no echo is awaited.
        if (c.protocol != cp2112pManualRead) {
            // The echoing slave answers each frame: both come back, in order, without framing.
            ASSERT_TRUE(WaitUntil([&] { return rec.data.size() >= 100; }));
            EXPECT_EQ(rec.data, payload);
        }
        Settle(20);
        EXPECT_EQ(Log("write "), c.frames);
    }
}

// What the worker has sent is raised on demand, before the event loop gets to it: the text and
// state of a refused open, for a caller that reports the reason at once.
TEST_F(BridgeTest, TakeMessagesRaisesWhatTheWorkerSentAtOnce)
{
    // The injected open failure makes StartComm return false with an error text queued by the
    // worker.
    Configure("STANDIN01", "open");
    TBridgeRecorder rec;
    auto usb = Make(rec);
    usb->SetDeviceName("STANDIN01");
    ASSERT_FALSE(usb->StartComm());
    // Nothing reaches the recorder before TakeMessages, since the event loop has not yet run.
    EXPECT_TRUE(rec.texts.empty()) << "raised before it was asked for";
    usb->TakeMessages();
    EXPECT_EQ(rec.TextsAt(cp2112dlError), std::vector<std::string>{"Cannot open \"STANDIN01\", returned 32"});
    EXPECT_EQ(rec.states, std::vector<TCommState>{CommStateFailed});
    Settle(50);
    // Settle runs the event loop: a message already taken is not raised a second time.
    EXPECT_EQ(rec.texts.size(), 1u) << "raised once";
    usb->StopComm();
}

TEST_F(BridgeTest, SendDataRefusesWhileClosed)
{
    // Sending zero bytes succeeds even while closed; one byte is refused both before any start and
    // after a start that fails because "NOPE" is not listed.
    TBridgeRecorder rec;
    auto usb = Make(rec);
    EXPECT_TRUE(usb->SendData("x", 0));
    EXPECT_FALSE(usb->SendData("x", 1));
    usb->SetDeviceName("NOPE");
    EXPECT_FALSE(usb->StartComm());
    EXPECT_FALSE(usb->SendData("x", 1));
}

TEST_F(BridgeTest, ResponsesAreUnframedOrTakenAsTheyAre)
{
    // SPA9 answers are unframed: "3A00" is an empty frame giving no data, and in "3AC2414243" the
    // length C2 keeps its low 6 bits, 2, so only "AB" is data; AutoRead takes each answer as it
    // came and joins them, so "41;4243" gives "ABC".
    struct Case
    {
        TProtocolCP2112 protocol;
        std::string script, data, warning;
    } cases[] = {
        {cp2112pSPA9, "3A03414243", "ABC", ""},
        {cp2112pSPA9, "3A00;3A024142", "AB", ""},
        // Only the low 6 bits of the length byte count; bytes past the length are not data.
        {cp2112pSPA9, "3AC2414243", "AB", ""},
        {cp2112pSPA9, "58595A", "", "response not framed"},
        {cp2112pSPA9, "3A3F4142", "", "frame length 63 past the data (2 bytes)"},
        {cp2112pSPA9, "3A", "", "frame without a length"},
        {cp2112pAutoRead, "3A03414243", ":\x03" "ABC", ""},
        {cp2112pAutoRead, "41;4243", "ABC", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        Configure("STANDIN01", "", c.script);
        TBridgeRecorder rec;
        auto usb = Make(rec, c.protocol);
        usb->SetDeviceName("STANDIN01");
        ASSERT_TRUE(usb->StartComm());
        // A script of k answers has k - 1 semicolons; waiting for k + 1 reads means the worker has
        // read past the last answer and handled them all, e.g. "3A00;3A024142" waits for 3 reads.
        const size_t reads = std::count(c.script.begin(), c.script.end(), ';') + 2u;
        ASSERT_TRUE(WaitUntil([&] { return Log("read ").size() >= reads; }, 5000));
        Settle(20);
        EXPECT_EQ(rec.data, c.data);
        // A warning is expected only where the case names one; every well-formed answer must give
        // none.
        if (c.warning.empty())
            EXPECT_TRUE(rec.TextsAt(cp2112dlWarning).empty());
        else
            EXPECT_TRUE(rec.Has(cp2112dlWarning, c.warning));
        usb->StopComm();
        std::remove(m_log.c_str());
    }
}

TEST_F(BridgeTest, ManualReadAsksOnlyForTheBytesRequested)
{
    // The slave's first answer has 10 bytes and its second 3.
    Configure("STANDIN01", "", "0102030405060708090A;0B0C0D");
    TBridgeRecorder rec;
    auto usb = Make(rec, cp2112pManualRead);
    usb->SetDeviceName("STANDIN01");
    ASSERT_TRUE(usb->StartComm());
    // With no ReadCount, 400 ms pass without a single read logged.
    Settle(400);
    EXPECT_TRUE(Log("read ").empty());
    // Only 4 bytes are asked for, so only 01 to 04 of the 10-byte answer are delivered; the other
    // six never reach the data, which goes on with 0B.
    usb->ReadCount(4);
    ASSERT_TRUE(WaitUntil([&] { return rec.data.size() >= 4; }));
    // The slave's second answer is shorter than asked: the rest is asked for again, in the
    // worker's rounds, while it stays missing.
    usb->ReadCount(5);
    ASSERT_TRUE(WaitUntil([&] { return rec.data.size() >= 7; }));
    ASSERT_TRUE(WaitUntil([&] { return Log("read ").size() >= 4; }));
    EXPECT_EQ(rec.data, std::string("\x01\x02\x03\x04\x0B\x0C\x0D", 7));
    const std::vector<std::string> reads = Log("read ");
    const std::vector<std::string> first{"4", "5", "2"};
    // The reads logged are 4, then 5, then 2 (5 asked, 3 came); every later read asks again for
    // the same 2.
    EXPECT_EQ(std::vector<std::string>(reads.begin(), reads.begin() + 3), first);
    EXPECT_TRUE(std::all_of(reads.begin() + 3, reads.end(), [](const std::string &r) { return r == "2"; }));
}

// Each case runs twice: with every level on, its text must appear at its level; with that one
// level taken out, nothing may appear at it.
TEST_F(BridgeTest, InjectedFailuresGiveTheirTextAtTheirLevel)
{
    struct Case
    {
        std::string fail;
        bool opens;
        VQelCommCP2112debugLevel level;
        std::string text;
    } cases[] = {
        {"numdevices", false, cp2112dlError, "Error: HidSmbus_GetNumDevices returned 32"},
        {"open", false, cp2112dlError, "Cannot open \"STANDIN01\", returned 32"},
        {"isopened", false, cp2112dlError, "Failed HidSmbus_IsOpened on \"STANDIN01\", returned 32"},
        {"notopened", false, cp2112dlError, "Device \"STANDIN01\" reports as not opened"},
        {"timeouts", false, cp2112dlError, "Failed HidSmbus_SetTimeouts on \"STANDIN01\", returned 32"},
        {"config", false, cp2112dlError, "Failed HidSmbus_SetSmbusConfig on \"STANDIN01\", returned 32"},
        {"zero=2", true, cp2112dlCommonWarning, "0 bytes read, trying again"},
        {"more,short", true, cp2112dlWarning, "recved 63 instead of 61"},
        {"absurd", true, cp2112dlWarning, "HidSmbus_GetReadResponse gave more bytes than requested"},
        {"writeerror", true, cp2112dlError, "HidSmbus_WriteRequest->err 32"},
        // A bridge that never finishes a transfer or never delivers a byte is given up, not polled for ever.
        {"busy=100000", true, cp2112dlError, "transfer status still busy after 1000 requests"},
        {"zero=100000", true, cp2112dlError, "no bytes after 50 responses, read given up"},
        // Whatever the worker's work throws reaches the owner as that text.
        {"throw", true, cp2112dlError, "CP2112 thread exception read request thrown"},
        {"", true, cp2112dlRawData, "write: 3A 02 68 69 "},
        {"", true, cp2112dlRawData, "read: 3A 02 68 69 "},
        {"", true, cp2112dlAllCalls, "HidSmbus_ReadRequest(108,61)=0"},
    };
    for (const Case &c : cases) {
        for (bool levelInSet : {true, false}) {
            SCOPED_TRACE(c.fail + " " + c.text + (levelInSet ? " (in set)" : " (not in set)"));
            std::remove(m_log.c_str());
            Configure("STANDIN01", c.fail);
            TBridgeRecorder rec;
            auto usb = Make(rec, cp2112pSPA9);
            // The full set of levels used here, from which DebugLevelBit(c.level) is cleared in
            // the second round.
            const VQelCommCP2112debugLevels all = 0x1F;
            usb->SetDebugLevels(levelInSet ? all : static_cast<VQelCommCP2112debugLevels>(all & ~DebugLevelBit(c.level)));
            usb->SetDeviceName("STANDIN01");
            // A failed configuration leaves the device open but the open is not a success.
            EXPECT_EQ(usb->StartComm(), c.opens);
            // Data is sent only where the device opened, so read and write failures get a transfer
            // to act on; "hi" is the 68 69 seen in the raw-data texts.
            if (usb->Connected()) {
                EXPECT_TRUE(usb->SendData("hi", 2));
            }
            if (levelInSet) {
                ASSERT_TRUE(WaitUntil([&] { return rec.Has(c.level, c.text); }, 5000));
            } else {
                // Two reads mean the worker has gone through its rounds; a failed open has
                // Connected false at once, so the wait ends without reads.
                ASSERT_TRUE(WaitUntil([&] { return Log("read ").size() >= 2 || !usb->Connected(); }, 5000));
                Settle(50);
                EXPECT_TRUE(rec.TextsAt(c.level).empty());
            }
            usb->StopComm();
        }
    }
}

TEST_F(BridgeTest, SlowAndChoppedTransfersStillCarryTheData)
{
    // Three busy statuses, short answers, three zero-byte answers, a transfer error: each must
    // still deliver all 100 bytes in order with no error text.
    for (const std::string fail : {"busy=3", "short", "zero=3", "transfererror"}) {
        SCOPED_TRACE(fail);
        std::remove(m_log.c_str());
        Configure("STANDIN01", fail);
        TBridgeRecorder rec;
        auto usb = Make(rec);
        usb->SetDeviceName("STANDIN01");
        ASSERT_TRUE(usb->StartComm());
        const std::string payload = Bytes(100, 7);
        ASSERT_TRUE(usb->SendData(payload.data(), 100));
        ASSERT_TRUE(WaitUntil([&] { return rec.data.size() >= 100; }, 5000));
        EXPECT_EQ(rec.data, payload);
        if (fail == "busy=3") {
            // Six busy statuses are logged for this 100-byte send with busy=3.
            EXPECT_EQ(Log("status busy").size(), 6u);
        }
        EXPECT_TRUE(rec.TextsAt(cp2112dlError).empty());
        usb->StopComm();
    }
}

// A reopened device is connected again, also when configuring it fails (as at the first open: the
// open is not a success, but the device is open and carries data): no state but Connected is
// reported.
TEST_F(BridgeTest, NeedUsbResetReopensTheDevice)
{
    struct Case
    {
        std::string fail;
        // Configuration failures are injected along with the reset, so each open, the first and
        // the reopen, gives the text.
        std::string configText; // each open gives it; empty: none
    } cases[] = {
        {"reset", ""},
        {"reset,timeouts", "Failed HidSmbus_SetTimeouts on \"STANDIN01\", returned 32"},
        {"reset,config", "Failed HidSmbus_SetSmbusConfig on \"STANDIN01\", returned 32"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fail);
        std::remove(m_log.c_str());
        Configure("STANDIN01", c.fail);
        TBridgeRecorder rec;
        auto usb = Make(rec);
        usb->SetDeviceName("STANDIN01");
        // StartComm returns true only when configuring succeeded, though the device is open either
        // way.
        EXPECT_EQ(usb->StartComm(), c.configText.empty());
        ASSERT_TRUE(WaitUntil([&] { return rec.Has(cp2112dlError, "Need USB reset"); }, 5000));
        // A second open in the log shows the device was reopened after the reset was requested.
        ASSERT_TRUE(WaitUntil([&] { return Log("open ").size() >= 2; }, 5000));
        EXPECT_TRUE(rec.Has(cp2112dlError, "Failed HidSmbus_ReadRequest on \"STANDIN01\" , result=18"));
        EXPECT_TRUE(usb->Connected());
        ASSERT_TRUE(usb->SendData("again", 5));
        ASSERT_TRUE(WaitUntil([&] { return rec.data == "again"; }, 5000));
        // One close: the one before the reopen, since StopComm has not run yet.
        EXPECT_EQ(Log("close ").size(), 1u);
        EXPECT_EQ(rec.states, std::vector<TCommState>{CommStateConnected});
        EXPECT_EQ(usb->GetState(), CommStateConnected);
        const std::vector<std::string> errors = rec.TextsAt(cp2112dlError);
        // The configuration text comes once per open, so twice in all, or not at all.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), c.configText), c.configText.empty() ? 0 : 2);
        usb->StopComm();
    }
}

// After the reset the reopen finds no device, so the state ends Failed, sends are refused and the
// device list is empty.
TEST_F(BridgeTest, UnpluggedBridgeEndsFailed)
{
    Configure("STANDIN01", "unplug");
    TBridgeRecorder rec;
    auto usb = Make(rec);
    usb->SetDeviceName("STANDIN01");
    ASSERT_TRUE(usb->StartComm());
    ASSERT_TRUE(WaitUntil([&] { return usb->GetState() == CommStateFailed; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return !rec.states.empty() && rec.states.back() == CommStateFailed; }));
    EXPECT_TRUE(rec.Has(cp2112dlError, "Need USB reset"));
    EXPECT_TRUE(rec.Has(cp2112dlError, "Requested device \"STANDIN01\" not found"));
    EXPECT_FALSE(usb->SendData("x", 1));
    EXPECT_TRUE(VQelCommCP2112::DeviceList().empty());
}

TEST_F(BridgeTest, DeviceListNamesTheAttachedBridges)
{
    Configure("A1,B2,C3");
    // The list keeps the order of the configured devices.
    EXPECT_EQ(VQelCommCP2112::DeviceList(), (std::vector<std::string>{"A1", "B2", "C3"}));
    EXPECT_TRUE(VQelCommCP2112::IsDeviceName("B2"));
    EXPECT_FALSE(VQelCommCP2112::IsDeviceName("B"));
    // An open bridge's stored information is used for it.
    TBridgeRecorder rec;
    auto usb = Make(rec);
    usb->SetDeviceName("B2");
    ASSERT_TRUE(usb->StartComm());
    EXPECT_EQ(VQelCommCP2112::DeviceList(), (std::vector<std::string>{"A1", "B2", "C3"}));
    const TCP2112DeviceInfo info = usb->DeviceInfo();
    EXPECT_EQ(info.Path, "/dev/hidraw-standin-1");
    EXPECT_EQ(info.Vid, 0x10C4);
    EXPECT_TRUE(info.ManufacturerValid);
    usb->StopComm();
    // A serial string equal to manufacturer and product is no serial string.
    Configure("Stand-in,*Same,D4");
    // An empty device setting gives an empty list below.
    EXPECT_EQ(VQelCommCP2112::DeviceList(), (std::vector<std::string>{"Stand-in", "D4"}));
    EXPECT_FALSE(VQelCommCP2112::IsDeviceName("Same"));
    Configure("");
    EXPECT_TRUE(VQelCommCP2112::DeviceList().empty());
}

TEST_F(BridgeTest, ConfigTextIsTheQuotedDeviceName)
{
    Configure("A1,B2");
    TBridgeRecorder rec;
    auto usb = Make(rec);
    // Only the quoted name is taken and the rest is ignored; setting the config opens the device
    // at once, without StartComm.
    usb->SetConfigAsString("\"B2\" whatever follows");
    EXPECT_EQ(usb->DeviceName(), "B2");
    EXPECT_TRUE(usb->Connected());
    std::string text;
    usb->GetConfigAsString(text);
    // The text read back is the quoted name alone.
    EXPECT_EQ(text, "\"B2\"");
    usb->SetConfigAsString("A1");
    // An unquoted name is accepted too; changing the name closes B2 before A1 is opened.
    EXPECT_EQ(Log("open "), (std::vector<std::string>{"B2", "A1"}));
    EXPECT_EQ(Log("close "), std::vector<std::string>{"B2"});
    usb->StopComm();
    // After StopComm, Connected follows AutoReconnect: false while it is off, true again once it
    // is turned back on.
    usb->SetAutoReconnect(false);
    EXPECT_FALSE(usb->Connected());
    usb->SetAutoReconnect(true);
    EXPECT_TRUE(usb->Connected());
}

TEST_F(BridgeTest, StopAndFreeFromInsideAReceiveEvent)
{
    TBridgeRecorder rec;
    auto usb = Make(rec);
    usb->SetDeviceName("STANDIN01");
    ASSERT_TRUE(usb->StartComm());
    bool connectedInEvent = false;
    usb->SetOnReceiveData([&](VQelCommunicationComponent *, const char *b, uint16_t n) {
        rec.data.append(b, n);
        // StopComm inside the receive event takes effect only after the event returns: Connected
        // is still true within it.
        usb->StopComm();
        connectedInEvent = usb->Connected();
    });
    ASSERT_TRUE(usb->SendData("one", 3));
    ASSERT_TRUE(WaitUntil([&] { return !usb->Connected(); }, 5000));
    EXPECT_TRUE(connectedInEvent);
    EXPECT_EQ(rec.data, "one");
    // One close, from the StopComm called in the event.
    EXPECT_EQ(Log("close ").size(), 1u);

    // Freed from inside its event: freed when the event returns, and told to its owner link.
    auto *raw = usb.release();
    bool freed = false, freedInEvent = false;
    raw->SetOwnerLink([&](VQelCommCP2112 *) { freed = true; });
    ASSERT_TRUE(raw->StartComm());
    raw->SetOnReceiveData([&](VQelCommunicationComponent *Sender, const char *, uint16_t) {
        // Release, then StopComm on the same object inside the event: it stays usable until the
        // event returns, and freedInEvent false shows the owner link is told only afterwards.
        static_cast<VQelCommCP2112 *>(Sender)->Release();
        static_cast<VQelCommCP2112 *>(Sender)->StopComm();
        freedInEvent = freed;
    });
    ASSERT_TRUE(raw->SendData("two", 3));
    ASSERT_TRUE(WaitUntil([&] { return freed; }, 5000));
    EXPECT_FALSE(freedInEvent);
    // The second close comes from the restart above.
    EXPECT_EQ(Log("close ").size(), 2u);
}

TEST_F(BridgeTest, DestructionClosesUnregistersAndTellsTheOwnerLink)
{
    for (bool released : {true, false}) {
        SCOPED_TRACE(released ? "released" : "deleted");
        std::remove(m_log.c_str());
        qel::test::NoticeCapture notices;
        auto *usb = new VQelCommCP2112(nullptr, {});
        bool told = false;
        // told is set only if the link is handed the very object being freed.
        usb->SetOwnerLink([&](VQelCommCP2112 *freed) { told = freed == usb; });
        usb->SetDeviceName("STANDIN01");
        ASSERT_TRUE(usb->StartComm());
        if (released)
            usb->Release();
        else
            delete usb;
        EXPECT_TRUE(told);
        EXPECT_EQ(Log("close "), std::vector<std::string>{"STANDIN01"});
        // The notice is raised only when the transport is deleted directly instead of released.
        EXPECT_EQ(notices.Has("vola se WantFree ne Free"), !released);
    }
}

} // namespace
