// The repair plan of a verification report.
#include "verifier/repair_plan.h"

#include <string_view>
#include <unordered_set>

namespace vx::verifier {

// Gathers the paths the report names missing or corrupt into a set, then walks the installed
// manifest once and plans every entry found in it. The plan therefore follows manifest order, and
// a reported path that the manifest lacks adds nothing.
patcher::PatchPlan build_repair_plan(const VerifyReport &report,
                                     const patcher::Manifest &installed) {
    // The set holds views into the report's strings, so the report must stay unchanged while it is
    // in use.
    std::unordered_set<std::string_view> wanted(report.missing_files.begin(),
                                                report.missing_files.end());
    for (const auto &corrupt : report.corrupt_files)
        wanted.insert(corrupt.path);
    patcher::PatchPlan plan;
    for (const auto &file : installed.files) {
        if (!wanted.contains(file.path))
            continue;
        plan.total_bytes += file.size;
        for (const auto &chunk : file.chunks)
            plan.chunks.push_back({file.path, chunk});
        plan.adds.push_back(file);
    }
    plan.channel = installed.channel;
    plan.to_version = installed.version;
    plan.from_version = report.version;
    return plan;
}

} // namespace vx::verifier
