// POSIX address parsing with inet_pton.
#include "platform/net_address.h"

#include <arpa/inet.h>
#include <string>

namespace vx::platform {

bool is_loopback_address(std::string_view text) {
    const std::string host(text); // inet_pton reads up to a NUL, so a NUL inside ends no check
    if (host.find('\0') != std::string::npos)
        return false;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

} // namespace vx::platform
