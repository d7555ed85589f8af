// The patch run: fetches the channel's manifest, compares it with the installed ".manifest.json"
// and the files on disk, downloads what changed through the download loop, removes what the
// release dropped, writes the new ".manifest.json", records the installed version and reports
// through the patch events. Also the removal of the plan's ".tmp" files, shared with the repair.
#pragma once

#include "lib/app_handle.h"
#include "patcher/manifest.h"
#include "patcher/manifest_diff.h"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vx::commands::patch {

// Ends with nothing (completed, already up to date, paused or cancelled) or the error text: the
// JSON text of a PatchError or a sentence.
std::expected<void, std::string> patch_run(AppHandle &app, const std::string &channel,
                                           const std::string &install_path);

// The files of `files` that are missing from the folder or have another size there, in order.
std::vector<patcher::ManifestFile>
files_differing_on_disk(const std::vector<patcher::ManifestFile> &files,
                        const std::filesystem::path &install_dir, std::size_t &missing,
                        std::size_t &wrong_size);

// Removes "<path>.tmp" of every piece, one after another on the pool for blocking work; every
// failure (a missing file above all) is ignored.
void remove_tmp_files(AppHandle &app, const std::filesystem::path &install_dir,
                      const std::vector<patcher::PlannedChunk> &chunks);

} // namespace vx::commands::patch
