// The UDP transport on a network: run by tests/netns/run-in-netns.sh in the "host" namespace
// (10.201.0.1 and, second interface, 10.202.0.1) with the device simulator serving five devices
// in "lan" (10.201.1.1 to 10.201.1.5, port 111; every scan answer also carries two malformed
// replies and one of 9000 bytes from the lan address 10.201.0.2). Nothing here runs outside
// a private namespace: the global set-up refuses, and then no test sends anything.
#include "NetnsGuard.h"
#include "NetnsTestSupport.h"
#include "UdpTestSupport.h"
#include "util/NetworkInterfaces.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sys/wait.h>
#include <system_error>

using namespace qel::comm;
using qel::test::Env;
using qel::test::SimLog;
using qel::test::UdpRecorder;
using qel::test::WaitUntil;

namespace {

const std::string kScan("3\0\0\0\0\0\0\0", 8);
const std::string kProbe("\x29\x50\x83\x34\x45\x21\x00\x21\x00", 9);
constexpr int kDevices = 5;

const auto *const g_guard = ::testing::AddGlobalTestEnvironment(new qel::test::NetnsGuard(
    "QEL_NETNS_HOST_IP2", "the harness must give a second interface"));

class UdpOnTheWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qel::test::InPrivateNetworkNamespace());
        udp = std::make_unique<VQelUdp>();
        recorder = std::make_unique<UdpRecorder>(*udp);
        log.Mark();
    }

    // Replies arrive from the devices and from the lan address (the malformed ones).
    [[nodiscard]] size_t DataFrom(const std::string &address) const
    {
        size_t n = 0;
        for (const auto &e : recorder->events)
            n += e.rfind("data peer " + address + ':', 0) == 0;
        return n;
    }

    SimLog log;
    std::unique_ptr<VQelUdp> udp;
    std::unique_ptr<UdpRecorder> recorder;
};

TEST_F(UdpOnTheWire, ASendBeforeStartClientPutsNothingOnTheWire)
{
    udp->SetClientHost("255.255.255.255:111");
    EXPECT_FALSE(udp->SendData(kScan.data(), 8));
    EXPECT_FALSE(udp->Connected());
    // A marker sent afterwards must be the first thing the simulator sees.
    qel::test::PlainUdp marker(Env("QEL_NETNS_HOST_IP").c_str());
    marker.SendTo("marker", Env("QEL_NETNS_LAN_IP").c_str(), 111);
    ASSERT_TRUE(log.WaitFor("hex=6D61726B6572"));
    const auto received = log.Lines(" recv ");
    ASSERT_EQ(received.size(), 1u) << (received.empty() ? std::string() : received.front());
}

