// Argument reading by kind.
#include "lib/dispatch/args.h"

#include "lib/json_read.h"

#include <fmt/format.h>

namespace vx::dispatch {

namespace {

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

template <class T>
std::expected<std::any, std::string> wrap(std::expected<T, std::string> value) {
    if (!value) return std::unexpected(value.error());
    return std::any(std::move(*value));
}

template <class T>
std::expected<std::any, std::string> wrap_optional(const Json* value,
                                                   std::expected<T, std::string> (*reader)(const Json&)) {
    if (value == nullptr || value->is_null()) return std::any(std::optional<T>{});
    auto read = reader(*value);
    if (!read) return std::unexpected(read.error());
    return std::any(std::optional<T>(std::move(*read)));
}

std::expected<std::vector<std::string>, std::string> read_text_list(const Json& value) {
    return record::Codec<std::vector<std::string>>::read(value);
}

// A path is used as the system sees it, which ends at the first NUL: "/etc/passwd\0.cfg" would
// be checked as one path and opened as another.
std::expected<std::string, std::string> read_path(const Json& value) {
    auto text = json::read_string(value);
    if (text && text->find('\0') != std::string::npos)
        return std::unexpected(json::invalid_value(value, "a path without NUL characters"));
    return text;
}

} // namespace

std::expected<Args, ArgsError> read_args(const CommandSpec& spec, const Json& args, bool bytes_payload,
                                         const std::map<std::string, RecordReader, std::less<>>& readers) {
    Args out;
    for (const ArgSpec& arg : spec.args) {
        auto invalid = [&](const std::string& reason) {
            return std::unexpected(ArgsError{
                fmt::format("invalid args `{}` for command `{}`: {}", arg.key, spec.name, reason)});
        };
        if (bytes_payload) {
            return invalid(fmt::format(
                "command {} expected a value for key {} but the IPC call used a bytes payload",
                spec.name, arg.key));
        }
        const Json* value = nullptr;
        if (args.is_object()) {
            auto it = args.find(arg.key);
            if (it != args.end()) value = &*it;
        }
        if (value == nullptr && refused_when_missing(arg.kind))
            return invalid(fmt::format("command {} missing required key {}", spec.name, arg.key));
        if (value != nullptr && json::nested_deeper_than(*value)) return invalid(json::nesting_error());

        std::expected<std::any, std::string> read;
        switch (arg.kind) {
        case ArgKind::Text: read = wrap(json::read_string(*value)); break;
        case ArgKind::Path: read = wrap(read_path(*value)); break;
        case ArgKind::OptText: read = wrap_optional<std::string>(value, json::read_string); break;
        case ArgKind::Flag: read = wrap(json::read_bool(*value)); break;
        case ArgKind::U16: read = wrap(json::read_u16(*value)); break;
        case ArgKind::OptU16: read = wrap_optional<std::uint16_t>(value, json::read_u16); break;
        case ArgKind::OptU32: read = wrap_optional<std::uint32_t>(value, json::read_u32); break;
        case ArgKind::OptI64: read = wrap_optional<std::int64_t>(value, json::read_i64); break;
        case ArgKind::U64: read = wrap(json::read_u64(*value)); break;
        case ArgKind::F32: read = wrap(json::read_f32(*value)); break;
        case ArgKind::TextList: read = wrap(read_text_list(*value)); break;
        case ArgKind::OptTextList:
            read = wrap_optional<std::vector<std::string>>(value, read_text_list);
            break;
        case ArgKind::Record: {
            auto reader = readers.find(arg.record);
            if (reader == readers.end()) return std::unexpected(ArgsError{{}, true});
            read = reader->second(*value);
            break;
        }
        }
        if (!read) return invalid(read.error());
        out.set(arg.key, std::move(*read));
    }
    return out;
}

} // namespace vx::dispatch
