// The channel manifest on the update server, read into an UpdaterManifest and turned into the
// target Manifest of one channel; the manifest's address for a channel; the ExpectedFile record.
#pragma once

#include "lib/record.h"
#include "patcher/manifest.h"
#include "patcher/manifest_entries.h"
#include "patcher/patch_error.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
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

// A channel manifest as read. Each list is a run of `entries`.
struct UpdaterManifest {
    UpdaterEntryStore entries;
    UpdaterEntryRange files; // from `required`, else from `files`
    std::string updated_at;
    // Further lists by their key exactly as written.
    std::map<std::string, UpdaterEntryRange> channel_lists;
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
// The text is read in one pass without building a tree of it: an entry list stops being kept at
// its first entry that does not read, and the rest of the text is only checked as JSON.
std::expected<UpdaterManifest, PatchError> parse_updater_manifest(std::string_view text);

struct UpdaterReadOptions {
    // When set, the further lists are kept only under the key equal to this channel lower-cased
    // (the only one a target of that channel reads); the others are read and dropped.
    std::optional<std::string> channel;
    // Asked every few thousand values; when it answers false the reading ends with a refusal.
    std::function<bool()> in_time;
};
std::expected<UpdaterManifest, PatchError>
parse_updater_manifest(std::string_view text, const UpdaterReadOptions &options);

// The entries that make the target of `channel`, as positions in `manifest.entries` in the
// target's order: base entries overlaid by the list under the lower-cased channel name (a later
// entry of a name replaces an earlier one), entries without a usable address dropped, sorted by
// name byte by byte.
std::vector<std::size_t> updater_target_entries(const UpdaterManifest &manifest,
                                                std::string_view channel);

// The target Manifest of `channel`: base entries overlaid by the list under the lower-cased
// channel name, entries without a usable address dropped, files sorted by path.
Manifest build_updater_plan(const UpdaterManifest &manifest, std::string_view channel);

// The refusal of a target without a single file (an empty entry list, or no entry with a
// download address): acting on it would remove every installed file.
PatchError empty_target_error();

// Every character other than ASCII letters, digits, "-" and "." becomes one "-".
std::string sanitize_version(std::string_view text);

} // namespace vx::patcher

template <> struct vx::record::Traits<vx::patcher::ExpectedFile> {
    using T = vx::patcher::ExpectedFile;
    static constexpr std::string_view name = "ExpectedFile";
    static constexpr auto fields =
        std::make_tuple(field("path", &T::path), field("size", &T::size));
};
