// The serial transport's settings without a port: defaults, the configuration text both ways,
// Assign, port names and driver names.
#include "comm/serial/SerialPortNames.h"
#include "comm/serial/TVQSComm32.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using namespace qel::comm;
namespace fs = std::filesystem;

// The items run in this order: port, rate, data bits, stop bits, parity, two control/line signal
// pairs, and five timeouts.
const std::string kDefaults = "\"COM1\",\"19200\",\"8\",\"1\",\"None\",\"1/1 1/1\",\"10 0 0 0 0\"";

// A transport that must not open anything: AutoReconnect off before any setting.
struct Closed
{
    Closed() { comm.SetAutoReconnect(false); }
    // GetConfigAsString fills an out parameter; Text turns it into a return value.
    [[nodiscard]] std::string Text()
    {
        std::string s;
        comm.GetConfigAsString(s);
        return s;
    }
    TVQSComm32 comm;
};

TEST(SerialConfig, DefaultsAndTheirText)
{
    // A plain transport, with AutoReconnect still on, because this test never sets a port by text.
    TVQSComm32 comm;
    EXPECT_TRUE(comm.AutoReconnect());
    EXPECT_EQ(comm.CommPort(), "COM1");
    EXPECT_EQ(comm.BaudRate(), TBaudRate::__19200);
    EXPECT_EQ(comm.Parity(), TParity::None);
    EXPECT_EQ(comm.DataBits(), TDataBits::_8);
    EXPECT_EQ(comm.StopBits(), TStopBits::_1);
    // Signals equals a default-constructed VQSComm32Signals, so the DTR and RTS checks that follow
    // are that struct's own defaults.
    EXPECT_EQ(comm.Signals(), VQSComm32Signals{});
    EXPECT_TRUE(comm.Signals().DTR);
    EXPECT_EQ(comm.Signals().RTSControl, VQelSignalControl_RTSEnable);
    EXPECT_EQ(comm.Chars(), (VQSComm32Chars{17, 19, 0}));
    EXPECT_EQ(comm.Options().EnhancedName, TristateTrue);
    EXPECT_EQ(comm.Options().SkipEvents, 0);
    // Timeouts() compares six fields, but the text carries only five numbers.
    EXPECT_EQ(comm.Timeouts(), (VQSComm32Timeouts{10, 0, 0, 0, 0, 10}));
    EXPECT_EQ(comm.Grab(), vqcgcNone);
    EXPECT_FALSE(comm.Connected());
    EXPECT_EQ(comm.GetState(), CommStateDisconnected);
    std::string text;
    comm.GetConfigAsString(text);
    EXPECT_EQ(text, kDefaults);
}

TEST(SerialConfig, WithoutAnInstalledDialogNothingIsShown)
{
    Closed c;
    // Closed never installs a dialog, so ShowConfigDialog returns false here.
    EXPECT_FALSE(c.comm.ShowConfigDialog());
}

TEST(SerialConfig, TheBaudTableBothWays)
{
    // Listed in enum order, so rates[i] belongs to TBaudRate value i.
    const uint32_t rates[] = {110,   300,   600,   1200,   2400,   4800,   9600,   14400,  19200,  28800,
                              38400, 56000, 57600, 115200, 128000, 230400, 256000, 460800, 921600, 1000000};
    for (size_t i = 0; i < std::size(rates); ++i) {
        EXPECT_EQ(BaudRateValue(static_cast<TBaudRate>(i)), rates[i]);
        TBaudRate back{};
        // Each value converts back to its own index, so the table works in both directions.
        ASSERT_TRUE(BaudRateFromValue(rates[i], back));
        EXPECT_EQ(static_cast<size_t>(back), i);
    }
    TBaudRate untouched = TBaudRate::___1200;
    // A zero rate, a value one above a table entry, a value above the top, and an arbitrary number
    // must all fail.
    for (uint32_t notInTable : {0u, 12345u, 19201u, 2000000u})
        EXPECT_FALSE(BaudRateFromValue(notInTable, untouched)) << notInTable;
    // A failed lookup leaves the out parameter as it was.
    EXPECT_EQ(untouched, TBaudRate::___1200);
}

