// The port-name transport's settings: config texts of each kind, what is passed on to which inner
// transport, the serial objects and line events kept in the serial transport, the channel mapping
// of the relays, Assign, and what destruction does to the inner transports.
#include "../serial/SerialTestSupport.h"
#include "../tcp/NoticeCapture.h"
#include "../tcp/TcpTestSupport.h"
#include "VuruziTestSupport.h"

#include "comm/VQelDistributor.h"
#include "comm/tcp/VQelTcp.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qel::comm;
using qel::test::ClosedPort;
using qel::test::kStandInBridge;
using qel::test::NoticeCapture;
using qel::test::PtyPair;
using qel::test::RawListener;
using qel::test::RawPeer;
using qel::test::Settle;
using qel::test::TVuruziRecorder;
using qel::test::WaitUntil;

namespace {

// Adds nothing to VuruziTest, so these tests share its setup and its log of bridge-library calls
// under their own suite name.
class VuruziSettingsTest : public qel::test::VuruziTest
{
};

std::string SerialText(const std::string &port, const std::string &baud)
{
    // Builds a serial config text from a port and a rate, with every other field fixed, so two
    // texts differ only where the arguments do. The last quoted field holds the timeouts, which
    // the refused-text case alters. For example, SerialText(p, "115200") begins
    // "\"p\",\"115200\",".
    return "\"" + port + "\",\"" + baud + "\",\"8\",\"1\",\"None\",\"1/1 1/1\",\"10 0 0 0 0\"";
}

TEST_F(VuruziSettingsTest, ConfigTextOfEachKind)
{
    PtyPair pty;
    const std::string port = std::to_string(ClosedPort());
    struct Case
    {
        std::string text;
        TVuruziKind kind;
        std::string commPort;
        std::string readBack;
    } cases[] = {
        {"tcp://127.0.0.1:" + port, vzkTcpClient, "tcp://127.0.0.1:" + port, "tcp://127.0.0.1:" + port},
        {"tcp://" + port, vzkTcpServer, "tcp://" + port, "tcp://" + port},
        {"tcp://0", vzkTcpClient, "tcp://0:0", "tcp://0:0"},
        {SerialText(pty.Path(), "115200"), vzkSerial, pty.Path(), SerialText(pty.Path(), "115200")},
        {"\"" + kStandInBridge + "\"", vzkBridge, kStandInBridge, "\"" + kStandInBridge + "\""},
        {kStandInBridge + " more", vzkBridge, kStandInBridge, "\"" + kStandInBridge + "\""},
        {"QEL-x 1,2", vzkReserved, "", "QEL-x 1,2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Declared outside the block so that the text outlives the first component and can be fed
        // to the second one.
        std::string readBack;
        {
            // The block ends vz before again is built, so anything the first component opened (the
            // bridge) is released before the second component asks for it.
            TQelVuruziZure vz;
            // Turned off before the text is set, so anything that starts can only have been
            // started by the inner transport's own text.
            vz.SetAutoReconnect(false);
            vz.SetConfigAsString(c.text);
            EXPECT_EQ(vz.Kind(), c.kind);
            EXPECT_EQ(vz.CommPort(), c.commPort);
            readBack = vz.ConfigAsString();
            EXPECT_EQ(readBack, c.readBack);
            // Nothing is started but what the inner transport's own text does (the bridge opens).
            EXPECT_EQ(vz.Connected(), c.kind == vzkBridge);
            // Only the two TCP kinds leave a TCP transport here, so this check runs only for the
            // tcp texts.
            if (VQelTcp *tcp = vz.TcpTransport()) {
                EXPECT_FALSE(tcp->Listening());
            }
        }
        // The text read back gives the same setting again.
        TQelVuruziZure again;
        again.SetAutoReconnect(false);
        again.SetConfigAsString(readBack);
        EXPECT_EQ(again.Kind(), c.kind);
        EXPECT_EQ(again.ConfigAsString(), c.readBack);
    }
}

TEST_F(VuruziSettingsTest, SerialConfigTextCopiesPortAndRateBackAndOpensWithAutoReconnect)
{
    PtyPair pty;
    TQelVuruziZure vz;
    vz.SetConfigAsString(SerialText(pty.Path(), "57600"));
    EXPECT_EQ(vz.Kind(), vzkSerial);
    EXPECT_EQ(vz.BaudRate(), TBaudRate::__57600);
    EXPECT_EQ(vz.BaudRateInt(), 57600u);
    EXPECT_TRUE(vz.Connected()) << "AutoReconnect on: the serial transport's own text opens it";
    // The pty's terminal settings show what reached the device, not only what the component holds.
    const termios t = pty.Settings();
    EXPECT_EQ(cfgetospeed(&t), B57600);

    // The same text again changes nothing and keeps the port open.
    vz.SetConfigAsString(SerialText(pty.Path(), "57600"));
    EXPECT_TRUE(vz.Connected());

    // A negative timeout is refused by the serial transport; what came before it is kept.
    EXPECT_THROW(vz.SetConfigAsString("\"" + pty.Path() + "\",\"9600\",\"8\",\"1\",\"None\",\"1/1 1/1\",\"-1 0 0 0 0\""),
                 std::range_error);
    // Fields ahead of the timeouts stay applied: the rate now reads 9600, taken from the refused
    // text, rather than the 57600 set before it.
    EXPECT_EQ(vz.Kind(), vzkSerial);
    EXPECT_EQ(vz.BaudRate(), TBaudRate::___9600);
}

TEST_F(VuruziSettingsTest, BaudRateAsNumber)
{
    struct Case
    {
        uint32_t value;
        TBaudRate expected;
    } cases[] = {
        {115200, TBaudRate::_115200}, {110, TBaudRate::____110}, {1000000, TBaudRate::_1000000},
        {12345, TBaudRate::__19200},  {0, TBaudRate::__19200},   {19201, TBaudRate::__19200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        TQelVuruziZure vz;
        // A new component starts at 19200 before any rate is set.
        EXPECT_EQ(vz.BaudRateInt(), 19200u);
        vz.SetBaudRateInt(c.value);
        EXPECT_EQ(vz.BaudRate(), c.expected);
        // Reads back the value of the chosen rate, not the number passed in. For example, 12345
        // reads back as 19200.
        EXPECT_EQ(vz.BaudRateInt(), BaudRateValue(c.expected));
    }
}

TEST_F(VuruziSettingsTest, LineSettingsGoToTheSerialTransportMadeLater)
{
    PtyPair pty;
    TQelVuruziZure vz;
    vz.SetBaudRate(TBaudRate::__38400);
    vz.SetParity(TParity::Odd);
    vz.SetDataBits(TDataBits::_7);
    vz.SetStopBits(TStopBits::_2);
    // Setters called without a port name only store their values in the component.
    EXPECT_EQ(vz.SerialTransport(), nullptr) << "settings alone make no transport";
    // Naming the port makes the serial transport, which takes up all four stored line settings at
    // once.
    vz.SetCommPort(pty.Path());
    ASSERT_NE(vz.SerialTransport(), nullptr);
    TVQSComm32 &serial = *vz.SerialTransport();
    EXPECT_EQ(serial.BaudRate(), TBaudRate::__38400);
    EXPECT_EQ(serial.Parity(), TParity::Odd);
    EXPECT_EQ(serial.DataBits(), TDataBits::_7);
    EXPECT_EQ(serial.StopBits(), TStopBits::_2);
    // AutoReconnect starts on and is handed to the new transport as well.
    EXPECT_TRUE(serial.AutoReconnect());
    const termios t = pty.Settings();
    // What the pty keeps of them (it clears the parity enable bit and the character size).
    EXPECT_EQ(cfgetospeed(&t), B38400);
    // Only the odd-parity and stop-bit flags are checked; the data bits are checked through
    // serial.DataBits further down.
    EXPECT_TRUE(t.c_cflag & PARODD);
    EXPECT_TRUE(t.c_cflag & CSTOPB);

    // And to the open port afterwards.
    vz.SetBaudRate(TBaudRate::___9600);
    vz.SetParity(TParity::None);
    vz.SetDataBits(TDataBits::_8);
    vz.SetStopBits(TStopBits::_1);
    const termios u = pty.Settings();
    EXPECT_EQ(cfgetospeed(&u), B9600);
    EXPECT_FALSE(u.c_cflag & PARODD);
    EXPECT_FALSE(u.c_cflag & CSTOPB);
    EXPECT_EQ(serial.DataBits(), TDataBits::_8);
    vz.SetAutoReconnect(false);
    EXPECT_FALSE(serial.AutoReconnect());
}

TEST_F(VuruziSettingsTest, SerialObjectsAreReadAndWrittenInTheSerialTransport)
{
    struct Case
    {
        // Each case has a read that only calls a getter, a write that sets a known value, and a
        // check on the serial transport. Together they show that the component keeps none of these
        // objects itself.
        const char *name;
        std::function<void(TQelVuruziZure &)> read;
        std::function<void(TQelVuruziZure &)> write;
        std::function<bool(TVQSComm32 &)> written;
    } cases[] = {
        {"Chars", [](TQelVuruziZure &v) { (void)v.Chars(); },
         [](TQelVuruziZure &v) { v.SetChars({1, 2, 3}); },
         [](TVQSComm32 &s) { return s.Chars() == VQSComm32Chars{1, 2, 3}; }},
        {"Options", [](TQelVuruziZure &v) { (void)v.Options(); },
         [](TQelVuruziZure &v) { v.SetOptions({TristateFalse, SkipEventBit(vqceRING)}); },
         [](TVQSComm32 &s) { return s.Options() == VQSComm32Options{TristateFalse, SkipEventBit(vqceRING)}; }},
        {"Signals", [](TQelVuruziZure &v) { (void)v.Signals(); },
         [](TQelVuruziZure &v) {
             VQSComm32Signals s;
             s.CTSHandshake = true;
             v.SetSignals(s);
         },
         [](TVQSComm32 &s) { return s.Signals().CTSHandshake; }},
        {"Timeouts", [](TQelVuruziZure &v) { (void)v.Timeouts(); },
         [](TQelVuruziZure &v) { v.SetTimeouts({5, 6, 7, 8, 9, 10}); },
         [](TVQSComm32 &s) { return s.Timeouts() == VQSComm32Timeouts{5, 6, 7, 8, 9, 10}; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TQelVuruziZure reader;
        c.read(reader);
        // Merely reading an object creates the serial transport that holds it.
        ASSERT_NE(reader.SerialTransport(), nullptr);
        // That transport is not opened and no kind is picked.
        EXPECT_FALSE(reader.SerialTransport()->Connected());
        EXPECT_EQ(reader.Kind(), vzkNone);

        TQelVuruziZure writer;
        c.write(writer);
        ASSERT_NE(writer.SerialTransport(), nullptr);
        EXPECT_TRUE(c.written(*writer.SerialTransport()));
    }
    TQelVuruziZure vz;
    vz.SetChars({4, 5, 6});
    // The component's getter returns what its setter stored, by way of the serial transport.
    EXPECT_EQ(vz.Chars(), (VQSComm32Chars{4, 5, 6}));
}

// The thirteen serial line events: assigning one (or nullptr) through the component, reading it
// back, and raising it where it is stored, in the serial transport. Each handler counts in calls.
struct TLineEventCase
{
    const char *name;
    std::function<void(TQelVuruziZure &, bool set)> assign; // set false: assign nullptr
    // True when the component's getter returns a handler.
    std::function<bool(const TQelVuruziZure &)> readsSet;
    // Calls the handler stored in the serial transport directly, with the transport's Owner as
    // sender, so the component's own relaying takes no part.
    std::function<void(TVQSComm32 &)> raiseInSerial;
};

// All the handlers add to the caller's calls, and the returned lambdas keep a reference to it, so
// the vector must not outlive that int.
std::vector<TLineEventCase> LineEventCases(int &calls)
{
    const TNotifyEvent notify = [&calls](qel::util::TComponent *) { ++calls; };
    const TEventChangeLines lines = [&calls](qel::util::TComponent *, bool) { ++calls; };
    const TEventError error = [&calls](qel::util::TComponent *, uint32_t) { ++calls; };
// EXPECT_TRUE(c.readsSet(vz)) becomes a case named by the stringified EVENT. The text after the
// handler is pasted after s.Owner(). For example, (OnRing, lines, , true) raises
// s.OnRing(s.Owner() , true), while (OnBreak, notify) raises s.OnBreak(s.Owner()).
#define QEL_LINE_EVENT_CASE(EVENT, HANDLER, ...)                                                                       \
    TLineEventCase                                                                                                     \
    {                                                                                                                  \
        #EVENT, [=](TQelVuruziZure &v, bool set) { v.Set##EVENT(set ? HANDLER : nullptr); },                           \
            [](const TQelVuruziZure &v) { return bool(v.EVENT()); },                                                   \
            [](TVQSComm32 &s) { s.EVENT(s.Owner() __VA_ARGS__); }                                                      \
    }
    // The three handler types follow the three event signatures: a notify, a line change with a
    // bool, and an error with a code, given 7u here.
    std::vector<TLineEventCase> cases = {
        QEL_LINE_EVENT_CASE(OnBreak, notify),          QEL_LINE_EVENT_CASE(OnChangedCTS, lines, , true),
        QEL_LINE_EVENT_CASE(OnChangedDSR, lines, , true), QEL_LINE_EVENT_CASE(OnErrorFrame, notify),
        QEL_LINE_EVENT_CASE(OnErrorOverrun, notify),   QEL_LINE_EVENT_CASE(OnErrorParity, notify),
        QEL_LINE_EVENT_CASE(OnErrorBreak, notify),     QEL_LINE_EVENT_CASE(OnErrorOther, error, , 7u),
        QEL_LINE_EVENT_CASE(OnRing, lines, , true),    QEL_LINE_EVENT_CASE(OnChangedRLSD, lines, , false),
        QEL_LINE_EVENT_CASE(OnRxChar, notify),         QEL_LINE_EVENT_CASE(OnRxFlag, notify),
        QEL_LINE_EVENT_CASE(OnTxEmpty, notify),
    };
#undef QEL_LINE_EVENT_CASE
    return cases;
}

TEST_F(VuruziSettingsTest, LineEventsLiveInTheSerialTransport)
{
    int calls = 0;
    for (const TLineEventCase &c : LineEventCases(calls)) {
        SCOPED_TRACE(c.name);
        TQelVuruziZure vz;
        // Clearing an event on a component without a serial transport must not create one.
        c.assign(vz, false);
        EXPECT_EQ(vz.SerialTransport(), nullptr) << "nothing assigned to a missing transport";
        EXPECT_FALSE(c.readsSet(vz));
        // Assigning a real handler creates the serial transport that holds it.
        c.assign(vz, true);
        ASSERT_NE(vz.SerialTransport(), nullptr);
        EXPECT_TRUE(c.readsSet(vz));
        // Reset so that the count below covers only this raise.
        calls = 0;
        c.raiseInSerial(*vz.SerialTransport());
        EXPECT_EQ(calls, 1) << "the handler is the serial transport's";
        // Clearing through the component clears the handler in the serial transport too.
        c.assign(vz, false);
        EXPECT_FALSE(c.readsSet(vz));
    }
}

TEST_F(VuruziSettingsTest, BridgeAndTcpSettingsArePassedOn)
{
    VQelDistributor top;
    TQelVuruziZure vz;
    // Bridge settings given before any bridge exists are stored and handed over when the bridge
    // name creates one.
    vz.SetProtocolCP2112(cp2112pAutoRead);
    vz.SetCP2112DebugLevels(DebugLevelBit(cp2112dlRawData));
    vz.SetDistributor(&top);
    EXPECT_EQ(vz.Distributor(), &top);
    // Turned off before the bridge name is given, so the new bridge starts with AutoReconnect off,
    // as the next check shows.
    vz.SetAutoReconnect(false);
    vz.SetCommPort(kStandInBridge);
    ASSERT_NE(vz.BridgeTransport(), nullptr);
    EXPECT_EQ(vz.BridgeTransport()->Protocol(), cp2112pAutoRead);
    EXPECT_EQ(vz.BridgeTransport()->DebugLevels(), DebugLevelBit(cp2112dlRawData));
    EXPECT_FALSE(vz.BridgeTransport()->AutoReconnect());
    // Changes made after the bridge exists reach it straight away.
    vz.SetProtocolCP2112(cp2112pManualRead);
    vz.SetCP2112DebugLevels(DebugLevelBit(cp2112dlError));
    EXPECT_EQ(vz.BridgeTransport()->Protocol(), cp2112pManualRead);
    EXPECT_EQ(vz.BridgeTransport()->DebugLevels(), DebugLevelBit(cp2112dlError));
    vz.SetAutoReconnect(true);
    EXPECT_TRUE(vz.BridgeTransport()->AutoReconnect());

    // Switching to a TCP name makes a TCP transport, which takes up the distributor stored
    // earlier.
    vz.SetCommPort("tcp://0");
    ASSERT_NE(vz.TcpTransport(), nullptr);
    EXPECT_EQ(vz.TcpTransport()->Distributor(), &top);
    VQelDistributor other;
    vz.SetDistributor(&other);
    EXPECT_EQ(vz.TcpTransport()->Distributor(), &other);
    {
        VQelDistributor shortLived;
        // The distributor is destroyed at the end of this block, and both the component and its
        // TCP transport drop their pointer to it.
        vz.SetDistributor(&shortLived);
    }
    EXPECT_EQ(vz.Distributor(), nullptr) << "a freed distributor is forgotten";
    EXPECT_EQ(vz.TcpTransport()->Distributor(), nullptr);
}

TEST_F(VuruziSettingsTest, NewTransportStartsWhenTheOldOneWasConnectedOrWithAutoReconnect)
{
    RawListener first, second, third;
    TQelVuruziZure vz;
    vz.SetAutoReconnect(false);
    vz.SetCommPort("tcp://127.0.0.1:" + std::to_string(first.Port()));
    // Accept with a short wait returning null shows that no connection was tried.
    EXPECT_EQ(first.Accept(200), nullptr) << "AutoReconnect off: not started";
    ASSERT_TRUE(vz.StartComm());
    auto a = first.Accept();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return vz.GetState() == CommStateConnected; }));

    // It was connected: the next one starts.
    vz.SetCommPort("tcp://127.0.0.1:" + std::to_string(second.Port()));
    EXPECT_TRUE(a->WaitForEof()) << "the old connection is closed";
    auto b = second.Accept();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return vz.GetState() == CommStateConnected; }));

    vz.StopComm();
    EXPECT_FALSE(vz.Connected());
    // Not connected and no AutoReconnect: the next one waits for StartComm.
    vz.SetCommPort("tcp://127.0.0.1:" + std::to_string(third.Port()));
    EXPECT_EQ(third.Accept(200), nullptr);
    EXPECT_FALSE(vz.Connected());
    // The same name while not connected is taken again (and with AutoReconnect it starts).
    vz.SetAutoReconnect(true);
    // Unlike a repeated name while connected, which changes nothing, this name is taken again, and
    // with AutoReconnect now on it connects.
    vz.SetCommPort("tcp://127.0.0.1:" + std::to_string(third.Port()));
    EXPECT_NE(third.Accept(), nullptr);
}

