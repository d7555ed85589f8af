// The framework's own operations that the page may call (window control, events, dialogs,
// shell open, file access, log), by name. Every call is checked against the permission set
// before it runs; a scoped operation names the argument that holds its path.
#pragma once

#include "framework/permissions.h"
#include "lib/json.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vx::framework {

class GtkApp;
class WebWindow;

using OperationResult = std::expected<Json, std::string>;

struct OperationCall {
    GtkApp &app;
    WebWindow &window;
    Json args;
    std::function<void(OperationResult)> respond; // exactly once, on the main thread
    // A scoped operation's path as the scope check resolved it: the one to act on.
    std::filesystem::path path = {};
};

using Operation = std::function<void(std::shared_ptr<OperationCall>)>;

struct OperationSpec {
    Operation run;
    std::string path_arg; // the argument checked against the grant's scope, if any
    PathUse path_use = PathUse::Other;
};

class Operations {
public:
    void add(std::string name, Operation run, std::string path_arg = {},
             PathUse path_use = PathUse::Other);
    // A synchronous operation answering at once.
    void add_sync(std::string name, std::function<OperationResult(OperationCall &)> run,
                  std::string path_arg = {}, PathUse path_use = PathUse::Other);
    const OperationSpec *find(std::string_view name) const;

private:
    std::map<std::string, OperationSpec, std::less<>> ops_;
};

// Each facility adds its operations.
void add_core_operations(Operations &ops);   // application queries, events, resources
void add_window_operations(Operations &ops); // window queries and control
void add_path_operations(Operations &ops);   // the per-user folders the page may name
void add_dialog_operations(Operations &ops);
void add_shell_operations(Operations &ops);
void add_file_operations(Operations &ops);
void add_log_operations(Operations &ops);
void add_test_operations(Operations &ops); // test builds only

// Argument helpers: the text/flag of a key, or an error naming it.
std::expected<std::string, std::string> text_arg(const Json &args, std::string_view key);
std::string opt_text_arg(const Json &args, std::string_view key, std::string fallback = {});
bool flag_arg(const Json &args, std::string_view key, bool fallback = false);

} // namespace vx::framework