TEST(SerialConfig, EachItemIsTakenOrKept)
{
    const struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        // Its own text changes nothing.
        {kDefaults, kDefaults},
        // Every item changed.
        {"\"/dev/ttyUSB3\",\"115200\",\"7\",\"2\",\"Mark\",\"2/0 3/0\",\"1 2 3 4 5\"",
         "\"/dev/ttyUSB3\",\"115200\",\"7\",\"2\",\"Mark\",\"2/0 3/0\",\"1 2 3 4 5\""},
        // "*" and an empty port keep the port; rates and bit counts not in the table are kept.
        {"\"*\",\"12345\",\"9\"", kDefaults},
        {"\"\",\"14400\",\"4\",\"1.5\",\"Space\"", "\"COM1\",\"14400\",\"4\",\"1.5\",\"Space\",\"1/1 1/1\",\"10 0 0 0 0\""},
        // Unknown texts keep stop bits and parity; case matters.
        {"\"COM2\",\"300\",\"5\",\"3\",\"none\"", "\"COM2\",\"300\",\"5\",\"1\",\"None\",\"1/1 1/1\",\"10 0 0 0 0\""},
        // Signals: controls out of range are kept, lines by DigitToBool with the current value.
        {"\"*\",\"\",\"\",\"\",\"\",\"3/false 4/TRUE\"", "\"COM1\",\"19200\",\"8\",\"1\",\"None\",\"1/0 1/1\",\"10 0 0 0 0\""},
        {"\"*\",\"\",\"\",\"\",\"\",\"0/0 2/x\"", "\"COM1\",\"19200\",\"8\",\"1\",\"None\",\"0/0 2/1\",\"10 0 0 0 0\""},
        {"\"*\",\"\",\"\",\"\",\"\",\"2/1\"", "\"COM1\",\"19200\",\"8\",\"1\",\"None\",\"2/1 1/1\",\"10 0 0 0 0\""},
        // Timeouts: words that are no numbers keep theirs.
        {"\"*\",\"\",\"\",\"\",\"\",\"\",\"20 x 30\"", "\"COM1\",\"19200\",\"8\",\"1\",\"None\",\"1/1 1/1\",\"20 0 30 0 0\""},
        // Unquoted items separated by commas work too.
        {"COM3,9600,6,2,Odd", "\"COM3\",\"9600\",\"6\",\"2\",\"Odd\",\"1/1 1/1\",\"10 0 0 0 0\""},
        {"", kDefaults},
    };
    // Each case gets a fresh Closed, so it starts from the defaults in kDefaults.
    for (const auto &k : cases) {
        Closed c;
        // Items missing at the end keep their current values. For example, "*","12345","9" changes
        // nothing, because each of the three items is rejected and the rest are absent.
        c.comm.SetConfigAsString(k.text);
        EXPECT_EQ(c.Text(), k.expected) << "from: " << k.text;
        // With AutoReconnect off, taking a new port from text never opens it.
        EXPECT_FALSE(c.comm.Connected());
    }
}

TEST(SerialConfig, ANegativeTimeoutThrowsWithTheItemsBeforeItTaken)
{
    Closed c;
    // Items are taken left to right. When the third timeout, -1, throws std::range_error, the port
    // through the signals and the first two timeouts are already taken.
    EXPECT_THROW(c.comm.SetConfigAsString("\"COM7\",\"9600\",\"7\",\"2\",\"Even\",\"0/0 0/0\",\"5 6 -1 8 9\""),
                 std::range_error);
    // The third timeout and the ones after it stay at their default 0.
    EXPECT_EQ(c.Text(), "\"COM7\",\"9600\",\"7\",\"2\",\"Even\",\"0/0 0/0\",\"5 6 0 0 0\"");
}

TEST(SerialConfig, AQuoteInsideAPortNameIsNotDoubled)
{
    Closed c;
    // Inside a quoted item, a doubled quote reads as a single quote, giving /tmp/a"b.
    c.comm.SetConfigAsString("\"/tmp/a\"\"b\"");
    EXPECT_EQ(c.comm.CommPort(), "/tmp/a\"b");
    // The first 11 characters are the quoted port plus its comma, written out with the quote
    // single.
    EXPECT_EQ(c.Text().substr(0, 11), "\"/tmp/a\"b\",");
}