TEST_F(VuruziSettingsTest, BridgeStartsWhenTheSerialPortBeforeItWasOpen)
{
    PtyPair pty;
    TQelVuruziZure vz;
    vz.SetAutoReconnect(false);
    vz.SetCommPort(pty.Path());
    EXPECT_FALSE(vz.Connected()) << "AutoReconnect off: not opened";
    ASSERT_TRUE(vz.StartComm());

    // The serial port was opened by StartComm, so the bridge opens in its place even with
    // AutoReconnect off.
    vz.SetCommPort(kStandInBridge);
    EXPECT_TRUE(vz.Connected()) << "the serial port was open: the bridge opens in its place";
    EXPECT_FALSE(vz.SerialTransport()->Connected());
    vz.StopComm();
    EXPECT_FALSE(vz.Connected());
    EXPECT_FALSE(vz.BridgeTransport()->Connected());
    EXPECT_EQ(vz.GetState(), CommStateDisconnected);
    // Log counts the bridge-library close calls. StopComm has closed the bridge exactly once.
    EXPECT_EQ(Log("close ").size(), 1u);

    // Neither connected nor AutoReconnect: the next one stays closed.
    vz.SetCommPort(pty.Path());
    EXPECT_FALSE(vz.Connected());
    vz.SetCommPort(kStandInBridge);
    EXPECT_FALSE(vz.Connected());
    EXPECT_TRUE(vz.StartComm());
    EXPECT_TRUE(vz.BridgeTransport()->Connected());
}

