// Reading a command's arguments from its JSON object, strictly, by the kinds of the command table.
#pragma once

#include "lib/dispatch/command_table.h"
#include "lib/json.h"
#include "lib/record.h"

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vx::dispatch {

// Reads one record-kind argument into a value of the record's type.
using RecordReader = std::function<std::expected<std::any, std::string>(const Json&)>;

template <class T>
RecordReader record_reader() {
    return [](const Json& value) -> std::expected<std::any, std::string> {
        auto read = record::Codec<T>::read(value);
        if (!read) return std::unexpected(read.error());
        return std::any(std::move(*read));
    };
}

// The arguments of one invocation after reading: each key holds the C++ value of its kind.
class Args {
public:
    void set(std::string_view key, std::any value) { values_[std::string(key)] = std::move(value); }

    template <class T>
    const T& get(std::string_view key) const {
        auto it = values_.find(key);
        if (it == values_.end()) throw std::logic_error("argument not read: " + std::string(key));
        return std::any_cast<const T&>(it->second);
    }

    const std::string& text(std::string_view key) const { return get<std::string>(key); }
    const std::optional<std::string>& opt_text(std::string_view key) const {
        return get<std::optional<std::string>>(key);
    }
    bool flag(std::string_view key) const { return get<bool>(key); }
    std::uint16_t u16(std::string_view key) const { return get<std::uint16_t>(key); }
    std::optional<std::uint16_t> opt_u16(std::string_view key) const {
        return get<std::optional<std::uint16_t>>(key);
    }
    std::optional<std::uint32_t> opt_u32(std::string_view key) const {
        return get<std::optional<std::uint32_t>>(key);
    }
    std::optional<std::int64_t> opt_i64(std::string_view key) const {
        return get<std::optional<std::int64_t>>(key);
    }
    std::uint64_t u64(std::string_view key) const { return get<std::uint64_t>(key); }
    float f32(std::string_view key) const { return get<float>(key); }
    const std::vector<std::string>& text_list(std::string_view key) const {
        return get<std::vector<std::string>>(key);
    }
    const std::optional<std::vector<std::string>>& opt_text_list(std::string_view key) const {
        return get<std::optional<std::vector<std::string>>>(key);
    }

private:
    std::map<std::string, std::any, std::less<>> values_;
};

// Why reading failed: an invalid-args text for the page, or a record kind whose reader is not
// registered (the command is then not available).
struct ArgsError {
    std::string message;
    bool missing_reader = false;
};

// Reads every argument of `spec` in table order; the first one that cannot be read ends it.
// `bytes_payload` says the page sent raw bytes instead of a JSON object.
std::expected<Args, ArgsError> read_args(const CommandSpec& spec, const Json& args, bool bytes_payload,
                                         const std::map<std::string, RecordReader, std::less<>>& readers);

} // namespace vx::dispatch
