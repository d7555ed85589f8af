// The repair: fetches again every file a verification report names missing or corrupt, with the
// size, digest and address the installation's own ".manifest.json" gives, through the download
// loop of the patch run and under the same run guard, flags and events. It records nothing.
#pragma once

#include "lib/app_handle.h"
#include "verifier/verify_report.h"

#include <expected>
#include <string>

namespace vx::commands::patch {

// The command: start checks, the run guard, the run. Answers nothing when the repair completed,
// paused, was cancelled or had nothing to do; else the error text.
std::expected<void, std::string> start_repair(AppHandle &app, const std::string &channel,
                                              const std::string &install_path,
                                              const verifier::VerifyReport &report);

std::expected<void, std::string> repair_run(AppHandle &app, const std::string &channel,
                                            const std::string &install_path,
                                            const verifier::VerifyReport &report);

} // namespace vx::commands::patch