TEST_F(VuruziSettingsTest, GrabGoesToTheSerialPortOfTheCurrentKind)
{
    PtyPair pty;
    TQelVuruziZure vz;
    // Set before any port exists, the grab is handed to the serial transport once it is made.
    vz.SetGrab(vqcgcSoft);
    vz.SetCommPort(pty.Path());
    ASSERT_NE(vz.SerialTransport(), nullptr);
    TVQSComm32 &serial = *vz.SerialTransport();
    EXPECT_EQ(serial.Grab(), vqcgcSoft);
    // A soft grab puts the serial transport's own id in its grab queue; vqcgcNone empties the
    // queue again.
    EXPECT_EQ(serial.GrabQueue(), std::vector<uint32_t>{serial.GrabId()});
    vz.SetGrab(vqcgcNone);
    EXPECT_EQ(serial.Grab(), vqcgcNone);
    EXPECT_TRUE(serial.GrabQueue().empty());

    // Under another kind the stopped serial port takes no part in the hand-over.
    vz.SetCommPort("QEL-x");
    vz.SetGrab(vqcgcSoft);
    EXPECT_EQ(vz.Grab(), vqcgcSoft);
    EXPECT_EQ(serial.Grab(), vqcgcNone);
    EXPECT_TRUE(serial.GrabQueue().empty());
    EXPECT_FALSE(serial.Connected());
}

