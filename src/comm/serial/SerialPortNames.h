// Port names and drivers of serial ports: "COMn" and paths to devices, the driver behind a
// device, the driver quirks the transport knows, and the list of ports for a settings dialog.
#pragma once

#include <string>
#include <vector>

namespace qel::comm {

// The device a port name stands for: "COMn" (any case, n from 1) is /dev/ttyS(n-1); the
// prefixes "\\?\" and "\\.\" of the other platform's device names are dropped first; any other
// name is used as given.
[[nodiscard]] std::string SerialDevicePath(const std::string &portName);

// The kernel driver of a terminal device, from /sys/class/tty/<name>/device/driver (the device
// path's symbolic links followed first), or "" when there is none. sysRoot replaces "/sys" in
// tests.
[[nodiscard]] std::string SerialKernelDriver(const std::string &devicePath, const std::string &sysRoot = "/sys");

// The driver name the transport's quirks are keyed on, for a kernel driver and a device name:
// an entry of the table in the .cpp, the kernel driver's own name when the table has none, or
// "__INVALID__" when the device has no driver.
[[nodiscard]] std::string SerialDriverName(const std::string &kernelDriver, const std::string &deviceName);

// What a driver name changes.
struct TSerialDriverQuirks
{
    bool dtrAlwaysOn = false;      // the DTR line is kept on whatever DTR says
    bool noTxEmptyEvent = false;   // the transmit-empty event is not asked for
    bool noBreakEvent = false;     // the break event is not asked for
    bool skipPropertyRead = false; // the port's properties are not read when opening
};
[[nodiscard]] TSerialDriverQuirks SerialQuirksFor(const std::string &driverName);

// The serial devices of this computer, for a settings dialog: /dev/ttyS*, /dev/ttyUSB*,
// /dev/ttyACM* and the links in /dev/serial/by-id, each once, sorted. devRoot replaces "/dev".
[[nodiscard]] std::vector<std::string> ListSerialPorts(const std::string &devRoot = "/dev");

// The name of the hand-over block of a port, as the shared memory of this system takes it: the
// block's name built from the device (links followed, so every name of one device meets in one
// block), with each "/" written as "_".
[[nodiscard]] std::string GrabBlockName(const std::string &portName);

} // namespace qel::comm
