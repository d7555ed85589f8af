// The patch run: fetches the channel's manifest, compares it with the installed ".manifest.json"
// and the files on disk, downloads what changed through the download loop, removes what the
// release dropped, writes the new ".manifest.json", records the installed version and reports
// through the patch events. Also the removal of the plan's ".tmp" files, shared with the repair.
#pragma once

#include "lib/app_handle.h"
#include "patcher/downloader.h"
#include "patcher/manifest.h"
#include "patcher/manifest_diff.h"
#include "patcher/patch_error.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vx::commands::patch {

// Ends with nothing (completed, already up to date, paused or cancelled) or the error text: the
// JSON text of a PatchError or a sentence.
std::expected<void, std::string> patch_run(AppHandle &app, const std::string &channel,
                                           const std::string &install_path);

// Removes "<path>.tmp" of every piece, one after another on the pool for blocking work; every
// failure (a missing file above all) is ignored.
void remove_tmp_files(AppHandle &app, const std::filesystem::path &install_dir,
                      const std::vector<patcher::PlannedChunk> &chunks);

// Emits `patch:error` with the record (a failed emit is ignored) and answers its JSON text.
std::string fail_with_event(AppHandle &app, const patcher::PatchError &error);

// How a patch or repair run ends when its download loop did not complete: a failure removes the
// ".tmp" files, emits `patch:error` and answers the record's JSON; a cancel removes the ".tmp"
// files; a pause emits `patch:paused`. None when the loop completed and the run goes on.
std::optional<std::expected<void, std::string>>
end_unless_completed(AppHandle &app, const std::filesystem::path &install_dir,
                     const patcher::PatchPlan &plan, patcher::SharedSession &session,
                     const std::expected<patcher::DownloadOutcome, patcher::PatchError> &outcome);

} // namespace vx::commands::patch