TEST_F(UdpOnTheWire, LimitedBroadcastGoesOutOfEveryInterfaceAndDevicesBecomePeersPerInterface)
{
    udp->SetClientHost("255.255.255.255:111");
    udp->StartClient();
    ASSERT_TRUE(udp->SendData(kScan.data(), 8));
    ASSERT_TRUE(udp->Connected()) << "the first send opens the sockets";
    EXPECT_EQ(udp->BindingCount(), 1) << "one socket on all interfaces";
    EXPECT_GE(udp->GrantedReceiveBuffer(), TUdpSocketSet::kDefaultReceiveBuffer)
        << "as root the large receive buffer is granted in full";

    // Each device answers the request of each interface, and the answers come back through it.
    ASSERT_TRUE(WaitUntil([&] { return udp->ClientCount() == 2 * kDevices + 2; }));
    const auto scans = log.Lines("kind=scan");
    ASSERT_EQ(scans.size(), 2u);
    const std::string port = std::to_string(udp->LocalPort(0));
    std::map<std::string, std::string> sourceOf; // interface of the lan -> source of the request
    for (const auto &l : scans) {
        EXPECT_EQ(SimLog::Field(l, "to"), "255.255.255.255");
        sourceOf[SimLog::Field(l, "if")] = SimLog::Field(l, "from");
    }
    EXPECT_EQ(sourceOf[Env("QEL_NETNS_LAN_IF")], Env("QEL_NETNS_HOST_IP") + ':' + port);
    EXPECT_EQ(sourceOf[Env("QEL_NETNS_LAN_IF2")], Env("QEL_NETNS_HOST_IP2") + ':' + port);

    std::map<std::string, int> peersOn;
    for (int i = 0; i < udp->ClientCount(); ++i) {
        const VQelUdpClient *peer = udp->GetClient(i);
        const TUdpPeerPath &path = peer->Path();
        const bool second = path.InterfaceName == Env("QEL_NETNS_HOST_IF2");
        EXPECT_EQ(path.InterfaceName, second ? Env("QEL_NETNS_HOST_IF2") : Env("QEL_NETNS_HOST_IF"))
            << peer->Address();
        EXPECT_EQ(path.LocalAddress, qel::test::Ip(Env(second ? "QEL_NETNS_HOST_IP2" : "QEL_NETNS_HOST_IP").c_str()));
        EXPECT_EQ(path.LocalMask, 0xFFFF0000u);
        ++peersOn[path.InterfaceName];
    }
    EXPECT_EQ(peersOn[Env("QEL_NETNS_HOST_IF")], kDevices + 1);
    EXPECT_EQ(peersOn[Env("QEL_NETNS_HOST_IF2")], kDevices + 1);
    for (int n = 1; n <= kDevices; ++n)
        EXPECT_EQ(DataFrom("10.201.1." + std::to_string(n)), 2u) << n;
    // The two malformed replies (one of them empty) arrive on each interface; the one of 9000
    // bytes is dropped.
    ASSERT_TRUE(WaitUntil([&] { return DataFrom(Env("QEL_NETNS_LAN_IP")) + DataFrom(Env("QEL_NETNS_LAN_IP2")) == 4; }));
    qel::test::Settle(100);
    EXPECT_EQ(DataFrom(Env("QEL_NETNS_LAN_IP")) + DataFrom(Env("QEL_NETNS_LAN_IP2")), 4u);
    for (const auto &d : recorder->data)
        EXPECT_LE(d.size(), TUdpSocketSet::kMaxDatagram);

    // A peer is answered through the interface it spoke on, from the address it spoke to.
    log.Mark();
    for (int i = 0; i < udp->ClientCount(); ++i) {
        VQelUdpClient *peer = udp->GetClient(i);
        if (peer->Address() == "10.201.1.2" && peer->Path().InterfaceName == Env("QEL_NETNS_HOST_IF2")) {
            ASSERT_TRUE(udp->SendChannelData(peer, "1peer", 5));
        }
    }
    ASSERT_TRUE(log.WaitFor("kind=found"));
    const auto found = log.Lines("kind=found");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(SimLog::Field(found[0], "if"), Env("QEL_NETNS_LAN_IF2"));
    EXPECT_EQ(SimLog::Field(found[0], "from"), Env("QEL_NETNS_HOST_IP2") + ':' + port);
}

TEST_F(UdpOnTheWire, NarrowedBroadcastsLeaveThroughThatInterfaceOnly)
{
    udp->SetClientHost("255.255.255.255:111");
    udp->StartClient();
    udp->SetBroadcastInterface(Env("QEL_NETNS_HOST_IF2"));
    ASSERT_TRUE(udp->SendData("1narrow", 7));
    udp->SetClientHost("255.255.255.255b:111");
    ASSERT_TRUE(udp->SendData("1directed", 9));
    // A name no interface has: every interface again.
    udp->SetBroadcastInterface("no-such-if");
    udp->SetClientHost("255.255.255.255:111");
    ASSERT_TRUE(udp->SendData("1wide", 5));
    ASSERT_TRUE(log.WaitFor("kind=found", 4));
    qel::test::Settle(100);
    const auto found = log.Lines("kind=found");
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(SimLog::Field(found[0], "hex"), "316E6172726F77");
    EXPECT_EQ(SimLog::Field(found[0], "if"), Env("QEL_NETNS_LAN_IF2"));
    EXPECT_EQ(SimLog::Field(found[1], "to"), Env("QEL_NETNS_BROADCAST2"));
    EXPECT_EQ(SimLog::Field(found[1], "if"), Env("QEL_NETNS_LAN_IF2"));
    std::set<std::string> wide = {SimLog::Field(found[2], "if"), SimLog::Field(found[3], "if")};
    EXPECT_EQ(wide, (std::set<std::string>{Env("QEL_NETNS_LAN_IF"), Env("QEL_NETNS_LAN_IF2")}));
}

