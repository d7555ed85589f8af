// The verification scan.
#include "verifier/scanner.h"

#include "lib/logging.h"
#include "patcher/safe_path.h"
#include "patcher/staging.h"
#include "platform/os_error.h"
#include "platform/root_folder.h"

#include <chrono>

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

    for (const auto &entry : manifest.files) {
        if (cancel_flag.load())
            break;
        auto relative = patcher::install_relative_path(entry.path);
        double percent = static_cast<double>(checked) / static_cast<double>(total) * 100.0;
        (void)app.emit("verify:progress",
                       record::write(VerifyProgress{checked, total, entry.path, percent}));
        ++checked;

        auto metadata = [&]() -> std::expected<platform::FileMetadata, std::error_code> {
            if (!relative)
                return std::unexpected(platform::leaves_folder_error());
            if (!root)
                return std::unexpected(root.error());
            return root->metadata(*relative);
        }();
        if (!metadata) {
            // A path that would leave the folder, by its text or through a link, names no file
            // of the installation.
            if (platform::leaves_folder(metadata.error()))
                logger()->warn("Refusing unsafe manifest path {}", entry.path);
            report.missing_files.push_back(entry.path);
            emit_invalid(app, entry.path, InvalidFileReason::Missing);
            continue;
        }
        if (metadata->size != entry.size) {
            report.corrupt_files.push_back({entry.path, entry.sha256, std::nullopt});
            emit_invalid(app, entry.path, InvalidFileReason::SizeMismatch);
            continue;
        }
        auto digest = patcher::hash_file_hex(*root, *relative, entry.sha256);
        if (!digest) {
            logger()->warn("Hash failed for {}: {}", root->full_path(*relative).string(),
                           patcher::patch_error_text(digest.error()));
            report.corrupt_files.push_back({entry.path, entry.sha256, std::nullopt});
            emit_invalid(app, entry.path, InvalidFileReason::Corrupt);
            continue;
        }
        if (*digest == entry.sha256) {
            ++report.ok_files;
        } else {
            report.corrupt_files.push_back({entry.path, entry.sha256, std::move(*digest)});
            emit_invalid(app, entry.path, InvalidFileReason::Corrupt);
        }
    }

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
    return std::unexpected(fmt::format("unknown variant `{}`", *text));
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
