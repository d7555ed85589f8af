// The repair plan: the files a verification report names, taken from the installed manifest.
#include "verifier/repair_plan.h"

#include <gtest/gtest.h>

using vx::patcher::Manifest;
using vx::patcher::ManifestFile;
using vx::verifier::build_repair_plan;
using vx::verifier::VerifyReport;

// A file is added when the report lists its path as missing or corrupt, and the manifest drives
// both order and count. Naming "b" twice adds nothing extra, but both manifest entries called "b"
// are taken. "unknown" has no entry and drops out, and "a" is only an extra file.
TEST(BuildRepairPlan, TakesTheNamedFilesOfTheManifestInManifestOrder) {
    Manifest installed{1, "LIVE", "v3", "updater", "g", 0, {}};
    for (auto [path, size] : {std::pair{"a", 1}, {"b", 2}, {"c", 3}, {"b", 4}}) {
        ManifestFile f{path, static_cast<std::uint64_t>(size), std::string("h") + path, {}};
        // One chunk per file makes the plan's three chunks line up with its three adds.
        f.chunks.push_back({0, 0, f.size, f.sha256, "https://c/" + f.path});
        installed.files.push_back(f);
    }
    VerifyReport report{"LIVE", "v2", 4, 1, {"b", "unknown", "b"}, {{"c", "hc", "x"}}, {"a"}, 5};
    auto plan = build_repair_plan(report, installed);
    std::vector<std::string> adds;
    for (const auto &f : plan.adds)
        adds.push_back(f.path);
    EXPECT_EQ(adds, (std::vector<std::string>{"b", "c", "b"}));
    EXPECT_EQ(plan.total_bytes, 2u + 3u + 4u);
    EXPECT_EQ(plan.chunks.size(), 3u);
    EXPECT_EQ(plan.chunks[1].path, "c");
    EXPECT_TRUE(plan.modifies.empty() && plan.removes.empty());
    EXPECT_EQ(plan.channel, "LIVE");
    EXPECT_EQ(plan.to_version, "v3");
    EXPECT_EQ(plan.from_version, "v2");

    // Extra files alone give nothing to fetch, yet the target version is still filled from the
    // manifest.
    VerifyReport extras_only{"LIVE", "v2", 4, 4, {}, {}, {"a", "b"}, 5};
    auto empty = build_repair_plan(extras_only, installed);
    EXPECT_TRUE(empty.adds.empty() && empty.chunks.empty());
    EXPECT_EQ(empty.total_bytes, 0u);
    EXPECT_EQ(empty.to_version, "v3");
}
