// The device configuration text: any bytes parse without harm, and a record whose fields the
// protocol can carry comes back unchanged from the write request built of it.
#include "FuzzSupport.h"
#include "app/DeviceInfo.h"

using qel::app::TDeviceInfo;

namespace {

// A field the protocol carries as it is: no line end, no field separator, and no leading
// character the tokenizer reads as a quoted or bracketed form.
bool carried(const std::string &field, bool wholeLine)
{
    if (field.find_first_of(wholeLine ? std::string_view("\r\n") : std::string_view("\r\n;")) != std::string::npos)
        return false;
    return wholeLine || field.empty() || (field.front() != '"' && field.front() != '#' && field.front() != '(');
}

bool carried(const TDeviceInfo &d)
{
    for (const std::string *field : {&d.Mac, &d.Hml, &d.Serial, &d.Version, &d.Ip, &d.Mask, &d.Gateway, &d.Dns})
        if (!carried(*field, false))
            return false;
    return carried(d.HostName, true) && carried(d.Comment, true);
}

void checkSame(const TDeviceInfo &a, const TDeviceInfo &b)
{
    FUZZ_CHECK(a.Mac == b.Mac && a.Hml == b.Hml && a.Serial == b.Serial && a.Version == b.Version);
    FUZZ_CHECK(a.IsStatic == b.IsStatic && a.Ip == b.Ip && a.Mask == b.Mask && a.Gateway == b.Gateway);
    FUZZ_CHECK(a.Dns == b.Dns && a.HostName == b.HostName && a.Comment == b.Comment);
}

void roundTrip(const TDeviceInfo &device)
{
    const std::string request = qel::app::BuildWriteRequest(device);
    TDeviceInfo back;
    const std::vector<std::string> unknown = qel::app::ParseDeviceConfig(back, request);
    FUZZ_CHECK(unknown.empty());
    checkSame(device, back);
    FUZZ_CHECK(qel::app::BuildWriteRequest(back) == request);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qel::fuzz::TInput in(data, size);
    const uint8_t mode = in.Byte();
    if (mode & 1) {
        // A reply as a device (or anyone on the network) might send it.
        TDeviceInfo device;
        device.WriteInProgress = (mode & 2) != 0;
        device.RescanAt = 2.5;
        device.NotifyFound = device.WriteRequested = true;
        device.RealIp = "10.0.0.1";
        const std::vector<std::string> unknown = qel::app::ParseDeviceConfig(device, in.Rest());
        for (const auto &line : unknown)
            FUZZ_CHECK(line.size() <= 10);
        FUZZ_CHECK(device.WriteInProgress == ((mode & 2) != 0) && device.RescanAt == 2.5);
        FUZZ_CHECK(!device.NotifyFound && !device.WriteRequested && device.RealIp.empty());
        if (carried(device))
            roundTrip(device);
    } else {
        // A record as the settings dialog might fill it.
        TDeviceInfo device;
        device.IsStatic = (mode & 2) != 0;
        for (std::string *field : {&device.Mac, &device.Hml, &device.Serial, &device.Version, &device.Ip, &device.Mask,
                                   &device.Gateway, &device.Dns, &device.HostName, &device.Comment}) {
            *field = in.Text(24);
            const bool wholeLine = field == &device.HostName || field == &device.Comment;
            if (!carried(*field, wholeLine))
                field->clear();
        }
        roundTrip(device);
    }
    return 0;
}
