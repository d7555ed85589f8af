// `check_for_update` and `download_and_install_update`: drive the framework's updater facility
// and report to the page through `update:available`, `update:download-progress` and
// `update:ready`.
#pragma once

#include "lib/app_handle.h"
#include "lib/event.h"
#include "lib/record.h"
#include "patcher/patch_events.h"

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

// The payload of `update:available`: the values of the check's answer.
struct UpdateAvailable {
    bool mandatory = false;
    std::optional<std::string> notes;
    std::string version;
};
inline constexpr Event<UpdateAvailable> kUpdateAvailableEvent{"update:available"};
inline constexpr Event<patcher::UpdateProgress> kUpdateDownloadProgressEvent{
    "update:download-progress"};
// The update is installed and the launcher restarts.
inline constexpr Event<void> kUpdateReadyEvent{"update:ready"};

// The feed's own `mandatory` flag when it gives one; else whether the notes contain "mandatory".
bool is_mandatory(const vx::updater::Update &update);

std::expected<UpdateCheckResult, std::string> check_for_update(AppHandle &app);

// Answers only when the update could not be installed (or, outside the framework, restarted);
// after a successful install the application restarts and the command never answers.
std::expected<Json, std::string> download_and_install_update(
    AppHandle &app, std::chrono::milliseconds restart_delay = std::chrono::milliseconds(500));

} // namespace vx::commands::updater

template <> struct vx::record::Traits<vx::commands::updater::UpdateCheckResult> {
    using T = vx::commands::updater::UpdateCheckResult;
    static constexpr std::string_view name = "UpdateCheckResult";
    static constexpr auto fields =
        std::make_tuple(field("available", &T::available), field("version", &T::version),
                        field("mandatory", &T::mandatory), field("notes", &T::notes));
};

template <> struct vx::record::Traits<vx::commands::updater::UpdateAvailable> {
    using T = vx::commands::updater::UpdateAvailable;
    static constexpr std::string_view name = "UpdateAvailable";
    static constexpr auto fields =
        std::make_tuple(field("mandatory", &T::mandatory), field("notes", &T::notes),
                        field("version", &T::version));
};
