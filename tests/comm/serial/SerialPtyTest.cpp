// The serial transport on pseudo-terminals: data both ways, the line settings as the other end
// sees them, the order of queued writes, closing while data flows, hang-ups, exclusive opening,
// ports that are no ports, a 10 MB flood, state reports and the setters' reopen rules.
#include "ChildProcess.h"
#include "SerialTestSupport.h"
#include "comm/serial/TVQSComm32.h"


#include <atomic>
#include <csignal>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace qel::comm;
using qel::test::CommRecorder;
using qel::test::PtyPair;
using qel::test::Settle;
using qel::test::WaitUntil;

using OpenComm = qel::test::PtyComm;

TEST(SerialPty, DataBothWaysAtEachRateAndTheRateReachesTheDevice)
{
    // Rates with a constant of their own and rates that need BOTHER.
    for (const TBaudRate rate : {TBaudRate::____110, TBaudRate::___9600, TBaudRate::__14400, TBaudRate::__56000,
                                 TBaudRate::_115200, TBaudRate::_128000, TBaudRate::_256000, TBaudRate::_1000000}) {
        // A fresh pty pair and transport for each rate, so every open starts from the pty's
        // defaults and no setting carries over from the rate before it. The rate is set while the
        // port is closed, so it has to be applied by StartComm itself.
        PtyPair pty;
        OpenComm c(pty.Path());
        c.comm.SetBaudRate(rate);
        ASSERT_TRUE(c.comm.StartComm()) << c.comm.LastErrorText();
        const uint32_t value = BaudRateValue(rate);
        // ReadLineRate looks at the master side, so this checks the rate the device end sees, not
        // the value the transport stored.
        EXPECT_EQ(ReadLineRate(pty.Master()), value);

        // The explicit length of 4 keeps the embedded NUL; a plain C string would stop there. The
        // NUL, the 0xff byte and the CR LF pair must all come through unchanged.
        const std::string in = "from device at " + std::to_string(value) + std::string("\0\xff\r\n", 4);
        pty.Send(in);
        // Waiting for at least the sent size and then comparing for equality catches extra,
        // missing and reordered bytes alike.
        EXPECT_TRUE(WaitUntil([&] { return c.recorder.data.size() >= in.size(); })) << value;
        EXPECT_EQ(c.recorder.data, in) << value;

        // Again the length is explicit, here 3, so the trailing NUL is part of what is sent.
        const std::string out = "to device at " + std::to_string(value) + std::string("\x11\x13\0", 3);
        ASSERT_TRUE(c.comm.SendData(out.data(), static_cast<int>(out.size())));
        EXPECT_EQ(pty.Receive(out.size()), out) << value;
    }
}