TEST_F(VuruziSettingsTest, RelaysMapTheInnerTransportToTheComponent)
{
    PtyPair pty;
    TQelVuruziZure vz;
    TVuruziRecorder rec;
    rec.Attach(vz);
    vz.SetCommPort(pty.Path());
    ASSERT_TRUE(vz.Connected());
    // The serial transport names its main channel by itself here: the relay names it by the
    // component instead, in data and state events.
    vz.SerialTransport()->SetTreatMainChannelAsNil(false);
    pty.Send("xyz");
    ASSERT_TRUE(WaitUntil([&] { return rec.AdvancedData(&vz) == "xyz"; }));
    EXPECT_EQ(rec.AdvancedData(vz.SerialTransport()), "");
    ASSERT_TRUE(WaitUntil([&] { return !rec.advancedStates.empty(); }));
    for (const auto &s : rec.advancedStates) {
        EXPECT_EQ(s.sender, &vz);
        EXPECT_EQ(s.channel, &vz);
    }

    // The bridge's diagnostic texts keep their numbered channels.
    vz.SetCP2112DebugLevels(DebugLevelBit(cp2112dlRawData));
    vz.SetCommPort(kStandInBridge);
    ASSERT_TRUE(vz.Connected());
    rec.advanced.clear();
    ASSERT_TRUE(vz.SendData("q", 1));
    const TChannel rawChannel = CP2112TextChannel(cp2112dlRawData);
    EXPECT_TRUE(WaitUntil([&] { return rec.AdvancedData(rawChannel).find("read: ") != std::string::npos; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return rec.AdvancedData(nullptr) == "q"; }, 5000));
}

