// Which numeric host addresses are loopback ones.
#include "platform/net_address.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(NetAddress, LoopbackAddressesTable) {
    using namespace std::string_literals;
    const std::pair<std::string, bool> cases[] = {
        {"127.0.0.1", true},
        {"127.255.10.3", true},
        {"::1", true},
        {"0:0:0:0:0:0:0:1", true},
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"0.0.0.0", false},
        {"::", false},
        {"::2", false},
        {"::ffff:127.0.0.1", false}, // an IPv4 address written as IPv6 is not ::1
        {"[::1]", false},            // brackets belong to a URL, not to the address
        {"127.1", false},            // only the full dotted form is an address
        {"localhost", false},        // a name, not an address
        {"127.0.0.1.example", false},
        {"", false},
        {"127.0.0.1\0.example"s, false}, // the whole text, not the part before a NUL
    };
    for (const auto &[text, loopback] : cases)
        EXPECT_EQ(vx::platform::is_loopback_address(text), loopback) << text;
}
