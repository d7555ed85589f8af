// The JSON form of the command table.
#include "lib/dispatch/command_table.h"

#include <algorithm>

namespace vx::dispatch {

// Turns the registered commands, events and record shapes into one JSON document. `describe_table`
// copies shapes that were already derived at registration and names the enum values through
// `kind_name` and `runs_name`, so changing one of those strings changes the format. Commands and
// events are sorted by name, which keeps the order of registration out of the result.
std::string_view kind_name(ArgKind kind) {
    switch (kind) {
    case ArgKind::Text: return "text";
    case ArgKind::Path: return "path";
    case ArgKind::OptText: return "optText";
    case ArgKind::Flag: return "flag";
    case ArgKind::U16: return "u16";
    case ArgKind::OptU16: return "optU16";
    case ArgKind::OptU32: return "optU32";
    case ArgKind::OptI64: return "optI64";
    case ArgKind::U64: return "u64";
    case ArgKind::F32: return "f32";
    case ArgKind::TextList: return "textList";
    case ArgKind::OptTextList: return "optTextList";
    case ArgKind::Record: return "record";
    }
    return "unknown";
}

namespace {

std::string_view runs_name(Runs runs) {
    switch (runs) {
    case Runs::Task: return "task";
    case Runs::LongRun: return "longRun";
    case Runs::AtOnce: return "atOnce";
    }
    return "unknown";
}

} // namespace

Json describe_table(std::span<const CommandSpec* const> commands, std::span<const EventSpec> events,
                    const RecordShapes& records) {
    // Sorting pointers leaves the caller's order alone and copies no spec with its JSON.
    std::vector<const CommandSpec*> sorted(commands.begin(), commands.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const CommandSpec* a, const CommandSpec* b) { return a->name < b->name; });
    Json out = {
        {"commands", Json::array()}, {"events", Json::array()}, {"records", Json::object()}};
    for (const CommandSpec* spec : sorted) {
        Json args = Json::array();
        // Arguments are not sorted: they keep the order in which `read_args` reads them, which
        // decides whose error is reported when several are bad.
        for (const ArgSpec& arg : spec->args)
            args.push_back(
                {{"key", arg.key}, {"kind", kind_name(arg.kind)}, {"type", arg.type}});
        out["commands"].push_back({{"name", spec->name},
                                   {"runs", runs_name(spec->runs)},
                                   {"args", std::move(args)},
                                   {"reply", spec->reply}});
    }
    std::vector<const EventSpec*> by_name;
    for (const EventSpec& event : events) by_name.push_back(&event);
    std::sort(by_name.begin(), by_name.end(),
              [](const EventSpec* a, const EventSpec* b) { return a->name < b->name; });
    for (const EventSpec* event : by_name)
        out["events"].push_back({{"name", event->name}, {"payload", event->payload}});
    // The map already iterates by name, so no sort is needed. Shapes elsewhere refer to a record
    // as {"record": name}, and its fields are written once here, which also lets a record contain
    // itself.
    for (const auto& [name, fields] : records.fields) out["records"][name] = fields;
    return out;
}

} // namespace vx::dispatch
