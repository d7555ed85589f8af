// The download loop and its single attempt at one piece.
#include "patcher/downloader.h"

#include "lib/logging.h"
#include "lib/text.h"
#include "motw/motw.h"
#include "patcher/downloader_digest.h"
#include "patcher/safe_path.h"
#include "patcher/staging.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/root_folder.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <semaphore>
#include <string>
#include <system_error>
#include <unordered_set>

namespace vx::patcher {

namespace {

auto logger() {
    return log::get("vx_launcher_lib::patcher::downloader");
}

PatchError cannot_write(std::string what) {
    return {PatchErrorCode::PermissionDenied, "Cannot write to install folder", "Path: " + what,
            false};
}

// A header value made of visible ASCII (and tabs) only; anything else counts as no header.
bool is_visible_ascii(std::string_view value) {
    return std::all_of(value.begin(), value.end(),
                       [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

bool is_html(const std::optional<std::string> &content_type) {
    return content_type && is_visible_ascii(*content_type) &&
           content_type->find("text/html") != std::string::npos;
}

// What one run shares with each attempt.
struct RunContext {
    AppHandle &app;
    const http::Client &client;
    const std::filesystem::path &install_dir;
    const std::atomic<bool> &paused;
    const std::atomic<bool> &cancel_requested;
    ProgressTracker &progress;
    std::uint64_t total_bytes;
    std::uint64_t total_chunks;
    SteadyClock::time_point start;
    const ProgressEmitter &emitter;
    std::atomic<std::uint64_t> &attempt_bytes;
    DigestingWriter &body;

    void report(bool force) const {
        report_download_progress(progress, total_bytes, total_chunks, start, emitter, force);
    }
    // Takes the bytes of the attempt that just ended back out of the bytes in flight.
    void drop_attempt_bytes() const {
        progress.in_flight_bytes.fetch_sub(attempt_bytes.exchange(0));
    }
};

// A failed attempt. A final one (a path that would leave the folder) can never succeed: the loop
// ends with it at once instead of trying again.
struct AttemptError {
    PatchError error;
    bool final = false;
};

std::unexpected<AttemptError> fail(PatchError error) {
    return std::unexpected(AttemptError{std::move(error), false});
}

// The refusal of a path that would leave the folder, by its text or through a link.
std::unexpected<AttemptError> refuse_path(const std::string &path) {
    return std::unexpected(AttemptError{cannot_write(text::path_excerpt(path)), true});
}

// Whether the file at `relative` has the piece's size and digest; a hashing failure (or a failed
// hashing job) only means the file is fetched again. An error only for a path leading out.
std::expected<bool, std::error_code> is_in_place(const RunContext &run,
                                                 const platform::RootFolder &root,
                                                 const std::string &relative,
                                                 const PlannedChunk &piece) {
    auto meta = root.metadata(relative);
    if (!meta && platform::leaves_folder(meta.error()))
        return std::unexpected(meta.error());
    if (!meta || meta->size != piece.chunk.size || piece.chunk.sha256.empty())
        return false;
    bool matches = false;
    try {
        auto digest =
            run.app.runtime()
                .run_blocking([&] { return hash_file_hex(root, relative, piece.chunk.sha256); })
                .get();
        matches = digest && *digest == piece.chunk.sha256;
    } catch (...) {
        matches = false;
    }
    if (!matches)
        logger()->info("Re-downloading {} (size matches but hash differs)", piece.path);
    return matches;
}

// One attempt at one piece: kept when already in place, else fetched, checked and renamed. Every
// file operation is resolved beneath the installation folder. `count_bytes` says whether the
// bytes received count as progress (not when the run's counts already hold this piece).
std::expected<void, AttemptError> download_chunk(const RunContext &run, const PlannedChunk &piece,
                                                 bool count_bytes) {
    const auto &path = piece.path;
    const auto &expected = piece.chunk.sha256;
    const auto &url = piece.chunk.url;
    auto relative = install_relative_path(path);
    if (!relative)
        return refuse_path(path);
    const std::string temp_relative = *relative + ".tmp";
    auto root = platform::RootFolder::open(run.install_dir);
    if (!root && root.error() == std::errc::no_such_file_or_directory) {
        // The temporary file's folders are made with every missing ancestor, the root's too.
        std::error_code ec;
        std::filesystem::create_directories(run.install_dir, ec);
        if (ec)
            return fail(
                cannot_write(fmt::format("{}: {}", text::path_excerpt(run.install_dir.string()),
                                         platform::os_error_text(ec))));
        root = platform::RootFolder::open(run.install_dir);
    }
    if (!root)
        return fail(cannot_write(fmt::format("{}: {}", text::path_excerpt(run.install_dir.string()),
                                             platform::os_error_text(root.error()))));
    const auto target = root->full_path(*relative);
    const auto temp = root->full_path(temp_relative);

    auto in_place = is_in_place(run, *root, *relative, piece);
    if (!in_place)
        return refuse_path(path);
    if (*in_place)
        return {};

    if (auto slash = relative->rfind('/'); slash != std::string::npos) {
        auto parent = relative->substr(0, slash);
        if (auto error = root->create_folders(parent)) {
            if (platform::leaves_folder(error))
                return refuse_path(path);
            return fail(cannot_write(
                fmt::format("{}: {}", text::path_excerpt(root->full_path(parent).string()),
                            platform::os_error_text(error))));
        }
    }

    bool out = false; // the temporary file is open in `run.body`
    // Any way out but the end of a whole body (an exception too) gives the body up.
    struct Abandon {
        bool &open;
        DigestingWriter &body;
        ~Abandon() {
            if (open)
                body.abandon();
        }
    } abandon{out, run.body};
    std::optional<AttemptError> failure;
    bool paused_seen = false;
    bool cancel_seen = false;
    bool stalled = false;
    // The HTTP library's callbacks are C frames an exception must not cross: it is kept, the
    // transfer stopped, and it is thrown again once the request has returned.
    std::exception_ptr thrown;
    auto guarded = [&thrown](auto &&handler) {
        return [&thrown, handler](auto &&...args) {
            try {
                return handler(args...);
            } catch (...) {
                thrown = std::current_exception();
                return false;
            }
        };
    };

    // Silence is measured on the run's clock from the start of the request and from each block.
    std::uint64_t blocks = 0;
    std::uint64_t blocks_seen = 0;
    auto last_activity = run.progress.clock();

    auto on_head = guarded([&](const http::ResponseHead &head) {
        auto status = static_cast<std::uint16_t>(head.status);
        if (head.status < 200 || head.status > 299) {
            failure = AttemptError{download_servers_unavailable(url, status)};
            return false;
        }
        if (is_html(head.content_type)) {
            logger()->error("CDN returned HTML instead of binary for {} (Content-Type: {})", path,
                            *head.content_type);
            failure = AttemptError{download_servers_unavailable(
                text::path_excerpt(path) + " (received HTML instead of file)", status)};
            return false;
        }
        auto file = root->create_output(temp_relative);
        if (!file) {
            failure = platform::leaves_folder(file.error())
                          ? refuse_path(path).error()
                          : AttemptError{cannot_write(
                                fmt::format("{}: {}", text::path_excerpt(temp.string()),
                                            platform::os_error_text(file.error())))};
            return false;
        }
        ++blocks;
        run.body.begin(std::move(*file), digest_kind_for(expected));
        out = true;
        return true;
    });
    auto on_block = guarded([&](std::string_view block) {
        if (run.paused.load()) {
            paused_seen = true;
            return false;
        }
        if (auto written = run.body.append(block); !written) {
            failure = AttemptError{cannot_write(
                fmt::format("{}: {}", text::path_excerpt(temp.string()), written.error().message))};
            return false;
        }
        ++blocks;
        if (count_bytes) {
            run.attempt_bytes.fetch_add(block.size());
            run.progress.in_flight_bytes.fetch_add(block.size());
        }
        run.report(false);
        return true;
    });
    // Between blocks, and while nothing arrives: pause and cancel end the transfer at once, and a
    // transfer silent for the stall limit fails like a broken one.
    auto on_tick = guarded([&]() {
        if (run.cancel_requested.load()) {
            cancel_seen = true;
            return false;
        }
        if (run.paused.load()) {
            paused_seen = true;
            return false;
        }
        auto now = run.progress.clock();
        if (blocks != blocks_seen) {
            blocks_seen = blocks;
            last_activity = now;
        } else if (now - last_activity >= kStallTimeLimit) {
            stalled = true;
            return false;
        }
        return true;
    });

    auto response = run.client.get(url, on_head, on_block, on_tick);
    if (thrown)
        std::rethrow_exception(thrown);
    if (paused_seen || cancel_seen) {
        out = false;
        run.body.abandon();
        (void)root->remove_file(temp_relative);
        return fail(download_interrupted(paused_seen ? "download paused" : "download cancelled"));
    }
    if (failure)
        return std::unexpected(*failure);
    if (!response) {
        auto reason =
            stalled ? fmt::format(
                          "no data received for {} seconds",
                          std::chrono::duration_cast<std::chrono::seconds>(kStallTimeLimit).count())
                    : response.error().message;
        if (response.error().stage == http::FailureStage::Request) {
            logger()->error("HTTP request failed for {}: {}", url, reason);
        } else {
            logger()->error("Stream read failed for {}: {}", url, reason);
        }
        return fail(download_interrupted(url));
    }
    if (!out) // a head that never came to the body handler
        return fail(download_interrupted(url));

    out = false;
    auto finished = run.body.finish();
    if (!finished)
        return fail(cannot_write("flush: " + finished.error().message));
    const std::string &actual = *finished;
    if (!expected.empty() && actual != expected) {
        logger()->error("Hash mismatch for {}: expected {}, got {}", path, expected, actual);
        (void)root->remove_file(temp_relative);
        return fail(PatchError{
            PatchErrorCode::ChunkHashMismatch,
            fmt::format("{} failed integrity check", text::path_excerpt(path)),
            fmt::format("Expected: {}, got: {}", text::excerpt(expected), actual), true});
    }
    if (auto error = root->rename(temp_relative, *relative)) {
        if (platform::leaves_folder(error))
            return refuse_path(path);
        return fail(cannot_write(
            fmt::format("rename {} -> {}: {}", text::path_excerpt(temp.string()),
                        text::path_excerpt(target.string()), platform::os_error_text(error))));
    }
    (void)motw::strip_zone_identifier(*root, *relative);
    logger()->debug("Downloaded: {}", path);
    return {};
}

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
    // The counts start from the session's. Each digest it recorded stands for one piece already
    // counted: the first piece of that digest adds nothing when it completes again (a resumed run
    // checks it once more); every other piece adds its size once, a second piece of the same
    // content included, so the counts never go back and end at the plan's totals.
    std::unordered_set<std::string> counted;
    {
        std::lock_guard lock(session.mutex);
        progress.completed_bytes = session.value.bytes_downloaded;
        progress.chunks_complete = session.value.completed_chunk_hashes.size();
        counted = session.value.completed_chunk_hashes;
    }
    if (chunks.empty())
        return DownloadOutcome::Completed;

    std::atomic<std::uint64_t> attempt_bytes{0};
    DigestingWriter body;
    RunContext run{app,         client,        install_dir, paused,  cancel_requested, progress,
                   total_bytes, chunks.size(), start,       emitter, attempt_bytes,    body};

    for (const auto &piece : chunks) {
        if (cancel_requested.load())
            return DownloadOutcome::Cancelled;
        if (paused.load())
            return DownloadOutcome::Paused;
        Permit permit(semaphore);
        progress.set_current_file(piece.path);
        attempt_bytes.store(0);
        const bool already_counted = counted.contains(piece.chunk.sha256);
        std::optional<PatchError> last_error;

        for (int attempt = 1; attempt <= kMaxDownloadAttempts; ++attempt) {
            if (cancel_requested.load())
                return DownloadOutcome::Cancelled;
            run.drop_attempt_bytes();
            auto done = download_chunk(run, piece, !already_counted);
            if (done) {
                run.drop_attempt_bytes();
                {
                    std::lock_guard lock(session.mutex);
                    auto &s = session.value;
                    if (s.completed_chunk_hashes.insert(piece.chunk.sha256).second)
                        s.bytes_downloaded += piece.chunk.size;
                    if (counted.erase(piece.chunk.sha256) == 0) {
                        progress.completed_bytes += piece.chunk.size;
                        ++progress.chunks_complete;
                    }
                }
                run.report(true);
                last_error.reset();
                break;
            }
            if (cancel_requested.load()) {
                delete_temporary(install_dir, piece.path);
                return DownloadOutcome::Cancelled;
            }
            if (paused.load())
                return DownloadOutcome::Paused;
            logger()->warn("File {} download failed (attempt {}/{}): {}", piece.path, attempt,
                           kMaxDownloadAttempts, patch_error_text(done.error().error));
            // A path refused as leaving the folder is never joined to it, and never will be.
            if (done.error().final)
                return std::unexpected(std::move(done.error().error));
            delete_temporary(install_dir, piece.path);
            run.drop_attempt_bytes();
            last_error = std::move(done.error().error);
            if (attempt < kMaxDownloadAttempts)
                timing.sleep(std::chrono::seconds(1LL << (attempt - 1)), cancel_requested);
        }
        if (last_error)
            return std::unexpected(std::move(*last_error));
    }
    return DownloadOutcome::Completed;
}

} // namespace vx::patcher
