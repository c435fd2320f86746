// A simulated population of the maker's Ethernet devices, speaking their UDP protocol on one port
// (111 by default): it answers the 8-byte scan request with "*" and each device's configuration
// text, applies a write request ("+" and a configuration text) to the device whose MAC matches and
// acknowledges it with "," and the MAC, and logs probes, found notices and every datagram received.
//
// It binds and sends only in the network namespace it is started in. The tests start it inside a
// private namespace made by tests/netns/run-in-netns.sh; users can run it on a spare interface.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <netinet/in.h>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace qel::sim {

struct SimOptions
{
    uint16_t port = 111;
    int devices = -1;           // -1: 3, or as many as the config file holds
    int firstNumber = 1;        // number of the first generated device (its MAC, serial, name)
    std::string configFile;     // device texts, blocks separated by a line "---"
    std::string baseIp;         // first device address; empty: all answer from the routed address
    std::string addAddressesIf; // add the device addresses to this interface first
    int prefixLength = 16;      // prefix of the added addresses
    int delayMs = 0;            // reply delay of every device
    int jitterMs = 0;           // random extra delay 0..jitter per reply
    int dropAcks = 0;           // the first N acknowledgements are not sent (-1: all)
    int duplicateMacs = 0;      // the last K devices carry the MACs of the first K
    int malformed = 0;          // malformed replies added to every scan answer
    int oversized = 0;          // replies of 9000 bytes added to every scan answer
    std::string logFile;        // every datagram received, with its time
    std::string readyFile;      // written once the sockets are bound
    unsigned seed = 1;
    bool quiet = false;
    bool exitWithParent = false; // stop when the starting process dies (harness killed)
};

// Parses the command line; on an error or --help prints to stderr and returns false (exitCode set).
[[nodiscard]] bool ParseSimOptions(int argc, char **argv, SimOptions &options, int &exitCode);

struct SimDevice
{
    std::string mac;
    std::string productLine; // "PRODUCT=..." without its line end
    std::string rest;        // the other lines, each ended by CR
    in_addr address{};       // own address (own-address mode)
    bool ownAddress = false; // answers from `address` rather than from the shared socket's

    [[nodiscard]] std::string Text() const { return productLine + '\r' + rest; }
};

class DeviceSimulator
{
public:
    explicit DeviceSimulator(SimOptions options);
    ~DeviceSimulator();
    DeviceSimulator(const DeviceSimulator &) = delete;
    DeviceSimulator &operator=(const DeviceSimulator &) = delete;

    // Builds the devices, adds addresses when asked and binds; false with a message on failure.
    [[nodiscard]] bool Open(std::string &error);
    // Serves until `stop` becomes non-zero (set by a signal handler).
    void Run(const volatile sig_atomic_t &stop);
    void PrintSummary() const;

    [[nodiscard]] const std::vector<SimDevice> &Devices() const { return m_devices; }

private:
    struct Pending
    {
        const in_addr *from; // source address of the reply, or null: whatever the route picks
        sockaddr_in to;
        std::string data;
        int device;
        int scan; // the scan answer this reply belongs to, or 0
    };
    struct ScanAnswer
    {
        uint64_t queued = 0;
        uint64_t sent = 0;
        uint64_t failed = 0;
        int64_t firstUs = 0;
        int64_t lastUs = 0;
    };

    [[nodiscard]] bool BuildDevices(std::string &error);
    [[nodiscard]] bool AddAddresses(bool add, std::string &error);
    void Receive();
    void HandleRequest(int targetDevice, const sockaddr_in &from, const std::string &data);
    void AnswerScan(int targetDevice, const sockaddr_in &from);
    void HandleWrite(int targetDevice, const sockaddr_in &from, const std::string &data);
    void Queue(const in_addr *from, const sockaddr_in &to, std::string data, int device, int64_t delayUs,
               int scan = 0);
    void SendDue(bool all);
    bool SendNow(const in_addr *from, const sockaddr_in &to, const std::string &data);
    // A log line stamped with `at` (real time), or with the time now.
    void Log(const std::string &line, const timespec *at = nullptr);
    [[nodiscard]] const in_addr *SourceOf(int device) const;
    // Devices carrying this MAC, in index order.
    [[nodiscard]] const std::vector<int> &DevicesWithMac(const std::string &mac) const;

    SimOptions m_options;
    std::vector<SimDevice> m_devices;
    // The one socket, bound to all addresses: it receives broadcasts and requests addressed to a
    // device alike (the destination tells them apart) and sends every reply, from the device's own
    // address when it has one. So any number of devices costs one descriptor.
    int m_shared = -1;
    std::unordered_map<uint32_t, int> m_byAddress;             // own address -> device
    std::unordered_map<std::string, std::vector<int>> m_byMac; // MAC -> devices
    bool m_addedAddresses = false;
    std::multimap<int64_t, Pending> m_pending; // by due time; equal times keep their order
    std::string m_receiveBuffer;
    std::mt19937 m_random;
    FILE *m_log = nullptr;
    int m_acksDropped = 0;
    uint64_t m_received = 0;
    uint64_t m_repliesSent = 0;
    uint64_t m_sendFailures = 0;
    int m_lastScan = 0;
    std::map<int, ScanAnswer> m_scans; // answers still being sent
};

} // namespace qel::sim