TEST_F(UdpOnTheWire, DirectedBroadcastsGoToEveryUsableInterface)
{
    udp->SetClientHost("255.255.255.255b:111");
    udp->StartClient();
    ASSERT_TRUE(udp->SendData(kProbe.data(), 9));
    ASSERT_TRUE(log.WaitFor("kind=probe", 2));
    qel::test::Settle(100);
    const auto probes = log.Lines("kind=probe");
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(SimLog::Field(probes[0], "to"), Env("QEL_NETNS_BROADCAST"));
    EXPECT_EQ(SimLog::Field(probes[0], "if"), Env("QEL_NETNS_LAN_IF"));
    EXPECT_EQ(SimLog::Field(probes[1], "to"), Env("QEL_NETNS_BROADCAST2"));
    EXPECT_EQ(SimLog::Field(probes[1], "if"), Env("QEL_NETNS_LAN_IF2"));
    // Each from the address of the interface it leaves by.
    EXPECT_EQ(SimLog::Field(probes[0], "from"), Env("QEL_NETNS_HOST_IP") + ':' + std::to_string(udp->LocalPort(0)));
    EXPECT_EQ(SimLog::Field(probes[1], "from"), Env("QEL_NETNS_HOST_IP2") + ':' + std::to_string(udp->LocalPort(0)));
}

TEST_F(UdpOnTheWire, AnyOtherAddressIsSentToAsItIs)
{
    udp->SetClientHost(Env("QEL_NETNS_LAN_IP2") + ":111");
    udp->StartClient();
    ASSERT_TRUE(udp->SendData("1unicast", 8));
    ASSERT_TRUE(log.WaitFor("kind=found"));
    const auto found = log.Lines("kind=found");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(SimLog::Field(found[0], "to"), Env("QEL_NETNS_LAN_IP2"));
    EXPECT_EQ(SimLog::Field(found[0], "if"), Env("QEL_NETNS_LAN_IF2"));
}

// Only the two broadcast forms get the socket's broadcast permission: a subnet's broadcast
// address written as the client address is an address like any other, which the socket layer
// refuses to send to; the refusal is the caller's exception and nothing goes out.
TEST_F(UdpOnTheWire, ABroadcastAddressWrittenAsTheClientIsRefusedByTheSocketLayer)
{
    udp->SetClientHost(Env("QEL_NETNS_BROADCAST") + ":111");
    udp->StartClient();
    EXPECT_THROW(udp->SendData("1refused", 8), std::system_error);
    // A marker sent afterwards is the first thing the simulator sees.
    qel::test::PlainUdp marker(Env("QEL_NETNS_HOST_IP").c_str());
    marker.SendTo("marker", Env("QEL_NETNS_LAN_IP").c_str(), 111);
    ASSERT_TRUE(log.WaitFor("hex=6D61726B6572"));
    const auto received = log.Lines(" recv ");
    ASSERT_EQ(received.size(), 1u) << received.front();
}

TEST_F(UdpOnTheWire, HostNamesAreResolvedAtEachSend)
{
    // In here no name server can be reached, so only the local names resolve.
    qel::test::PlainUdp target("127.0.0.1");
    udp->SetClientHost("localhost:" + std::to_string(target.Port()));
    udp->StartClient();
    ASSERT_TRUE(udp->SendData("named", 5));
    std::string data, from;
    uint16_t fromPort = 0;
    ASSERT_TRUE(target.Receive(data, from, fromPort));
    EXPECT_EQ(data, "named");
    // A name that does not resolve is the caller's error (".invalid" never resolves).
    udp->SetClientHost("no-such-host.invalid:1");
    EXPECT_THROW(udp->SendData("x", 1), std::runtime_error);
}

