// CleanupResult: what a clean-up removed and what it could not, each in processing order.
#pragma once

#include "lib/record.h"

#include <string>
#include <vector>

namespace vx::commands::fs {

struct CleanupResult {
    std::vector<std::string> removed;
    std::vector<std::string> failed;
};

} // namespace vx::commands::fs

template <> struct vx::record::Traits<vx::commands::fs::CleanupResult> {
    using T = vx::commands::fs::CleanupResult;
    static constexpr std::string_view name = "CleanupResult";
    static constexpr auto fields =
        std::make_tuple(field("removed", &T::removed), field("failed", &T::failed));
};
