// What the bridge tests record of a transport: data, states and diagnostic texts by level.
#pragma once

#include "comm/bridge/VQelCommCP2112.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace qel::test {

// The library the transport loads (once per process, at the first transport made): the file the
// test was built for. True, to be checked by the tests.
inline const bool kBridgeLibraryChosen = [] {
    ::setenv("QEL_HIDSMBUS_LIBRARY", QEL_BRIDGE_LIBRARY, 1);
    return true;
}();

// The stand-in library's calls logged to path (HIDSMBUS_STANDIN_LOG) that begin with prefix, the
// prefix cut off.
inline std::vector<std::string> StandInLog(const std::string &path, const std::string &prefix)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

struct TBridgeRecorder
{
    struct TText
    {
        uintptr_t channel;
        std::string text;
    };
    std::string data;
    std::vector<comm::TCommState> states;
    std::vector<TText> texts;

    void Attach(comm::VQelCommCP2112 &usb)
    {
        usb.SetOnReceiveData([this](comm::VQelCommunicationComponent *, const char *b, uint16_t n) {
            data.append(b, n);
        });
        usb.SetOnStateChange([this](util::TComponent *, comm::TCommState s) { states.push_back(s); });
        usb.SetOnAdvancedReceiveData(
            [this](comm::VQelCommunicationComponent *, comm::TChannel channel, const char *b, uint16_t n) {
                const auto number = reinterpret_cast<uintptr_t>(channel);
                if (number >= comm::kCP2112TextChannelBase)
                    texts.push_back({number, std::string(b, n)});
            });
    }
    // Texts that arrived on the channel of that level.
    [[nodiscard]] std::vector<std::string> TextsAt(comm::VQelCommCP2112debugLevel level) const
    {
        std::vector<std::string> found;
        for (const TText &t : texts)
            if (t.channel == comm::kCP2112TextChannelBase + level)
                found.push_back(t.text);
        return found;
    }
    [[nodiscard]] bool Has(comm::VQelCommCP2112debugLevel level, const std::string &part) const
    {
        for (const std::string &t : TextsAt(level))
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }
};

} // namespace qel::test