TEST(SerialConfig, AssignCopiesSettingsAndHandlers)
{
    Closed source, target;
    // Every item differs from the defaults, so equal texts show that each item was copied.
    source.comm.SetConfigAsString("\"/dev/ttyACM0\",\"57600\",\"7\",\"2\",\"Odd\",\"2/0 3/1\",\"1 2 3 4 5\"");
    source.comm.SetChars({1, 2, 3});
    source.comm.SetOptions({TristateFalse, SkipEventBit(vqceCTS)});
    VQSComm32Signals s = source.comm.Signals();
    // These two flags are set directly, so comparing Signals() checks more than the text does.
    s.CTSHandshake = s.XOnOffReceive = true;
    source.comm.SetSignals(s);
    int breaks = 0;
    source.comm.OnBreak = [&](qel::util::TComponent *) { ++breaks; };
    source.comm.SetOnReceiveData([](VQelCommunicationComponent *, const char *, uint16_t) {});
    target.comm.Assign(source.comm);
    EXPECT_EQ(target.Text(), source.Text());
    EXPECT_EQ(target.comm.Signals(), source.comm.Signals());
    EXPECT_EQ(target.comm.Chars(), source.comm.Chars());
    EXPECT_EQ(target.comm.Options(), source.comm.Options());
    // Both source and target have AutoReconnect off, so this only shows that Assign leaves it off.
    EXPECT_FALSE(target.comm.AutoReconnect());
    ASSERT_TRUE(target.comm.OnBreak);
    // Calling target's handler bumps the source test's counter, which shows the handler itself was
    // copied, captured reference and all.
    target.comm.OnBreak(&target.comm);
    EXPECT_EQ(breaks, 1);
    EXPECT_TRUE(target.comm.OnReceiveData());
}

TEST(SerialPortNames, DevicePaths)
{
    const std::pair<std::string, std::string> cases[] = {
        {"COM1", "/dev/ttyS0"},        {"com12", "/dev/ttyS11"},        {"\\\\.\\COM3", "/dev/ttyS2"},
        {"\\\\?\\COM4", "/dev/ttyS3"}, {"COM0", "COM0"},                {"COM", "COM"},
        {"COM1x", "COM1x"},            {"COM-1", "COM-1"},              {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"ttyACM0", "ttyACM0"},        {"/dev/serial/by-id/x", "/dev/serial/by-id/x"},
    };
    for (const auto &[name, path] : cases)
        EXPECT_EQ(SerialDevicePath(name), path) << name;
}

TEST(SerialPortNames, DriverNamesAndTheirQuirks)
{
    // An empty kernel driver gives "__INVALID__", three kernel drivers map to fixed names, and any
    // other driver keeps its own name.
    EXPECT_EQ(SerialDriverName("", "ttyS0"), "__INVALID__");
    EXPECT_EQ(SerialDriverName("cp210x", "ttyUSB0"), "SILABSER");
    EXPECT_EQ(SerialDriverName("cdc_acm", "ttyACM0"), "USBSER000");
    EXPECT_EQ(SerialDriverName("rfcomm", "rfcomm0"), "BTPORT");
    EXPECT_EQ(SerialDriverName("ftdi_sio", "ttyUSB1"), "ftdi_sio");

    const struct
    {
        std::string driver;
        bool dtr, noTx, noBreak, skipProperties;
    } cases[] = {
        {"USBSER000", true, false, false, false}, {"SILABSER", false, false, true, true},
        {"BTPORT", false, true, false, false},    {"S0016MDM", false, true, false, false},
        {"S0016MGMT", false, true, false, false}, {"S0016OBEX", false, true, false, false},
        {"ftdi_sio", false, false, false, false}, {"__INVALID__", false, false, false, false},
    };
    // The quirk flags depend only on the driver name; names not in the table, "ftdi_sio" and
    // "__INVALID__" included, get all flags off.
    for (const auto &k : cases) {
        const TSerialDriverQuirks q = SerialQuirksFor(k.driver);
        EXPECT_EQ(q.dtrAlwaysOn, k.dtr) << k.driver;
        EXPECT_EQ(q.noTxEmptyEvent, k.noTx) << k.driver;
        EXPECT_EQ(q.noBreakEvent, k.noBreak) << k.driver;
        EXPECT_EQ(q.skipPropertyRead, k.skipProperties) << k.driver;
    }
}

