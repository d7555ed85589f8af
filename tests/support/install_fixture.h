// Fixture installations built by tests: real files in a folder and the manifest describing them,
// digests computed independently of the launcher's own code.
#pragma once

#include "patcher/manifest.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vx::testing {

enum class FixtureDigest { Md5, Sha256 };

std::string md5_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

struct FixtureFile {
    std::string path; // relative, forward slashes
    std::string content;
};

// Writes the files under `dir` and answers their manifest (one whole-file chunk per file, addresses
// under `url_base`), without writing ".manifest.json".
patcher::Manifest make_installation(const std::filesystem::path &dir,
                                    const std::vector<FixtureFile> &files,
                                    std::string channel = "LIVE",
                                    std::string version = "2025-01-01",
                                    FixtureDigest digest = FixtureDigest::Md5,
                                    std::string url_base = "https://files.invalid/");

// Writes the manifest as the installation's ".manifest.json".
void write_installed_manifest(const std::filesystem::path &dir, const patcher::Manifest &manifest);

} // namespace vx::testing
