// Every function GLib, GTK, WebKit or GDBus calls back into is a C frame: an exception thrown
// through it ends the process. Callback bodies run inside `guarded`, which logs what escaped and
// carries on with a fallback value.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

namespace vx::framework {

// Logs an exception that reached a callback's edge ("where" names the callback).
void log_escaped(const char *where, const std::exception *error) noexcept;

template <class F> auto guarded(const char *where, F &&body) noexcept {
    using R = std::invoke_result_t<F>;
    try {
        return std::forward<F>(body)();
    } catch (const std::exception &e) {
        log_escaped(where, &e);
    } catch (...) {
        log_escaped(where, nullptr);
    }
    if constexpr (!std::is_void_v<R>)
        return R{};
}

} // namespace vx::framework
