// The verification scan.
#include "verifier/scanner.h"

#include "lib/logging.h"
#include "lib/text.h"
#include "patcher/safe_path.h"
#include "patcher/staging.h"
#include "platform/os_error.h"
#include "platform/root_folder.h"
#include "verifier/read_ahead.h"

#include <chrono>
#include <optional>

namespace vx::verifier {

namespace {

auto logger() {
    return log::get("vx_launcher_lib::verifier::scanner");
}

void emit_invalid(const AppHandle &app, const std::string &path, InvalidFileReason reason) {
    (void)app.emit("verify:file-invalid", record::write(InvalidFile{path, reason}));
}

} // namespace

VerifyReport verify_install_files(const patcher::Manifest &manifest,
                                  const std::filesystem::path &install_dir,
                                  const std::atomic<bool> &cancel_flag, const AppHandle &app) {
    auto start = std::chrono::steady_clock::now();
    VerifyReport report;
    const std::uint64_t total = manifest.files.size();
    std::uint64_t checked = 0;
    // A folder that cannot be opened holds none of the files.
    auto root = platform::RootFolder::open(install_dir);
    // Metadata and content are read ahead on a thread of its own; without one (none could be
    // started, or it ran out of memory) each file is looked at here.
    std::optional<ReadAhead> ahead;
    try {
        ahead.emplace(root ? &*root : nullptr, root ? std::error_code() : root.error(), manifest);
    } catch (const std::exception &e) {
        logger()->warn("Reading files on this thread: {}", e.what());
    }

    auto missing = [&](const patcher::ManifestFile &entry, const std::error_code &error) {
        // A path that would leave the folder, by its text or through a link, names no file of
        // the installation.
        if (platform::leaves_folder(error))
            logger()->warn("Refusing unsafe manifest path {}", entry.path);
        report.missing_files.push_back(entry.path);
        emit_invalid(app, entry.path, InvalidFileReason::Missing);
    };
    auto size_differs = [&](const patcher::ManifestFile &entry) {
        report.corrupt_files.push_back({entry.path, entry.sha256, std::nullopt});
        emit_invalid(app, entry.path, InvalidFileReason::SizeMismatch);
    };
    auto hashed = [&](const patcher::ManifestFile &entry, std::string_view relative,
                      std::expected<std::string, patcher::PatchError> digest) {
        if (!digest) {
            logger()->warn("Hash failed for {}: {}", root->full_path(relative).string(),
                           patcher::patch_error_text(digest.error()));
            report.corrupt_files.push_back({entry.path, entry.sha256, std::nullopt});
            emit_invalid(app, entry.path, InvalidFileReason::Corrupt);
        } else if (*digest == entry.sha256) {
            ++report.ok_files;
        } else {
            report.corrupt_files.push_back({entry.path, entry.sha256, std::move(*digest)});
            emit_invalid(app, entry.path, InvalidFileReason::Corrupt);
        }
    };
    // The digest of the open file whose blocks the reader hands over.
    auto digest_read_ahead =
        [&](std::string_view relative,
            const patcher::ManifestFile &entry) -> std::expected<std::string, patcher::PatchError> {
        patcher::StreamDigest digest(patcher::digest_kind_for(entry.sha256));
        for (;;) {
            auto block = ahead->next_block();
            if (!block)
                return std::unexpected(
                    patcher::hash_read_error(root->full_path(relative), block.error()));
            if (block->empty())
                return digest.finish_hex();
            digest.update(block->data(), block->size());
        }
    };

    for (const auto &entry : manifest.files) {
        if (cancel_flag.load())
            break;
        auto relative = patcher::install_relative_path(entry.path);
        double percent = static_cast<double>(checked) / static_cast<double>(total) * 100.0;
        (void)app.emit("verify:progress",
                       record::write(VerifyProgress{checked, total, entry.path, percent}));
        ++checked;

        std::optional<FileOpening> opening;
        if (ahead) {
            opening = ahead->next_file();
            if (!opening) {
                logger()->warn("Reading files on this thread: the reader ran out of memory");
                ahead.reset();
            }
        }
        if (opening) {
            switch (opening->kind) {
            case FileOpening::Kind::Unavailable:
                missing(entry, opening->error);
                break;
            case FileOpening::Kind::SizeDiffers:
                size_differs(entry);
                break;
            case FileOpening::Kind::OpenFailed:
                hashed(entry, *relative,
                       std::unexpected(
                           patcher::hash_open_error(root->full_path(*relative), opening->error)));
                break;
            case FileOpening::Kind::Open:
                hashed(entry, *relative, digest_read_ahead(*relative, entry));
                break;
            }
            continue;
        }

        auto metadata = [&]() -> std::expected<platform::FileMetadata, std::error_code> {
            if (!relative)
                return std::unexpected(platform::leaves_folder_error());
            if (!root)
                return std::unexpected(root.error());
            return root->metadata(*relative);
        }();
        if (!metadata)
            missing(entry, metadata.error());
        else if (metadata->size != entry.size)
            size_differs(entry);
        else
            hashed(entry, *relative, patcher::hash_file_hex(*root, *relative, entry.sha256));
    }
    ahead.reset();

    report.channel = manifest.channel;
    report.version = manifest.version;
    report.total_files = total;
    report.duration_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
    return report;
}

} // namespace vx::verifier

std::expected<vx::verifier::InvalidFileReason, std::string>
vx::record::Codec<vx::verifier::InvalidFileReason>::read(const Json &value) {
    auto text = json::read_string(value);
    if (!text)
        return std::unexpected(text.error());
    if (*text == "missing")
        return vx::verifier::InvalidFileReason::Missing;
    if (*text == "corrupt")
        return vx::verifier::InvalidFileReason::Corrupt;
    if (*text == "size-mismatch")
        return vx::verifier::InvalidFileReason::SizeMismatch;
    return std::unexpected(fmt::format("unknown variant `{}`", vx::text::excerpt(*text)));
}

vx::Json
vx::record::Codec<vx::verifier::InvalidFileReason>::write(vx::verifier::InvalidFileReason reason) {
    switch (reason) {
    case vx::verifier::InvalidFileReason::Missing:
        return "missing";
    case vx::verifier::InvalidFileReason::Corrupt:
        return "corrupt";
    case vx::verifier::InvalidFileReason::SizeMismatch:
        return "size-mismatch";
    }
    return "missing";
}