// A folder that plays /dev and /sys.
struct FakeTree
{
    // The pid keeps parallel test processes apart, and remove_all first clears anything left
    // behind by an earlier run.
    FakeTree() : root(fs::temp_directory_path() / ("qel-serial-tree-" + std::to_string(::getpid())))
    {
        fs::remove_all(root);
        fs::create_directories(root / "dev" / "serial" / "by-id");
        // ttySx, tty1 and ttyUSB are plain files like the others but are not in the expected list,
        // so ports are picked by name pattern, not by file type.
        for (const char *name : {"ttyS0", "ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "ttySx", "tty1", "ttyUSB"})
            std::ofstream(root / "dev" / name);
        fs::create_symlink(root / "dev" / "ttyUSB0", root / "dev" / "serial" / "by-id" / "usb-Maker_Bridge-if00");
        const fs::path device = root / "sys" / "class" / "tty" / "ttyUSB0" / "device";
        fs::create_directories(device);
        fs::create_directories(root / "sys" / "bus" / "usb-serial" / "drivers" / "cp210x");
        // The sysfs driver entry is a link to a folder named cp210x; SerialKernelDriver returns
        // that folder's name.
        fs::create_symlink(root / "sys" / "bus" / "usb-serial" / "drivers" / "cp210x", device / "driver");
    }
    ~FakeTree() { fs::remove_all(root); }
    fs::path root;
};

TEST(SerialPortNames, PortListAndKernelDrivers)
{
    FakeTree tree;
    const std::string dev = (tree.root / "dev").string();
    const std::vector<std::string> expected = {
        dev + "/serial/by-id/usb-Maker_Bridge-if00", dev + "/ttyACM1", dev + "/ttyS0", dev + "/ttyS2",
        dev + "/ttyS10", dev + "/ttyUSB0"};
    // by-id links come first, then names sorted by prefix and then by number, so ttyS2 comes
    // before ttyS10.
    EXPECT_EQ(ListSerialPorts(dev), expected);

    const std::string sys = (tree.root / "sys").string();
    EXPECT_EQ(SerialKernelDriver(dev + "/ttyUSB0", sys), "cp210x");
    // Through the by-id link to the same device.
    EXPECT_EQ(SerialKernelDriver(dev + "/serial/by-id/usb-Maker_Bridge-if00", sys), "cp210x");
    // ttyS0 has no entry in the fake sysfs, so there is no driver name.
    EXPECT_EQ(SerialKernelDriver(dev + "/ttyS0", sys), "");
    // rfcomm0 has no sysfs entry either, yet it gets "rfcomm", which is taken from the device name
    // alone.
    EXPECT_EQ(SerialKernelDriver("/dev/rfcomm0", sys), "rfcomm");
}

TEST(SerialPortNames, EveryNameOfOneDeviceMeetsInOneHandOverBlock)
{
    FakeTree tree;
    const std::string dev = (tree.root / "dev").string();
    const std::string byPath = GrabBlockName(dev + "/ttyUSB0");
    EXPECT_EQ(GrabBlockName(dev + "/serial/by-id/usb-Maker_Bridge-if00"), byPath);
    // Exactly one slash and it leads, which is the name form shm_open takes portably.
    EXPECT_EQ(byPath.find('/', 1), std::string::npos) << byPath;
    EXPECT_EQ(byPath.front(), '/');
    EXPECT_NE(byPath.find("Experimental "), std::string::npos);
    EXPECT_NE(byPath.find(" grabber _ MEM"), std::string::npos);
    // COM1 maps to /dev/ttyS0, so both names share one block, while COM2 gets a different one.
    EXPECT_EQ(GrabBlockName("COM1"), GrabBlockName("/dev/ttyS0"));
    EXPECT_NE(GrabBlockName("COM1"), GrabBlockName("COM2"));
}

} // namespace