// A pty keeps eight data bits and no parity generation whatever it is told (its driver forces
// them), so those two are looked at where the port receives them; everything else is seen on
// the other end.
TEST(SerialPty, LineSettingsAsTheOtherEndSeesThem)
{
    // One row per parity. parityChar and sentBits are what the port's Apply receives. The other
    // fields are read back from the pty's termios.
    struct Case
    {
        TParity parity;
        TDataBits bits;
        TStopBits stop;
        bool rtsHandshake, ctsHandshake, xonTransmit, xonReceive;
        tcflag_t parityFlags; // beside PARENB, which the pty clears
        char parityChar;
        // Four data bits reach Apply as 8, as the Space row shows.
        int sentBits;
        // A stop setting of 1.5 shows as CSTOPB, as the Even row shows. CRTSCTS is expected when
        // either the RTS or the CTS handshake is on.
        bool twoStops, crtscts;
    };
    const Case cases[] = {
        {TParity::None, TDataBits::_8, TStopBits::_1, false, false, false, false, 0, 'N', 8, false, false},
        {TParity::Odd, TDataBits::_7, TStopBits::_2, false, false, false, false, PARODD, 'O', 7, true, false},
        {TParity::Even, TDataBits::_6, TStopBits::_1_5, false, false, true, false, 0, 'E', 6, true, false},
        {TParity::Mark, TDataBits::_5, TStopBits::_1, true, false, false, true, PARODD | CMSPAR, 'M', 5, false, true},
        {TParity::Space, TDataBits::_4, TStopBits::_1, false, true, true, true, CMSPAR, 'S', 8, false, true},
    };
    for (const Case &k : cases) {
        PtyPair pty;
        OpenComm c(pty.Path());
        std::vector<TSerialLineSettings> applied;
        // The factory wraps a real termios port. Every call goes straight through to it, and Apply
        // first records what it was given, so the test sees what the transport asked for before
        // the pty driver changed it.
        c.comm.SetPortFactory([&] {
            // The termios port, with a look at what it is asked to apply.
            struct Watching : TSerialPort
            {
                std::shared_ptr<TSerialPort> real = MakeTermiosPort();
                std::vector<TSerialLineSettings> *seen = nullptr;
                int Open(const std::string &p) override { return real->Open(p); }
                void Close() override { real->Close(); }
                bool IsOpen() const override { return real->IsOpen(); }
                // seen must already point at a vector when the port opens; it is set right after
                // the wrapper is made.
                int Apply(const TSerialLineSettings &s) override
                {
                    seen->push_back(s);
                    return real->Apply(s);
                }
                int SetLines(bool d, bool r) override { return real->SetLines(d, r); }
                int GetModemStatus(uint32_t &b) override { return real->GetModemStatus(b); }
                int GetCounters(TSerialCounters &c) override { return real->GetCounters(c); }
                TSerialWait WaitReadable(int t, int &e) override { return real->WaitReadable(t, e); }
                ssize_t Read(char *b, size_t n, int &e) override { return real->Read(b, n, e); }
                int Write(const char *d, size_t n) override { return real->Write(d, n); }
                void Abort() override { real->Abort(); }
                void FlushInput() override { real->FlushInput(); }
                void FlushOutput() override { real->FlushOutput(); }
            };
            auto port = std::make_shared<Watching>();
            port->seen = &applied;
            return port;
        });
        VQSComm32Signals s;
        s.RTSControl = k.rtsHandshake ? VQelSignalControl_RTSHandshake : VQelSignalControl_RTSEnable;
        s.CTSHandshake = k.ctsHandshake;
        s.XOnOffTransmit = k.xonTransmit;
        s.XOnOffReceive = k.xonReceive;
        c.comm.SetSignals(s);
        // Only the first two of these characters are checked below, as VSTART and VSTOP.
        c.comm.SetChars({0x21, 0x23, 0});
        c.comm.SetParity(k.parity);
        c.comm.SetDataBits(k.bits);
        c.comm.SetStopBits(k.stop);
        ASSERT_TRUE(c.comm.StartComm());
        const termios t = pty.Settings();
        const std::string what = std::string(ParityText(k.parity)) + " " +
                                 std::to_string(DataBitsValue(k.bits)) + " " + StopBitsText(k.stop);
        // back() is the latest Apply, the settings the open port ended with, so the check holds
        // even if Apply ran more than once during the open.
        ASSERT_FALSE(applied.empty());
        EXPECT_EQ(applied.back().parity, k.parityChar) << what;
        EXPECT_EQ(applied.back().dataBits, k.sentBits) << what;
        // Masking with PARODD and CMSPAR turns Mark into both flags, Space into CMSPAR alone and
        // Odd into PARODD alone.
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), k.parityFlags) << what;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, k.twoStops) << what;
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, k.crtscts) << what;
        EXPECT_EQ((t.c_iflag & IXON) != 0, k.xonTransmit) << what;
        EXPECT_EQ((t.c_iflag & IXOFF) != 0, k.xonReceive) << what;
        // Input parity checking is expected for every parity except None.
        EXPECT_EQ((t.c_iflag & INPCK) != 0, k.parity != TParity::None) << what;
        EXPECT_EQ(t.c_cc[VSTART], 0x21) << what;
        EXPECT_EQ(t.c_cc[VSTOP], 0x23) << what;
        // Raw: no echo, no line editing, no translation.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << what;
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << what;
    }
}

TEST(SerialPty, WritesQueuedRightAfterOpeningArriveWholeAndInOrder)
{
    PtyPair pty;
    OpenComm c(pty.Path());
    ASSERT_TRUE(c.comm.StartComm());
    std::string expected;
    // The 200 sends are queued at once, right after StartComm, so the port is still busy with
    // earlier blocks when later ones arrive. Their lengths vary with i % 37: for i = 40 the block
    // is "block 40", then 3 dots, then ";".
    for (int i = 0; i < 200; ++i) {
        const std::string block = "block " + std::to_string(i) + std::string(static_cast<size_t>(i % 37), '.') + ";";
        expected += block;
        ASSERT_TRUE(c.comm.SendData(block.data(), static_cast<int>(block.size())));
    }
    // Receive waits for the whole concatenated length, so a lost, doubled or swapped block breaks
    // the equality.
    EXPECT_EQ(pty.Receive(expected.size()), expected);
}

