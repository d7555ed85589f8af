// The launcher's side of the bridge: each message from the page is one call (a launcher command
// or a framework operation) answered through its reply promise on the main thread; events from
// any thread are queued and delivered to the page in order, in batches.
#include "app_impl.h"
#include "framework/bridge_message.h"
#include "framework/guard.h"
#include "framework/main_thread.h"
#include "framework/signals.h"
#include "framework/web_window.h"
#include "lib/logging.h"

#include <fmt/format.h>

#include <atomic>

namespace vx::framework {

namespace {

// Keeps the reply alive until the answer is sent on the main thread. A reply is sent once; later
// answers (none are expected) are dropped.
//
// The answer travels as the reply's error message, a plain text, never as a JavaScript value: the
// engine reads a reply's value in its own shared context, which it drops about ten seconds after
// the page's last message and makes anew for the next, so a value made in any other context (the
// message's, which wraps the shared context of its time, or one of the launcher's own) is read
// across two machines, and destroying either later ends the process. The private script takes a
// rejection whose message is a reply text as the answer (bridge_script.cpp).
struct PendingReply {
    WebKitScriptMessageReply *reply;
    std::atomic<bool> sent{false};

    explicit PendingReply(WebKitScriptMessageReply *r)
        : reply(webkit_script_message_reply_ref(r)) {}
    ~PendingReply() { webkit_script_message_reply_unref(reply); }
    PendingReply(const PendingReply &) = delete;
    PendingReply &operator=(const PendingReply &) = delete;

    void send(const std::string &text) {
        if (sent.exchange(true))
            return;
        webkit_script_message_reply_return_error_message(reply, text.c_str());
    }
};

std::string error_json(const std::string &text) {
    return to_compact(Json(text));
}

std::string message_text(JSCValue *value) {
    if (!jsc_value_is_string(value))
        return {};
    char *text = jsc_value_to_string(value);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

} // namespace

gboolean WebWindow::on_script_message_cb(WebKitUserContentManager *, JSCValue *value,
                                         WebKitScriptMessageReply *reply, gpointer data) {
    // The last holder may be a command task's thread; WebKit's objects are released on the main
    // one.
    std::shared_ptr<PendingReply> pending(new PendingReply(reply),
                                          [](PendingReply *p) { post_to_main([p] { delete p; }); });
    auto answer = [pending](bool ok, const std::string &json) {
        pending->send(bridge_reply_text(ok, json));
    };
    bool handled = guarded("the bridge", [&] {
        static_cast<WebWindow *>(data)->on_script_message(value, answer);
        return true;
    });
    if (!handled) // whatever went wrong, the call gets its one answer
        answer(false, error_json("the call failed"));
    return TRUE;
}

void WebWindow::on_script_message(JSCValue *value, const Answer &answer) {
    auto message = read_bridge_message(message_text(value));
    if (!message) {
        answer(false, error_json(message.error()));
        return;
    }
    if (message->first_paint) {
        app_.report_first_paint();
        answer(true, "null");
        return;
    }
    const std::string &cmd = message->cmd;

    // The handler exists only in the private world of the top frame (bridge_script.h), so the
    // sender is the top frame; what it shows must be the application's own content.
    const char *view_uri = webkit_web_view_get_uri(view_);
    bool local = view_uri != nullptr && origin_of(view_uri) == app_.local_origin();
    if (!local) {
        answer(false, error_json(not_allowed_text(cmd)));
        return;
    }

    dispatch::Invocation invocation{
        cmd, std::move(message->args), false, [answer](dispatch::Reply r) {
            post_to_main([answer, r = std::move(r)] { answer(r.ok, r.json); });
        }};
    if (app_.invoke_launcher(invocation))
        return;

    const auto &ops = app_.operations();
    auto grant = authorize(app_.context().permissions, CallSite{config_.label, local}, cmd,
                           [&](std::string_view name) { return ops.find(name) != nullptr; });
    if (!grant) {
        answer(false, error_json(grant.error()));
        return;
    }
    const OperationSpec *spec = ops.find(cmd);
    std::filesystem::path checked;
    if (!spec->path_arg.empty()) {
        auto path = text_arg(invocation.args, spec->path_arg);
        if (!path) {
            answer(false, error_json(path.error()));
            return;
        }
        auto scoped = scoped_path(**grant, app_.scope_folders(), *path, spec->path_use);
        if (!scoped) {
            answer(false, error_json(scoped.error()));
            return;
        }
        checked = std::move(*scoped);
    }
    auto call = std::make_shared<OperationCall>(
        OperationCall{app_, *this, std::move(invocation.args), {}, std::move(checked)});
    call->respond = [answer](OperationResult result) {
        if (result)
            answer(true, to_compact(*result));
        else
            answer(false, error_json(result.error()));
    };
    try {
        spec->run(call);
    } catch (const std::exception &e) {
        call->respond(std::unexpected(std::string(e.what())));
    }
}

bool WebWindow::emit(std::string_view event, const Json &payload) {
    std::lock_guard lock(events_mutex_);
    if (closed_)
        return false;
    events_.emplace_back(std::string(event), payload);
    if (!flush_scheduled_) {
        flush_scheduled_ = true;
        post_to_main([this] { flush_events(); });
    }
    return true;
}

void WebWindow::flush_events() {
    std::deque<std::pair<std::string, Json>> batch;
    {
        std::lock_guard lock(events_mutex_);
        batch.swap(events_);
        flush_scheduled_ = false;
        if (closed_)
            return;
    }
    Json list = Json::array();
    for (auto &[name, payload] : batch) {
        bool listened = false;
        for (const auto &[id, ev] : listeners_)
            listened = listened || ev == name;
        if (listened)
            list.push_back(Json::array({name, std::move(payload)}));
    }
    if (list.empty())
        return;
    auto script = "window.__VX_IPC__ && window.__VX_IPC__.deliver(" + to_compact(list) + ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

std::uint64_t WebWindow::add_listener(const std::string &event) {
    auto id = next_listener_++;
    listeners_.emplace(id, event);
    return id;
}

void WebWindow::remove_listener(std::uint64_t id) {
    listeners_.erase(id);
}

void WebWindow::forget_listeners() {
    listeners_.clear();
}

} // namespace vx::framework
