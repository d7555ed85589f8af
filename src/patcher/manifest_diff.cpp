// Comparing an installed manifest with a target.
#include "patcher/manifest_diff.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vx::patcher {

// Sorts the target's files into additions, changes and nothing to do by looking each path up among
// the installed ones, then walks the installed files for those the target dropped. Both lookup
// tables only borrow paths from the manifests. Without an installed manifest, each target file is
// an addition and `from_version` stays unset.
PatchPlan diff_manifests(const Manifest *installed, const Manifest &target) {
    PatchPlan plan;
    std::unordered_map<std::string_view, const ManifestFile *> by_path;
    if (installed != nullptr) {
        by_path.reserve(installed->files.size());
        for (const auto &file : installed->files)
            by_path.insert_or_assign(file.path, &file);
    }
    for (const auto &file : target.files) {
        bool add = true;
        if (installed != nullptr) {
            if (auto it = by_path.find(file.path); it != by_path.end()) {
                if (it->second->sha256 == file.sha256)
                    continue;
                add = false;
            }
        }
        // Reached only by files with work to do. Installed a and b against a target of b with
        // another digest and c: b is modified, c added, a removed, and the total is b's full size
        // plus c's.
        plan.total_bytes += file.size;
        for (const auto &chunk : file.chunks)
            plan.chunks.push_back({file.path, chunk});
        (add ? plan.adds : plan.modifies).push_back(file);
    }
    if (installed != nullptr) {
        std::unordered_set<std::string_view> target_paths;
        target_paths.reserve(target.files.size());
        for (const auto &file : target.files)
            target_paths.insert(file.path);
        for (const auto &file : installed->files)
            if (!target_paths.contains(file.path))
                plan.removes.push_back(file.path);
        plan.from_version = installed->version;
    }
    plan.channel = target.channel;
    plan.to_version = target.version;
    return plan;
}

} // namespace vx::patcher
