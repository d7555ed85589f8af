// The launcher's side of the command channel: matches an invocation's name among the commands,
// reads its arguments, runs its body (as a task, or at once for the one command that must) and
// sends exactly one reply.
#pragma once

#include "lib/app_handle.h"
#include "lib/dispatch/args.h"
#include "lib/dispatch/command_table.h"

#include <expected>
#include <functional>
#include <map>
#include <string>

namespace vx::dispatch {

struct Reply {
    bool ok = false;
    std::string json; // the result's compact JSON, or the error text as a JSON string
};

using Responder = std::function<void(Reply)>;

struct Invocation {
    std::string name;
    Json args = Json::object();
    bool bytes_payload = false;
    Responder respond;
};

struct CommandContext {
    AppHandle& app;
    const Args& args;
};

using CommandResult = std::expected<Json, std::string>;
using CommandBody = std::function<CommandResult(CommandContext&)>;

// Bodies and record readers, filled by each area's registration at start-up.
class CommandRegistry {
public:
    void set_body(std::string_view command, CommandBody body);
    void set_record_reader(std::string_view record, RecordReader reader);
    template <class T>
    void set_record(std::string_view record) {
        set_record_reader(record, record_reader<T>());
    }

    const CommandBody* body(std::string_view command) const;
    const std::map<std::string, RecordReader, std::less<>>& readers() const { return readers_; }

private:
    std::map<std::string, CommandBody, std::less<>> bodies_;
    std::map<std::string, RecordReader, std::less<>> readers_;
};

// The text a command without a body answers.
std::string not_available_text(std::string_view command);

// Answers whether `name` is one of the launcher's commands. For a known name it takes over the
// invocation and replies exactly once; for any other name it leaves the invocation untouched.
bool dispatch_command(AppHandle& app, const CommandRegistry& registry, Invocation& invocation);

// Runs one invocation of a known command to its reply on the current thread.
void run_invocation(AppHandle& app, const CommandRegistry& registry, const CommandSpec& spec,
                    const Invocation& invocation);

} // namespace vx::dispatch
