// Dialogs for the page: open-file/open-folder, save-file and a message box, modal to the window.
// Each answers when the player closes it: the chosen path(s), or null when cancelled.
#include "framework/app_impl.h"
#include "framework/guard.h"
#include "framework/web_window.h"

namespace vx::framework {

namespace {

// Shows native choosers and message boxes for the page without blocking the main loop. Each
// operation builds its dialog, moves the call into a heap record and returns once the dialog is
// shown. The response handler later takes the record back, answers the page and releases the
// dialog. The record keeps the call alive in between, so the handler must run for the page to get
// its answer.
struct DialogCall {
    std::shared_ptr<OperationCall> call;
    bool multiple = false;
};

void add_filters(GtkFileChooser *chooser, const Json &args) {
    if (!args.is_object() || !args.contains("filters") || !args["filters"].is_array())
        return;
    for (const auto &f : args["filters"]) {
        if (!f.is_object())
            continue;
        // A new filter has a floating reference that the chooser takes over when it is added, so
        // it is not released here.
        GtkFileFilter *filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
        if (f.contains("extensions") && f["extensions"].is_array())
            for (const auto &ext : f["extensions"])
                if (ext.is_string())
                    gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

void apply_default_path(GtkFileChooser *chooser, const Json &args, bool save) {
    auto path = opt_text_arg(args, "defaultPath");
    // The path goes to GTK as a C string, which would end at an embedded NUL and name a different
    // path.
    if (path.empty() || path.find('\0') != std::string::npos)
        return;
    std::filesystem::path p(path);
    std::error_code ec;
    // An existing folder is opened itself. Otherwise the parent is opened, and only a save dialog
    // also proposes the name: "/tmp/out/a.txt" opens "/tmp/out" with "a.txt" filled in.
    if (std::filesystem::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
        if (p.has_parent_path())
            gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
        if (save && p.has_filename())
            gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
}

// Declared ahead because the response handler in run_chooser calls it.
void answer_chooser(DialogCall &p, GtkNativeDialog *d, gint response);

void run_chooser(std::shared_ptr<OperationCall> call, GtkFileChooserAction action,
                 const char *accept, bool multiple) {
    auto title =
        opt_text_arg(call->args, "title", action == GTK_FILE_CHOOSER_ACTION_SAVE ? "Save" : "Open");
    GtkFileChooserNative *dialog = gtk_file_chooser_native_new(
        title.c_str(), call->window.gtk_window(), action, accept, "_Cancel");
    auto *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE)
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, call->args);
    apply_default_path(chooser, call->args, action == GTK_FILE_CHOOSER_ACTION_SAVE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The call is moved away here, so everything that reads its arguments or window has to come
    // before this line.
    auto *pending = new DialogCall{std::move(call), multiple};
    g_signal_connect_data(
        dialog, "response",
        reinterpret_cast<GCallback>(+[](GtkNativeDialog *d, gint response, gpointer data) {
            // Takes ownership back, so the record is freed on every way out of the handler.
            std::unique_ptr<DialogCall> p(static_cast<DialogCall *>(data));
            // The body returns true only at its end; if it throws, guarded yields false and the
            // page gets an error instead of waiting forever.
            bool answered = guarded("the file dialog", [&] {
                answer_chooser(*p, d, response);
                return true;
            });
            if (!answered)
                p->call->respond(std::unexpected(std::string("the dialog failed")));
            // Drops the reference received at creation. A native chooser is not a widget, so no
            // window hierarchy would free it.
            g_object_unref(d);
        }),
        pending, nullptr, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The chosen path(s), or null when the player cancelled.
void answer_chooser(DialogCall &p, GtkNativeDialog *d, gint response) {
    Json result(nullptr);
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList *files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
        Json list = Json::array();
        for (GSList *f = files; f; f = f->next)
            list.push_back(static_cast<char *>(f->data));
        // The list and its strings belong to the caller; the JSON list has its own copies by now.
        g_slist_free_full(files, g_free);
        // With `multiple` the page gets a list even for one file, such as ["/a"]; without it, the
        // plain text "/a".
        if (p.multiple)
            result = list;
        else if (!list.empty())
            result = list.front();
    }
    p.call->respond(result);
}

} // namespace

void add_dialog_operations(Operations &ops) {
    ops.add("dialog:open", [](std::shared_ptr<OperationCall> call) {
        // Both flags are read before the call is moved into run_chooser.
        bool directory = flag_arg(call->args, "directory");
        bool multiple = flag_arg(call->args, "multiple");
        run_chooser(std::move(call),
                    directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                              : GTK_FILE_CHOOSER_ACTION_OPEN,
                    "_Open", multiple);
    });
    ops.add("dialog:save", [](std::shared_ptr<OperationCall> call) {
        run_chooser(std::move(call), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", false);
    });
    ops.add("dialog:message", [](std::shared_ptr<OperationCall> call) {
        auto kind = opt_text_arg(call->args, "kind", "info");
        // An unknown kind is shown as plain information.
        GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                              : kind == "warning" ? GTK_MESSAGE_WARNING
                                                  : GTK_MESSAGE_INFO;
        auto message = opt_text_arg(call->args, "message");
        // The message is passed as an argument to "%s", so percent signs in the page's text are
        // shown and not read as format codes.
        GtkWidget *dialog = gtk_message_dialog_new(call->window.gtk_window(), GTK_DIALOG_MODAL,
                                                   type, GTK_BUTTONS_OK, "%s", message.c_str());
        auto title = opt_text_arg(call->args, "title");
        if (!title.empty())
            gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        auto *pending = new DialogCall{std::move(call), false};
        g_signal_connect_data(dialog, "response",
                              reinterpret_cast<GCallback>(+[](GtkDialog *d, gint, gpointer data) {
                                  std::unique_ptr<DialogCall> p(static_cast<DialogCall *>(data));
                                  // The response code is ignored: pressing OK and closing the box
                                  // both answer true.
                                  guarded("the message dialog",
                                          [&] { p->call->respond(Json(true)); });
                                  // GTK itself holds the reference to a top-level window, so the
                                  // box is destroyed and not unreferenced like the file chooser.
                                  gtk_widget_destroy(GTK_WIDGET(d));
                              }),
                              pending, nullptr, GConnectFlags(0));
        gtk_widget_show(dialog);
    });
}

} // namespace vx::framework