TEST(SerialPty, SendingOnAClosedPortFailsAndSendsNothing)
{
    PtyPair pty;
    OpenComm c(pty.Path());
    EXPECT_FALSE(c.comm.SendData("x", 1));
    ASSERT_TRUE(c.comm.StartComm());
    // No bytes behind a count, or a negative count, sends nothing either.
    EXPECT_FALSE(c.comm.SendData(nullptr, 1));
    EXPECT_FALSE(c.comm.SendData("z", -1));
    c.comm.StopComm();
    EXPECT_FALSE(c.comm.SendData("y", 1));
    // A 200 ms wait that must return nothing shows that none of the refused sends reached the
    // device.
    EXPECT_EQ(pty.Receive(1, 200), "");
}

TEST(SerialPty, ClosingWhileDataFlowsKeepsWhatArrivedInOrderAndDropsTheRest)
{
    PtyPair pty;
    OpenComm c(pty.Path());
    ASSERT_TRUE(c.comm.StartComm());
    std::atomic<bool> stop{false};
    std::string sent;
    // The device never blocks: after the close nobody reads, and the pty's buffer fills.
    ::fcntl(pty.Master(), F_SETFL, ::fcntl(pty.Master(), F_GETFL) | O_NONBLOCK);
    std::thread device([&] {
        uint32_t n = 0;
        std::string pending;
        // pending is refilled with 64 more numbers only when it is empty, so a partial write
        // resends its remainder first. sent gets only the bytes write accepted, so it is exactly
        // the stream the pty took in.
        while (!stop) {
            for (int i = 0; pending.empty() && i < 64; ++i, ++n)
                pending += std::to_string(n) + ",";
            const ssize_t w = ::write(pty.Master(), pending.data(), pending.size());
            if (w > 0) {
                sent.append(pending, 0, static_cast<size_t>(w));
                pending.erase(0, static_cast<size_t>(w));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The close comes only after more than 20000 bytes have arrived, with up to 10000 ms to get
    // there, so it happens while data is still flowing.
    ASSERT_TRUE(WaitUntil([&] { return c.recorder.data.size() > 20000; }, 10000));
    c.comm.StopComm();
    const std::string atClose = c.recorder.data;
    // The pause gives late receive events a chance to run; any byte recorded after the snapshot
    // would show up as growth.
    Settle(200);
    stop = true;
    device.join();
    // Nothing after the close, nothing lost or repeated before it.
    EXPECT_EQ(c.recorder.data, atClose);
    ASSERT_LE(atClose.size(), sent.size());
    // What arrived must be an exact prefix of what was written: the comma-separated counter makes
    // any gap or repeat visible.
    EXPECT_EQ(atClose, sent.substr(0, atClose.size()));
    EXPECT_EQ(c.recorder.states.back(), CommStateDisconnected);
}

TEST(SerialPty, TheDeviceGoingAwayIsAHangUpThatFailsThePort)
{
    PtyPair pty;
    OpenComm c(pty.Path());
    ASSERT_TRUE(c.comm.StartComm());
    pty.Send("last words");
    ASSERT_TRUE(WaitUntil([&] { return c.recorder.data == "last words"; }));
    // Closing the master is what makes the slave side report a hang-up.
    pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return !c.comm.Connected(); }));
    EXPECT_EQ(c.comm.GetState(), CommStateFailed);
    EXPECT_NE(c.comm.LastErrorText().find("hung up"), std::string::npos) << c.comm.LastErrorText();
    // The state report can come later than GetState changes, so the test waits for it rather than
    // checking right away.
    ASSERT_TRUE(WaitUntil([&] { return !c.recorder.states.empty() && c.recorder.states.back() == CommStateFailed; }));
    EXPECT_FALSE(c.comm.SendData("x", 1));
}

TEST(SerialPty, ASecondOpenerIsRefusedWithAClearText)
{
    PtyPair pty;
    OpenComm first(pty.Path());
    ASSERT_TRUE(first.comm.StartComm());
    OpenComm second(pty.Path());
    // The second transport opens the same slave path while the first still holds it, and is turned
    // away with EBUSY.
    EXPECT_FALSE(second.comm.StartComm());
    EXPECT_EQ(second.comm.LastError(), EBUSY);
    EXPECT_EQ(second.comm.GetState(), CommStateFailed);
    EXPECT_NE(second.comm.LastErrorText().find("in use by another program"), std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return !second.recorder.states.empty(); }));
    EXPECT_EQ(second.recorder.states.back(), CommStateFailed);
    // The first one is untouched; once it lets go, the second one gets the port.
    pty.Send("still first");
    EXPECT_TRUE(WaitUntil([&] { return first.recorder.data == "still first"; }));
    first.comm.StopComm();
    // Starting again succeeds once the first transport has stopped, and LastError is reset to 0.
    EXPECT_TRUE(second.comm.StartComm()) << second.comm.LastErrorText();
    EXPECT_EQ(second.comm.LastError(), 0);
}

