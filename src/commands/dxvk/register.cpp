// The DXVK commands.
#include "commands/dxvk/dxvk_commands.h"
#include "commands/registration.h"

namespace vx::commands::dxvk {

// Adds the two DXVK commands to the registry, each taking the folder as its "installPath" argument
// and forwarding it; only the install is marked as a long run, and only it uses the app handle.
void register_commands(dispatch::CommandRegistry &registry) {
    using dispatch::arg, dispatch::command, dispatch::path, dispatch::text;
    registry.add(command("install_dxvk", path("installPath")).long_run(),
                 [](AppHandle &app, const std::string &install_path) {
                     return install_dxvk(app, install_path);
                 });
    registry.add(command("remove_dxvk", path("installPath")),
                 [](AppHandle &, const std::string &install_path) {
                     return remove_dxvk(install_path);
                 });
}

} // namespace vx::commands::dxvk
