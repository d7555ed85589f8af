// Registers the network commands' bodies with the dispatcher.
#include "commands/network/connection_test.h"
#include "commands/registration.h"

namespace vx::commands::network {

void register_commands(dispatch::CommandRegistry &registry) {
    // `port` is read (and so checked) by the dispatcher; an ICMP echo has no port.
    registry.set_body("test_game_connection",
                      [](dispatch::CommandContext &ctx) -> dispatch::CommandResult {
                          return record::write(test_game_connection(ctx.args.text("host")));
                      });
}

} // namespace vx::commands::network