TEST(SerialPty, PortsThatAreNoSerialPortsFailWithTheirReason)
{
    // The process id in the name makes it unlikely that such a device exists.
    const std::string missing = "/dev/qel-no-such-port-" + std::to_string(::getpid());
    const struct
    {
        std::string port;
        int error;
        const char *text;
    } cases[] = {
        {"/etc/passwd", ENOTTY, "is not a serial port"},
        {missing, ENOENT, "cannot be opened"},
        {"/tmp", EISDIR, "cannot be opened"},
    };
    // Every case uses a fresh transport that does not open by itself, so StartComm is the only
    // attempt.
    for (const auto &k : cases) {
        TVQSComm32 comm;
        CommRecorder recorder;
        qel::test::ManualOpen(comm);
        comm.SetCommPort(k.port);
        recorder.Attach(comm);
        EXPECT_FALSE(comm.StartComm()) << k.port;
        EXPECT_EQ(comm.LastError(), k.error) << k.port;
        EXPECT_NE(comm.LastErrorText().find(k.text), std::string::npos) << comm.LastErrorText();
        // The error text must name the port as well as the reason.
        EXPECT_NE(comm.LastErrorText().find(k.port), std::string::npos) << comm.LastErrorText();
        EXPECT_FALSE(comm.Connected());
        ASSERT_TRUE(WaitUntil([&] { return !recorder.states.empty(); })) << k.port;
        EXPECT_EQ(recorder.states.back(), CommStateFailed) << k.port;
    }
}

TEST(SerialPty, ATenMegabyteFloodArrivesWholeAndInOrder)
{
    PtyPair pty;
    OpenComm c(pty.Path());
    ASSERT_TRUE(c.comm.StartComm());
    // 10 << 20 is 10485760 bytes.
    constexpr size_t kSize = 10u << 20;
    std::string flood(kSize, '\0');
    uint32_t x = 12345;
    // Each byte is the top byte of a 32-bit state that is stepped by a multiply and an add. The
    // sequence is fixed, yet every byte value, NUL included, can occur.
    for (char &ch : flood) {
        x = x * 1103515245u + 12345u;
        ch = static_cast<char>(x >> 24);
    }
    // Reserving the full size keeps the receive handler from reallocating the buffer again and
    // again.
    c.recorder.data.reserve(kSize);
    // Send blocks until the master has taken every byte, so it runs on its own thread while
    // WaitUntil keeps the event loop going and the transport drains the pty.
    std::thread device([&] { pty.Send(flood); });
    const bool whole = WaitUntil([&] { return c.recorder.data.size() >= kSize; }, 120000, 0);
    device.join();
    ASSERT_TRUE(whole) << c.recorder.data.size();
    EXPECT_TRUE(c.recorder.data == flood);
    // Blocks of at most 2048 bytes.
    EXPECT_GE(c.recorder.events, static_cast<int>(kSize / 2048));
}

