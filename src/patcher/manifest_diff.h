// The plan of an update: what an installed manifest lacks, holds differently or no longer needs
// compared with a target manifest.
#pragma once

#include "patcher/manifest.h"

#include <optional>
#include <string>
#include <vector>

namespace vx::patcher {

// One piece to fetch: the file it belongs to and the piece.
struct PlannedChunk {
    std::string path;
    ManifestChunk chunk;
    bool operator==(const PlannedChunk &) const = default;
};

struct PatchPlan {
    std::string channel;
    std::string to_version;
    std::vector<ManifestFile> adds;
    std::vector<ManifestFile> modifies;
    std::vector<std::string> removes;
    std::vector<PlannedChunk> chunks;
    std::optional<std::string> from_version;
    std::uint64_t total_bytes = 0;
    bool operator==(const PatchPlan &) const = default;
};

// Compares by exact path and exact digest text; sizes and chunks are not compared.
PatchPlan diff_manifests(const Manifest *installed, const Manifest &target);

} // namespace vx::patcher
