// How each device is reached and the hints the device list marks: outside the subnet of the
// interface its reply came in on (with the command that fixes it), and addresses answered from by
// more than one device.
#include "app/DeviceListModel.h"
#include "app/DeviceReach.h"

#include <QColor>

#include <gtest/gtest.h>

using namespace qel::app;

namespace {

TDeviceInfo Reached(const std::string &realIp, const std::string &interface, const std::string &local,
                    const std::string &mask, const std::string &deviceMask = "255.255.255.0")
{
    TDeviceInfo d;
    d.RealIp = realIp;
    d.Mask = deviceMask;
    d.Reach = {interface, local, mask};
    return d;
}

} // namespace

TEST(DeviceReach, OutsideTheSubnetAndTheCommandThatFixesIt)
{
    struct Case
    {
        TDeviceInfo device;
        bool outside;
        const char *fix;
        const char *reach;
    };
    const Case cases[] = {
        // In the interface's subnet: nothing to fix.
        {Reached("10.201.1.5", "eth0", "10.201.0.1", "255.255.0.0"), false, "", "eth0, 10.201.0.1/16"},
        {Reached("10.201.255.254", "eth0", "10.201.0.1", "255.255.0.0"), false, "", "eth0, 10.201.0.1/16"},
        // Outside: an address of the device's subnet (its own mask) on that interface.
        {Reached("192.168.1.10", "eth1", "10.202.0.1", "255.255.0.0"), true,
         "sudo ip addr add 192.168.1.254/24 dev eth1", "eth1, 10.202.0.1/16"},
        {Reached("10.201.1.5", "eth0", "10.201.0.1", "255.255.255.0", "255.255.0.0"), true,
         "sudo ip addr add 10.201.255.254/16 dev eth0", "eth0, 10.201.0.1/24"},
        // The highest host address is the device's own: the one below.
        {Reached("192.168.1.254", "eth1", "10.0.0.1", "255.0.0.0"), true,
         "sudo ip addr add 192.168.1.253/24 dev eth1", "eth1, 10.0.0.1/8"},
        // A device mask of no use (not contiguous, or no room for a second host): /24.
        {Reached("172.16.5.9", "wlan0", "10.0.0.1", "255.0.0.0", "255.0.255.0"), true,
         "sudo ip addr add 172.16.5.254/24 dev wlan0", "wlan0, 10.0.0.1/8"},
        {Reached("172.16.5.9", "wlan0", "10.0.0.1", "255.0.0.0", "255.255.255.255"), true,
         "sudo ip addr add 172.16.5.254/24 dev wlan0", "wlan0, 10.0.0.1/8"},
        {Reached("172.16.5.9", "wlan0", "10.0.0.1", "255.0.0.0", "255.255.255.252"), true,
         "sudo ip addr add 172.16.5.10/30 dev wlan0", "wlan0, 10.0.0.1/8"},
        // Nothing known about the way in, or no address to compare: no hint.
        {Reached("192.168.1.10", "", "10.202.0.1", "255.255.0.0"), false, "", ""},
        {Reached("192.168.1.10", "eth1", "", ""), false, "", "eth1"},
        {Reached("?.?.?", "eth1", "10.202.0.1", "255.255.0.0"), false, "", "eth1, 10.202.0.1/16"},
        {Reached("192.168.1.10", "eth1", "10.202.0.1", "255.0.255.0"), true,
         "sudo ip addr add 192.168.1.254/24 dev eth1", "eth1, 10.202.0.1"},
    };
    for (const Case &c : cases) {
        const std::string what = c.device.RealIp + " via " + c.device.Reach.Interface + " " +
                                 c.device.Reach.LocalAddress + "/" + c.device.Reach.LocalMask + " mask " +
                                 c.device.Mask;
        EXPECT_EQ(IsOutsideSubnet(c.device), c.outside) << what;
        EXPECT_EQ(SubnetFixCommand(c.device), c.fix) << what;
        EXPECT_EQ(ReachText(c.device.Reach), c.reach) << what;
    }
}

