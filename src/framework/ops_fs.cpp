// File access for the page, registered with the path argument each operation's scope checks.
#include "framework/app_impl.h"
#include "framework/file_ops.h"

namespace vx::framework {

// Binds each fs: name to its file_ops function through a synchronous handler that works on c.path.
// Each entry names "path" as the argument to check, and only fs:remove is registered with
// PathUse::Remove, because deleting a folder also takes the log folder when that lies below it.
void add_file_operations(Operations &ops) {
    ops.add_sync(
        "fs:exists", [](OperationCall &c) { return file_ops::exists(c.path); }, "path");
    ops.add_sync(
        "fs:mkdir",
        [](OperationCall &c) {
            return file_ops::make_folder(c.path, flag_arg(c.args, "recursive"));
        },
        "path");
    ops.add_sync(
        "fs:create", [](OperationCall &c) { return file_ops::create(c.path); }, "path");
    ops.add_sync(
        "fs:read_file", [](OperationCall &c) { return file_ops::read(c.path); }, "path");
    ops.add_sync(
        "fs:write_file", [](OperationCall &c) { return file_ops::write(c.path, c.args); }, "path");
    ops.add_sync(
        "fs:remove",
        [](OperationCall &c) { return file_ops::remove(c.path, flag_arg(c.args, "recursive")); },
        "path", PathUse::Remove);
}

} // namespace vx::framework
