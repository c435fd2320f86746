/*
 * Simulates a set of the maker's Ethernet devices on one UDP port, answering scans and writes and
 * logging every datagram. ParseSimOptions fills SimOptions, then DeviceSimulator::Open opens the
 * log, builds the devices, optionally makes their addresses local and binds the shared socket, all
 * before Run. Run polls, Receive drains and logs datagrams, and HandleRequest passes them to
 * AnswerScan or HandleWrite, which Queue replies into m_pending by due time. SendDue sends the due
 * replies through SendNow, and m_scans counts each scan's replies so one summary line is logged
 * after its last.
 */
#include "DeviceSimulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <net/if.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::sim {

namespace {

// Larger than any IPv4 UDP payload, so no datagram is cut short on receipt.
constexpr size_t kReceiveBuffer = 65536;
// The size of each --oversized reply, its content padded with 'x'.
constexpr size_t kOversizedLength = 9000;

// Microseconds on a clock that changes of the wall clock do not move, used for due times and
// spans.
int64_t MonotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A real-time stamp as the log writes it; now when none is given.
std::string WallTime(const timespec *at = nullptr)
{
    // UTC with microseconds and a trailing Z, taken from the kernel's receive stamp when one is
    // given.
    timespec ts{};
    if (at)
        ts = *at;
    else
        clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    gmtime_r(&ts.tv_sec, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<long>(ts.tv_nsec / 1000));
    return text;
}

std::string AddressText(in_addr address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string EndpointText(const sockaddr_in &endpoint)
{
    return AddressText(endpoint.sin_addr) + ':' + std::to_string(ntohs(endpoint.sin_port));
}

// At most limit bytes are shown, two digits each, followed by "..." if more were cut, so a
// 1500-byte datagram logs 2048 digits and "...".
std::string Hex(const std::string &data, size_t limit = 1024)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    const size_t n = std::min(data.size(), limit);
    out.reserve(2 * n + 3);
    for (size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    if (n < data.size())
        out += "...";
    return out;
}

// The text of one line of a configuration text, lines ending at CR or LF.
std::vector<std::string> SplitLines(const std::string &text)
{
    // CR LF counts as two line ends and gives an empty line between (A CR LF B gives A, an empty
    // line and B); an unterminated last line is kept only if it is not empty.
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

bool StartsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Expects a line that starts with PRODUCT=, as every caller ensures; the MAC is what follows, up
// to the first ';' or the end.
std::string MacOfProductLine(const std::string &line)
{
    const std::string fields = line.substr(std::strlen("PRODUCT="));
    return fields.substr(0, fields.find(';'));
}

// Accepts only a whole base-10 number within plus or minus one billion, so it fits an int; "12x",
// an empty text and out-of-range values fail.
bool ParseInt(const char *text, int &value)
{
    char *end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < -1000000000L || parsed > 1000000000L)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

const char kUsage[] =
    "Usage: qel-device-sim [options]\n"
    "Simulates the maker's Ethernet devices on UDP (scan, probe, found notice, write).\n"
    "  --port P             port the devices listen on (default 111)\n"
    "  --devices N          number of devices (default 3, or the number of texts in --config-file)\n"
    "  --first-number N     number of the first generated device (default 1): its MAC ends in N,\n"
    "                       its name is sim-device-N; simulators on two LANs use different ranges\n"
    "  --config-file FILE   device configuration texts, one block per device, blocks separated\n"
    "                       by a line \"---\"; further devices get generated texts\n"
    "  --base-ip A.B.C.D    give every device an address of its own, counting up from this one,\n"
    "                       and answer from it; without it all devices answer from the address\n"
    "                       the route picks\n"
    "  --add-addresses IF   make the device addresses this machine's on interface IF first (local\n"
    "                       routes, removed at exit); needs CAP_NET_ADMIN, meant for a private\n"
    "                       network namespace\n"
    "  --prefix N           accepted for older scripts; the addresses come as local routes\n"
    "  --delay MS           reply delay of every device (default 0: as fast as possible)\n"
    "  --jitter MS          random extra delay of 0..MS per reply\n"
    "  --drop-acks N        do not send the first N write acknowledgements (-1: none is sent)\n"
    "  --duplicate-macs K   the last K devices carry the MACs of the first K\n"
    "  --malformed K        add K malformed replies to every scan answer\n"
    "  --oversized K        add K replies of 9000 bytes to every scan answer\n"
    "  --log FILE           log every datagram received, with its time (default: stdout)\n"
    "  --ready-file FILE    write \"ready\" to FILE once the sockets are bound\n"
    "  --seed S             seed of the jitter (default 1)\n"
    "  --quiet              no log on stdout\n"
    "  --exit-with-parent   stop when the process that started the simulator ends\n";

} // namespace

// Returns true with exitCode 0 to run, false with 0 after --help and false with 2 after any bad
// option, so the caller exits with exitCode; a repeated option overrides the earlier one.
bool ParseSimOptions(int argc, char **argv, SimOptions &options, int &exitCode)
{
    exitCode = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the value and moves i past it.
        auto value = [&](const char *&out) {
            if (i + 1 >= argc) {
                std::cerr << "qel-device-sim: " << arg << " needs a value\n";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // Numbers go through ParseInt and must then be at least minimum; upper bounds are checked
        // by each option's branch.
        auto number = [&](int &out, int minimum) {
            const char *text = nullptr;
            if (!value(text))
                return false;
            if (!ParseInt(text, out) || out < minimum) {
                std::cerr << "qel-device-sim: bad value for " << arg << ": " << text << '\n';
                return false;
            }
            return true;
        };
        const char *text = nullptr;
        int n = 0;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            exitCode = 0;
            return false;
        } else if (arg == "--port") {
            if (!number(n, 1) || n > 65535)
                return false;
            options.port = static_cast<uint16_t>(n);
        } else if (arg == "--devices") {
            if (!number(options.devices, 0))
                return false;
        } else if (arg == "--first-number") {
            // Capped at 0xFFFFFF because a generated MAC carries the device number in its last
            // three bytes.
            if (!number(options.firstNumber, 1) || options.firstNumber > 0xFFFFFF)
                return false;
        } else if (arg == "--config-file") {
            if (!value(text))
                return false;
            options.configFile = text;
        } else if (arg == "--base-ip") {
            if (!value(text))
                return false;
            options.baseIp = text;
        } else if (arg == "--add-addresses") {
            if (!value(text))
                return false;
            options.addAddressesIf = text;
        } else if (arg == "--prefix") {
            if (!number(options.prefixLength, 1) || options.prefixLength > 32)
                return false;
        } else if (arg == "--delay") {
            if (!number(options.delayMs, 0))
                return false;
        } else if (arg == "--jitter") {
            if (!number(options.jitterMs, 0))
                return false;
        } else if (arg == "--drop-acks") {
            // -1 is allowed here and means every acknowledgement is dropped.
            if (!number(options.dropAcks, -1))
                return false;
        } else if (arg == "--duplicate-macs") {
            if (!number(options.duplicateMacs, 0))
                return false;
        } else if (arg == "--malformed") {
            if (!number(options.malformed, 0))
                return false;
        } else if (arg == "--oversized") {
            if (!number(options.oversized, 0))
                return false;
        } else if (arg == "--log") {
            if (!value(text))
                return false;
            options.logFile = text;
        } else if (arg == "--ready-file") {
            if (!value(text))
                return false;
            options.readyFile = text;
        } else if (arg == "--seed") {
            if (!number(n, 0))
                return false;
            options.seed = static_cast<unsigned>(n);
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--exit-with-parent") {
            options.exitWithParent = true;
        } else {
            std::cerr << "qel-device-sim: unknown option " << arg << "\n" << kUsage;
            return false;
        }
    }
    // The routes are computed from the device addresses, which exist only with --base-ip.
    if (!options.addAddressesIf.empty() && options.baseIp.empty()) {
        std::cerr << "qel-device-sim: --add-addresses needs --base-ip\n";
        return false;
    }
    exitCode = 0;
    return true;
}

DeviceSimulator::DeviceSimulator(SimOptions options) : m_options(std::move(options)), m_random(m_options.seed)
{
}

// Undoes Open: closes the socket, removes the routes only if AddAddresses succeeded, ignoring a
// failed removal, and closes the log unless it is stdout.
DeviceSimulator::~DeviceSimulator()
{
    if (m_shared >= 0)
        ::close(m_shared);
    if (m_addedAddresses) {
        std::string ignored;
        (void)AddAddresses(false, ignored);
    }
    if (m_log && m_log != stdout)
        std::fclose(m_log);
}

// Must run before AddAddresses and the binds, which use the addresses and maps it fills; fails
// only on an unreadable config file or a bad --base-ip.
bool DeviceSimulator::BuildDevices(std::string &error)
{
    std::vector<std::string> texts;
    if (!m_options.configFile.empty()) {
        std::ifstream in(m_options.configFile, std::ios::binary);
        if (!in) {
            error = "cannot read " + m_options.configFile;
            return false;
        }
        std::string block;
        std::string line;
        // Lines are stored CR-terminated whatever the file used, so each block reads like a device
        // text; a final block without a closing "---" is kept if it is not empty.
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Two "---" lines in a row give an empty text, whose device ends up with the bare
            // product line and an empty MAC.
            if (line == "---") {
                texts.push_back(block);
                block.clear();
            } else {
                block += line + '\r';
            }
        }
        if (!block.empty())
            texts.push_back(block);
    }
    // An explicit --devices wins, even when it differs from the number of texts; otherwise the
    // texts set the count, or 3 without any.
    const int count =
        m_options.devices >= 0 ? m_options.devices : (texts.empty() ? 3 : static_cast<int>(texts.size()));
    in_addr base{};
    if (!m_options.baseIp.empty() && inet_pton(AF_INET, m_options.baseIp.c_str(), &base) != 1) {
        error = "bad --base-ip " + m_options.baseIp;
        return false;
    }
    m_devices.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        SimDevice &device = m_devices[static_cast<size_t>(i)];
        if (!m_options.baseIp.empty()) {
            device.address.s_addr = htonl(ntohl(base.s_addr) + static_cast<uint32_t>(i));
            device.ownAddress = true;
        }
        std::string text;
        if (static_cast<size_t>(i) < texts.size()) {
            text = texts[static_cast<size_t>(i)];
        } else {
            // n is the device number: with --first-number 1 the first generated device is 1, with
            // MAC 02:51:45:00:00:01 and serial R9810001.
            const unsigned n = static_cast<unsigned>(i) + static_cast<unsigned>(m_options.firstNumber);
            char mac[32];
            std::snprintf(mac, sizeof mac, "02:51:45:%02X:%02X:%02X", (n >> 16) & 255, (n >> 8) & 255,
                          n & 255);
            char serial[16];
            // Even indexes take R98 and odd ones R99; 10000 + n % 90000 always has five digits.
            std::snprintf(serial, sizeof serial, "%s%05u", i % 2 == 0 ? "R98" : "R99", 10000 + n % 90000);
            const std::string ip = m_options.baseIp.empty() ? "192.168." + std::to_string(n / 250 % 250) +
                                                                  '.' + std::to_string(n % 250 + 2)
                                                            : AddressText(device.address);
            // Every third device, index 2, 5 and so on, claims DHCP, and the firmware field ends
            // in the last digit of n.
            text = std::string("PRODUCT=") + mac + ";HML2;" + serial + ";1.4." + std::to_string(n % 10) +
                   '\r' + (i % 3 == 2 ? "IP=DHCP;" : "IP=static;") + ip + ";255.255.0.0;" +
                   ip.substr(0, ip.rfind('.')) + ".1;" + ip.substr(0, ip.rfind('.')) + ".1\r" +
                   "NAME=sim-device-" + std::to_string(n) + '\r' + "COMMENT=Simulated device " +
                   std::to_string(n) + '\r';
        }
        // The product line is the device's identity; the other lines are its settings.
        for (const std::string &line : SplitLines(text)) {
            // Only the first PRODUCT= line is the identity; a later one becomes a setting like
            // every other non-empty line, and empty lines are dropped.
            if (device.productLine.empty() && StartsWith(line, "PRODUCT="))
                device.productLine = line;
            else if (!line.empty())
                device.rest += line + '\r';
        }
        if (device.productLine.empty())
            device.productLine = "PRODUCT=";
        device.mac = MacOfProductLine(device.productLine);
    }
    // Capped at half the count so copies and originals never overlap: 5 devices with K 3 make
    // devices 3 and 4 copies of devices 0 and 1.
    const int duplicates = std::min(m_options.duplicateMacs, count / 2);
    for (int k = 0; k < duplicates; ++k) {
        SimDevice &copy = m_devices[static_cast<size_t>(count - duplicates + k)];
        const SimDevice &original = m_devices[static_cast<size_t>(k)];
        const std::string fields = copy.productLine.substr(std::strlen("PRODUCT="));
        const size_t semicolon = fields.find(';');
        // The copy keeps its own fields after the MAC and takes only the original's MAC.
        copy.productLine =
            "PRODUCT=" + original.mac + (semicolon == std::string::npos ? "" : fields.substr(semicolon));
        copy.mac = original.mac;
    }
    for (int i = 0; i < count; ++i) {
        const SimDevice &device = m_devices[static_cast<size_t>(i)];
        // m_byMac lists every device per MAC, duplicates included; m_byAddress holds only devices
        // with addresses of their own.
        m_byMac[device.mac].push_back(i);
        if (device.ownAddress)
            m_byAddress.emplace(device.address.s_addr, i);
    }
    return true;
}