TEST_F(VuruziSettingsTest, StatesOfAnotherKindAreDropped)
{
    // A serial transport made by reading its objects reports its state once; that report
    // counts while no kind is chosen and is dropped under another kind.
    struct Case
    {
        // An empty name skips SetCommPort, so the component stays without a kind.
        std::string name; // "" chooses no kind
        bool relayed;
    } cases[] = {{"", true}, {"QEL-x", false}, {"tcp://0", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TQelVuruziZure vz;
        TVuruziRecorder rec;
        rec.Attach(vz);
        vz.SetAutoReconnect(false);
        if (!c.name.empty())
            vz.SetCommPort(c.name);
        rec.states.clear();
        rec.advancedStates.clear();
        (void)vz.Chars();
        Settle(100);
        EXPECT_EQ(rec.states.size(), c.relayed ? 1u : 0u);
        EXPECT_EQ(rec.advancedStates.size(), c.relayed ? 1u : 0u);
        if (c.relayed) {
            EXPECT_EQ(rec.states[0], CommStateDisconnected);
            EXPECT_EQ(rec.advancedStates[0].channel, &vz);
        }
    }
}

TEST_F(VuruziSettingsTest, AssignCopiesTheSettings)
{
    bool rang = false;
    TQelVuruziZure source;
    source.SetAutoReconnect(false);
    source.SetBaudRate(TBaudRate::_230400);
    source.SetParity(TParity::Odd);
    source.SetStopBits(TStopBits::_1_5);
    source.SetDataBits(TDataBits::_6);
    source.SetGrab(vqcgcSoft);
    source.SetProtocolCP2112(cp2112pManualRead);
    source.SetCP2112DebugLevels(DebugLevelBit(cp2112dlAllCalls));
    source.SetOnRing([&](qel::util::TComponent *, bool) { rang = true; });
    source.SetCommPort("QEL-B");
    // The config text given after the port name leaves CommPort at QEL-B while ConfigAsString
    // reads QEL-A extra, and Assign copies both as they are.
    source.SetConfigAsString("QEL-A extra");

    TQelVuruziZure copy;
    copy.Assign(source);
    EXPECT_EQ(copy.BaudRate(), TBaudRate::_230400);
    EXPECT_EQ(copy.Parity(), TParity::Odd);
    EXPECT_EQ(copy.StopBits(), TStopBits::_1_5);
    EXPECT_EQ(copy.DataBits(), TDataBits::_6);
    EXPECT_EQ(copy.Grab(), vqcgcSoft);
    EXPECT_EQ(copy.ProtocolCP2112(), cp2112pManualRead);
    EXPECT_EQ(copy.CP2112DebugLevels(), DebugLevelBit(cp2112dlAllCalls));
    EXPECT_FALSE(copy.AutoReconnect());
    EXPECT_EQ(copy.CommPort(), "QEL-B");
    EXPECT_EQ(copy.Kind(), vzkReserved);
    EXPECT_EQ(copy.ConfigAsString(), "QEL-A extra");
    ASSERT_TRUE(copy.OnRing());
    copy.OnRing()(nullptr, true);
    EXPECT_TRUE(rang);
    // The copy has its own serial transport, which carries the copied line settings.
    ASSERT_NE(copy.SerialTransport(), nullptr);
    EXPECT_EQ(copy.SerialTransport()->BaudRate(), TBaudRate::_230400);
    EXPECT_FALSE(copy.OnBreak()) << "events the source lacks stay empty";

    // Every line event comes along, each on its own.
    int calls = 0;
    // Each event is assigned alone on a fresh source, so every one of the thirteen is shown to be
    // copied into the copy's serial transport.
    for (const TLineEventCase &c : LineEventCases(calls)) {
        SCOPED_TRACE(c.name);
        TQelVuruziZure from;
        c.assign(from, true);
        TQelVuruziZure to;
        to.Assign(from);
        EXPECT_TRUE(c.readsSet(to));
        ASSERT_NE(to.SerialTransport(), nullptr);
        calls = 0;
        c.raiseInSerial(*to.SerialTransport());
        EXPECT_EQ(calls, 1);
    }

    // A copy made on a serial port opens it (AutoReconnect comes along too).
    PtyPair pty;
    TQelVuruziZure serialSource;
    serialSource.SetAutoReconnect(false);
    // With AutoReconnect off the port is only named. Turning AutoReconnect on and then calling
    // StopComm leaves the source closed, so the copy opens only because AutoReconnect was copied.
    serialSource.SetCommPort(pty.Path());
    serialSource.SetAutoReconnect(true);
    serialSource.StopComm();
    TQelVuruziZure serialCopy;
    serialCopy.Assign(serialSource);
    EXPECT_EQ(serialCopy.Kind(), vzkSerial);
    EXPECT_TRUE(serialCopy.Connected());
}

TEST_F(VuruziSettingsTest, DestructionReleasesEveryInnerTransport)
{
    PtyPair pty;
    // The port number the TCP server listens on; after destruction, connecting to it must fail.
    const uint16_t port = ClosedPort();
    NoticeCapture notices;
    {
        TQelVuruziZure vz;
        TVuruziRecorder rec;
        rec.Attach(vz);
        vz.SetCommPort(pty.Path());
        ASSERT_TRUE(vz.Connected());
        vz.SetCommPort(kStandInBridge);
        ASSERT_TRUE(vz.Connected());
        vz.SetAutoReconnect(false);
        vz.SetCommPort("tcp://" + std::to_string(port));
        // Narrowed before StartComm, so the server listens only on loopback.
        vz.TcpTransport()->SetServerLocalAddress("127.0.0.1");
        ASSERT_TRUE(vz.StartComm());
        ASSERT_EQ(Log("close ").size(), 1u) << "the bridge closed when the TCP kind was chosen";
        // Back to the bridge, so that destruction has an open bridge to close.
        vz.SetAutoReconnect(true);
        vz.SetCommPort(kStandInBridge);
        ASSERT_TRUE(vz.BridgeTransport()->Connected());
        ASSERT_FALSE(vz.TcpTransport()->Listening());
        // Started directly on the TCP transport, so that destruction has a listening server to
        // stop as well as an open bridge.
        ASSERT_TRUE(vz.TcpTransport()->StartServer());
    }
    EXPECT_EQ(Log("close ").size(), 2u) << "the open bridge is closed";
    EXPECT_FALSE(notices.Has("vola se WantFree ne Free")) << "the bridge is released, not just freed";
    EXPECT_THROW((void)RawPeer::ConnectTo(port), std::runtime_error) << "nothing listens any more";
    // The serial port is free for another opener.
    TVQSComm32 other;
    other.SetAutoReconnect(false);
    other.SetCommPort(pty.Path());
    EXPECT_TRUE(other.StartComm());
}

TEST_F(VuruziSettingsTest, ABridgeFreedElsewhereIsForgotten)
{
    NoticeCapture notices;
    TQelVuruziZure vz;
    vz.SetCommPort(kStandInBridge);
    ASSERT_NE(vz.BridgeTransport(), nullptr);
    // Released from outside the component, which then drops its pointer while keeping the bridge
    // kind.
    vz.BridgeTransport()->Release();
    EXPECT_EQ(vz.BridgeTransport(), nullptr);
    EXPECT_FALSE(notices.Has("to asi melo sedet"));
    EXPECT_EQ(vz.Kind(), vzkBridge);
    // With no bridge left, starting and sending both fail and the state stays disconnected.
    EXPECT_FALSE(vz.StartComm());
    EXPECT_FALSE(vz.Connected());
    EXPECT_EQ(vz.GetState(), CommStateDisconnected);
    EXPECT_FALSE(vz.SendData("x", 1));
    // Naming it again makes a new one.
    vz.SetCommPort(kStandInBridge);
    ASSERT_NE(vz.BridgeTransport(), nullptr);
    EXPECT_TRUE(vz.Connected());
}

} // namespace
