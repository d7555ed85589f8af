// The window's visibility event, which the shell sends whenever it hides or shows the window: the
// page pauses its timers while hidden.
#pragma once

#include "lib/event.h"
#include "lib/record.h"

#include <array>
#include <string_view>

namespace vx::commands {

enum class Visibility { Hidden, Shown };

inline constexpr Event<Visibility> kVisibilityEvent{"launcher://visibility"};

} // namespace vx::commands

template <> struct vx::record::Codec<vx::commands::Visibility> {
    static constexpr std::array<std::string_view, 2> texts{"hidden", "shown"};
    static std::expected<vx::commands::Visibility, std::string> read(const Json &value) {
        return read_one_of<vx::commands::Visibility>(value, texts);
    }
    static Json write(vx::commands::Visibility visibility) {
        return write_one_of(visibility, texts);
    }
};
