// Path operations granted to the page: the per-user folders it may name (the home folder is the
// default parent of the game's installation folders).
#include "framework/app_impl.h"
#include "framework/base_directory.h"
#include "platform/user_dirs.h"

namespace vx::framework {

void add_path_operations(Operations &ops) {
    ops.add_sync("path:resolve_directory", [](OperationCall &c) -> OperationResult {
        auto name = text_arg(c.args, "directory");
        if (!name)
            return std::unexpected(name.error());
        auto dirs = platform::resolve_user_dirs(c.app.context().identity.identifier);
        if (!dirs)
            return std::unexpected(dirs.error());
        auto path = base_directory(*dirs, *name);
        if (!path)
            return std::unexpected(path.error());
        return Json(path->string());
    });
}

} // namespace vx::framework