TEST_F(UdpOnTheWire, AWriteIsAcknowledgedByTheDeviceAndTheNextScanShowsTheNewSettings)
{
    udp->SetClientHost("255.255.255.255:111");
    udp->StartClient();
    ASSERT_TRUE(udp->SendData(kScan.data(), 8));
    // The whole answer on both interfaces: the devices, then the two malformed replies from the
    // lan address.
    ASSERT_TRUE(WaitUntil([&] { return DataFrom(Env("QEL_NETNS_LAN_IP")) + DataFrom(Env("QEL_NETNS_LAN_IP2")) == 4; }));
    qel::test::Settle(50);
    const std::string mac = "02:51:45:00:00:03";
    const std::string request =
        "+PRODUCT=" + mac + ";HML2;R9810003;1.4.3\rIP=DHCP;;;;\rNAME=renamed\rCOMMENT=new\r";
    recorder->data.clear();
    recorder->channels.clear();
    ASSERT_TRUE(udp->SendData(request.data(), static_cast<int>(request.size())));
    ASSERT_TRUE(WaitUntil([&] { return !recorder->data.empty(); }));
    EXPECT_EQ(recorder->data[0], ',' + mac);
    auto *peer = dynamic_cast<VQelUdpClient *>(recorder->channels[0]);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->Address(), "10.201.1.3");

    // (The request left through both interfaces, so a second acknowledgement may come.)
    qel::test::Settle(50);
    recorder->data.clear();
    ASSERT_TRUE(udp->SendData(kScan.data(), 8));
    auto replies = [&] {
        size_t n = 0;
        for (const auto &d : recorder->data)
            n += d.find("PRODUCT=" + mac) != std::string::npos;
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return replies() == 2; })) << "one reply per interface";
    for (const auto &d : recorder->data) {
        if (d.find("PRODUCT=" + mac) != std::string::npos) {
            EXPECT_NE(d.find("\rNAME=renamed\r"), std::string::npos) << d;
        }
    }
}

// Runs in the harness's host namespace only (the fixture checked it): changes our own interface.
int HostIp(const std::string &arguments)
{
    return std::system(("ip addr " + arguments + " >/dev/null 2>&1").c_str());
}

TEST_F(UdpOnTheWire, AnInterfaceThatChangedItsAddressIsBoundAfreshOnTheNextOpen)
{
    udp->SetServerPort(40111);
    udp->StartServer();
    ASSERT_TRUE(udp->Connected());
    udp->StopServer();
    const std::string interface = Env("QEL_NETNS_HOST_IF2");
    ASSERT_EQ(HostIp("del " + Env("QEL_NETNS_HOST_IP2") + "/16 dev " + interface), 0);
    ASSERT_EQ(HostIp("add 10.202.0.9/16 dev " + interface), 0);
    // The same number of interfaces on the same port: the old binding to 10.202.0.1 could never
    // succeed again, so the bindings must follow the interfaces.
    udp->StartServer();
    const bool connected = udp->Connected();
    udp->StopServer();
    EXPECT_EQ(HostIp("del 10.202.0.9/16 dev " + interface), 0);
    EXPECT_EQ(HostIp("add " + Env("QEL_NETNS_HOST_IP2") + "/16 dev " + interface), 0);
    EXPECT_TRUE(connected);
    EXPECT_EQ(udp->ServerState(), CommStateDisconnected);
}

