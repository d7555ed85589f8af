// The installation-management (fs) commands.
#include "commands/fs/cache.h"
#include "commands/fs/delete_install_files.h"
#include "commands/fs/disk_space.h"
#include "commands/fs/install_extras.h"
#include "commands/fs/legacy_appdata.h"
#include "commands/fs/legacy_files.h"
#include "commands/fs/legacy_installs.h"
#include "commands/fs/open_path.h"
#include "commands/fs/uninstall.h"
#include "commands/registration.h"

namespace vx::commands::fs {

// Connects the page's command names to the functions that do the work. Each entry describes a
// command by its name and arguments and pairs it with a handler, which receives the AppHandle and
// then the arguments in the order described. The handlers only forward, so path checks and error
// texts belong to the functions they call.
void register_commands(dispatch::CommandRegistry &registry) {
    using dispatch::arg, dispatch::command, dispatch::path, dispatch::text;
    using Text = const std::string &;
    registry.add(command("open_path", path("path")), [](AppHandle &, Text path) {
        return open_path(path);
    });
    // The description and the handler's parameters must change together, in order and type.
    registry.add(command("check_disk_space", path("path"), arg<std::uint64_t>("requiredBytes")),
                 [](AppHandle &, Text path, std::uint64_t required_bytes) {
                     return check_disk_space(path, required_bytes);
                 });
    registry.add(command("clear_staging", text("channel")), [](AppHandle &app, Text channel) {
        return clear_staging(app, channel);
    });
    // Passed without a wrapper, so its own signature must stay one that the registry accepts as a
    // handler.
    registry.add(command("clear_all_cache"), clear_all_cache);
    // The only command here marked long_run; its walk covers a whole installation tree. The
    // allowed list is optional and is passed on as received, so the scan itself deals with its
    // absence.
    registry.add(command("scan_install_extras", path("installPath"), text("channel"),
                         arg<std::optional<std::vector<std::string>>>("allowedFiles"))
                     .long_run(),
                 [](AppHandle &app, Text install_path, Text channel,
                    const std::optional<std::vector<std::string>> &allowed_files) {
                     return scan_install_extras(app, install_path, channel, allowed_files);
                 });
    registry.add(command("delete_install_files", path("installPath"),
                         arg<std::vector<std::string>>("files")),
                 [](AppHandle &app, Text install_path, const std::vector<std::string> &files) {
                     return delete_install_files(app, install_path, files);
                 });
    // The channel comes first here, unlike in scan_install_extras. Both are strings, so the
    // compiler would not notice a swap.
    registry.add(command("uninstall_channel", text("channel"), path("installPath")),
                 [](AppHandle &app, Text channel, Text install_path) {
                     return uninstall_channel(app, channel, install_path);
                 });
    // The wrapper only drops the AppHandle, which the function does not take.
    registry.add(command("detect_legacy_installs"),
                 [](AppHandle &) { return detect_legacy_installs(); });
    registry.add(command("inspect_legacy_appdata"),
                 [](AppHandle &) { return inspect_legacy_appdata(); });
    registry.add(command("cleanup_legacy_appdata"), cleanup_legacy_appdata);
    // The path goes on as the page gave it; cleanup_legacy_files resolves and checks it.
    registry.add(command("cleanup_legacy_files", path("installPath")),
                 [](AppHandle &app, Text install_path) {
                     return cleanup_legacy_files(app, install_path);
                 });
}

} // namespace vx::commands::fs
