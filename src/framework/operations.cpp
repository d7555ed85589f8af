// The operation table and argument helpers.
#include "framework/operations.h"

#include <fmt/format.h>

namespace vx::framework {

// Keeps the named operations in one table and reads their JSON arguments. Both ways of registering
// end in the same asynchronous form, so a caller handles every operation alike and gets the result
// through the call's respond function. Adding a name again replaces the earlier entry.
void Operations::add(std::string name, Operation run, std::string path_arg, PathUse path_use) {
    ops_.insert_or_assign(std::move(name),
                          OperationSpec{std::move(run), std::move(path_arg), path_use});
}

void Operations::add_sync(std::string name, std::function<OperationResult(OperationCall &)> run,
                          std::string path_arg, PathUse path_use) {
    add(
        std::move(name),
        [run = std::move(run)](std::shared_ptr<OperationCall> call) { call->respond(run(*call)); },
        std::move(path_arg), path_use);
}

// Null for an unknown name. The pointer stays valid while other names are added, as map nodes do
// not move.
const OperationSpec *Operations::find(std::string_view name) const {
    auto it = ops_.find(name);
    return it == ops_.end() ? nullptr : &it->second;
}

std::expected<std::string, std::string> text_arg(const Json &args, std::string_view key) {
    if (!args.is_object() || !args.contains(key))
        return std::unexpected(fmt::format("missing required key {}", key));
    const auto &v = args.at(std::string(key));
    if (!v.is_string())
        return std::unexpected(fmt::format("invalid type for {}, expected a string", key));
    return v.get<std::string>();
}

std::string opt_text_arg(const Json &args, std::string_view key, std::string fallback) {
    // A value of the wrong type is treated like a missing one, so the page sees the fallback and
    // no error; use text_arg where the key is required.
    if (!args.is_object() || !args.contains(key) || !args.at(std::string(key)).is_string())
        return fallback;
    return args.at(std::string(key)).get<std::string>();
}

bool flag_arg(const Json &args, std::string_view key, bool fallback) {
    if (!args.is_object() || !args.contains(key) || !args.at(std::string(key)).is_boolean())
        return fallback;
    return args.at(std::string(key)).get<bool>();
}

} // namespace vx::framework
