// The patch commands of the page: start a patch run and wait for its end, steer the run in
// progress through the engine's flags, and read a channel's resumable download session.
#pragma once

#include "lib/app_handle.h"
#include "lib/json.h"
#include "patcher/patch_engine_state.h"

#include <expected>
#include <string>

namespace vx::commands::patch {

// Answers nothing once the run has ended (completed, up to date, paused or cancelled), else the
// refusal or the run's error text.
std::expected<void, std::string> start_patch(AppHandle &app, const std::string &channel,
                                             const std::string &install_path);

// Set a flag for the run in progress and answer at once ("No patch operation is running" when
// there is none).
std::expected<void, std::string> pause_patch(patcher::PatchEngineState &state);
void resume_patch(patcher::PatchEngineState &state);
std::expected<void, std::string> cancel_patch(patcher::PatchEngineState &state);

// The channel's session file as stored, or null.
std::expected<Json, std::string> get_patch_session(AppHandle &app, const std::string &channel);

} // namespace vx::commands::patch
