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
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::sim {

namespace {

constexpr size_t kReceiveBuffer = 65536;
constexpr size_t kOversizedLength = 9000;

int64_t MonotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string WallTime()
{
    timespec ts{};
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

std::string MacOfProductLine(const std::string &line)
{
    const std::string fields = line.substr(std::strlen("PRODUCT="));
    return fields.substr(0, fields.find(';'));
}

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
    "  --config-file FILE   device configuration texts, one block per device, blocks separated\n"
    "                       by a line \"---\"; further devices get generated texts\n"
    "  --base-ip A.B.C.D    give every device an address of its own, counting up from this one,\n"
    "                       and answer from it; without it all devices answer from one socket\n"
    "  --add-addresses IF   add the device addresses to interface IF first (and remove them at\n"
    "                       exit); needs CAP_NET_ADMIN, meant for a private network namespace\n"
    "  --prefix N           prefix length of the added addresses (default 16)\n"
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

bool ParseSimOptions(int argc, char **argv, SimOptions &options, int &exitCode)
{
    exitCode = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char *&out) {
            if (i + 1 >= argc) {
                std::cerr << "qel-device-sim: " << arg << " needs a value\n";
                return false;
            }
            out = argv[++i];
            return true;
        };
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

DeviceSimulator::~DeviceSimulator()
{
    for (auto &device : m_devices)
        if (device.socket >= 0)
            ::close(device.socket);
    if (m_shared >= 0)
        ::close(m_shared);
    if (m_addedAddresses) {
        std::string ignored;
        (void)AddAddresses(false, ignored);
    }
    if (m_log && m_log != stdout)
        std::fclose(m_log);
}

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
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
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
        if (!m_options.baseIp.empty())
            device.address.s_addr = htonl(ntohl(base.s_addr) + static_cast<uint32_t>(i));
        std::string text;
        if (static_cast<size_t>(i) < texts.size()) {
            text = texts[static_cast<size_t>(i)];
        } else {
            const unsigned n = static_cast<unsigned>(i) + 1;
            char mac[32];
            std::snprintf(mac, sizeof mac, "02:51:45:%02X:%02X:%02X", (n >> 16) & 255, (n >> 8) & 255,
                          n & 255);
            char serial[16];
            std::snprintf(serial, sizeof serial, "%s%05u", i % 2 == 0 ? "R98" : "R99", 10000 + n % 90000);
            const std::string ip = m_options.baseIp.empty() ? "192.168." + std::to_string(n / 250 % 250) +
                                                                  '.' + std::to_string(n % 250 + 2)
                                                            : AddressText(device.address);
            text = std::string("PRODUCT=") + mac + ";HML2;" + serial + ";1.4." + std::to_string(n % 10) +
                   '\r' + (i % 3 == 2 ? "IP=DHCP;" : "IP=static;") + ip + ";255.255.0.0;" +
                   ip.substr(0, ip.rfind('.')) + ".1;" + ip.substr(0, ip.rfind('.')) + ".1\r" +
                   "NAME=sim-device-" + std::to_string(n) + '\r' + "COMMENT=Simulated device " +
                   std::to_string(n) + '\r';
        }
        // The product line is the device's identity; the other lines are its settings.
        for (const std::string &line : SplitLines(text)) {
            if (device.productLine.empty() && StartsWith(line, "PRODUCT="))
                device.productLine = line;
            else if (!line.empty())
                device.rest += line + '\r';
        }
        if (device.productLine.empty())
            device.productLine = "PRODUCT=";
        device.mac = MacOfProductLine(device.productLine);
    }
    const int duplicates = std::min(m_options.duplicateMacs, count / 2);
    for (int k = 0; k < duplicates; ++k) {
        SimDevice &copy = m_devices[static_cast<size_t>(count - duplicates + k)];
        const SimDevice &original = m_devices[static_cast<size_t>(k)];
        const std::string fields = copy.productLine.substr(std::strlen("PRODUCT="));
        const size_t semicolon = fields.find(';');
        copy.productLine =
            "PRODUCT=" + original.mac + (semicolon == std::string::npos ? "" : fields.substr(semicolon));
        copy.mac = original.mac;
    }
    return true;
}

bool DeviceSimulator::AddAddresses(bool add, std::string &error)
{
    // One `ip -batch` run instead of a process per address: 5000 devices take a second, not minutes.
    const std::string command = "ip -batch - 2>&1";
    FILE *pipe = ::popen(command.c_str(), "w");
    if (!pipe) {
        error = "cannot run ip";
        return false;
    }
    for (const SimDevice &device : m_devices)
        std::fprintf(pipe, "address %s %s/%d dev %s\n", add ? "add" : "del",
                     AddressText(device.address).c_str(), m_options.prefixLength,
                     m_options.addAddressesIf.c_str());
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
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int on = 1;
    // The socket on all addresses and the devices' own sockets share the port.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const int buffer = 4 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        error = "bind " + EndpointText(local) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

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
    if (!m_options.baseIp.empty()) {
        // One descriptor per device: make sure the limit allows them.
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < m_devices.size() + 64) {
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, m_devices.size() + 64);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    if (!m_options.addAddressesIf.empty()) {
        if (!AddAddresses(true, error))
            return false;
        m_addedAddresses = true;
    }
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    m_shared = BindUdp(any, m_options.port, error);
    if (m_shared < 0)
        return false;
    if (!m_options.baseIp.empty()) {
        for (SimDevice &device : m_devices) {
            device.socket = BindUdp(device.address, m_options.port, error);
            if (device.socket < 0)
                return false;
        }
    }
    std::ostringstream note;
    note << "note started devices=" << m_devices.size() << " port=" << m_options.port
         << " mode=" << (m_options.baseIp.empty() ? "shared" : "own-address");
    Log(note.str());
    for (size_t i = 0; i < m_devices.size() && i < 20; ++i)
        Log("note device " + std::to_string(i) + " mac=" + m_devices[i].mac +
            (m_devices[i].socket >= 0 ? " address=" + AddressText(m_devices[i].address) : std::string()));
    if (!m_options.readyFile.empty()) {
        std::ofstream ready(m_options.readyFile);
        ready << "ready\n";
    }
    return true;
}

void DeviceSimulator::Log(const std::string &line)
{
    if (!m_log)
        return;
    std::fprintf(m_log, "%s %s\n", WallTime().c_str(), line.c_str());
    std::fflush(m_log);
}

int DeviceSimulator::SocketOf(int device) const
{
    const int own = m_devices[static_cast<size_t>(device)].socket;
    return own >= 0 ? own : m_shared;
}

void DeviceSimulator::Run(const volatile sig_atomic_t &stop)
{
    std::vector<pollfd> fds;
    fds.push_back({m_shared, POLLIN, 0});
    for (const SimDevice &device : m_devices)
        if (device.socket >= 0)
            fds.push_back({device.socket, POLLIN, 0});
    while (!stop) {
        int timeoutMs = 500;
        if (!m_pending.empty()) {
            const int64_t wait = m_pending.front().dueUs - MonotonicUs();
            timeoutMs = static_cast<int>(std::clamp<int64_t>((wait + 999) / 1000, 0, 500));
        }
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno != EINTR) {
            Log(std::string("note poll failed: ") + std::strerror(errno));
            return;
        }
        if (ready > 0) {
            for (size_t i = 0; i < fds.size(); ++i)
                if (fds[i].revents & POLLIN)
                    Receive(fds[i].fd, i == 0 ? -1 : static_cast<int>(i - 1));
        }
        SendDue(false);
    }
}

