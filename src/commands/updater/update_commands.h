// `check_for_update` and `download_and_install_update`: drive the framework's updater facility
// and report to the page through `update:available`, `update:download-progress` and
// `update:ready`.
#pragma once

#include "lib/app_handle.h"
#include "lib/json.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace vx::commands::updater {

// The answer of `check_for_update`.
struct UpdateCheckResult {
    bool available = false;
    std::optional<std::string> version;
    bool mandatory = false;
    std::optional<std::string> notes;
};

Json update_check_result_json(const UpdateCheckResult &result);

// The payload of `update:download-progress`.
Json download_progress_json(std::uint64_t bytes_downloaded, std::uint64_t total_bytes);

// The feed's own `mandatory` flag when it gives one; else whether the notes contain "mandatory".
bool is_mandatory(const vx::updater::Update &update);

std::expected<Json, std::string> check_for_update(AppHandle &app);

// Answers only when the update could not be installed (or, outside the framework, restarted);
// after a successful install the application restarts and the command never answers.
std::expected<Json, std::string> download_and_install_update(
    AppHandle &app, std::chrono::milliseconds restart_delay = std::chrono::milliseconds(500));

} // namespace vx::commands::updater