bool DeviceSimulator::AddAddresses(bool add, std::string &error)
{
    // The addresses count up from the first device's: local routes of whole aligned blocks cover
    // them (the machine then owns, answers ARP for and sends from every address in them), a few
    // dozen routes at most instead of one interface address per device, which the kernel adds and
    // removes one by one in time growing with their number (50,000 would take minutes).
    const std::string command = "ip -batch - 2>&1";
    // ip reads one command per line from the pipe; its output, errors included, goes to the
    // simulator's stdout.
    FILE *pipe = ::popen(command.c_str(), "w");
    if (!pipe) {
        error = "cannot run ip";
        return false;
    }
    if (!m_devices.empty()) {
        uint64_t first = ntohl(m_devices.front().address.s_addr);
        const uint64_t last = first + m_devices.size() - 1;
        while (first <= last) {
            int bits = 0;
            while (bits < 32 && (first & ((uint64_t{2} << bits) - 1)) == 0 &&
                   first + (uint64_t{2} << bits) - 1 <= last)
                ++bits;
            in_addr block{};
            block.s_addr = htonl(static_cast<uint32_t>(first));
            // Removal sends the same blocks with del, since the devices and options have not
            // changed.
            std::fprintf(pipe, "route %s local %s/%d dev %s\n", add ? "add" : "del",
                         AddressText(block).c_str(), 32 - bits, m_options.addAddressesIf.c_str());
            first += uint64_t{1} << bits;
        }
    }
    // A non-zero exit of ip fails the call; Open then leaves m_addedAddresses unset, so the
    // destructor removes nothing.
    const int status = ::pclose(pipe);
    if (status != 0) {
        error = "ip -batch failed while " + std::string(add ? "adding" : "removing") +
                " device addresses on " + m_options.addAddressesIf;
        return false;
    }
    return true;
}

