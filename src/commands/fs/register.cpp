// Registers the installation-management (fs) commands' bodies with the dispatcher.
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

void register_commands(dispatch::CommandRegistry &registry) {
    using Ctx = dispatch::CommandContext;
    using Result = dispatch::CommandResult;

    registry.set_body("check_disk_space", [](Ctx &ctx) -> Result {
        return record_or_error(
            check_disk_space(ctx.args.text("path"), ctx.args.u64("requiredBytes")));
    });
    registry.set_body("clear_staging", [](Ctx &ctx) -> Result {
        return null_or_error(clear_staging(ctx.app, ctx.args.text("channel")));
    });
    registry.set_body("clear_all_cache",
                      [](Ctx &ctx) -> Result { return null_or_error(clear_all_cache(ctx.app)); });
    registry.set_body("detect_legacy_installs",
                      [](Ctx &) -> Result { return record::write(detect_legacy_installs()); });
    registry.set_body("inspect_legacy_appdata",
                      [](Ctx &) -> Result { return record::write(inspect_legacy_appdata()); });
    registry.set_body("cleanup_legacy_appdata", [](Ctx &ctx) -> Result {
        return record_or_error(cleanup_legacy_appdata(ctx.app));
    });
    registry.set_body("cleanup_legacy_files", [](Ctx &ctx) -> Result {
        return record_or_error(cleanup_legacy_files(ctx.app, ctx.args.text("installPath")));
    });
    registry.set_body("open_path", [](Ctx &ctx) -> Result {
        return null_or_error(open_path(ctx.args.text("path")));
    });
    registry.set_body("scan_install_extras", [](Ctx &ctx) -> Result {
        return record_or_error(scan_install_extras(ctx.app, ctx.args.text("installPath"),
                                                   ctx.args.text("channel"),
                                                   ctx.args.opt_text_list("allowedFiles")));
    });
    registry.set_body("delete_install_files", [](Ctx &ctx) -> Result {
        return record_or_error(delete_install_files(ctx.app, ctx.args.text("installPath"),
                                                    ctx.args.text_list("files")));
    });
    registry.set_body("uninstall_channel", [](Ctx &ctx) -> Result {
        return null_or_error(
            uninstall_channel(ctx.app, ctx.args.text("channel"), ctx.args.text("installPath")));
    });
}

} // namespace vx::commands::fs
