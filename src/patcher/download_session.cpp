// Download session files and the chunks a download still has to fetch.
#include "patcher/download_session.h"

#include "platform/atomic_file.h"
#include "platform/beneath.h"
#include "platform/file_io.h"
#include "platform/os_error.h"

#include <system_error>

namespace vx::patcher {

std::optional<std::filesystem::path>
download_session_path(const std::filesystem::path &app_data_dir, std::string_view channel) {
    if (channel.empty() || channel == "." || channel == "..")
        return std::nullopt;
    // The explicit length 4 keeps the NUL in the searched set; built from the literal alone, the
    // view would end before it. A channel such as "a/b" is refused here, since its slash would put
    // the file in a subfolder of "session".
    if (channel.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
        return std::nullopt;
    return app_data_dir / "session" / (std::string(channel) + ".json");
}

std::optional<DownloadSessionFile> load_download_session(const std::filesystem::path &app_data_dir,
                                                         std::string_view channel) {
    auto path = download_session_path(app_data_dir, channel);
    if (!path)
        return std::nullopt;
    // A missing file, a failed read and text that does not parse all end in the same empty answer,
    // so the caller cannot tell them apart.
    auto bytes = platform::read_whole_file(*path);
    if (!bytes)
        return std::nullopt;
    auto session = record::from_text<DownloadSessionFile>(*bytes);
    if (!session)
        return std::nullopt;
    return std::move(*session);
}

std::expected<void, std::string> save_download_session(const std::filesystem::path &app_data_dir,
                                                       const DownloadSessionFile &session) {
    auto path = download_session_path(app_data_dir, session.channel);
    // An unusable channel name counts as success although nothing is written.
    if (!path)
        return {};
    if (auto made = platform::create_dirs(path->parent_path()); !made)
        return std::unexpected("Failed to create session dir: " + made.error());
    std::string text;
    // The whole text is built before the file is touched, so a record that fails to serialize
    // leaves the earlier session as it was.
    try {
        text = record::to_pretty_text(session);
    } catch (const std::exception &e) {
        return std::unexpected(std::string("Failed to serialize session: ") + e.what());
    }
    // Mode 0600 lets only the owner read and write the file.
    if (auto written = platform::write_file_atomic(*path, text, 0600); !written)
        return std::unexpected("Failed to write session: " + written.error());
    return {};
}

void delete_download_session(const std::filesystem::path &app_data_dir, std::string_view channel) {
    // Beneath the data folder, so that a link standing for `session` is never followed out of it.
    if (download_session_path(app_data_dir, channel))
        (void)platform::remove_file_beneath(app_data_dir,
                                            "session/" + std::string(channel) + ".json");
}

DownloadSessionFile new_download_session(std::string_view channel, std::string_view target_version,
                                         std::uint64_t total_bytes) {
    // Values are matched to fields by position, so reordering the struct's members breaks this
    // line. The empty digest set and the zero byte count belong together: record_piece adds a
    // piece's size only when its digest is new to the set.
    return {std::string(channel), std::string(target_version), total_bytes, {}, 0};
}

} // namespace vx::patcher
