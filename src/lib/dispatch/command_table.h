// What the command table says of one command: its name, its arguments in reading order with
// their kinds and types, where it runs and the shape of its reply; and of one event: its name and
// the shape of its payload. The table itself is the set of declarations the command areas make
// (`dispatcher.h`); `describe_table` writes it as JSON, the form the page's declarations are
// checked against.
#pragma once

#include "lib/json.h"

#include <map>
#include <span>
#include <string>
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
    Record, // read by the codec of the argument's declared type
};

// The kind's name in the JSON form of the table ("text", "optU16", "record", ...).
std::string_view kind_name(ArgKind kind);

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
    Json type; // the shape of the value read (see `shape.h`)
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
    Json reply; // the shape of a successful reply
};

// One event the launcher sends to the page: its name and the shape of its payload.
struct EventSpec {
    std::string_view name;
    Json payload;
};

// The records that argument and reply shapes name, by name: each its fields and their shapes,
// and which type holds the name (two record types may not share one).
struct RecordShapes {
    std::map<std::string, Json, std::less<>> fields;
    std::map<std::string, const void*, std::less<>> owners;
};

// The table as JSON: {"commands": [{name, runs, args: [{key, kind, type}], reply}] by name,
// "events": [{name, payload}] by name, "records": {name: {field: shape}}}.
Json describe_table(std::span<const CommandSpec* const> commands, std::span<const EventSpec> events,
                    const RecordShapes& records);

} // namespace vx::dispatch