TEST_F(UdpOnTheWire, WithoutServerPortTheBroadcastsFollowAnAddressChangeAtOnce)
{
    udp->SetClientHost("255.255.255.255:111");
    udp->StartClient();
    ASSERT_TRUE(udp->SendData(kScan.data(), 8));
    ASSERT_TRUE(log.WaitFor("kind=scan", 2));
    const std::string interface = Env("QEL_NETNS_HOST_IF2");
    ASSERT_EQ(HostIp("del " + Env("QEL_NETNS_HOST_IP2") + "/16 dev " + interface), 0);
    ASSERT_EQ(HostIp("add 10.202.0.9/16 dev " + interface), 0);
    log.Mark();
    const bool sent = udp->SendData(kScan.data(), 8);
    const bool scanned = log.WaitFor("kind=scan", 2);
    // The devices answer the new address; their peers (the same address, port and interface)
    // say so.
    auto answeredTheNewAddress = [&] {
        int n = 0;
        for (int i = 0; i < udp->ClientCount(); ++i) {
            const TUdpPeerPath &path = udp->GetClient(i)->Path();
            n += path.InterfaceName == interface && path.LocalAddress == qel::test::Ip("10.202.0.9");
        }
        return n;
    };
    const bool followed = WaitUntil([&] { return answeredTheNewAddress() == kDevices + 1; });
    EXPECT_EQ(HostIp("del 10.202.0.9/16 dev " + interface), 0);
    EXPECT_EQ(HostIp("add " + Env("QEL_NETNS_HOST_IP2") + "/16 dev " + interface), 0);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(scanned);
    EXPECT_TRUE(followed) << answeredTheNewAddress() << " peers know the new address";
    EXPECT_EQ(udp->ClientCount(), 2 * kDevices + 2) << "no peer twice";
    std::set<std::string> sources;
    for (const auto &l : log.Lines("kind=scan"))
        sources.insert(SimLog::Field(l, "from"));
    const std::string port = ':' + std::to_string(udp->LocalPort(0));
    EXPECT_EQ(sources, (std::set<std::string>{Env("QEL_NETNS_HOST_IP") + port, "10.202.0.9" + port}));
    EXPECT_EQ(recorder->Count("error 2"), 0u) << "nothing failed";
}

// Blocks everything sent from one address (an IPsec policy of the host namespace) while alive.
class SendBlock
{
public:
    explicit SendBlock(const std::string &source) : m_source(source)
    {
        m_ok = std::system(("ip xfrm policy add dir out src " + source + "/32 dst 0.0.0.0/0 action block").c_str()) == 0;
    }
    ~SendBlock() { (void)std::system(("ip xfrm policy del dir out src " + m_source + "/32 dst 0.0.0.0/0").c_str()); }
    [[nodiscard]] bool Ok() const { return m_ok; }

private:
    std::string m_source;
    bool m_ok = false;
};

TEST_F(UdpOnTheWire, AFailingInterfaceIsNotedOnceAndTheOthersGoOn)
{
    udp->SetClientHost("255.255.255.255:111");
    udp->StartClient();
    const std::string second = Env("QEL_NETNS_HOST_IF2");
    {
        SendBlock block(Env("QEL_NETNS_HOST_IP2"));
        ASSERT_TRUE(block.Ok());
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(udp->SendData(kProbe.data(), 9));
        ASSERT_TRUE(log.WaitFor("kind=probe", 3));
        qel::test::Settle(100);
        const auto probes = log.Lines("kind=probe");
        EXPECT_EQ(probes.size(), 3u);
        for (const auto &l : probes)
            EXPECT_EQ(SimLog::Field(l, "if"), Env("QEL_NETNS_LAN_IF"));
        ASSERT_EQ(recorder->Count("error 2"), 1u) << "noted once";
        EXPECT_EQ(recorder->Count("error 2 UdpSend: " + second + " (" + Env("QEL_NETNS_HOST_IP2") + "): "), 1u);
    }
    // It works again, and a later failure is noted again.
    log.Mark();
    ASSERT_TRUE(udp->SendData(kProbe.data(), 9));
    ASSERT_TRUE(log.WaitFor("kind=probe", 2));
    EXPECT_EQ(recorder->Count("error 2"), 1u);
    SendBlock again(Env("QEL_NETNS_HOST_IP2"));
    ASSERT_TRUE(udp->SendData(kProbe.data(), 9));
    EXPECT_EQ(recorder->Count("error 2"), 2u);
}

