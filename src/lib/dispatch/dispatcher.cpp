// Command dispatch and replies.
#include "lib/dispatch/dispatcher.h"

#include "lib/logging.h"

#include <atomic>
#include <fmt/format.h>
#include <memory>

namespace vx::dispatch {

void CommandRegistry::set_body(std::string_view command, CommandBody body) {
    bodies_.insert_or_assign(std::string(command), std::move(body));
}

void CommandRegistry::set_record_reader(std::string_view record, RecordReader reader) {
    readers_.insert_or_assign(std::string(record), std::move(reader));
}

const CommandBody* CommandRegistry::body(std::string_view command) const {
    auto it = bodies_.find(command);
    return it == bodies_.end() ? nullptr : &it->second;
}

std::string not_available_text(std::string_view command) {
    return fmt::format("Command {} is not available in this build yet", command);
}

namespace {

Reply error_reply(const std::string& text) { return {false, to_compact(Json(text))}; }

} // namespace

void run_invocation(AppHandle& app, const CommandRegistry& registry, const CommandSpec& spec,
                    const Invocation& invocation) {
    Reply reply;
    try {
        auto args = read_args(spec, invocation.args, invocation.bytes_payload, registry.readers());
        const CommandBody* body = registry.body(spec.name);
        if (!args && args.error().missing_reader) {
            reply = error_reply(not_available_text(spec.name));
        } else if (!args) {
            reply = error_reply(args.error().message);
        } else if (body == nullptr) {
            reply = error_reply(not_available_text(spec.name));
        } else {
            CommandContext context{app, *args};
            auto result = (*body)(context);
            reply = result ? Reply{true, to_compact(*result)} : error_reply(result.error());
        }
    } catch (const std::exception& e) {
        log::get("vx_launcher_lib::lib")->error("Command {} failed unexpectedly: {}", spec.name, e.what());
        reply = error_reply(fmt::format("Command {} failed unexpectedly: {}", spec.name, e.what()));
    } catch (...) {
        log::get("vx_launcher_lib::lib")->error("Command {} failed unexpectedly", spec.name);
        reply = error_reply(fmt::format("Command {} failed unexpectedly", spec.name));
    }
    if (invocation.respond) {
        try {
            invocation.respond(std::move(reply));
        } catch (...) {
            // A page that went away cannot be answered; nothing else to do.
        }
    }
}

bool dispatch_command(AppHandle& app, const CommandRegistry& registry, Invocation& invocation) {
    const CommandSpec* spec = find_command(invocation.name);
    if (spec == nullptr) return false;
    if (spec->runs == Runs::AtOnce) {
        run_invocation(app, registry, *spec, invocation);
        return true;
    }
    auto owned = std::make_shared<Invocation>(std::move(invocation));
    auto task = [&app, &registry, spec, owned] { run_invocation(app, registry, *spec, *owned); };
    if (spec->runs == Runs::LongRun)
        app.spawn_long(std::move(task));
    else
        app.spawn(std::move(task));
    return true;
}

} // namespace vx::dispatch
