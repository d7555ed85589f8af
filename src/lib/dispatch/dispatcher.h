// The launcher's side of the command channel: the table of commands, each declared once with its
// typed arguments, where it runs, its reply and its body, beside the events sent to the page; and
// the dispatcher, which matches an invocation's name in the table, reads its arguments, runs its
// body (as a task, or at once for the one command that must) and sends exactly one reply.
#pragma once

#include "lib/app_handle.h"
#include "lib/dispatch/args.h"
#include "lib/dispatch/command_table.h"
#include "lib/dispatch/shape.h"
#include "lib/event.h"

#include <deque>
#include <expected>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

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

using CommandResult = std::expected<Json, std::string>;

// What a stand-in body (tests) receives: the arguments, already read and found valid, as sent.
struct CommandContext {
    AppHandle& app;
    const Json& args;
};
using StandInBody = std::function<CommandResult(CommandContext&)>;

// One command's declaration: `command("set_install_path", text("channel"), path("path"))`,
// with `.long_run()` or `.at_once()` for where it runs and `.replies<T>()` for a body that answers
// plain JSON.
template <class... A>
struct Declaration {
    std::string_view name;
    std::tuple<Arg<A>...> args;
    Runs runs = Runs::Task;
    Json (*reply_shape)(RecordShapes&) = nullptr;

    Declaration long_run() const {
        auto d = *this;
        d.runs = Runs::LongRun;
        return d;
    }
    Declaration at_once() const {
        auto d = *this;
        d.runs = Runs::AtOnce;
        return d;
    }
    template <class T>
    Declaration replies() const {
        auto d = *this;
        d.reply_shape = &shape_of<T>;
        return d;
    }
};

template <class... A>
Declaration<A...> command(std::string_view name, Arg<A>... args) {
    return {name, {args...}};
}

namespace detail {

template <class R>
struct ExpectedOf {};
template <class V>
struct ExpectedOf<std::expected<V, std::string>> {
    using type = V;
};
template <class R>
concept Fallible = requires { typename ExpectedOf<R>::type; };

template <class R>
struct ValueOf {
    using type = R;
};
template <Fallible R>
struct ValueOf<R> {
    using type = typename ExpectedOf<R>::type;
};

template <class V>
CommandResult write_value(const V& value) {
    if constexpr (std::is_same_v<V, Json>) return value;
    else return record::write(value);
}

// A body's result as its reply: an error text, null for nothing, or the value's JSON.
template <class R>
CommandResult to_reply(R&& result) {
    using V = typename ValueOf<std::remove_cvref_t<R>>::type;
    if constexpr (Fallible<std::remove_cvref_t<R>>) {
        if (!result) return std::unexpected(result.error());
        if constexpr (std::is_void_v<V>) return Json(nullptr);
        else return write_value(*result);
    } else {
        return write_value(result);
    }
}

} // namespace detail

// One entry of the table.
struct Command {
    CommandSpec spec;
    // Reads the arguments; on success answers the body bound to them.
    std::function<std::expected<std::move_only_function<CommandResult(AppHandle&)>, std::string>(
        const Json& args, bool bytes_payload)>
        bind;
    StandInBody stand_in;
};

// The table of commands, filled by each area's registration at start-up.
class CommandRegistry {
public:
    // Declares a command with its body, called as body(app, argument...) and answering a value,
    // nothing, or either with an error text (`std::expected<T, std::string>`). A body that
    // answers plain JSON declares its reply with `.replies<T>()`. A name declared twice, or a
    // JSON reply without a declared shape, is a programming error.
    template <class... A, class F>
    void add(const Declaration<A...>& declared, F body) {
        using R = std::invoke_result_t<F&, AppHandle&, const A&...>;
        if constexpr (std::is_void_v<R>) {
            add(declared, [body](AppHandle& app, const A&... args) mutable {
                body(app, args...);
                return std::expected<void, std::string>();
            });
        } else {
            using V = typename detail::ValueOf<R>::type;
            CommandSpec spec{declared.name, {}, declared.runs, {}};
            std::apply([&](const auto&... a) { (spec.args.push_back(arg_spec(a, records_)), ...); },
                       declared.args);
            if (declared.reply_shape != nullptr) spec.reply = declared.reply_shape(records_);
            else if constexpr (std::is_same_v<V, Json>) reply_undeclared(declared.name);
            else spec.reply = shape_of<V>(records_);
            auto bind = [declared, body](const Json& args, bool bytes)
                -> std::expected<std::move_only_function<CommandResult(AppHandle&)>, std::string> {
                auto read = read_args(declared.name, declared.args, args, bytes);
                if (!read) return std::unexpected(read.error());
                return [body, values = std::move(*read)](AppHandle& app) mutable {
                    return std::apply(
                        [&](const A&... a) { return detail::to_reply(body(app, a...)); }, values);
                };
            };
            insert(Command{std::move(spec), std::move(bind), {}});
        }
    }

    // Lists an event the launcher sends to the page (`lib/event.h`) with its payload's shape. An
    // event listed twice is a programming error.
    template <class P>
    void add_event(const Event<P>& event) {
        insert_event(EventSpec{event.name, shape_of<P>(records_)});
    }

    // Replaces the body of a declared command (tests); its arguments are still read first.
    void set_body(std::string_view command, StandInBody body);

    const Command* find(std::string_view name) const;
    // The specs in declaration order.
    std::vector<const CommandSpec*> specs() const;
    // The events in the order they were listed.
    const std::vector<EventSpec>& events() const { return events_; }
    bool has_event(std::string_view name) const;
    const RecordShapes& records() const { return records_; }
    // The table as JSON (`describe_table`).
    Json describe() const;

private:
    void insert(Command command);
    void insert_event(EventSpec event);
    [[noreturn]] static void reply_undeclared(std::string_view command);

    std::deque<Command> commands_;
    std::vector<EventSpec> events_;
    RecordShapes records_;
};

// Answers whether `name` is one of the launcher's commands. For a known name it takes over the
// invocation and replies exactly once; for any other name it leaves the invocation untouched.
bool dispatch_command(AppHandle& app, const CommandRegistry& registry, Invocation& invocation);

// Runs one invocation of a known command to its reply on the current thread.
void run_invocation(AppHandle& app, const Command& command, const Invocation& invocation);

} // namespace vx::dispatch
