// DXVK extraction with libarchive, from memory.
#include "commands/dxvk/dxvk_extract.h"

#include "launcher/dxvk_dlls.h"
#include "lib/logging.h"
#include "lib/utf8.h"
#include "platform/atomic_file.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

namespace vx::commands::dxvk {

namespace {

// A DLL is a few MiB; an entry that claims far more is not one of them.
constexpr std::uint64_t kMaxDllBytes = 64ull * 1024 * 1024;

// Unpacks the wanted DLLs from a gzip-compressed tar held in memory and writes them straight into
// the installation folder. Entries are taken in archive order: the header decides whether one is
// wanted, its content is read whole into memory, and only then is the target file written. The
// first error ends the run, and DLLs written before it stay in place. The reader is released by
// its owner on every return path.
struct ArchiveCloser {
    void operator()(archive *a) const { archive_read_free(a); }
};

std::string archive_error(archive *a) {
    // libarchive may have no text for an error, and a std::string must not be built from a null
    // pointer.
    const char *text = archive_error_string(a);
    return text != nullptr ? text : "unknown archive error";
}

std::expected<std::string, std::string> read_entry(archive *a) {
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n < 0)
            return std::unexpected(archive_error(a));
        if (n == 0)
            return bytes;
        // Exactly 64 MiB still passes: 1024 full buffers of 64 KiB reach the limit, and one more
        // byte is refused. The test uses the bytes really read, not the size the entry declares.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxDllBytes)
            return std::unexpected("the entry is larger than 64 MiB");
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

std::expected<void, std::string> extract_dxvk_dlls(std::string_view bytes,
                                                   const std::filesystem::path &install_dir) {
    auto logger = log::get(kDxvkLogTarget);
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    if (!a)
        return std::unexpected("tar read error: cannot create an archive reader");
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    // libarchive reads from the caller's buffer, so `bytes` must stay valid until the reader is
    // freed.
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return std::unexpected("tar read error: " + archive_error(a.get()));

    std::uint32_t count = 0;
    for (;;) {
        archive_entry *entry = nullptr;
        int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF)
            break;
        // libarchive's codes are negative and grow lower with severity, so an entry that only
        // raised a warning is still processed, while a failed or fatal read ends the run.
        if (rc < ARCHIVE_WARN)
            return std::unexpected("tar entry error: " + archive_error(a.get()));
        const char *raw_path = archive_entry_pathname(entry);
        if (raw_path == nullptr)
            return std::unexpected("tar path error: the entry has no path");
        auto path = utf8::lossy(raw_path);

        if (!path.starts_with(kDxvkArchiveFolder))
            continue;
        // The prefix test guarantees a slash. For "dxvk-2.7.1/x32/d3d9.dll" the last one is at
        // index 14 and the name is "d3d9.dll". The name is a view into `path`, so it must not
        // outlive it.
        auto slash = path.rfind('/');
        auto name = std::string_view(path).substr(slash + 1);
        if (std::ranges::find(launcher::kDxvkDlls, name) == launcher::kDxvkDlls.end())
            continue;
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
            logger->warn("Skipping DXVK archive entry that is not a regular file: {}", path);
            continue;
        }

        auto content = read_entry(a.get());
        if (!content)
            return std::unexpected(
                fmt::format("Failed to read {} from archive: {}", name, content.error()));
        // Only the bare name, already matched against the fixed list, is joined to the folder, so
        // no folder part of the entry's path reaches the target.
        auto target = install_dir / std::string(name);
        if (auto written = platform::write_file_atomic(target, *content, 0644); !written)
            return std::unexpected(
                fmt::format("Failed to write {}: {}", target.string(), written.error()));
        logger->info("Extracted DXVK: {} -> {}", name, target.string());
        ++count;
    }
    // An archive that reads without error but holds no wanted DLL is a failure; a single match is
    // enough to pass.
    if (count == 0)
        return std::unexpected("No x32 DLLs found in DXVK archive");
    logger->info("DXVK install complete — {} DLLs extracted", count);
    return {};
}

} // namespace vx::commands::dxvk
