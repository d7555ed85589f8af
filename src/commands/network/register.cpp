// The network commands.
#include "commands/network/connection_test.h"
#include "commands/registration.h"

namespace vx::commands::network {

void register_commands(dispatch::CommandRegistry &registry) {
    using dispatch::arg, dispatch::command, dispatch::path, dispatch::text;
    // `port` is read (and so checked) here; an ICMP echo has no port.
    registry.add(command("test_game_connection", text("host"),
                         arg<std::optional<std::uint16_t>>("port"))
                     .long_run(),
                 [](AppHandle &, const std::string &host, const std::optional<std::uint16_t> &) {
                     return test_game_connection(host);
                 });
}

} // namespace vx::commands::network
