// The download session of a channel: the version a patch is bringing the installation to and the
// digests of the pieces already fetched and checked, kept in a small JSON file per channel in the
// "session" folder of the application data folder so an interrupted patch resumes. (The launcher
// state has an entry of the same JSON name; this is the session file's record.)
#pragma once

#include "lib/record.h"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vx::patcher {

struct DownloadSessionFile {
    std::string channel;
    std::string target_version;
    std::uint64_t total_bytes = 0;
    std::unordered_set<std::string> completed_chunk_hashes;
    std::uint64_t bytes_downloaded = 0;
    bool operator==(const DownloadSessionFile &) const = default;
};

// <app data>/session/<channel>.json, or none when the channel text is not a plain file name
// (empty, "." or "..", or holding "/", "\", ":" or NUL); the file operations then act as if
// there were no file.
std::optional<std::filesystem::path>
download_session_path(const std::filesystem::path &app_data_dir, std::string_view channel);

// The channel's session, or none when there is no file or it does not read.
std::optional<DownloadSessionFile> load_download_session(const std::filesystem::path &app_data_dir,
                                                         std::string_view channel);

// Writes the session (indented) under its own channel through a temporary file renamed into
// place. Errors: "Failed to create session dir: {}", "Failed to serialize session: {}",
// "Failed to write session: {}".
std::expected<void, std::string> save_download_session(const std::filesystem::path &app_data_dir,
                                                       const DownloadSessionFile &session);

// Removes the channel's session file; every failure is ignored.
void delete_download_session(const std::filesystem::path &app_data_dir, std::string_view channel);

DownloadSessionFile new_download_session(std::string_view channel, std::string_view target_version,
                                         std::uint64_t total_bytes);

} // namespace vx::patcher

// A set of texts is a JSON array; it is written sorted so the file does not change needlessly.
template <> struct vx::record::Codec<std::unordered_set<std::string>> {
    static std::expected<std::unordered_set<std::string>, std::string> read(const Json &value) {
        auto list = Codec<std::vector<std::string>>::read(value);
        if (!list)
            return std::unexpected(list.error());
        return std::unordered_set<std::string>(list->begin(), list->end());
    }
    static Json write(const std::unordered_set<std::string> &set) {
        std::vector<std::string> sorted(set.begin(), set.end());
        std::sort(sorted.begin(), sorted.end());
        return Codec<std::vector<std::string>>::write(sorted);
    }
};

template <> struct vx::record::Traits<vx::patcher::DownloadSessionFile> {
    using T = vx::patcher::DownloadSessionFile;
    static constexpr std::string_view name = "DownloadSession";
    // The launcher state's own download session record has the same name.
    static constexpr std::string_view shape_name = "DownloadSessionFile";
    static constexpr auto fields =
        std::make_tuple(field("channel", &T::channel), field("targetVersion", &T::target_version),
                        field("totalBytes", &T::total_bytes),
                        field("completedChunkHashes", &T::completed_chunk_hashes),
                        field("bytesDownloaded", &T::bytes_downloaded));
};