void DeviceSimulator::Receive(int socket, int device)
{
    // Drain what is there: a burst of requests must not wait one poll round each.
    for (;;) {
        std::string buffer(kReceiveBuffer, '\0');
        sockaddr_in from{};
        iovec io{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[256];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(socket, &message, MSG_DONTWAIT);
        if (n < 0)
            return;
        buffer.resize(static_cast<size_t>(n));
        ++m_received;
        in_addr to{};
        char interface[IF_NAMESIZE + 1] = "?";
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                to = info.ipi_addr;
                if (!if_indextoname(static_cast<unsigned>(info.ipi_ifindex), interface))
                    std::snprintf(interface, sizeof interface, "%d", info.ipi_ifindex);
            }
        }
        const char *kind = "other";
        if (buffer.size() == 8 && buffer == std::string("3\0\0\0\0\0\0\0", 8))
            kind = "scan";
        else if (buffer == std::string("\x29\x50\x83\x34\x45\x21\x00\x21\x00", 9))
            kind = "probe";
        else if (!buffer.empty() && buffer[0] == '1')
            kind = "found";
        else if (!buffer.empty() && buffer[0] == '+')
            kind = "write";
        Log("recv from=" + EndpointText(from) + " to=" + AddressText(to) + " if=" + interface +
            " len=" + std::to_string(buffer.size()) + " kind=" + kind + " hex=" + Hex(buffer));
        HandleRequest(device, from, buffer);
    }
}