TEST(SerialPty, StateReportsGoToNewHandlersAndOnlyOnChange)
{
    PtyPair pty;
    TVQSComm32 comm;
    qel::test::ManualOpen(comm);
    comm.SetCommPort(pty.Path());
    // No handler: the reports are dropped and nothing counts as reported.
    ASSERT_TRUE(comm.StartComm());
    comm.StopComm();
    ASSERT_TRUE(comm.StartComm());
    Settle(50);
    std::vector<TCommState> states;
    std::vector<std::pair<TChannel, TCommState>> advanced;
    // Setting a handler delivers the current state at once, exactly one Connected report, even
    // though both handlers are set.
    comm.SetOnStateChange([&](qel::util::TComponent *, TCommState s) { states.push_back(s); });
    comm.SetOnAdvancedStateChange(
        [&](VQelCommunicationComponent *, TChannel ch, TCommState s) { advanced.emplace_back(ch, s); });
    Settle(50);
    EXPECT_EQ(states, std::vector<TCommState>{CommStateConnected});
    // The channel of the advanced event is the transport, whatever TreatMainChannelAsNil says.
    ASSERT_EQ(advanced.size(), 1u);
    EXPECT_EQ(advanced[0].first, &comm);
    comm.StopComm();
    Settle(50);
    EXPECT_EQ(states, (std::vector<TCommState>{CommStateConnected, CommStateDisconnected}));
    // A reopen under StartComm reports no close in between.
    ASSERT_TRUE(comm.StartComm());
    // The second StartComm reopens an open port; the expected list gains only one Connected, so
    // neither a close nor a repeated Connected is reported.
    ASSERT_TRUE(comm.StartComm());
    Settle(50);
    EXPECT_EQ(states, (std::vector<TCommState>{CommStateConnected, CommStateDisconnected, CommStateConnected}));
}

TEST(SerialPty, AHandlerOnAClosedPortHearsDisconnectedOnce)
{
    TVQSComm32 comm;
    std::vector<TCommState> states;
    // On a transport that was never started, setting the handler reports Disconnected. Setting the
    // advanced handler afterwards does not repeat it.
    comm.SetOnStateChange([&](qel::util::TComponent *, TCommState s) { states.push_back(s); });
    comm.SetOnAdvancedStateChange([](VQelCommunicationComponent *, TChannel, TCommState) {});
    Settle(50);
    EXPECT_EQ(states, std::vector<TCommState>{CommStateDisconnected});
    EXPECT_EQ(comm.LastError(), 0);
}

TEST(SerialPty, SettersApplyToAnOpenPortAndReopenOnlyWhenTheRulesSaySo)
{
    PtyPair pty;
    OpenComm c(pty.Path());
    // Closed, no AutoReconnect: a change is only stored.
    c.comm.SetBaudRate(TBaudRate::__38400);
    // opens counts the factory's calls, so it shows whether a setter actually opened the port.
    EXPECT_EQ(c.opens, 0);
    EXPECT_FALSE(c.comm.Connected());
    // AutoReconnect on opens the port.
    c.comm.SetAutoReconnect(true);
    EXPECT_TRUE(c.comm.Connected());
    EXPECT_EQ(c.opens, 1);
    // The rate stored while the port was closed is the one used when AutoReconnect opens it.
    EXPECT_EQ(ReadLineRate(pty.Master()), 38400u);
    // An open port takes line settings without reopening.
    c.comm.SetBaudRate(TBaudRate::_230400);
    c.comm.SetParity(TParity::Odd);
    EXPECT_EQ(c.opens, 1);
    EXPECT_EQ(ReadLineRate(pty.Master()), 230400u);
    EXPECT_TRUE(pty.Settings().c_cflag & PARODD);
    // Its own configuration text changes nothing.
    std::string text;
    c.comm.GetConfigAsString(text);
    // Feeding back the text GetConfigAsString produced counts as no change, so the port is not
    // reopened.
    c.comm.SetConfigAsString(text);
    EXPECT_EQ(c.opens, 1);
    EXPECT_TRUE(c.comm.Connected());
    // A changed item reopens it with the new setting.
    c.comm.SetConfigAsString("\"*\",\"57600\"");
    EXPECT_EQ(c.opens, 2);
    EXPECT_TRUE(c.comm.Connected());
    EXPECT_EQ(ReadLineRate(pty.Master()), 57600u);
    // A new port name moves the transport there.
    PtyPair other;
    // Changing the port name on an open transport opens the new path, and the count goes to 3.
    c.comm.SetCommPort(other.Path());
    EXPECT_EQ(c.opens, 3);
    other.Send("on the other port");
    EXPECT_TRUE(WaitUntil([&] { return c.recorder.data == "on the other port"; }));
    // With AutoReconnect off a changed text closes the open port and stores the setting.
    c.comm.SetAutoReconnect(false);
    // With AutoReconnect off, a changed item closes the port instead of reopening it, and the
    // count stays at 3. The new rate is still stored.
    c.comm.SetConfigAsString("\"*\",\"9600\"");
    EXPECT_FALSE(c.comm.Connected());
    EXPECT_EQ(c.comm.BaudRate(), TBaudRate::___9600);
    EXPECT_EQ(c.opens, 3);
}

