// The settings dialog's rules: addresses, host names, DNS split and join.
#include "app/SettingsRules.h"

#include <gtest/gtest.h>

using namespace qel::app;

TEST(IpText, Table)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    // Each text is paired with the verdict IsValidIpText must give. Empty text passes. A part
    // above 255, a leading space, an empty part, letters or commas between parts all fail, while
    // leading zeros and a comma-joined pair of addresses pass.
    const std::vector<Case> cases = {
        {"", true},
        {"192.168.1.10", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"192.168.1", false},
        {"192.168.1.", false},
        {"256.1.1.1", false},
        {"1.256.1.1", false},
        {"1.1.1.256", false},
        {"1.2.3.4.5", true},
        {"1.2.3.4x", true},
        {" 1.2.3.4", false},
        {"-0.1.2.3", true},
        {"-1.1.2.3", false},
        {"1..2.3", false},
        {"a.b.c.d", false},
        {"1,2,3,4", false},
        {"8.8.4.4,1.1.1.1", true},
        {"0001.2.3.4", true},
        {"99999999.1.1.1", false},
        {".", false},
        {"1.2.3.-0", true},
    };
    // Each failure message names the text and the verdict expected for it.
    for (const auto &c : cases)
        EXPECT_EQ(IsValidIpText(c.text), c.valid) << "'" << c.text << "' expected "
                                                   << (c.valid ? "valid" : "invalid");
}

TEST(HostName, Table)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    // Names of up to 63 characters pass and 64 fail. Only letters, digits and hyphens are
    // accepted, so spaces, dots, underscores and non-ASCII bytes fail at any position.
    const std::vector<Case> cases = {
        {"", true},
        {"dev-1", true},
        {"ABCxyz019", true},
        {std::string(63, 'a'), true},
        {std::string(64, 'a'), false},
        {std::string(100, 'b'), false},
        {"my dev", false},
        {"dev.local", false},
        {"dev_1", false},
        {"dev\xC3\xA1", false},
        {"-", true},
        // Every character counts, the first as much as any other.
        {" dev", false},
        {"_dev", false},
        {".", false},
        {"\xE1", false},
    };
    // The length is printed because long generated names can't be told apart by eye.
    for (const auto &c : cases)
        EXPECT_EQ(IsValidHostName(c.text), c.valid)
            << "'" << c.text << "' (" << c.text.size() << " chars) expected " << (c.valid ? "valid" : "invalid");
}

TEST(Dns, SplitAndJoin)
{
    struct Case
    {
        std::string dns, first, second;
    };
    // SplitDns splits at the first comma. Everything after it, further commas included, becomes
    // the second part, and a missing side comes back empty.
    const std::vector<Case> split = {
        {"", "", ""},
        {"8.8.8.8", "8.8.8.8", ""},
        {"8.8.8.8,8.8.4.4", "8.8.8.8", "8.8.4.4"},
        {"1.1.1.1,8.8.4.4,9.9.9.9", "1.1.1.1", "8.8.4.4,9.9.9.9"},
        {",9.9.9.9", "", "9.9.9.9"},
        {"1.1.1.1,", "1.1.1.1", ""},
    };
    for (const auto &c : split) {
        const auto [a, b] = SplitDns(c.dns);
        EXPECT_EQ(a, c.first) << "split '" << c.dns << "'";
        EXPECT_EQ(b, c.second) << "split '" << c.dns << "'";
    }
    // JoinDns adds the comma only when both parts are non-empty, so a lone second server comes
    // back without a leading comma.
    const std::vector<Case> join = {
        {"8.8.8.8,8.8.4.4", "8.8.8.8", "8.8.4.4"},
        {"8.8.8.8", "8.8.8.8", ""},
        {"8.8.4.4", "", "8.8.4.4"},
        {"", "", ""},
    };
    for (const auto &c : join)
        EXPECT_EQ(JoinDns(c.first, c.second), c.dns) << "join '" << c.first << "' + '" << c.second << "'";
}