static int BindUdp(in_addr address, uint16_t port, std::string &error)
{
    // SOCK_CLOEXEC keeps the socket from being inherited by programs the simulator starts.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // IP_PKTINFO makes each received datagram carry its destination address and interface, which
    // Receive uses to find a targeted device.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    // Each datagram comes with the time the kernel received it, which its log line shows: the
    // spacing of requests on the wire, however late the simulator itself gets to them.
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // 4 MiB each way for bursts of requests and replies; the FORCE variants need CAP_NET_ADMIN,
    // and the plain fallback is capped by the system's limit.
    const int buffer = 4 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(port);
    // Binding to an address that is not local fails here, which is how Open checks each device
    // address.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        error = "bind " + EndpointText(local) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// The order matters: the log first so notes can be written, the devices before the routes, the
// routes before the binds that need them, and the ready file last.
bool DeviceSimulator::Open(std::string &error)
{
    if (!m_options.logFile.empty()) {
        m_log = std::fopen(m_options.logFile.c_str(), "a");
        if (!m_log) {
            error = "cannot open log " + m_options.logFile;
            return false;
        }
    } else if (!m_options.quiet) {
        m_log = stdout;
    }
    if (!BuildDevices(error))
        return false;
    if (!m_options.addAddressesIf.empty()) {
        if (!AddAddresses(true, error))
            return false;
        // Set right after success so the destructor removes the routes even if a later step fails.
        m_addedAddresses = true;
    }
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    // One socket on any address serves every device: IP_PKTINFO reports which address a request
    // reached and sets the source of each reply.
    m_shared = BindUdp(any, m_options.port, error);
    if (m_shared < 0)
        return false;
    // Replies leave from the devices' addresses: each must be one of this machine's.
    for (const SimDevice &device : m_devices) {
        if (!device.ownAddress)
            continue;
        // Port 0 takes any free port; this socket only proves that the address can serve as a
        // source.
        const int probe = BindUdp(device.address, 0, error);
        if (probe < 0)
            return false;
        ::close(probe);
    }
    std::ostringstream note;
    note << "note started devices=" << m_devices.size() << " port=" << m_options.port
         << " mode=" << (m_options.baseIp.empty() ? "shared" : "own-address");
    Log(note.str());
    // Only the first 20 devices are listed, which keeps the start of the log short with thousands
    // of devices.
    for (size_t i = 0; i < m_devices.size() && i < 20; ++i)
        Log("note device " + std::to_string(i) + " mac=" + m_devices[i].mac +
            (m_devices[i].ownAddress ? " address=" + AddressText(m_devices[i].address) : std::string()));
    if (!m_options.readyFile.empty()) {
        // Written after the socket is bound, so a process waiting for the file can send as soon as
        // it appears.
        std::ofstream ready(m_options.readyFile);
        ready << "ready\n";
    }
    return true;
}

void DeviceSimulator::Log(const std::string &line, const timespec *at)
{
    // Buffered: Run flushes whenever it is about to wait, so the log is complete whenever the
    // simulator is idle, and a burst of datagrams costs no write per line.
    if (m_log)
        std::fprintf(m_log, "%s %s\n", WallTime(at).c_str(), line.c_str());
}

// Null lets the kernel pick the source address, as in shared mode.
const in_addr *DeviceSimulator::SourceOf(int device) const
{
    const SimDevice &d = m_devices[static_cast<size_t>(device)];
    return d.ownAddress ? &d.address : nullptr;
}

const std::vector<int> &DeviceSimulator::DevicesWithMac(const std::string &mac) const
{
    // A static empty list lets an unknown MAC still be answered by reference.
    static const std::vector<int> none;
    const auto it = m_byMac.find(mac);
    return it == m_byMac.end() ? none : it->second;
}

// Runs until stop becomes non-zero; a signal interrupts poll with EINTR, so stop is seen without
// waiting out the timeout.
void DeviceSimulator::Run(const volatile sig_atomic_t &stop)
{
    pollfd fd{m_shared, POLLIN, 0};
    while (!stop) {
        // At most 500 ms between stop checks; with replies pending, the wait ends when the
        // earliest is due, rounded up to whole milliseconds (1500 µs left gives 2 ms, an overdue
        // reply 0).
        int timeoutMs = 500;
        if (!m_pending.empty()) {
            const int64_t wait = m_pending.begin()->first - MonotonicUs();
            timeoutMs = static_cast<int>(std::clamp<int64_t>((wait + 999) / 1000, 0, 500));
        }
        // Flushed only before a real wait, so a stretch of replies due back to back writes nothing
        // until it pauses.
        if (m_log && timeoutMs > 0)
            std::fflush(m_log);
        const int ready = ::poll(&fd, 1, timeoutMs);
        // Any other poll error ends Run, and replies still pending are not sent.
        if (ready < 0 && errno != EINTR) {
            Log(std::string("note poll failed: ") + std::strerror(errno));
            return;
        }
        if (ready > 0 && (fd.revents & POLLIN))
            Receive();
        // Called every round, timeout or not, to send what has come due.
        SendDue(false);
    }
    if (m_log)
        std::fflush(m_log);
}

void DeviceSimulator::Receive()
{
    // Drain what is there: a burst of requests must not wait one poll round each.
    m_receiveBuffer.resize(kReceiveBuffer);
    // Loops until recvmsg fails, which with MSG_DONTWAIT means the queue is empty or the socket
    // has an error.
    for (;;) {
        sockaddr_in from{};
        iovec io{m_receiveBuffer.data(), m_receiveBuffer.size()};
        // Room for both the time stamp and the packet info messages.
        alignas(cmsghdr) char control[256];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(m_shared, &message, MSG_DONTWAIT);
        if (n < 0)
            return;
        const std::string buffer(m_receiveBuffer.data(), static_cast<size_t>(n));
        ++m_received;
        in_addr to{};
        char interface[IF_NAMESIZE + 1] = "?";
        timespec arrived{};
        bool stamped = false;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                std::memcpy(&arrived, CMSG_DATA(c), sizeof arrived);
                stamped = true;
            }
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                to = info.ipi_addr;
                // An interface index without a name is logged as its number.
                if (!if_indextoname(static_cast<unsigned>(info.ipi_ifindex), interface))
                    std::snprintf(interface, sizeof interface, "%d", info.ipi_ifindex);
            }
        }
        // A request sent to a device's own address is that device's alone.
        const auto addressed = m_byAddress.find(to.s_addr);
        // -1 for a broadcast or any address no device owns: then every device may answer.
        const int device = addressed == m_byAddress.end() ? -1 : addressed->second;
        const char *kind = "other";
        // The same tests as HandleRequest, made here only to name the kind in the log.
        if (buffer.size() == 8 && buffer == std::string("3\0\0\0\0\0\0\0", 8))
            kind = "scan";
        else if (buffer == std::string("\x29\x50\x83\x34\x45\x21\x00\x21\x00", 9))
            kind = "probe";
        else if (!buffer.empty() && buffer[0] == '1')
            kind = "found";
        else if (!buffer.empty() && buffer[0] == '+')
            kind = "write";
        Log("recv from=" + EndpointText(from) + " to=" + AddressText(to) + " if=" + interface +
                " len=" + std::to_string(buffer.size()) + " kind=" + kind + " hex=" + Hex(buffer),
            stamped ? &arrived : nullptr);
        // Handled right after its log line, so the log shows each request before the notes and
        // replies it causes.
        HandleRequest(device, from, buffer);
    }
}

