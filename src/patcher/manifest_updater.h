// The channel manifest on the update server, read into an UpdaterManifest and turned into the
// target Manifest of one channel; the manifest's address for a channel; the ExpectedFile record.
#pragma once

#include "lib/record.h"
#include "patcher/manifest.h"
#include "patcher/patch_error.h"

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vx::patcher {

// The update server's own base address, used when UPDATER_API_URL is not set. The host is a build
// setting shared with the page.
#ifndef VX_UPDATE_HOST
#define VX_UPDATE_HOST "https://updates.vexmoor.net"
#endif
inline constexpr std::string_view kDefaultUpdaterBaseUrl = VX_UPDATE_HOST "/updater";

struct UpdaterFileEntry {
    std::string name;
    std::string url;
    std::uint64_t size = 0;
    std::string md5;
    bool operator==(const UpdaterFileEntry &) const = default;
};

struct UpdaterManifest {
    std::vector<UpdaterFileEntry> files;
    std::string updated_at;
    std::map<std::string, std::vector<UpdaterFileEntry>> channel_lists;
};

// One file the page expects in an installation (argument of validate_remote_files).
struct ExpectedFile {
    std::string path;
    std::uint64_t size = 0;
    bool operator==(const ExpectedFile &) const = default;
};

// The base address (UPDATER_API_URL when set, taken whole) followed by the channel's file name:
// "/manifest-tc.json" for TC, TEST and PTU, "/manifest-dev.json" for DEV, else "/manifest.json".
std::string updater_manifest_url(std::string_view channel);
std::string_view updater_manifest_file_name(std::string_view channel);

// Reads a channel manifest's text. A document without a usable entry list is refused with
// MANIFEST_MISMATCH: treating it as a channel without files would remove every installed file.
std::expected<UpdaterManifest, PatchError> parse_updater_manifest(std::string_view text);

// The target Manifest of `channel`: base entries overlaid by the list under the lower-cased
// channel name, entries without a usable address dropped, files sorted by path.
Manifest build_updater_plan(const UpdaterManifest &manifest, std::string_view channel);

// The refusal of a target without a single file (an empty entry list, or no entry with a
// download address): acting on it would remove every installed file.
PatchError empty_target_error();

// Every character other than ASCII letters, digits, "-" and "." becomes one "-".
std::string sanitize_version(std::string_view text);

} // namespace vx::patcher

template <> struct vx::record::Traits<vx::patcher::UpdaterFileEntry> {
    using T = vx::patcher::UpdaterFileEntry;
    static constexpr std::string_view name = "UpdaterFileEntry";
    static constexpr auto fields = std::make_tuple(
        field("name", &T::name), field("url", &T::url, Missing::Default),
        field("size", &T::size, Missing::Default), field("md5", &T::md5, Missing::Default));
};

template <> struct vx::record::Traits<vx::patcher::ExpectedFile> {
    using T = vx::patcher::ExpectedFile;
    static constexpr std::string_view name = "ExpectedFile";
    static constexpr auto fields =
        std::make_tuple(field("path", &T::path), field("size", &T::size));
};
