// Temporary-file-and-rename replacement of a file's whole content.
#include "launcher/atomic_write.h"

#include "platform/file_io.h"

#include <fmt/format.h>
#include <random>

namespace vx::launcher {

namespace {

std::filesystem::path temporary_beside(const std::filesystem::path& file) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return file.parent_path() / fmt::format(".{}.{:016x}.tmp", file.filename().string(), rng());
}

} // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& link_or_file,
                                                   std::string_view bytes) {
    // A player may link one file into several installations: write the file the link names
    // rather than replacing the link.
    auto file = link_or_file;
    std::error_code link_ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, link_ec))) {
        auto target = std::filesystem::weakly_canonical(file, link_ec);
        if (!link_ec) file = target;
    }

    std::filesystem::path temp;
    for (int attempt = 0;; ++attempt) {
        temp = temporary_beside(file);
        auto created = platform::create_file_synced(temp, bytes);
        if (created) break;
        if (created.error().kind == platform::FileErrorKind::AlreadyExists) {
            if (attempt < 8) continue; // another writer's temporary file: pick another name
            return std::unexpected(created.error().message);
        }
        std::error_code ignored; // a half-written temporary file of ours
        std::filesystem::remove(temp, ignored);
        return std::unexpected(created.error().message);
    }

    std::error_code ec;
    auto existing = std::filesystem::status(file, ec);
    if (!ec && std::filesystem::is_regular_file(existing))
        std::filesystem::permissions(temp, existing.permissions(), ec);

    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return std::unexpected(platform::os_error_text(ec.value()));
    }
    platform::sync_folder(file.parent_path());
    return {};
}

} // namespace vx::launcher
