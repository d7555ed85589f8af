// A seeded generator of hostile input for the command channel: calls of the launcher's commands
// whose arguments the dispatcher must refuse (wrong types, out of range, NUL in paths, deep
// nesting) mixed with awkward values it accepts (texts of 100 KB to 10 MB, invalid UTF-8, control
// characters), whole bridge messages that are broken in every way the page could break them, and
// long addresses for the shell and for links. Every call
// holds at least one argument its command refuses, so no command body acts on the generated
// values; the few commands without arguments that it calls only read or touch the test's own
// folders.
#pragma once

#include "lib/json.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace vx::testing {

class MalformedInput {
public:
    explicit MalformedInput(std::uint64_t seed) : rng_(seed) {}

    struct Call {
        std::string cmd;
        Json args;
        bool known = true; // a launcher command (else a name the launcher leaves alone)
    };
    Call command_call();

    // One bridge message as text. `utf8_only`: the text stays valid UTF-8 (it travels through
    // JSON, as the page's strings do); otherwise it may hold any bytes.
    std::string bridge_message(bool utf8_only);

    // An address of 60,000 characters to 1 MB: a web address that the shell-open rule allows, or
    // one of a form it refuses.
    struct Address {
        std::string text;
        bool allowed = false;
    };
    Address long_address();

    // A text of 100 KB to 10 MB made of one awkward piece repeated (quotes, backslashes, line
    // breaks, multi-byte characters, and with `utf8_only` false bytes that are not UTF-8).
    std::string huge_text(bool utf8_only);

private:
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }
    bool chance(int percent) { return pick(100) < static_cast<std::size_t>(percent); }
    std::size_t spread_size(std::size_t low, std::size_t high);
    std::string awkward_text(bool utf8_only);
    Json deep(std::size_t levels);
    Json refused_value(int kind, bool path);
    Json accepted_value(int kind);
    Json args_for(std::size_t command);

    std::mt19937_64 rng_;
};

// The dispatcher's refusal of a path argument `key` of `command` that holds a NUL.
std::string nul_path_refusal(std::string_view command, std::string_view key,
                             const std::string &value);

// Text of `levels` nested arrays: "[[[...]]]".
std::string deep_array_text(std::size_t levels);

} // namespace vx::testing
