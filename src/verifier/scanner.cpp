// The verification scan.
#include "verifier/scanner.h"

#include "lib/logging.h"
#include "lib/safe_path.h"
#include "patcher/staging.h"
#include "platform/os_error.h"
#include "platform/root_folder.h"
#include "verifier/read_ahead.h"

#include <chrono>
#include <optional>

namespace vx::verifier {

namespace {

// Checks an installation against its manifest, entry by entry on the calling thread, and builds
// the report. For each entry it takes what the reader ahead found, or looks at the disk itself
// when there is no reader; both ways end in the same outcomes: missing, wrong size or hashed. A
// bad outcome goes into the report and out to the page in the same step. Entries must be checked
// in manifest order without skipping one, because the reader's findings are matched to them by
// position, not by path.
auto logger() {
    return log::get("vx_launcher_lib::verifier::scanner");
}

// The result of the emit is dropped: a page that cannot be told does not stop the scan.
void emit_invalid(const AppHandle &app, const std::string &path, InvalidFileReason reason) {
    (void)app.emit(kVerifyFileInvalidEvent, {path, reason});
}

// One scan: the folder, the reader ahead of it (when there is one), and the report so far.
class Scan {
public:
    Scan(const patcher::Manifest &manifest, const std::filesystem::path &install_dir,
         const AppHandle &app);
    // The reader holds a pointer to the folder stored inside this object, so the object must stay
    // where it was built.
    Scan(const Scan &) = delete;
    Scan &operator=(const Scan &) = delete;

    // Checks the manifest's next entry.
    void check(const patcher::ManifestFile &entry);
    // Ends the reader and hands the report over.
    VerifyReport finish() {
        // Ending the reader stops and joins its thread, also when a cancelled scan left files
        // unread. The report is moved out, so this is the last call on a scan.
        ahead_.reset();
        return std::move(report_);
    }

private:
    std::optional<FileOpening> next_opening();
    void check_opened(const patcher::ManifestFile &entry,
                      const std::optional<std::string> &relative, const FileOpening &opening);
    void check_here(const patcher::ManifestFile &entry, const std::optional<std::string> &relative);
    std::expected<std::string, patcher::PatchError>
    digest_read_ahead(std::string_view relative, const patcher::ManifestFile &entry);
    void missing(const patcher::ManifestFile &entry, const std::error_code &error);
    void size_differs(const patcher::ManifestFile &entry);
    void hashed(const patcher::ManifestFile &entry, std::string_view relative,
                std::expected<std::string, patcher::PatchError> digest);

