// CleanupResult: what a clean-up removed and what it could not, each in processing order.
#pragma once

#include "lib/json.h"

#include <string>
#include <vector>

namespace vx::commands::fs {

struct CleanupResult {
    std::vector<std::string> removed;
    std::vector<std::string> failed;

    Json to_json() const {
        Json out = Json::object();
        out["removed"] = removed;
        out["failed"] = failed;
        return out;
    }
};

} // namespace vx::commands::fs
