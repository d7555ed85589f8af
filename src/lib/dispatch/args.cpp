// Finding an argument's value and the refusals shared by every kind.
#include "lib/dispatch/args.h"

#include "lib/json_read.h"

#include <fmt/format.h>

namespace vx::dispatch {

namespace {

// Finds the JSON value of one declared argument and words the error for a refused one. The
// header's `read_arg` calls `locate_arg` first, then a reader such as `read_path`, and wraps the
// reader's error with `invalid_args`, so a reader returns only the bare reason. Kinds not listed
// in this switch count as required, and that includes a `std::optional` type that `kind_of` maps
// to Record.
bool refused_when_missing(ArgKind kind) {
    switch (kind) {
    case ArgKind::OptText:
    case ArgKind::OptU16:
    case ArgKind::OptU32:
    case ArgKind::OptI64:
    case ArgKind::OptTextList:
        return false;
    default:
        return true;
    }
}

} // namespace

std::string invalid_args(std::string_view command, std::string_view key, const std::string& reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::expected<const Json*, std::string> locate_arg(std::string_view command, std::string_view key,
                                                   ArgKind kind, const Json& args,
                                                   bool bytes_payload) {
    if (bytes_payload) {
        return std::unexpected(invalid_args(
            command, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                        command, key)));
    }
    const Json* value = nullptr;
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end()) value = &*it;
    }
    // `read_arg` dereferences the pointer for a non-optional type, so a required kind must not
    // leave here as nullptr. An explicit JSON null is a present value and goes on to the reader.
    if (value == nullptr && refused_when_missing(kind))
        return std::unexpected(invalid_args(
            command, key, fmt::format("command {} missing required key {}", command, key)));
    if (value != nullptr && json::nested_deeper_than(*value))
        return std::unexpected(invalid_args(command, key, json::nesting_error()));
    return value;
}

std::expected<std::string, std::string> read_path(const Json& value) {
    auto text = json::read_string(value);
    if (text && text->find('\0') != std::string::npos)
        return std::unexpected(json::invalid_value(value, "a path without NUL characters"));
    return text;
}

} // namespace vx::dispatch
