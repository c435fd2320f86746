/*
 * Works out, for a listed device, how this host reaches it and which hints apply. ParseIpv4 and
 * PrefixLength turn dotted texts into host-order numbers and prefix lengths. ReachText,
 * IsOutsideSubnet and SubnetFixCommand build on those two, and ReachLines joins their results with
 * the caller's translated texts. TAddressHints sets OutsideSubnet and DuplicateIp as each record
 * is appended and keeps the first index seen for each address, so it must be cleared whenever the
 * list is.
 */
#include "app/DeviceReach.h"

#include <arpa/inet.h>

namespace qel::app {

std::optional<uint32_t> ParseIpv4(const std::string &text)
{
    in_addr a{};
    if (text.empty() || inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

std::optional<int> PrefixLength(uint32_t mask)
{
    int bits = 0;
    while (bits < 32 && (mask & (0x80000000u >> bits)))
        ++bits;
    // What is left after the leading ones must be zero.
    if (bits < 32 && (mask << bits) != 0)
        return std::nullopt;
    return bits;
}

std::string ReachText(const TDeviceReach &reach)
{
    if (reach.Interface.empty())
        return {};
    std::string text = reach.Interface;
    const auto mask = ParseIpv4(reach.LocalMask);
    // An unparsable or non-contiguous mask only drops the "/n" suffix; the address is still shown.
    const auto prefix = mask ? PrefixLength(*mask) : std::nullopt;
    if (!reach.LocalAddress.empty()) {
        text += ", " + reach.LocalAddress;
        if (prefix)
            text += '/' + std::to_string(*prefix);
    }
    return text;
}

bool IsOutsideSubnet(const TDeviceInfo &device)
{
    const auto address = ParseIpv4(device.RealIp);
    const auto local = ParseIpv4(device.Reach.LocalAddress);
    const auto mask = ParseIpv4(device.Reach.LocalMask);
    // If any piece is missing, the answer is false, so a device whose reach is unknown gets no
    // hint.
    if (!address || !local || !mask || device.Reach.Interface.empty())
        return false;
    return (*address & *mask) != (*local & *mask);
}

std::string SubnetFixCommand(const TDeviceInfo &device)
{
    if (!IsOutsideSubnet(device))
        return {};
    // The dereference holds because IsOutsideSubnet returned true only after RealIp parsed.
    const uint32_t address = *ParseIpv4(device.RealIp);
    int prefix = 24;
    if (const auto mask = ParseIpv4(device.Mask)) {
        // A device mask that leaves no room for a second host is no use here.
        if (const auto bits = PrefixLength(*mask); bits && *bits >= 8 && *bits <= 30)
            prefix = *bits;
    }
    // The prefix is 8 to 30 here, so the shift runs from 2 to 24; the zero guard keeps a shift by
    // 32 out.
    const uint32_t mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
    const uint32_t broadcast = (address & mask) | ~mask;
    uint32_t mine = broadcast - 1;
    if (mine == address)
        --mine;
    return "sudo ip addr add " + Ipv4Text(mine) + '/' + std::to_string(prefix) + " dev " + device.Reach.Interface;
}

void TAddressHints::Added(TDeviceList &devices, std::size_t index)
{
    if (index >= devices.size())
        return;
    TDeviceInfo &device = devices[index];
    device.OutsideSubnet = IsOutsideSubnet(device);
    // emplace keeps the index of the first record with this address; first is true only on that
    // first sighting.
    const auto [it, first] = m_firstByAddress.emplace(device.RealIp, index);
    // An empty RealIp is stored in the map but is never marked as a duplicate.
    if (first || device.RealIp.empty())
        return;
    // The first record with this address is marked now; any between were marked when listed.
    device.DuplicateIp = true;
    // The stored index is checked against the list, so that a record changed since it was indexed
    // is not marked.
    if (it->second < devices.size() && devices[it->second].RealIp == device.RealIp)
        devices[it->second].DuplicateIp = true;
}

QStringList ReachLines(const TDeviceInfo &device, const TReachTexts &texts)
{
    QStringList lines;
    const QString reach = QString::fromStdString(ReachText(device.Reach));
    if (!reach.isEmpty())
        lines << texts.Via.arg(reach);
    if (device.OutsideSubnet)
        lines << texts.OutsideSubnet.arg(reach, QString::fromStdString(SubnetFixCommand(device)));
    if (device.DuplicateIp)
        lines << texts.DuplicateIp.arg(QString::fromStdString(device.RealIp));
    return lines;
}

} // namespace qel::app
