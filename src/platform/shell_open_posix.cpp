// Default-handler opening through GIO, which consults the desktop's MIME associations.
#include "platform/shell_open.h"

#include <gio/gio.h>

#include <cctype>
#include <string>

namespace vx::platform {

namespace {

// Hands a target to the desktop's default handler as a URI. has_scheme decides the form: a target
// that already has a scheme goes on unchanged, while anything else is turned into a file URI by
// GIO.
bool has_scheme(std::string_view target) {
    auto colon = target.find(':');
    if (colon == std::string_view::npos || colon < 2)
        return false; // "C:" style drive letters too
    // A slash before the colon rules a scheme out, so "dir/a:b" is taken as a path.
    for (std::size_t i = 0; i < colon; ++i) {
        auto c = static_cast<unsigned char>(target[i]);
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.'))
            return false;
    }
    return std::isalpha(static_cast<unsigned char>(target[0])) != 0;
}

} // namespace

std::expected<void, std::string> open_with_default_handler(std::string_view target) {
    std::string uri;
    if (has_scheme(target)) {
        uri = std::string(target);
    } else {
        GFile *file = g_file_new_for_path(std::string(target).c_str());
        char *u = g_file_get_uri(file);
        uri = u;
        g_free(u);
        g_object_unref(file);
    }
    GError *error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        // The message is copied because g_error_free releases it before the return.
        std::string text = error ? error->message : "no handler";
        if (error)
            g_error_free(error);
        return std::unexpected(text);
    }
    return {};
}

} // namespace vx::platform