// Probes and found notices are only logged; a found notice lists the devices with that MAC,
// limited to the target if the request reached a device's own address, and unrecognized data is
// ignored.
void DeviceSimulator::HandleRequest(int targetDevice, const sockaddr_in &from, const std::string &data)
{
    if (data.size() == 8 && data == std::string("3\0\0\0\0\0\0\0", 8)) {
        AnswerScan(targetDevice, from);
    } else if (data == std::string("\x29\x50\x83\x34\x45\x21\x00\x21\x00", 9)) {
        Log("note probe from=" + EndpointText(from));
    } else if (!data.empty() && data[0] == '1') {
        const std::string mac = data.substr(1);
        std::string devices;
        for (const int i : DevicesWithMac(mac))
            if (targetDevice < 0 || targetDevice == i)
                devices += (devices.empty() ? "" : ",") + std::to_string(i);
        Log("note found-notice mac=" + mac + " devices=" + (devices.empty() ? "none" : devices));
    } else if (!data.empty() && data[0] == '+') {
        // The data after '+' is a device text, read like one block of the config file.
        HandleWrite(targetDevice, from, data.substr(1));
    }
}

// Every device, or only the targeted one, queues one reply; the malformed and oversized replies
// are added only to scans not addressed to a single device.
void DeviceSimulator::AnswerScan(int targetDevice, const sockaddr_in &from)
{
    // Queue and SendDue treat scan number 0 as untracked, so every number given out here must be
    // nonzero.
    const int scan = ++m_lastScan;
    m_scans[scan] = ScanAnswer{};
    // Each reply draws its own delay, delayMs plus a uniform 0 to jitterMs ms, in microseconds:
    // --delay 10 --jitter 5 gives 10000 to 15000 µs, the same for a given --seed.
    auto delay = [this]() -> int64_t {
        int64_t us = static_cast<int64_t>(m_options.delayMs) * 1000;
        if (m_options.jitterMs > 0)
            us += std::uniform_int_distribution<int64_t>(0, static_cast<int64_t>(m_options.jitterMs) *
                                                                1000)(m_random);
        return us;
    };
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (targetDevice >= 0 && targetDevice != static_cast<int>(i))
            continue;
        // Sent from the device's own address when it has one, as '*' followed by its text.
        Queue(SourceOf(static_cast<int>(i)), from, '*' + m_devices[i].Text(), static_cast<int>(i), delay(),
              scan);
    }
    if (targetDevice < 0) {
        static const std::string kMalformed[] = {
            std::string(),                                // empty datagram
            std::string("*\x01\x02\xFF\xFE garbage", 13), // no lines at all
            "*PRODUCT=02:51:45:FF:FF:01\rIP=static\r",    // fields missing
            "?not a reply",                               // unknown marker
            "*PRODUCT=02:51:45:FF:FF:02;X;R9900001;1\r\nname=lower\r\nA line much longer than ten\r\n",
        };
        // Cycles through the five kinds, sent with no source address and no device.
        for (int k = 0; k < m_options.malformed; ++k)
            Queue(nullptr, from, kMalformed[k % 5], -1, delay(), scan);
        for (int k = 0; k < m_options.oversized; ++k) {
            // A decimal 10 to 99 as the last MAC field after the fixed prefix, then padded to the
            // full length with 'x'.
            std::string big =
                "*PRODUCT=02:51:45:FF:FE:" + std::to_string(10 + k % 90) + ";HML2;R9800001;1.0\rCOMMENT=";
            big.resize(kOversizedLength, 'x');
            Queue(nullptr, from, big, -1, delay(), scan);
        }
    }
    // A scan with no replies would never be reported by SendDue, so it is logged and dropped here.
    if (m_scans[scan].queued == 0) {
        m_scans.erase(scan);
        Log("note scan-answered from=" + EndpointText(from) + " replies=0 sent=0 failed=0 span_us=0");
    }
    // All replies were queued before this first send, so SendDue compares against a final queued
    // count; replies without delay leave now, without waiting for poll.
    SendDue(false);
}

