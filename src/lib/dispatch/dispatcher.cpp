// Command dispatch and replies.
#include "lib/dispatch/dispatcher.h"

#include "lib/logging.h"

#include <atomic>
#include <fmt/format.h>
#include <memory>
#include <stdexcept>

namespace vx::dispatch {

// Keeps the table of commands and events and carries an invocation from its name to its reply.
// `dispatch_command` looks the name up and either calls `run_invocation` on the current thread or
// hands it to a task; there the arguments are read, the body runs and the result goes to the
// responder. A task holds a pointer to its table entry and a reference to the app, so both must
// outlive it. The table has no lock, so registration has to be over before other threads use it.
void CommandRegistry::insert(Command command) {
    if (find(command.spec.name) != nullptr)
        throw std::logic_error(fmt::format("command {} declared twice", command.spec.name));
    // Appending to a deque leaves references to earlier elements valid, so pointers given out by
    // `find` and `specs` survive later additions.
    commands_.push_back(std::move(command));
}

void CommandRegistry::insert_event(EventSpec event) {
    if (has_event(event.name))
        throw std::logic_error(fmt::format("event {} listed twice", event.name));
    events_.push_back(std::move(event));
}

bool CommandRegistry::has_event(std::string_view name) const {
    for (const auto& event : events_)
        if (event.name == name) return true;
    return false;
}

void CommandRegistry::reply_undeclared(std::string_view command) {
    throw std::logic_error(
        fmt::format("command {} answers plain JSON: declare its reply with replies<T>()", command));
}

// Only `stand_in` changes; the spec and `bind` stay. An empty `body` brings the declared one back,
// because `run_invocation` tests `stand_in` before using it.
void CommandRegistry::set_body(std::string_view command, StandInBody body) {
    for (auto& entry : commands_)
        if (entry.spec.name == command) {
            entry.stand_in = std::move(body);
            return;
        }
    throw std::logic_error(fmt::format("no command {} to replace the body of", command));
}

const Command* CommandRegistry::find(std::string_view name) const {
    for (const auto& entry : commands_)
        if (entry.spec.name == name) return &entry;
    return nullptr;
}

std::vector<const CommandSpec*> CommandRegistry::specs() const {
    std::vector<const CommandSpec*> out;
    for (const auto& entry : commands_) out.push_back(&entry.spec);
    return out;
}

Json CommandRegistry::describe() const { return describe_table(specs(), events_, records_); }

namespace {

Reply error_reply(const std::string& text) { return {false, to_compact(Json(text))}; }

} // namespace

void run_invocation(AppHandle& app, const Command& command, const Invocation& invocation) {
    const auto name = command.spec.name;
    Reply reply;
    try {
        // `bind` copies the body for each invocation, so changes a body makes to its own captured
        // values do not carry over to the next one.
        auto bound = command.bind(invocation.args, invocation.bytes_payload);
        if (!bound) {
            reply = error_reply(bound.error());
        } else {
            CommandContext context{app, invocation.args};
            auto result = command.stand_in ? command.stand_in(context) : (*bound)(app);
            // Writing the JSON inside the try block means that an exception thrown there also ends
            // as an error reply.
            reply = result ? Reply{true, to_compact(*result)} : error_reply(result.error());
        }
    } catch (const std::exception& e) {
        log::get("vx_launcher_lib::lib")->error("Command {} failed unexpectedly: {}", name, e.what());
        reply = error_reply(fmt::format("Command {} failed unexpectedly: {}", name, e.what()));
    } catch (...) {
        log::get("vx_launcher_lib::lib")->error("Command {} failed unexpectedly", name);
        reply = error_reply(fmt::format("Command {} failed unexpectedly", name));
    }
    // Responding comes after the first try block, so a responder that throws cannot cause a second
    // reply.
    if (invocation.respond) {
        try {
            invocation.respond(std::move(reply));
        } catch (...) {
            // A page that went away cannot be answered; nothing else to do.
        }
    }
}

bool dispatch_command(AppHandle& app, const CommandRegistry& registry, Invocation& invocation) {
    const Command* command = registry.find(invocation.name);
    if (command == nullptr) return false;
    if (command->spec.runs == Runs::AtOnce) {
        run_invocation(app, *command, invocation);
        return true;
    }
    // The invocation is moved only once the command is known, so an unknown name leaves the
    // caller's object whole. Copies of the task share this one object instead of duplicating its
    // JSON arguments.
    auto owned = std::make_shared<Invocation>(std::move(invocation));
    auto task = [&app, command, owned] { run_invocation(app, *command, *owned); };
    if (command->spec.runs == Runs::LongRun)
        app.spawn_long(std::move(task));
    else
        app.spawn(std::move(task));
    return true;
}

} // namespace vx::dispatch
