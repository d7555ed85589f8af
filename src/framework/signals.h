// Small helpers the framework's GTK code shares: connecting a plain function to a signal (the
// G_CALLBACK macros break on lambdas) and the origin of a page address.
#pragma once

#include <glib-object.h>

#include <string>
#include <string_view>

namespace vx::framework {

template <class F> void connect(gpointer instance, const char *signal, F *fn, gpointer data) {
    g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(fn), data, nullptr,
                          GConnectFlags(0));
}

// "scheme://host[:port]" of an address; empty when it has no scheme.
inline std::string origin_of(std::string_view uri) {
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos)
        return {};
    auto host_end = uri.find('/', scheme_end + 3);
    return std::string(uri.substr(0, host_end));
}

} // namespace vx::framework