// Only the first PRODUCT= line selects devices, by its MAC, and the other lines replace each
// matching device's settings; a text without one changes nothing but is still logged.
void DeviceSimulator::HandleWrite(int targetDevice, const sockaddr_in &from, const std::string &text)
{
    std::string mac;
    bool product = false;
    std::string rest;
    for (const std::string &line : SplitLines(text)) {
        if (!product && StartsWith(line, "PRODUCT=")) {
            product = true;
            mac = MacOfProductLine(line);
        } else if (!line.empty()) {
            rest += line + '\r';
        }
    }
    std::string applied;
    for (const int i : product ? DevicesWithMac(mac) : std::vector<int>()) {
        SimDevice &device = m_devices[static_cast<size_t>(i)];
        if (targetDevice >= 0 && targetDevice != i)
            continue;
        // The device keeps its product line (its identity) and takes the new settings.
        device.rest = rest;
        applied += (applied.empty() ? "" : ",") + std::to_string(i);
        // The counter spans all writes and devices: --drop-acks 2 drops the first two
        // acknowledgements overall, -1 every one, and a dropped acknowledgement still leaves the
        // settings applied.
        if (m_options.dropAcks < 0 || m_acksDropped < m_options.dropAcks) {
            ++m_acksDropped;
            Log("note ack-dropped device=" + std::to_string(i) + " mac=" + mac);
            continue;
        }
        // The acknowledgement is ',' followed by the MAC, with the fixed delay but no jitter and
        // no scan tracking.
        Queue(SourceOf(i), from, ',' + device.mac, i, static_cast<int64_t>(m_options.delayMs) * 1000);
    }
    Log("note write mac=" + mac + " devices=" + (applied.empty() ? "none" : applied));
    SendDue(false);
}