TEST(DeviceReach, EveryDeviceAnsweringFromAnAddressAnotherUsesIsMarked)
{
    TDeviceList devices;
    TAddressHints hints;
    const char *addresses[] = {"10.0.0.5", "10.0.0.6", "10.0.0.5", "10.0.0.7", "10.0.0.5", "10.0.0.6"};
    for (const char *a : addresses) {
        devices.push_back(Reached(a, "eth0", "10.0.0.1", "255.255.255.0"));
        hints.Added(devices, devices.size() - 1);
    }
    const bool expected[] = {true, true, true, false, true, true};
    for (std::size_t i = 0; i < devices.size(); ++i)
        EXPECT_EQ(devices[i].DuplicateIp, expected[i]) << i << ' ' << devices[i].RealIp;
    // After Clear (a new scan) the first record of an address is alone again.
    TDeviceList fresh;
    hints.Clear();
    fresh.push_back(Reached("10.0.0.5", "eth0", "10.0.0.1", "255.255.255.0"));
    hints.Added(fresh, 0);
    EXPECT_FALSE(fresh[0].DuplicateIp);
    fresh.push_back(Reached("192.168.9.9", "eth0", "10.0.0.1", "255.255.255.0"));
    hints.Added(fresh, 1);
    EXPECT_TRUE(fresh[1].OutsideSubnet);
    EXPECT_FALSE(fresh[0].OutsideSubnet);
}

TEST(DeviceReach, TheAddressCellCarriesTheMarkAndTheTooltip)
{
    TDeviceList devices = {Reached("10.0.0.5", "eth0", "10.0.0.1", "255.255.255.0"),
                           Reached("192.168.1.11", "eth1", "10.202.0.1", "255.255.0.0"),
                           Reached("10.0.0.6", "eth0", "10.0.0.1", "255.255.255.0"),
                           Reached("10.0.0.6", "eth0", "10.0.0.1", "255.255.255.0"),
                           Reached("192.168.1.10", "eth1", "10.202.0.1", "255.255.0.0"),
                           Reached("192.168.1.10", "eth1", "10.202.0.1", "255.255.0.0"),
                           TDeviceInfo{}};
    TAddressHints hints;
    for (std::size_t i = 0; i + 1 < devices.size(); ++i)
        hints.Added(devices, i);
    TDeviceListModel model(devices);
    model.SetRowCount(static_cast<int>(devices.size()));
    const QColor amber(TDeviceListModel::kOutsideSubnetColor);
    const QColor red(TDeviceListModel::kDuplicateIpColor);
    struct Case
    {
        int row;
        QVariant background;
        QString tooltip;
    };
    const QString outside = QStringLiteral("Outside the subnet of eth1, 10.202.0.1/16: a browser on this computer "
                                           "cannot open its page. To reach it, run: sudo ip addr add "
                                           "192.168.1.254/24 dev eth1");
    const Case cases[] = {
        {0, QVariant(), QStringLiteral("Reached through eth0, 10.0.0.1/24")},
        {1, amber, QStringLiteral("Reached through eth1, 10.202.0.1/16\n") + outside},
        {2, red,
         QStringLiteral("Reached through eth0, 10.0.0.1/24\nAnother device answers from the same address 10.0.0.6: "
                        "an address conflict")},
        // Both hints: the conflict's colour, both lines.
        {4, red,
         QStringLiteral("Reached through eth1, 10.202.0.1/16\n") + outside +
             QStringLiteral("\nAnother device answers from the same address 192.168.1.10: an address conflict")},
        {6, QVariant(), QString()},
    };
    for (const Case &c : cases) {
        const QModelIndex cell = model.index(c.row, TDeviceListModel::colAddress);
        EXPECT_EQ(model.data(cell, Qt::BackgroundRole), c.background) << "row " << c.row;
        EXPECT_EQ(model.data(cell, Qt::ToolTipRole).toString(), c.tooltip) << "row " << c.row;
        EXPECT_EQ(model.data(cell, Qt::DecorationRole).isValid(), c.background.isValid()) << "row " << c.row;
        // Only the address cell is marked.
        EXPECT_FALSE(model.data(model.index(c.row, TDeviceListModel::colName), Qt::BackgroundRole).isValid());
        EXPECT_FALSE(model.data(model.index(c.row, TDeviceListModel::colName), Qt::ToolTipRole).isValid());
    }
    // The texts follow the language.
    TReachTexts texts;
    texts.Via = QStringLiteral("Přes %1");
    model.SetReachTexts(texts);
    EXPECT_EQ(model.AddressToolTip(0), QStringLiteral("Přes eth0, 10.0.0.1/24"));
}
