// One attempt at one piece of a download, every file operation resolved beneath the installation
// folder.
#include "patcher/download_attempt.h"
#include "patcher/downloader_log.h"

#include "lib/logging.h"
#include "lib/safe_path.h"
#include "lib/text.h"
#include "motw/motw.h"
#include "patcher/downloader.h"
#include "patcher/staging.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/root_folder.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace vx::patcher {

namespace {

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

std::unexpected<AttemptError> fail(PatchError error) {
    return std::unexpected(AttemptError{std::move(error), false});
}

// A fetched file that cannot be the piece: retried like any other failed attempt.
PatchError failed_integrity_check(const std::string &path, std::string expected,
                                  std::string actual) {
    return {PatchErrorCode::ChunkHashMismatch,
            fmt::format("{} failed integrity check", text::path_excerpt(path)),
            fmt::format("Expected: {}, got: {}", expected, actual), true};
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

// The installation folder, made first (with every missing ancestor) when it is missing.
std::expected<platform::RootFolder, AttemptError> open_install_folder(const RunContext &run) {
    auto root = platform::RootFolder::open(run.install_dir);
    if (!root && root.error() == std::errc::no_such_file_or_directory) {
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
    return std::move(*root);
}

// The folders that hold the piece's file.
std::expected<void, AttemptError> make_parent_folders(const platform::RootFolder &root,
                                                      const std::string &relative,
                                                      const std::string &path) {
    auto slash = relative.rfind('/');
    if (slash == std::string::npos)
        return {};
    auto parent = relative.substr(0, slash);
    if (auto error = root.create_folders(parent)) {
        if (platform::leaves_folder(error))
            return refuse_path(path);
        return fail(
            cannot_write(fmt::format("{}: {}", text::path_excerpt(root.full_path(parent).string()),
                                     platform::os_error_text(error))));
    }
    return {};
}

// One transfer of a piece into its temporary file through the run's digesting writer. Any way
// out but a whole body (an exception too) gives the body up.
class PieceTransfer {
public:
    PieceTransfer(const RunContext &run, const platform::RootFolder &root,
                  const PlannedChunk &piece, std::string temp_relative, bool count_bytes)
        : run_(run), root_(root), piece_(piece), temp_relative_(std::move(temp_relative)),
          temp_(root.full_path(temp_relative_)), count_bytes_(count_bytes),
          last_activity_(run.progress.clock()) {}
    ~PieceTransfer() {
        if (open_)
            run_.body.abandon();
    }
    PieceTransfer(const PieceTransfer &) = delete;
    PieceTransfer &operator=(const PieceTransfer &) = delete;

    // Fetches the piece's address; on success the whole body is in the writer.
    std::expected<void, AttemptError> fetch();
    // The digest of the whole body, once its every byte is written and the file closed.
    std::expected<std::string, platform::FileError> finish() {
        open_ = false;
        return run_.body.finish();
    }

private:
    bool on_head(const http::ResponseHead &head);
    bool on_block(std::string_view block);
    bool on_tick();
    std::expected<void, AttemptError> interrupted();
    std::expected<void, AttemptError> oversized();
    std::expected<void, AttemptError> failed(const http::Failure &failure) const;

    // The HTTP library's callbacks are C frames an exception must not cross: it is kept, the
    // transfer stopped, and it is thrown again once the request has returned.
    template <class Handler> auto guarded(Handler handler) {
        return [this, handler](auto &&...args) {
            try {
                return handler(args...);
            } catch (...) {
                thrown_ = std::current_exception();
                return false;
            }
        };
    }

    const RunContext &run_;
    const platform::RootFolder &root_;
    const PlannedChunk &piece_;
    const std::string temp_relative_;
    const std::filesystem::path temp_;
    const bool count_bytes_;
    bool open_ = false; // the temporary file is open in `run_.body`
    std::optional<AttemptError> failure_;
    bool paused_seen_ = false;
    bool cancel_seen_ = false;
    bool stalled_ = false;
    // Set once the server announces or sends more than the piece's size: the block that would
    // pass the size is never written, so the partial file never grows past it.
    bool oversized_ = false;
    std::uint64_t received_ = 0; // body bytes handed to the writer
    std::exception_ptr thrown_;
    // Silence is measured on the run's clock from the start of the request and from each block.
    std::uint64_t blocks_ = 0;
    std::uint64_t blocks_seen_ = 0;
    SteadyClock::time_point last_activity_;
};

std::expected<void, AttemptError> PieceTransfer::fetch() {
    auto response = run_.client.get(
        piece_.chunk.url, guarded([this](const http::ResponseHead &head) { return on_head(head); }),
        guarded([this](std::string_view block) { return on_block(block); }),
        guarded([this] { return on_tick(); }));
    if (thrown_)
        std::rethrow_exception(thrown_);
    if (paused_seen_ || cancel_seen_)
        return interrupted();
    if (oversized_)
        return oversized();
    if (failure_)
        return std::unexpected(*failure_);
    if (!response)
        return failed(response.error());
    if (!open_) // a head that never came to the body handler
        return fail(download_interrupted(piece_.chunk.url));
    return {};
}

bool PieceTransfer::on_head(const http::ResponseHead &head) {
    auto status = static_cast<std::uint16_t>(head.status);
    if (head.status < 200 || head.status > 299) {
        failure_ = AttemptError{download_servers_unavailable(piece_.chunk.url, status)};
        return false;
    }
    if (is_html(head.content_type)) {
        logger()->error("CDN returned HTML instead of binary for {} (Content-Type: {})",
                        piece_.path, *head.content_type);
        failure_ = AttemptError{download_servers_unavailable(
            text::path_excerpt(piece_.path) + " (received HTML instead of file)", status)};
        return false;
    }
    if (head.content_length && *head.content_length > piece_.chunk.size) {
        oversized_ = true;
        return false;
    }
    auto file = root_.create_output(temp_relative_);
    if (!file) {
        failure_ = platform::leaves_folder(file.error())
                       ? refuse_path(piece_.path).error()
                       : AttemptError{
                             cannot_write(fmt::format("{}: {}", text::path_excerpt(temp_.string()),
                                                      platform::os_error_text(file.error())))};
        return false;
    }
    ++blocks_;
    run_.body.begin(std::move(*file), digest_kind_for(piece_.chunk.sha256));
    open_ = true;
    return true;
}

bool PieceTransfer::on_block(std::string_view block) {
    if (run_.paused.load()) {
        paused_seen_ = true;
        return false;
    }
    if (block.size() > piece_.chunk.size - received_) {
        oversized_ = true;
        return false;
    }
    received_ += block.size();
    if (auto written = run_.body.append(block); !written) {
        failure_ = AttemptError{cannot_write(
            fmt::format("{}: {}", text::path_excerpt(temp_.string()), written.error().message))};
        return false;
    }
    ++blocks_;
    if (count_bytes_) {
        run_.attempt_bytes.fetch_add(block.size());
        run_.progress.in_flight_bytes.fetch_add(block.size());
    }
    run_.report(false);
    return true;
}

// Between blocks, and while nothing arrives: pause and cancel end the transfer at once, and a
// transfer silent for the stall limit fails like a broken one.
bool PieceTransfer::on_tick() {
    if (run_.cancel_requested.load()) {
        cancel_seen_ = true;
        return false;
    }
    if (run_.paused.load()) {
        paused_seen_ = true;
        return false;
    }
    auto now = run_.progress.clock();
    if (blocks_ != blocks_seen_) {
        blocks_seen_ = blocks_;
        last_activity_ = now;
    } else if (now - last_activity_ >= kStallTimeLimit) {
        stalled_ = true;
        return false;
    }
    return true;
}

// A pause or cancel ended the transfer: the partial file goes.
std::expected<void, AttemptError> PieceTransfer::interrupted() {
    open_ = false;
    run_.body.abandon();
    (void)root_.remove_file(temp_relative_);
    return fail(download_interrupted(paused_seen_ ? "download paused" : "download cancelled"));
}

// The server announced or sent more than the piece's size: the body can never be the piece, and
// the part received goes at once.
std::expected<void, AttemptError> PieceTransfer::oversized() {
    if (open_) {
        open_ = false;
        run_.body.abandon();
    }
    (void)root_.remove_file(temp_relative_);
    logger()->error("Stream read failed for {}: the body is larger than the {} bytes the manifest "
                    "gives",
                    piece_.chunk.url, piece_.chunk.size);
    return fail(failed_integrity_check(piece_.path, fmt::format("{} bytes", piece_.chunk.size),
                                       fmt::format("more than {} bytes", piece_.chunk.size)));
}

std::expected<void, AttemptError> PieceTransfer::failed(const http::Failure &failure) const {
    auto reason =
        stalled_
            ? fmt::format("no data received for {} seconds",
                          std::chrono::duration_cast<std::chrono::seconds>(kStallTimeLimit).count())
            : failure.message;
    if (failure.stage == http::FailureStage::Request) {
        logger()->error("HTTP request failed for {}: {}", piece_.chunk.url, reason);
    } else {
        logger()->error("Stream read failed for {}: {}", piece_.chunk.url, reason);
    }
    return fail(download_interrupted(piece_.chunk.url));
}

// The fetched body checked against the piece's digest and renamed over its file, the zone mark
// taken off.
std::expected<void, AttemptError>
put_in_place(PieceTransfer &transfer, const platform::RootFolder &root, const PlannedChunk &piece,
             const std::string &relative, const std::string &temp_relative) {
    const auto &path = piece.path;
    const auto &expected = piece.chunk.sha256;
    auto finished = transfer.finish();
    if (!finished)
        return fail(cannot_write("flush: " + finished.error().message));
    const std::string &actual = *finished;
    if (!expected.empty() && actual != expected) {
        logger()->error("Hash mismatch for {}: expected {}, got {}", path, expected, actual);
        (void)root.remove_file(temp_relative);
        return fail(failed_integrity_check(path, text::excerpt(expected), actual));
    }
    if (auto error = root.rename(temp_relative, relative)) {
        if (platform::leaves_folder(error))
            return refuse_path(path);
        return fail(cannot_write(fmt::format(
            "rename {} -> {}: {}", text::path_excerpt(root.full_path(temp_relative).string()),
            text::path_excerpt(root.full_path(relative).string()),
            platform::os_error_text(error))));
    }
    (void)motw::strip_zone_identifier(root, relative);
    logger()->debug("Downloaded: {}", path);
    return {};
}

} // namespace

std::expected<void, AttemptError> download_chunk(const RunContext &run, const PlannedChunk &piece,
                                                 bool count_bytes) {
    auto relative = install_relative_path(piece.path);
    if (!relative)
        return refuse_path(piece.path);
    auto root = open_install_folder(run);
    if (!root)
        return std::unexpected(root.error());
    auto in_place = is_in_place(run, *root, *relative, piece);
    if (!in_place)
        return refuse_path(piece.path);
    if (*in_place)
        return {};
    if (auto made = make_parent_folders(*root, *relative, piece.path); !made)
        return made;
    const std::string temp_relative = *relative + ".tmp";
    PieceTransfer transfer(run, *root, piece, temp_relative, count_bytes);
    if (auto fetched = transfer.fetch(); !fetched)
        return fetched;
    return put_in_place(transfer, *root, piece, *relative, temp_relative);
}

} // namespace vx::patcher