// An interface's address changes while a broadcast is going out, after the interface list was
// read for it: the send through that interface is refused for the address that is gone, and the
// broadcast goes out through the interface from its new address all the same, with no failure
// noted for it. (The change is made while the other interface's failure is being reported, which
// happens between the two sends.)
TEST_F(UdpOnTheWire, AnAddressChangedDuringABroadcastIsFollowedByThatBroadcast)
{
    // The variable of the first interface, or of the second with the suffix "2".
    auto EnvOf = [](const std::string &name, const std::string &suffix) { return Env((name + suffix).c_str()); };
    // The interface sent through first fails; the one after it changes its address meanwhile.
    qel::util::TQelNetworkInterfaceList interfaces;
    ASSERT_TRUE(qel::util::GetNetworkInterfaces(interfaces));
    std::vector<std::string> order;
    for (const auto &entry : interfaces)
        if (entry.Name == Env("QEL_NETNS_HOST_IF") || entry.Name == Env("QEL_NETNS_HOST_IF2"))
            order.push_back(entry.Name);
    ASSERT_EQ(order.size(), 2u);
    const bool secondChanges = order[0] == Env("QEL_NETNS_HOST_IF");
    const std::string failing = secondChanges ? "" : "2";
    const std::string changing = secondChanges ? "2" : "";
    const std::string changingIf = EnvOf("QEL_NETNS_HOST_IF", changing);
    const std::string oldAddress = EnvOf("QEL_NETNS_HOST_IP", changing);
    const std::string newAddress = secondChanges ? "10.202.0.9" : "10.201.0.9";
    const std::string failingAddress = EnvOf("QEL_NETNS_HOST_IP", failing);

    struct Case
    {
        const char *host;
        std::string to; // where the broadcast through the changing interface goes
    };
    const Case cases[] = {
        {"255.255.255.255:111", "255.255.255.255"},
        {"255.255.255.255b:111", EnvOf("QEL_NETNS_BROADCAST", changing)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        VQelUdp transport;
        std::vector<std::string> errors;
        bool changed = false;
        transport.OnError = [&](qel::util::TComponent *, int severity, const std::string &text) {
            errors.push_back(std::to_string(severity) + ' ' + text);
            if (!changed) {
                changed = true;
                EXPECT_EQ(HostIp("del " + oldAddress + "/16 dev " + changingIf), 0);
                EXPECT_EQ(HostIp("add " + newAddress + "/16 dev " + changingIf), 0);
            }
        };
        transport.SetClientHost(c.host);
        transport.StartClient();
        log.Mark();
        bool sent = false;
        {
            SendBlock block(failingAddress);
            ASSERT_TRUE(block.Ok());
            sent = transport.SendData(kScan.data(), 8);
        }
        const bool scanned = log.WaitFor("kind=scan");
        qel::test::Settle(100);
        if (changed) {
            EXPECT_EQ(HostIp("del " + newAddress + "/16 dev " + changingIf), 0);
            EXPECT_EQ(HostIp("add " + oldAddress + "/16 dev " + changingIf), 0);
        }
        std::string noted;
        for (const std::string &e : errors)
            noted += "\n" + e;
        ASSERT_TRUE(changed) << "the first interface's send did not fail";
        EXPECT_TRUE(sent);
        ASSERT_TRUE(scanned) << "failures noted:" << noted;
        const auto scans = log.Lines("kind=scan");
        ASSERT_EQ(scans.size(), 1u);
        EXPECT_EQ(SimLog::Field(scans[0], "if"), EnvOf("QEL_NETNS_LAN_IF", changing));
        EXPECT_EQ(SimLog::Field(scans[0], "to"), c.to);
        EXPECT_EQ(SimLog::Field(scans[0], "from"), newAddress + ':' + std::to_string(transport.LocalPort(0)));
        ASSERT_EQ(errors.size(), 1u) << noted;
        EXPECT_EQ(errors[0].rfind("2 UdpSend: " + EnvOf("QEL_NETNS_HOST_IF", failing) + " (" + failingAddress + "): ", 0),
                  0u)
            << errors[0];
    }
}

TEST_F(UdpOnTheWire, DatagramsToTheTransportFromTheLanAndLoopbackDoNotSteerTheRequests)
{
    udp->SetClientHost("255.255.255.255:111");
    udp->StartClient();
    ASSERT_TRUE(udp->SendData(kProbe.data(), 9));
    const std::string port = std::to_string(udp->LocalPort(0));
    // From the LAN (a process in the lan namespace) and from loopback.
    ASSERT_EQ(std::system(("ip netns exec " + Env("QEL_NETNS_LAN") + " bash -c 'echo lan >/dev/udp/" +
                           Env("QEL_NETNS_HOST_IP") + '/' + port + "'")
                              .c_str()),
              0);
    qel::test::PlainUdp local("127.0.0.1");
    local.SendTo("loop", "127.0.0.1", udp->LocalPort(0));
    ASSERT_TRUE(WaitUntil([&] { return DataFrom("127.0.0.1") == 1 && DataFrom(Env("QEL_NETNS_LAN_IP")) == 1; }));
    log.Mark();
    ASSERT_TRUE(udp->SendData(kScan.data(), 8));
    ASSERT_TRUE(log.WaitFor("kind=scan", 2));
    qel::test::Settle(100);
    std::map<std::string, std::string> sourceOf;
    for (const auto &l : log.Lines("kind=scan"))
        sourceOf[SimLog::Field(l, "if")] = SimLog::Field(l, "from");
    EXPECT_EQ(sourceOf.size(), 2u);
    EXPECT_EQ(sourceOf[Env("QEL_NETNS_LAN_IF")], Env("QEL_NETNS_HOST_IP") + ':' + port);
    EXPECT_EQ(sourceOf[Env("QEL_NETNS_LAN_IF2")], Env("QEL_NETNS_HOST_IP2") + ':' + port);
}

// Runs a bind attempt as the user nobody: true when it could bind address:port.
bool NobodyCanBind(const std::string &address, uint16_t port, bool reuseAddress, bool reusePort)
{
    const std::string perl =
        "use Socket; my ($a, $p, $ra, $rp) = @ARGV; socket(my $s, PF_INET, SOCK_DGRAM, 0) or exit 3; "
        "setsockopt($s, SOL_SOCKET, SO_REUSEADDR, 1) if $ra; setsockopt($s, SOL_SOCKET, SO_REUSEPORT, 1) if $rp; "
        "exit(bind($s, pack_sockaddr_in($p, inet_aton($a))) ? 0 : 1);";
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups perl -e '" + perl + "' " +
                                address + ' ' + std::to_string(port) + ' ' + (reuseAddress ? "1" : "0") + ' ' +
                                (reusePort ? "1" : "0");
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1)) << command;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(UdpOnTheWire, AProcessOfAnotherUserCannotBindTheTransportsPort)
{
    udp->SetClientHost("255.255.255.255:111");
    udp->StartClient();
    ASSERT_TRUE(udp->SendData(kProbe.data(), 9));
    const uint16_t port = udp->LocalPort(0);
    ASSERT_NE(port, 0);
    for (const std::string &address : {std::string("0.0.0.0"), Env("QEL_NETNS_HOST_IP"), std::string("127.0.0.1")})
        for (const bool reuseAddress : {false, true})
            for (const bool reusePort : {false, true})
                EXPECT_FALSE(NobodyCanBind(address, port, reuseAddress, reusePort))
                    << address << ':' << port << " SO_REUSEADDR " << reuseAddress << " SO_REUSEPORT " << reusePort;
    udp->StopClient();
    EXPECT_TRUE(NobodyCanBind(Env("QEL_NETNS_HOST_IP"), port, true, true)) << "the same bind once the port is free";
}

} // namespace
