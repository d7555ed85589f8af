// The download loop: the pieces one after another, each tried until it is in place or the run
// must stop.
#include "patcher/downloader.h"
#include "patcher/downloader_log.h"

#include "lib/logging.h"
#include "lib/safe_path.h"
#include "patcher/download_attempt.h"
#include "platform/root_folder.h"

#include <algorithm>
#include <optional>
#include <semaphore>
#include <string>
#include <unordered_set>

namespace vx::patcher {

namespace {

void delete_temporary(const std::filesystem::path &install_dir, const std::string &path) {
    auto temp = install_relative_path(path + ".tmp");
    if (!temp)
        return;
    if (auto root = platform::RootFolder::open(install_dir))
        (void)root->remove_file(*temp);
}

// Holds one permit of the semaphore until the piece is finished or the loop returns.
class Permit {
public:
    explicit Permit(std::counting_semaphore<> &semaphore) : semaphore_(semaphore) {
        semaphore_.acquire();
    }
    ~Permit() { semaphore_.release(); }
    Permit(const Permit &) = delete;
    Permit &operator=(const Permit &) = delete;

private:
    std::counting_semaphore<> &semaphore_;
};

// The counts start from the session's. Each digest it recorded stands for one piece already
// counted: the first piece of that digest adds nothing when it completes again (a resumed run
// checks it once more); every other piece adds its size once, a second piece of the same content
// included, so the counts never go back and end at the plan's totals. Answers the digests whose
// piece is counted already.
std::unordered_set<std::string> start_counts(ProgressTracker &progress, SharedSession &session) {
    std::lock_guard lock(session.mutex);
    progress.completed_bytes = session.value.bytes_downloaded;
    progress.chunks_complete = session.value.completed_chunk_hashes.size();
    return session.value.completed_chunk_hashes;
}

// Where a run records the pieces in place: the session, and the digests counted before it began.
struct PieceRecord {
    SharedSession &session;
    std::unordered_set<std::string> &counted;
};

// A piece in place: into the session, and into the counts unless they held it already.
void record_piece(const RunContext &run, PieceRecord &record, const PlannedChunk &piece) {
    std::lock_guard lock(record.session.mutex);
    auto &s = record.session.value;
    if (s.completed_chunk_hashes.insert(piece.chunk.sha256).second)
        s.bytes_downloaded += piece.chunk.size;
    if (record.counted.erase(piece.chunk.sha256) == 0) {
        run.progress.completed_bytes += piece.chunk.size;
        ++run.progress.chunks_complete;
    }
}

// The attempts at one piece, waiting longer after each failure: none once the piece is in place,
// else how the run ends (paused, cancelled, or the last attempt's error).
std::optional<std::expected<DownloadOutcome, PatchError>>
fetch_piece(const RunContext &run, PieceRecord &record, const PlannedChunk &piece,
            const DownloadTiming &timing) {
    run.progress.set_current_file(piece.path);
    run.attempt_bytes.store(0);
    const bool already_counted = record.counted.contains(piece.chunk.sha256);
    std::optional<PatchError> last_error;
    for (int attempt = 1; attempt <= kMaxDownloadAttempts; ++attempt) {
        if (run.cancel_requested.load())
            return DownloadOutcome::Cancelled;
        run.drop_attempt_bytes();
        auto done = download_chunk(run, piece, !already_counted);
        if (done) {
            run.drop_attempt_bytes();
            record_piece(run, record, piece);
            run.report(true);
            return std::nullopt;
        }
        if (run.cancel_requested.load()) {
            delete_temporary(run.install_dir, piece.path);
            return DownloadOutcome::Cancelled;
        }
        if (run.paused.load())
            return DownloadOutcome::Paused;
        logger()->warn("File {} download failed (attempt {}/{}): {}", piece.path, attempt,
                       kMaxDownloadAttempts, patch_error_text(done.error().error));
        // A path refused as leaving the folder is never joined to it, and never will be.
        if (done.error().final)
            return std::unexpected(std::move(done.error().error));
        delete_temporary(run.install_dir, piece.path);
        run.drop_attempt_bytes();
        last_error = std::move(done.error().error);
        if (attempt < kMaxDownloadAttempts)
            timing.sleep(std::chrono::seconds(1LL << (attempt - 1)), run.cancel_requested);
    }
    return std::unexpected(std::move(*last_error));
}

} // namespace

std::expected<DownloadOutcome, PatchError>
download_task(AppHandle &app, const http::Client &client, const std::filesystem::path &install_dir,
              const std::vector<PlannedChunk> &chunks, SharedSession &session,
              const std::atomic<bool> &paused, const std::atomic<bool> &cancel_requested,
              std::uint64_t total_bytes, std::size_t permits, const DownloadTiming &timing) {
    std::counting_semaphore<> semaphore(
        static_cast<std::ptrdiff_t>(std::max<std::size_t>(permits, 1)));
    ProgressEmitter emitter = [&app](const PatchProgress &p) { emit_patch_progress(app, p); };
    auto start = timing.clock();

    ProgressTracker progress;
    progress.clock = timing.clock;
    std::unordered_set<std::string> counted = start_counts(progress, session);
    if (chunks.empty())
        return DownloadOutcome::Completed;

    std::atomic<std::uint64_t> attempt_bytes{0};
    DigestingWriter body;
    RunContext run{app,         client,        install_dir, paused,  cancel_requested, progress,
                   total_bytes, chunks.size(), start,       emitter, attempt_bytes,    body};
    PieceRecord record{session, counted};

    for (const auto &piece : chunks) {
        if (cancel_requested.load())
            return DownloadOutcome::Cancelled;
        if (paused.load())
            return DownloadOutcome::Paused;
        Permit permit(semaphore);
        if (auto stop = fetch_piece(run, record, piece, timing))
            return std::move(*stop);
    }
    return DownloadOutcome::Completed;
}

} // namespace vx::patcher