void DeviceSimulator::Queue(const in_addr *from, const sockaddr_in &to, std::string data, int device,
                            int64_t delayUs, int scan)
{
    const int64_t due = MonotonicUs() + delayUs;
    // Scan 0 marks a reply that no scan summary waits for.
    if (scan)
        ++m_scans[scan].queued;
    // A multimap inserts equal keys after the ones there: without delay the devices answer in order.
    m_pending.emplace(due, Pending{from, to, std::move(data), device, scan});
}

// Retries until the kernel accepts the datagram or fails it with another error; returns whether it
// went out.
bool DeviceSimulator::SendNow(const in_addr *from, const sockaddr_in &to, const std::string &data)
{
    iovec io{const_cast<char *>(data.data()), data.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in *>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    // ipi_spec_dst sets the source address, and the zero interface index lets routing pick the
    // interface.
    if (from) {
        // The device's own address as the source, from the one socket.
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst = *from;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    for (;;) {
        const ssize_t n = ::sendmsg(m_shared, &message, 0);
        if (n >= 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == ENOBUFS || errno == EAGAIN) {
            // The interface queue is full: give it a moment instead of losing the reply here.
            ::usleep(50);
            continue;
        }
        Log("note send-failed to=" + EndpointText(to) + " error=" + std::strerror(errno));
        return false;
    }
}

// With all set, sends every pending reply regardless of its due time; otherwise only those due by
// the start of the call, earliest first.
void DeviceSimulator::SendDue(bool all)
{
    const int64_t now = MonotonicUs();
    while (!m_pending.empty() && (all || m_pending.begin()->first <= now)) {
        const auto first = m_pending.begin();
        // Taken out of the map before sending, so the entry is gone whatever SendNow returns.
        const Pending p = std::move(first->second);
        m_pending.erase(first);
        const bool ok = SendNow(p.from, p.to, p.data);
        if (ok)
            ++m_repliesSent;
        else
            ++m_sendFailures;
        if (p.scan) {
            auto it = m_scans.find(p.scan);
            // Replies of a scan no longer tracked are only counted in the totals.
            if (it == m_scans.end())
                continue;
            ScanAnswer &answer = it->second;
            const int64_t sentAt = MonotonicUs();
            // span_us runs from the first to the last send of the scan, failed sends included.
            if (answer.sent + answer.failed == 0)
                answer.firstUs = sentAt;
            answer.lastUs = sentAt;
            ++(ok ? answer.sent : answer.failed);
            // The scan's last reply logs the summary once, naming the requester's endpoint, and
            // ends the scan's tracking.
            if (answer.sent + answer.failed == answer.queued) {
                Log("note scan-answered from=" + EndpointText(p.to) +
                    " replies=" + std::to_string(answer.queued) + " sent=" + std::to_string(answer.sent) +
                    " failed=" + std::to_string(answer.failed) +
                    " span_us=" + std::to_string(answer.lastUs - answer.firstUs));
                m_scans.erase(it);
            }
        }
    }
}

// Goes to stderr, so it shows even with --quiet or a log file.
void DeviceSimulator::PrintSummary() const
{
    std::cerr << "qel-device-sim: received " << m_received << " datagrams, sent " << m_repliesSent
              << " replies, " << m_sendFailures << " sends failed\n";
}

} // namespace qel::sim
