// The global set-up of every test executable that broadcasts: outside a private network namespace
// made by tests/netns/run-in-netns.sh it fails before any test sends anything. Kept apart from
// NetnsTestSupport.h, which the benchmarks share without GoogleTest.
#pragma once

#include "NetnsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace qel::test {

class NetnsGuard : public ::testing::Environment
{
public:
    NetnsGuard() = default;
    // name: a variable the harness must have set for these tests; absent: what it means when not.
    NetnsGuard(std::string name, std::string absent) : m_name(std::move(name)), m_absent(std::move(absent)) {}

    void SetUp() override
    {
        ASSERT_TRUE(InPrivateNetworkNamespace())
            << "these tests broadcast: run them through tests/netns/run-in-netns.sh only";
        if (!m_name.empty()) {
            ASSERT_FALSE(Env(m_name.c_str()).empty()) << m_absent;
        }
    }

private:
    std::string m_name;
    std::string m_absent;
};

} // namespace qel::test