    const AppHandle &app_;
    // A folder that cannot be opened holds none of the files.
    std::expected<platform::RootFolder, std::error_code> root_;
    std::optional<ReadAhead> ahead_; // reads from `root_`, so it ends first
    VerifyReport report_;
};

Scan::Scan(const patcher::Manifest &manifest, const std::filesystem::path &install_dir,
           const AppHandle &app)
    : app_(app), root_(platform::RootFolder::open(install_dir)) {
    // Metadata and content are read ahead on a thread of its own; without one (none could be
    // started, or it ran out of memory) each file is looked at here.
    try {
        // With no folder the reader still starts and is given the error to answer with. If its
        // constructor throws, the optional stays empty, which is what sends the entries to
        // check_here().
        ahead_.emplace(root_ ? &*root_ : nullptr, root_ ? std::error_code() : root_.error(),
                       manifest);
    } catch (const std::exception &e) {
        logger()->warn("Reading files on this thread: {}", e.what());
    }
}

void Scan::check(const patcher::ManifestFile &entry) {
    // Empty when the path is refused. The reader reports such an entry as Unavailable, so the
    // branches of check_opened() that dereference this never meet an empty one.
    auto relative = install_relative_path(entry.path);
    if (auto opening = next_opening())
        check_opened(entry, relative, *opening);
    else
        check_here(entry, relative);
}

// What the reader ahead found for the next entry; none when there is no reader (any more).
std::optional<FileOpening> Scan::next_opening() {
    if (!ahead_)
        return std::nullopt;
    auto opening = ahead_->next_file();
    if (!opening) {
        logger()->warn("Reading files on this thread: the reader ran out of memory");
        // Dropping the reader makes the fallback permanent: this entry, for which `opening` is
        // still empty, and the later ones are checked on this thread.
        ahead_.reset();
    }
    return opening;
}

void Scan::check_opened(const patcher::ManifestFile &entry,
                        const std::optional<std::string> &relative, const FileOpening &opening) {
    switch (opening.kind) {
    case FileOpening::Kind::Unavailable:
        missing(entry, opening.error);
        break;
    case FileOpening::Kind::SizeDiffers:
        size_differs(entry);
        break;
    case FileOpening::Kind::OpenFailed:
        // Both this case and Open come after metadata was read, so the folder is open and the path
        // was accepted; that is why `root_` and `relative` are dereferenced without a test.
        hashed(
            entry, *relative,
            std::unexpected(patcher::hash_open_error(root_->full_path(*relative), opening.error)));
        break;
    case FileOpening::Kind::Open:
        hashed(entry, *relative, digest_read_ahead(*relative, entry));
        break;
    }
}

void Scan::check_here(const patcher::ManifestFile &entry,
                      const std::optional<std::string> &relative) {
    // A refused path is tested before the folder, so it gets the leaves-folder error, and with it
    // the warning in missing(), even when the folder could not be opened.
    auto metadata = [&]() -> std::expected<platform::FileMetadata, std::error_code> {
        if (!relative)
            return std::unexpected(platform::leaves_folder_error());
        if (!root_)
            return std::unexpected(root_.error());
        return root_->metadata(*relative);
    }();
    // The size is compared first to spare the hashing: a file of 10 bytes listed with 12 is
    // reported without its content being read.
    if (!metadata)
        missing(entry, metadata.error());
    else if (metadata->size != entry.size)
        size_differs(entry);
    else
        hashed(entry, *relative, patcher::hash_file_hex(*root_, *relative, entry.sha256));
}

// The digest of the open file whose blocks the reader hands over.
std::expected<std::string, patcher::PatchError>
Scan::digest_read_ahead(std::string_view relative, const patcher::ManifestFile &entry) {
    // The kind of digest is picked from the manifest's own value, so that the result can be
    // compared with it.
    patcher::StreamDigest digest(patcher::digest_kind_for(entry.sha256));
    // The loop ends only at the empty block or at a read error. Either one ends the file on the
    // reader's side, which next_file() requires before it is called again.
    for (;;) {
        auto block = ahead_->next_block();
        if (!block)
            return std::unexpected(
                patcher::hash_read_error(root_->full_path(relative), block.error()));
        if (block->empty())
            return digest.finish_hex();
        // The block is valid only until the next call to the reader, so it is digested before the
        // loop goes round.
        digest.update(block->data(), block->size());
    }
}

void Scan::missing(const patcher::ManifestFile &entry, const std::error_code &error) {
    // A path that would leave the folder, by its text or through a link, names no file of the
    // installation.
    if (platform::leaves_folder(error))
        logger()->warn("Refusing unsafe manifest path {}", entry.path);
    // A refused path is warned about but still counted as missing, like a file that is not there.
    report_.missing_files.push_back(entry.path);
    emit_invalid(app_, entry.path, InvalidFileReason::Missing);
}

void Scan::size_differs(const patcher::ManifestFile &entry) {
    // No actual hash is given, since the content was never hashed.
    report_.corrupt_files.push_back({entry.path, entry.sha256, std::nullopt});
    emit_invalid(app_, entry.path, InvalidFileReason::SizeMismatch);
}

void Scan::hashed(const patcher::ManifestFile &entry, std::string_view relative,
                  std::expected<std::string, patcher::PatchError> digest) {
    // A file that is there but cannot be opened or read counts as corrupt, not missing, so a
    // repair fetches it again.
    if (!digest) {
        logger()->warn("Hash failed for {}: {}", root_->full_path(relative).string(),
                       patcher::patch_error_text(digest.error()));
        report_.corrupt_files.push_back({entry.path, entry.sha256, std::nullopt});
        emit_invalid(app_, entry.path, InvalidFileReason::Corrupt);
    } else if (*digest == entry.sha256) {
        ++report_.ok_files;
    } else {
        // The hash found is kept beside the expected one; its presence tells a content mismatch
        // from a failed read or a wrong size.
        report_.corrupt_files.push_back({entry.path, entry.sha256, std::move(*digest)});
        emit_invalid(app_, entry.path, InvalidFileReason::Corrupt);
    }
}

} // namespace

VerifyReport verify_install_files(const patcher::Manifest &manifest,
                                  const std::filesystem::path &install_dir,
                                  const std::atomic<bool> &cancel_flag, const AppHandle &app) {
    auto start = std::chrono::steady_clock::now();
    const std::uint64_t total = manifest.files.size();
    std::uint64_t checked = 0;
    // Built after the clock is started, so opening the folder counts towards the duration.
    Scan scan(manifest, install_dir, app);
    for (const auto &entry : manifest.files) {
        // A file already being hashed when the flag is set is finished first. Entries not reached
        // appear in none of the report's lists.
        if (cancel_flag.load())
            break;
        // Sent before the entry is checked, so four files give 0, 25, 50 and 75 percent and never
        // 100; the returned report marks the end. `total` cannot be zero inside the loop.
        double percent = static_cast<double>(checked) / static_cast<double>(total) * 100.0;
        (void)app.emit(kVerifyProgressEvent, {checked, total, entry.path, percent});
        ++checked;
        scan.check(entry);
    }
    auto report = scan.finish();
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