void DeviceSimulator::HandleRequest(int targetDevice, const sockaddr_in &from, const std::string &data)
{
    if (data.size() == 8 && data == std::string("3\0\0\0\0\0\0\0", 8)) {
        AnswerScan(targetDevice, from);
    } else if (data == std::string("\x29\x50\x83\x34\x45\x21\x00\x21\x00", 9)) {
        Log("note probe from=" + EndpointText(from));
    } else if (!data.empty() && data[0] == '1') {
        const std::string mac = data.substr(1);
        std::string devices;
        for (size_t i = 0; i < m_devices.size(); ++i)
            if (m_devices[i].mac == mac && (targetDevice < 0 || targetDevice == static_cast<int>(i)))
                devices += (devices.empty() ? "" : ",") + std::to_string(i);
        Log("note found-notice mac=" + mac + " devices=" + (devices.empty() ? "none" : devices));
    } else if (!data.empty() && data[0] == '+') {
        HandleWrite(targetDevice, from, data.substr(1));
    }
}

void DeviceSimulator::AnswerScan(int targetDevice, const sockaddr_in &from)
{
    const int scan = ++m_lastScan;
    m_scans[scan] = ScanAnswer{};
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
        Queue(SocketOf(static_cast<int>(i)), from, '*' + m_devices[i].Text(), static_cast<int>(i), delay(),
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
        for (int k = 0; k < m_options.malformed; ++k)
            Queue(m_shared, from, kMalformed[k % 5], -1, delay(), scan);
        for (int k = 0; k < m_options.oversized; ++k) {
            std::string big =
                "*PRODUCT=02:51:45:FF:FE:" + std::to_string(10 + k % 90) + ";HML2;R9800001;1.0\rCOMMENT=";
            big.resize(kOversizedLength, 'x');
            Queue(m_shared, from, big, -1, delay(), scan);
        }
    }
    if (m_scans[scan].queued == 0) {
        m_scans.erase(scan);
        Log("note scan-answered from=" + EndpointText(from) + " replies=0 sent=0 failed=0 span_us=0");
    }
    SendDue(false);
}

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
    for (size_t i = 0; i < m_devices.size(); ++i) {
        SimDevice &device = m_devices[i];
        if (!product || device.mac != mac || (targetDevice >= 0 && targetDevice != static_cast<int>(i)))
            continue;
        // The device keeps its product line (its identity) and takes the new settings.
        device.rest = rest;
        applied += (applied.empty() ? "" : ",") + std::to_string(i);
        if (m_options.dropAcks < 0 || m_acksDropped < m_options.dropAcks) {
            ++m_acksDropped;
            Log("note ack-dropped device=" + std::to_string(i) + " mac=" + mac);
            continue;
        }
        Queue(SocketOf(static_cast<int>(i)), from, ',' + device.mac, static_cast<int>(i),
              static_cast<int64_t>(m_options.delayMs) * 1000);
    }
    Log("note write mac=" + mac + " devices=" + (applied.empty() ? "none" : applied));
    SendDue(false);
}

void DeviceSimulator::Queue(int socket, const sockaddr_in &to, std::string data, int device, int64_t delayUs,
                            int scan)
{
    Pending pending{MonotonicUs() + delayUs, socket, to, std::move(data), device, scan};
    if (scan)
        ++m_scans[scan].queued;
    // Stable: equal due times keep their order, so without delay the devices answer in order.
    const auto at = std::upper_bound(m_pending.begin(), m_pending.end(), pending.dueUs,
                                     [](int64_t due, const Pending &p) { return due < p.dueUs; });
    m_pending.insert(at, std::move(pending));
}

bool DeviceSimulator::SendNow(int socket, const sockaddr_in &to, const std::string &data)
{
    for (;;) {
        const ssize_t n =
            ::sendto(socket, data.data(), data.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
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

void DeviceSimulator::SendDue(bool all)
{
    size_t done = 0;
    const int64_t now = MonotonicUs();
    while (done < m_pending.size() && (all || m_pending[done].dueUs <= now)) {
        const Pending &p = m_pending[done++];
        const bool ok = SendNow(p.socket, p.to, p.data);
        if (ok)
            ++m_repliesSent;
        else
            ++m_sendFailures;
        if (p.scan) {
            auto it = m_scans.find(p.scan);
            if (it == m_scans.end())
                continue;
            ScanAnswer &answer = it->second;
            const int64_t sentAt = MonotonicUs();
            if (answer.sent + answer.failed == 0)
                answer.firstUs = sentAt;
            answer.lastUs = sentAt;
            ++(ok ? answer.sent : answer.failed);
            if (answer.sent + answer.failed == answer.queued) {
                Log("note scan-answered from=" + EndpointText(p.to) +
                    " replies=" + std::to_string(answer.queued) + " sent=" + std::to_string(answer.sent) +
                    " failed=" + std::to_string(answer.failed) +
                    " span_us=" + std::to_string(answer.lastUs - answer.firstUs));
                m_scans.erase(it);
            }
        }
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(done));
}

void DeviceSimulator::PrintSummary() const
{
    std::cerr << "qel-device-sim: received " << m_received << " datagrams, sent " << m_repliesSent
              << " replies, " << m_sendFailures << " sends failed\n";
}

} // namespace qel::sim