TEST(SerialPty, APtyHasNoModemLinesAndThePortKeepsWorkingWithoutThem)
{
    PtyPair pty;
    OpenComm c(pty.Path());
    ASSERT_TRUE(c.comm.StartComm());
    EXPECT_FALSE(c.comm.ModemLinesSupported());
    // A 300 ms pause shows that the port stays connected even though its modem lines cannot be
    // read.
    Settle(300);
    EXPECT_TRUE(c.comm.Connected());
    // DTR and RTS cannot be set on a pty; the request is accepted without closing the port.
    c.comm.SetDTR(false);
    c.comm.SetRTS(false);
    pty.Send("after");
    EXPECT_TRUE(WaitUntil([&] { return c.recorder.data == "after"; }));
    EXPECT_TRUE(c.comm.Connected());
}

TEST(SerialPty, ReceiveEventsFollowTheData)
{
    PtyPair pty;
    OpenComm c(pty.Path());
    // The third character is the flag: rxFlag counts only once data containing '#' has arrived.
    c.comm.SetChars({17, 19, '#'});
    int rxChar = 0, rxFlag = 0;
    c.comm.OnRxChar = [&](qel::util::TComponent *) { ++rxChar; };
    c.comm.OnRxFlag = [&](qel::util::TComponent *) { ++rxFlag; };
    ASSERT_TRUE(c.comm.StartComm());
    pty.Send("plain");
    ASSERT_TRUE(WaitUntil([&] { return rxChar >= 1; }));
    EXPECT_EQ(rxFlag, 0);
    pty.Send("with # flag");
    ASSERT_TRUE(WaitUntil([&] { return rxFlag >= 1; }));
    // Skipped events are not asked for.
    c.comm.StopComm();
    // The options can only be set while the port is stopped, and StartComm then opens it with
    // RXCHAR left out of the events it asks for.
    c.comm.SetOptions({TristateTrue, SkipEventBit(vqceRXCHAR)});
    ASSERT_TRUE(c.comm.StartComm());
    const int before = rxChar;
    pty.Send("more");
    // 5 + 11 + 4 is the total of "plain", "with # flag" and "more", so every byte, including the
    // last send, has been delivered.
    ASSERT_TRUE(WaitUntil([&] { return c.recorder.data.size() >= 5 + 11 + 4; }));
    Settle(50);
    EXPECT_EQ(rxChar, before);
}

TEST(SerialPty, TwoTransportsTalkThroughASocatPairAndHangUpWhenItEnds)
{
    namespace fs = std::filesystem;
    // A directory per process keeps parallel runs from sharing socat's link names.
    const fs::path dir = fs::temp_directory_path() / ("qel-socat-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string a = (dir / "a").string(), b = (dir / "b").string();
    qel::test::ChildProcess socat({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
    // socat makes its two links only once both ptys exist, so their presence means the pair is
    // ready.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(a) && fs::exists(b); }, 5000))
        << "socat is needed (scripts/deps.sh installs it)";

    TVQSComm32 left, right;
    CommRecorder leftSeen, rightSeen;
    for (auto [comm, seen, path] : {std::tuple{&left, &leftSeen, a}, std::tuple{&right, &rightSeen, b}}) {
        qel::test::ManualOpen(*comm);
        comm->SetCommPort(path);
        comm->SetBaudRate(TBaudRate::_115200);
        seen->Attach(*comm);
        ASSERT_TRUE(comm->StartComm()) << comm->LastErrorText();
    }
    std::string ping(5000, 'p'), pong(3000, 'q');
    // Both sides send before either reads, so data crosses in both directions at the same time.
    ASSERT_TRUE(left.SendData(ping.data(), static_cast<int>(ping.size())));
    ASSERT_TRUE(right.SendData(pong.data(), static_cast<int>(pong.size())));
    EXPECT_TRUE(WaitUntil([&] { return rightSeen.data.size() >= ping.size() && leftSeen.data.size() >= pong.size(); }));
    EXPECT_EQ(rightSeen.data, ping);
    EXPECT_EQ(leftSeen.data, pong);

    // Ending socat closes both masters at once, and each transport must see that as a hang-up and
    // fail.
    socat.Signal(SIGTERM);
    ASSERT_TRUE(socat.Reap());
    EXPECT_TRUE(WaitUntil([&] { return !left.Connected() && !right.Connected(); }));
    EXPECT_EQ(left.GetState(), CommStateFailed);
    EXPECT_EQ(right.GetState(), CommStateFailed);
    fs::remove_all(dir);
}

} // namespace
