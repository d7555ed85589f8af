// What a repair downloads: the plan built from a verification report and the installed manifest.
#pragma once

#include "patcher/manifest.h"
#include "patcher/manifest_diff.h"
#include "verifier/verify_report.h"

namespace vx::verifier {

// The plan of a repair: every manifest file the report names missing or corrupt, as adds.
patcher::PatchPlan build_repair_plan(const VerifyReport &report,
                                     const patcher::Manifest &installed);

} // namespace vx::verifier
