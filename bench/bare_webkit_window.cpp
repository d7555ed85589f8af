// The reference side of the first-paint benchmark: a bare GTK window with one WebKitGTK view,
// nothing else. It shows the built page from its folder at vx://localhost/index.html (read from
// disk per request) in a window of the launcher's size and colour, with the launcher's bridge
// scripts and a handler that answers every call at once with null (no session kept, nothing
// done), so the page goes the launcher's way to its first screen without the launcher's work;
// it writes the marker file once the page reports the first paint of that screen, with the same
// script the launcher's test build uses.
// Usage: bare_webkit_window <page folder> <marker file>
#include "framework/bridge_script.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string g_dir;
std::string g_marker;

const char *content_type(const std::string &path) {
    auto dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (ext == "html")
        return "text/html";
    if (ext == "js" || ext == "mjs")
        return "text/javascript";
    if (ext == "css")
        return "text/css";
    if (ext == "svg")
        return "image/svg+xml";
    if (ext == "png")
        return "image/png";
    if (ext == "woff2")
        return "font/woff2";
    if (ext == "json")
        return "application/json";
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest *request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/")
        path = "/index.html";
    gchar *bytes = nullptr;
    gsize size = 0;
    GError *error = nullptr;
    if (path.find("..") != std::string::npos ||
        !g_file_get_contents((g_dir + path).c_str(), &bytes, &size, &error)) {
        if (!error)
            error = g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_NOENT, "refused");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream *stream =
        g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                     content_type(path));
    g_object_unref(stream);
}

std::string message_text(JSCValue *value) {
    char *text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

gboolean on_message(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply,
                    gpointer) {
    static bool written = false;
    if (!written && message_text(value).find("\"firstPaint\"") != std::string::npos) {
        written = true;
        if (FILE *f = std::fopen(g_marker.c_str(), "w")) {
            std::fputs("painted\n", f);
            std::fclose(f);
        }
    }
    // Answered as the launcher answers: the reply text as the reply's message.
    webkit_script_message_reply_return_error_message(reply, "{\"ok\":true,\"value\":null}");
    return TRUE;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <page folder> <marker file>\n", argv[0]);
        return 2;
    }
    g_dir = argv[1];
    g_marker = argv[2];
    gtk_init(&argc, &argv);

    WebKitWebContext *context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "vx", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), "vx");

    // The launcher's bridge: the page's world and the private world with the handler.
    WebKitUserContentManager *ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-with-reply-received::vx", G_CALLBACK(on_message),
                     nullptr);
    vx::framework::add_bridge_scripts(ucm, true);

    GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", ucm, nullptr));
    GdkRGBA background{0x0a / 255.0, 0x05 / 255.0, 0x06 / 255.0, 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1600, 1000);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "vx://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
