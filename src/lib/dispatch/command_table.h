// The table of the launcher's commands: each name with its arguments in reading order, their
// kinds, and whether it runs as a task (a short one or a long run) or at once on the calling
// thread.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace vx::dispatch {

enum class ArgKind {
    Text,
    Path, // text that names a file or folder: a NUL character is refused
    OptText,
    Flag,
    U16,
    OptU16,
    OptU32,
    OptI64,
    U64,
    F32,
    TextList,
    OptTextList,
    Record, // read by the record reader registered under ArgSpec::record
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
    std::string_view record = {}; // record name for ArgKind::Record
};

enum class Runs {
    Task,    // a task that ends within moments
    LongRun, // a task that may wait on a peer or last as long as its work
    AtOnce,
};

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    Runs runs = Runs::Task;
};

std::span<const CommandSpec> command_table();

// Exact, case-sensitive lookup; nullptr for an unknown name.
const CommandSpec* find_command(std::string_view name);

} // namespace vx::dispatch
