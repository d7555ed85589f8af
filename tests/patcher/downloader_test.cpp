// The download loop against the loopback update server: pieces fetched, checked and renamed into
// place, files already in place kept, five attempts with their waits (replaced by a recorder),
// every kind of failed attempt, the pause and cancel check points, and the progress it reports.
#include "patcher/downloader.h"

#include "patcher/manifest_updater.h"
#include "platform/root_folder.h"

#include "tests/support/install_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/release_fixture.h"
#include "tests/support/test_app.h"
#include "tests/support/update_server.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace vx;
using namespace vx::patcher;
namespace vt = vx::testing;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Runs download_task against replies scripted on a local server and compares its outcome with the
// files, requests, log lines, waits and progress events it leaves. The fixture holds what a run
// shares: piece() puts a body on the server and describes it as a planned chunk, run() adds up the
// sizes and starts the task, and timing() supplies a clock and a wait under the test's control.
// Tests that act in the middle of a transfer start the run on a second thread. They hold the
// server with a gate or count clock reads to know how far the run has come before they set a flag
// or move the time.
constexpr std::string_view kDownloaderLog = "vx_launcher_lib::patcher::downloader";

// A clock that moves `step` forward each time it is read, and counts its reads: a transfer that
// waits for data reads it at every tick of its loop.
struct SteppingClock {
    // Shared because the clock is copied into the timing handed to the run: the test moves and
    // counts through its own copy while the run reads another. Atomic because the two are on
    // different threads.
    std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(0);
    std::shared_ptr<std::atomic<std::int64_t>> reads =
        std::make_shared<std::atomic<std::int64_t>>(0);
    // Nanoseconds added by each read; 0 keeps time still. It is copied by value with the clock, so
    // it has to be set before the run starts.
    std::int64_t step = 0;
    SteadyClock::time_point operator()() const {
        ++*reads;
        // fetch_add returns the old value, so the step is added once more to give the new one:
        // with a step of 300'000'000 the first read gives 0.3 s and the second 0.6 s.
        return SteadyClock::time_point(std::chrono::nanoseconds(ns->fetch_add(step) + step));
    }
    // Waits until the clock has been read `count` more times.
    bool wait_for_reads(std::int64_t count) const {
        // The goal is counted from the moment of the call: after 10 reads, waiting for 3 more ends
        // at 13. Reads made before a change of the time therefore do not count as having seen it.
        auto until = reads->load() + count;
        return vt::eventually([&] { return reads->load() >= until; });
    }
};

class DownloadLoop : public ::testing::Test {
protected:
    vt::TestApp app;
    vt::UpdateServer server;
    // Initialised from app, so it has to stay declared after it. The folder is not created here;
    // tests that need it beforehand make it.
    fs::path dir = app.root() / "install";
    // Both flags are handed to the run by reference and set from the test's thread, from a watcher
    // or from a wait hook while it goes on.
    std::atomic<bool> paused{false};
    std::atomic<bool> cancel{false};
    // Filled on the thread of the run, so a test reads it only once it has the outcome.
    std::vector<milliseconds> waits;
    // Runs during each backoff wait, after it has been recorded.
    std::function<void()> during_wait;
    SteppingClock clock;
    http::Client client{{std::string(http::kLauncherUserAgent), std::nullopt}};

    // The replacement wait records its length and returns at once, so it has no use for the cancel
    // flag it is given. It captures the fixture, which has to outlive the run.
    DownloadTiming timing() {
        return {clock, [this](milliseconds wait, const std::atomic<bool> &) {
                    waits.push_back(wait);
                    if (during_wait)
                        during_wait();
                }};
    }

    // A piece served at its release route (unless `serve` is false).
    PlannedChunk piece(const std::string &path, const std::string &content, bool serve = true) {
        // With serve false the test registers its own reply for the route, either because the
        // reply is special or because none should be needed.
        if (serve)
            server.on(vt::release_route(path), vt::Reply::ok(content));
        // The digest is an MD5 in hex, although the field of the chunk that receives it is called
        // sha256.
        auto md5 = vt::md5_hex(content);
        return {path, {0, 0, content.size(), md5, server.url(vt::release_route(path))}};
    }

    std::expected<DownloadOutcome, PatchError> run(const std::vector<PlannedChunk> &chunks,
                                                   SharedSession &session) {
        // The total is the sum of the planned sizes; the total stored in the session is not
        // consulted here, so tests that pass 0 there still get true progress figures.
        std::uint64_t total = 0;
        for (const auto &c : chunks)
            total += c.chunk.size;
        return download_task(app.app(), client, dir, chunks, session, paused, cancel, total, 4,
                             timing());
    }

    std::expected<DownloadOutcome, PatchError> run(const std::vector<PlannedChunk> &chunks) {
        // A throwaway session, for tests that do not look at what is recorded.
        SharedSession session(new_download_session("LIVE", "v1", 0));
        return run(chunks, session);
    }

    std::size_t requests_for(const std::string &path) {
        return server.request_count(vt::release_route(path));
    }

    std::vector<fs::path> tmp_files() {
        std::vector<fs::path> out;
        // Iterating over a missing folder would throw; a run that wrote nothing simply has no part
        // files.
        if (!fs::exists(dir))
            return out;
        for (auto &e : fs::recursive_directory_iterator(dir))
            if (e.path().extension() == ".tmp")
                out.push_back(e.path());
        return out;
    }
};

// Four waits for five attempts: they lie between the attempts and none follows the last.
const std::vector<milliseconds> kAllWaits{seconds(1), seconds(2), seconds(4), seconds(8)};

} // namespace

TEST_F(DownloadLoop, FetchesChecksAndRecordsEveryPiece) {
    auto a = piece("a.pak", "alpha");
    auto b = piece("data/sub/b.pak", std::string(300000, 'b'));
    SharedSession session(new_download_session("LIVE", "v1", 0));
    vt::LogCapture logs;

    auto outcome = run({a, b}, session);
    ASSERT_TRUE(outcome) << patch_error_text(outcome.error());
    EXPECT_EQ(*outcome, DownloadOutcome::Completed);
    EXPECT_EQ(vt::read_file(dir / "a.pak"), "alpha");
    EXPECT_EQ(vt::read_file(dir / "data/sub/b.pak"), std::string(300000, 'b'));
    EXPECT_TRUE(tmp_files().empty());
    // Both digests are recorded, and the byte count is 5 + 300000 = 300005.
    EXPECT_EQ(session.value.completed_chunk_hashes,
              (std::unordered_set<std::string>{a.chunk.sha256, b.chunk.sha256}));
    EXPECT_EQ(session.value.bytes_downloaded, 300005u);

    for (const auto &r : server.requests())
        EXPECT_EQ(r.header("User-Agent"), "VexmoorLauncher/1.0");
    EXPECT_EQ(logs.of(kDownloaderLog), (std::vector<std::string>{"DEBUG Downloaded: a.pak",
                                                          "DEBUG Downloaded: data/sub/b.pak"}));
    // The clock stands still, so only the report after each finished piece goes out.
    auto progress = app.payloads("patch:progress");
    ASSERT_EQ(progress.size(), 2u);
    // Without elapsed time there is no rate to compute, so speed and remaining time are both
    // reported as zero.
    EXPECT_EQ(to_compact(progress[0]),
              R"({"bytesDownloaded":5,"totalBytes":300005,"speedBps":0,"etaSeconds":0.0,)"
              R"("currentFile":"a.pak","chunksComplete":1,"chunksTotal":2})");
    EXPECT_EQ(progress[1]["bytesDownloaded"], 300005);
    EXPECT_EQ(progress[1]["currentFile"], "data/sub/b.pak");
    EXPECT_EQ(progress[1]["chunksComplete"], 2);
}

TEST_F(DownloadLoop, NothingToFetchEndsAtOnceWithoutLookingAtTheFlags) {
    // With even one piece planned, either flag would end the run before the first request. An
    // empty plan never reaches that check and is complete.
    paused = true;
    cancel = true;
    auto outcome = run({});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, DownloadOutcome::Completed);
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadLoop, AFileInPlaceIsKeptAndOnlyNewDigestsAddBytes) {
    auto a = piece("a.pak", "same");
    auto copy = piece("copy/a.pak", "same");
    vt::write_file(dir / "a.pak", "same");
    vt::write_file(dir / "copy/a.pak", "same");
    vt::LogCapture logs;

    // Two files of 4 bytes make 8 in the plan, but they have one digest between them, so the
    // session ends with one hash and 4 bytes.
    SharedSession session(new_download_session("LIVE", "v1", 8));
    ASSERT_EQ(run({a, copy}, session).value(), DownloadOutcome::Completed);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(session.value.completed_chunk_hashes.size(), 1u);
    EXPECT_EQ(session.value.bytes_downloaded, 4u); // the second piece shares the first's digest
    // A file found in place counts as a finished piece and is reported like a fetched one.
    EXPECT_EQ(app.payloads("patch:progress").size(), 2u);
    EXPECT_TRUE(logs.of(kDownloaderLog).empty());
}

TEST_F(DownloadLoop, AFileOfTheRightSizeButAnotherDigestIsFetchedAgain) {
    auto a = piece("a.pak", "good");
    // As long as the real content, 4 bytes, so the size check passes and only the digest tells the
    // two apart.
    vt::write_file(dir / "a.pak", "evil");
    vt::LogCapture logs;
    ASSERT_EQ(run({a}).value(), DownloadOutcome::Completed);
    EXPECT_EQ(vt::read_file(dir / "a.pak"), "good");
    EXPECT_EQ(logs.of(kDownloaderLog),
              (std::vector<std::string>{"INFO Re-downloading a.pak (size matches but hash differs)",
                                        "DEBUG Downloaded: a.pak"}));
}

// A digest recorded in the session does not mean the file at this path was written: after a
// pause, a second file with the same content, or one without a digest, must still be fetched.
TEST_F(DownloadLoop, ARecordedDigestDoesNotSkipAFileThatIsNotInPlace) {
    auto first = piece("first.pak", "twin");
    auto second = piece("second.pak", "twin");
    auto undigested = piece("readme.txt", "text");
    // Without a digest there is nothing to compare the file on disk with, so it cannot be accepted
    // as being in place.
    undigested.chunk.sha256.clear();
    vt::write_file(dir / "first.pak", "twin");
    vt::write_file(dir / "readme.txt", "stale");

    SharedSession session(new_download_session("LIVE", "v1", 12));
    // The empty text is recorded too, to show that a piece with an empty digest is not taken as
    // done because of it.
    session.value.completed_chunk_hashes = {first.chunk.sha256, ""};
    session.value.bytes_downloaded = 4;
    ASSERT_EQ(run({first, second, undigested}, session).value(), DownloadOutcome::Completed);

    EXPECT_EQ(requests_for("first.pak"), 0u);
    EXPECT_EQ(requests_for("second.pak"), 1u);
    EXPECT_EQ(requests_for("readme.txt"), 1u);
    EXPECT_EQ(vt::read_file(dir / "second.pak"), "twin");
    EXPECT_EQ(vt::read_file(dir / "readme.txt"), "text"); // accepted without a comparison
    // Still the 4 bytes it started with: the digest of second.pak and the empty one were both in
    // the set already, and only a new entry adds bytes.
    EXPECT_EQ(session.value.bytes_downloaded, 4u);
}

TEST_F(DownloadLoop, FourFailuresThenSuccessWaitOneTwoFourAndEightSeconds) {
    auto a = piece("a.pak", "alpha");
    // These four replies are used up first; the fifth request then gets the lasting reply that
    // piece() registered.
    server.on_next(vt::release_route("a.pak"), 4, vt::Reply::status_only(503));
    vt::LogCapture logs;

    ASSERT_EQ(run({a}).value(), DownloadOutcome::Completed);
    EXPECT_EQ(waits, kAllWaits);
    EXPECT_EQ(requests_for("a.pak"), 5u);
    EXPECT_EQ(vt::read_file(dir / "a.pak"), "alpha");
    auto lines = logs.of(kDownloaderLog);
    // Four warnings, one for each failed attempt, and then the line for the finished download.
    ASSERT_EQ(lines.size(), 5u);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(lines[n - 1], "WARN File a.pak download failed (attempt " + std::to_string(n) +
                                    "/5): [CdnUnavailable] Download servers unavailable");
}

// One way for an attempt to fail. The reply is built from the expected content, setup may be null,
// and detail and logged are compared as prefixes because some lines end in a text from the system.
struct FailureCase {
    std::string name;
    std::function<vt::Reply(const std::string &content)> reply;
    std::function<void(const fs::path &dir)> setup;
    PatchErrorCode code;
    std::string message;
    std::string detail; // "{url}" and "{dir}" are filled in
    std::string logged; // an error line of each attempt ("" for none)
};

TEST_F(DownloadLoop, FiveFailedAttemptsEndTheRunWithTheLastError) {
    const std::string content = "0123456789";
    const std::string md5 = vt::md5_hex(content);
    // Builds a reply function for a given content type. The type is captured by value, as the
    // returned function is called long after this one has ended.
    auto html = [](std::string type) {
        return [type](const std::string &) { return vt::Reply::ok("<html>busy</html>", type); };
    };
    // The wrong body is as long as the right one, so only the digest gives it away. In the last
    // case the download itself succeeds, and the rename fails because a folder with something in
    // it stands at the target. That is why it too makes five requests.
    std::vector<FailureCase> cases{
        {"status 500", [](auto &) { return vt::Reply::status_only(500); }, nullptr,
         PatchErrorCode::CdnUnavailable, "Download servers unavailable", "URL: {url}, status: 500",
         ""},
        {"status 404", [](auto &) { return vt::Reply::status_only(404); }, nullptr,
         PatchErrorCode::CdnUnavailable, "Download servers unavailable", "URL: {url}, status: 404",
         ""},
        {"html page", html("text/html; charset=utf-8"), nullptr, PatchErrorCode::CdnUnavailable,
         "Download servers unavailable", "URL: f.bin (received HTML instead of file), status: 200",
         "ERROR CDN returned HTML instead of binary for f.bin (Content-Type: text/html; "
         "charset=utf-8)"},
        {"short body",
         [](const std::string &c) {
             // The connection ends after 4 of the 10 bytes, which counts as an interrupted
             // transfer and not as a wrong digest.
             auto r = vt::Reply::ok(c);
             r.cut_after = 4;
             return r;
         },
         nullptr, PatchErrorCode::NetworkError, "Download interrupted", "URL: {url}, status: N/A",
         "ERROR Stream read failed for {url}: "},
        {"wrong body", [](auto &) { return vt::Reply::ok("9876543210"); }, nullptr,
         PatchErrorCode::ChunkHashMismatch, "f.bin failed integrity check",
         "Expected: " + md5 + ", got: " + vt::md5_hex("9876543210"),
         "ERROR Hash mismatch for f.bin: expected " + md5 + ", got " + vt::md5_hex("9876543210")},
        {"empty body", [](auto &) { return vt::Reply::ok(""); }, nullptr,
         PatchErrorCode::ChunkHashMismatch, "f.bin failed integrity check",
         "Expected: " + md5 + ", got: " + vt::md5_hex(""), "ERROR Hash mismatch for f.bin"},
        {"target is a folder", [](const std::string &c) { return vt::Reply::ok(c); },
         [](const fs::path &d) { fs::create_directories(d / "f.bin" / "inside"); },
         PatchErrorCode::PermissionDenied, "Cannot write to install folder",
         "Path: rename {dir}/f.bin.tmp -> {dir}/f.bin: ", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder; the folder f.bin that one case creates would
        // otherwise spoil a later one.
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.setup)
            c.setup(dir);
        waits.clear();
        server.clear_requests();
        auto f = piece("f.bin", content, false);
        server.on(vt::release_route("f.bin"), c.reply(content));
        vt::LogCapture logs;

        auto outcome = run({f});
        ASSERT_FALSE(outcome);
        // Puts the real URL and folder into the expected text, as both are known only at run time.
        // It searches again after each replacement, so a key that occurs twice, like {dir} in the
        // rename text, is filled in both times.
        auto fill = [&](std::string text) {
            for (auto [key, value] : {std::pair<std::string, std::string>{"{url}", f.chunk.url},
                                      {"{dir}", dir.string()}})
                for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
                    text.replace(at, key.size(), value);
            return text;
        };
        EXPECT_EQ(outcome.error().code, c.code);
        EXPECT_EQ(outcome.error().message, c.message);
        EXPECT_TRUE(outcome.error().detail.value_or("").starts_with(fill(c.detail)))
            << outcome.error().detail.value_or("");
        EXPECT_EQ(waits, kAllWaits); // none after the fifth attempt
        EXPECT_EQ(requests_for("f.bin"), 5u);
        // Every failed attempt removes its own part file, even the one whose rename failed after a
        // complete download.
        EXPECT_TRUE(tmp_files().empty());
        auto lines = logs.of(kDownloaderLog);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](auto &l) { return l.starts_with("WARN File f.bin"); }),
                  5);
        if (!c.logged.empty()) {
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&](auto &l) { return l.starts_with(fill(c.logged)); }),
                      5)
                << logs.all_text();
        }
        // No piece finishes, and with the clock standing still no report falls due while bytes
        // arrive.
        EXPECT_TRUE(app.payloads("patch:progress").empty());
    }
}

// A server that sends more than a piece's size (announced or not) or never stops: the attempt
// ends as soon as the size is passed, the partial file never grows past the size, and the attempt
// is retried and reported like a damaged file. A watcher follows the partial file while the run
// goes and pauses the run if the file ever grows past the size, so a downloader without the limit
// ends quickly instead of filling the disk.
TEST_F(DownloadLoop, ABodyLongerThanThePieceEndsEachAttemptAtItsSize) {
    constexpr std::uint64_t kSize = 300000;
    const std::string content(kSize, 'x'); // the endless body's own bytes
    // Chunked transfer announces no length, so the excess shows only as the bytes come in.
    auto chunked = [](std::string body) {
        auto r = vt::Reply::ok(std::move(body));
        r.chunked = true;
        r.piece_size = 4096;
        return r;
    };
    // The limit is tested with and without an announced length, and down to a single byte too
    // many. The longer bodies begin with the right content, so cutting them at the size would have
    // given a matching file; they have to fail all the same.
    const std::vector<std::pair<std::string, vt::Reply>> cases{
        {"endless, chunked", vt::Reply::endless(std::nullopt, "application/octet-stream")},
        {"endless, announcing a terabyte",
         vt::Reply::endless(std::uint64_t{1} << 40, "application/octet-stream")},
        {"longer, with its length", vt::Reply::ok(content + "overflow")},
        {"longer, chunked", chunked(content + "overflow")},
        {"one byte longer, chunked", chunked(content + "!")},
    };
    const fs::path temp = dir / "f.bin.tmp";
    for (const auto &[name, reply] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(dir);
        waits.clear();
        // The watcher of the previous case may have set it, and the run would then end before its
        // first request.
        paused = false;
        server.clear_requests();
        auto f = piece("f.bin", content, false);
        server.on(vt::release_route("f.bin"), reply);
        vt::LogCapture logs;

        std::atomic<bool> done{false};
        std::atomic<std::uint64_t> largest{0};
        // Polls about once a millisecond from its own thread. The error code form of file_size is
        // needed because the part file is missing before and between attempts, and an exception
        // leaving the thread would end the whole test program.
        std::thread watcher([&] {
            while (!done.load()) {
                std::error_code ec;
                auto size = fs::file_size(temp, ec);
                if (!ec && size > largest.load())
                    largest = size;
                if (!ec && size > kSize)
                    paused = true;
                std::this_thread::sleep_for(milliseconds(1));
            }
        });
        auto outcome = run({f});
        // Set before the join, as the watcher loops until it sees it and the join would otherwise
        // never return.
        done = true;
        watcher.join();

        EXPECT_LE(largest.load(), kSize);
        // A value here means the run completed or was paused, so there is no error to read. The
        // case is recorded as failed and the next one still runs.
        if (outcome) {
            ADD_FAILURE() << "ended " << static_cast<int>(*outcome);
            continue;
        }
        // The detail gives sizes and not digests, since the attempt ends before there is a whole
        // body to digest. The final true marks the error as recoverable, unlike the false of a
        // refused path.
        EXPECT_EQ(outcome.error(),
                  (PatchError{PatchErrorCode::ChunkHashMismatch, "f.bin failed integrity check",
                              "Expected: 300000 bytes, got: more than 300000 bytes", true}));
        EXPECT_EQ(waits, kAllWaits);
        EXPECT_EQ(requests_for("f.bin"), 5u);
        EXPECT_TRUE(tmp_files().empty());
        EXPECT_FALSE(fs::exists(dir / "f.bin"));
        auto lines = logs.of(kDownloaderLog);
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "ERROR Stream read failed for " + f.chunk.url +
                                 ": the body is larger than the 300000 bytes the manifest gives"),
                  5)
            << logs.all_text();
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "WARN File f.bin download failed (attempt 5/5): [ChunkHashMismatch] "
                             "f.bin failed integrity check"),
                  1)
            << logs.all_text();
    }

    // A body of exactly the size, in pieces and without a length, is the piece.
    fs::remove_all(dir);
    // Cleared again in case the last case left it set.
    paused = false;
    auto f = piece("f.bin", content, false);
    server.on(vt::release_route("f.bin"), chunked(content));
    ASSERT_EQ(run({f}).value(), DownloadOutcome::Completed);
    EXPECT_EQ(vt::read_file(dir / "f.bin"), content);
}

TEST_F(DownloadLoop, OnlyTheLowerCaseHtmlTypeIsRefused) {
    auto a = piece("a.pak", "alpha", false);
    // The type is compared with its case, so this reply passes as a file. Its size and digest are
    // still checked, and both match.
    server.on(vt::release_route("a.pak"), vt::Reply::ok("alpha", "TEXT/HTML"));
    ASSERT_EQ(run({a}).value(), DownloadOutcome::Completed);
    EXPECT_EQ(vt::read_file(dir / "a.pak"), "alpha");
}

TEST_F(DownloadLoop, PathsLeavingTheFolderAreRefusedWithoutTouchingAnything) {
    fs::create_directories(dir);
    // Covers a step upwards, a drive letter, an absolute path, backslashes as separators and the
    // empty path. "a/../../x.dll" begins inside: it enters a, comes back to the folder and then
    // climbs above it.
    for (std::string path : {"../outside.dll", "C:/Windows/x.dll", "/etc/x.dll", "a/../../x.dll",
                             "a\\..\\..\\x.dll", ""}) {
        SCOPED_TRACE(path);
        waits.clear();
        auto bad = piece(path, "payload", false);
        bad.chunk.url = server.url("/files/escape");
        auto outcome = run({bad});
        ASSERT_FALSE(outcome);
        // The detail repeats the path as it was planned, not a resolved one, and the error is not
        // recoverable.
        EXPECT_EQ(outcome.error(),
                  (PatchError{PatchErrorCode::PermissionDenied, "Cannot write to install folder",
                              "Path: " + path, false}));
        EXPECT_TRUE(waits.empty()) << "a refused path can never succeed: no retries";
    }
    EXPECT_TRUE(server.requests().empty());
    // The install folder lies directly below the root, so this is where the "../" paths would have
    // landed.
    EXPECT_FALSE(fs::exists(app.root() / "outside.dll"));
    EXPECT_FALSE(fs::exists(app.root() / "x.dll"));
}

TEST_F(DownloadLoop, AFolderThatCannotBeCreatedIsAWriteFailure) {
    vt::write_file(dir / "blocker", "a file, not a folder");
    auto f = piece("blocker/f.bin", "x");
    auto outcome = run({f});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, PatchErrorCode::PermissionDenied);
    // The path named is that of the folder that could not be made, not that of the file meant to
    // go into it.
    EXPECT_TRUE(outcome.error().detail->starts_with("Path: " + (dir / "blocker").string() + ": "))
        << *outcome.error().detail;
    // The folder is prepared before anything is asked of the server, so a folder that cannot be
    // made costs no transfer.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadLoop, PauseWhileReceivingDropsThePartAndEndsPaused) {
    auto a = piece("a.pak", "alpha");
    auto b = piece("b.pak", std::string(30, 'b'), false);
    auto c = piece("c.pak", "gamma");
    auto gate = std::make_shared<vt::Gate>();
    vt::Reply gated = vt::Reply::ok(std::string(30, 'b'));
    // The 30 bytes go out in three parts of 10, each held until the gate is opened for it.
    gated.piece_size = 10;
    gated.gate = gate;
    server.on(vt::release_route("b.pak"), gated);
    vt::LogCapture logs;

    SharedSession session(new_download_session("LIVE", "v1", 40));
    auto running = std::async(std::launch::async, [&] { return run({a, b, c}, session); });
    gate->open(1);
    // Once the server is held at the gate again, the first part is out and the transfer of b.pak
    // is under way. A pause set earlier could end the run before b.pak was begun.
    ASSERT_TRUE(gate->wait_until_waiting(1));
    paused = true;
    // One more part arrives while the flag is set, so the run meets the pause with data coming in.
    // The stalled case has its own test.
    gate->open(1);
    auto outcome = running.get();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, DownloadOutcome::Paused);
    // The third part was never let through; this releases the reply that is still held.
    gate->open_all();

    EXPECT_FALSE(fs::exists(dir / "b.pak.tmp"));
    EXPECT_FALSE(fs::exists(dir / "b.pak"));
    EXPECT_EQ(requests_for("c.pak"), 0u);
    // Only the piece finished before the pause is recorded. The bytes received for b.pak are
    // dropped with its part file, leaving 5.
    EXPECT_EQ(session.value.completed_chunk_hashes,
              std::unordered_set<std::string>{a.chunk.sha256});
    EXPECT_EQ(session.value.bytes_downloaded, 5u);
    // A pause is not a failed attempt, so it brings no backoff and no warning.
    EXPECT_TRUE(waits.empty());
    for (const auto &line : logs.of(kDownloaderLog))
        EXPECT_FALSE(line.starts_with("WARN")) << line;
}

// A links inside the folder that leads out of it is refused like "..": at once, nothing written
// or deleted outside, whether the kernel confines the lookup or the walk does.
TEST_F(DownloadLoop, LinksLeadingOutOfTheFolderAreRefusedAtOnce) {
    struct Case {
        std::string name;
        std::string path; // the piece's path
        std::function<void()> setup;
    };
    const fs::path outside = app.root() / "outside";
    // A relative link target is resolved from the folder holding the link, so the one inside
    // install/a needs two steps up to reach the same outside folder. The last two cases put the
    // link at the target and at the part file, where a plain open for writing would follow it.
    const std::vector<Case> cases{
        {"folder link", "link/f.bin",
         [&] { fs::create_directory_symlink("../outside", dir / "link"); }},
        {"absolute folder link", "link/f.bin",
         [&] { fs::create_directory_symlink(outside, dir / "link"); }},
        {"link deeper down", "a/b/f.bin",
         [&] {
             fs::create_directories(dir / "a");
             fs::create_directory_symlink("../../outside", dir / "a" / "b");
         }},
        {"file link", "f.bin", [&] { fs::create_symlink("../outside/f.bin", dir / "f.bin"); }},
        {"part file link", "f.bin",
         [&] { fs::create_symlink("../outside/f.bin", dir / "f.bin.tmp"); }},
    };
    // Both ways of confining a path have to refuse the same links with the same error. The choice
    // is pinned for as long as the object lives, here one turn of the outer loop.
    for (auto mode : {platform::BeneathResolution::Automatic, platform::BeneathResolution::Walk}) {
        platform::ScopedBeneathResolution pinned(mode);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name + (mode == platform::BeneathResolution::Walk ? " (walk)" : ""));
            // remove_all deletes a link and not what it points to, so the outside folder needs a
            // removal of its own.
            fs::remove_all(dir);
            fs::remove_all(outside);
            fs::create_directories(dir);
            vt::write_file(outside / "f.bin", "precious");
            c.setup();
            waits.clear();
            server.clear_requests();
            auto f = piece(c.path, "payload");
            vt::LogCapture logs;

            auto outcome = run({f});
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(),
                      (PatchError{PatchErrorCode::PermissionDenied,
                                  "Cannot write to install folder", "Path: " + c.path, false}));
            EXPECT_TRUE(waits.empty());
            // One line means one attempt: the refusal is logged once and not tried again.
            EXPECT_EQ(logs.of(kDownloaderLog).size(), 1u) << logs.all_text();
            EXPECT_EQ(vt::read_file(outside / "f.bin"), "precious");
            // The only entry is still f.bin, so no part file was created beside it.
            EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
        }
    }
}

// Links that stay inside the folder are followed as before.
TEST_F(DownloadLoop, LinksStayingInsideTheFolderAreFollowed) {
    fs::create_directories(dir / "real");
    // The target is relative and names a neighbour, so following it never leaves the install
    // folder.
    fs::create_directory_symlink("real", dir / "link");
    auto f = piece("link/f.bin", "payload");
    ASSERT_EQ(run({f}).value(), DownloadOutcome::Completed);
    EXPECT_EQ(vt::read_file(dir / "real" / "f.bin"), "payload");
}

// A server that accepts the request and then says nothing, before the head or part way through the
// body: pause and cancel still end the run within a second, and the part file goes.
TEST_F(DownloadLoop, PauseAndCancelEndAStalledTransferWithinASecond) {
    for (bool mid_body : {false, true}) {
        for (bool cancelling : {false, true}) {
            SCOPED_TRACE(std::string(mid_body ? "silent after the first piece" : "silent at once") +
                         (cancelling ? ", cancel" : ", pause"));
            // The previous round left one of the flags set. Both are cleared before the run
            // starts, or it would end without sending a request.
            paused = false;
            cancel = false;
            auto gate = std::make_shared<vt::Gate>();
            vt::Reply stalled = vt::Reply::silent();
            if (mid_body) {
                // 10 of the 30 bytes are let through and the rest is held, so the head and part of
                // the body have arrived when the silence begins.
                stalled = vt::Reply::ok(std::string(30, 'x'));
                stalled.piece_size = 10;
                stalled.gate = gate;
                gate->open(1);
            }
            auto f = piece("f.bin", std::string(30, 'x'), false);
            server.on(vt::release_route("f.bin"), stalled);
            SharedSession session(new_download_session("LIVE", "v1", 30));

            auto running = std::async(std::launch::async, [&] { return run({f}, session); });
            // Waits until the run is really in the state under test: a part file on disk, or a
            // request that has reached the server. A flag set sooner would be caught by the check
            // before the file.
            if (mid_body) {
                ASSERT_TRUE(gate->wait_until_waiting(1));
                vt::eventually([&] { return !tmp_files().empty(); });
            } else {
                vt::eventually([&] { return requests_for("f.bin") != 0; });
            }
            // The clock is read at each tick, so further reads show that the transfer is idling in
            // its loop and not blocked.
            ASSERT_TRUE(clock.wait_for_reads(3)) << "a few silent ticks";
            // The clock stands still, so only the flag can end the run while the server is silent.
            (cancelling ? cancel : paused) = true;
            // A limited wait, so a run that ignores the flag is reported here instead of hanging
            // in get().
            ASSERT_EQ(running.wait_for(vt::kWaitLimit), std::future_status::ready);
            EXPECT_EQ(running.get().value(),
                      cancelling ? DownloadOutcome::Cancelled : DownloadOutcome::Paused);
            EXPECT_TRUE(tmp_files().empty());
            EXPECT_FALSE(fs::exists(dir / "f.bin"));
            EXPECT_TRUE(session.value.completed_chunk_hashes.empty());
            EXPECT_TRUE(waits.empty());
            gate->open_all();
            server.clear_requests();
        }
    }
}

// Sixty seconds without a byte (on the run's clock) is a failed attempt, retried like any other.
TEST_F(DownloadLoop, SixtySilentSecondsFailAnAttemptThatIsThenRetried) {
    for (bool mid_body : {false, true}) {
        SCOPED_TRACE(mid_body ? "silent after the first piece" : "silent at once");
        waits.clear();
        server.clear_requests();
        // Otherwise the a.pak fetched in the first round would be found in place and nothing would
        // be requested.
        fs::remove_all(dir);
        auto gate = std::make_shared<vt::Gate>();
        vt::Reply stalled = vt::Reply::silent();
        if (mid_body) {
            stalled = vt::Reply::ok("alpha");
            // One part of 2 bytes gets through, the other 3 are held.
            stalled.piece_size = 2;
            stalled.gate = gate;
            gate->open(1);
        }
        auto a = piece("a.pak", "alpha");
        // Only the first request stalls; the retry gets the normal reply registered by piece().
        server.on_next(vt::release_route("a.pak"), 1, stalled);
        vt::LogCapture logs;

        auto running = std::async(std::launch::async, [&] { return run({a}); });
        vt::eventually([&] { return requests_for("a.pak") != 0; });
        if (mid_body) {
            ASSERT_TRUE(gate->wait_until_waiting(1));
        }
        // The transfer has to be waiting before the time is moved. A jump made earlier could
        // already be part of the moment from which it counts the silence.
        ASSERT_TRUE(clock.wait_for_reads(3)) << "a few silent ticks";
        *clock.ns += std::chrono::nanoseconds(seconds(59)).count();
        // Reads after the jump prove that the loop has seen 59 s and gone on, so the check below
        // is no accident of timing.
        ASSERT_TRUE(clock.wait_for_reads(3)) << "ticks that see the 59 seconds";
        EXPECT_EQ(running.wait_for(milliseconds(0)), std::future_status::timeout)
            << "59 silent seconds are not yet a stall";
        *clock.ns += std::chrono::nanoseconds(seconds(1)).count();
        // With the extra second the silence reaches 59 + 1 = 60 s, the limit. The run fails the
        // attempt, records its wait without sleeping and finishes on the retry.
        ASSERT_EQ(running.wait_for(vt::kWaitLimit), std::future_status::ready);
        ASSERT_EQ(running.get().value(), DownloadOutcome::Completed);
        EXPECT_EQ(vt::read_file(dir / "a.pak"), "alpha");
        EXPECT_EQ(waits, std::vector<milliseconds>{seconds(1)});
        EXPECT_EQ(requests_for("a.pak"), 2u);
        auto lines = logs.of(kDownloaderLog);
        ASSERT_GE(lines.size(), 2u);
        // The wording tells how far the attempt came: silence before the head fails the request,
        // silence after it fails the reading of the body.
        EXPECT_EQ(lines[0], std::string(mid_body ? "ERROR Stream read failed for "
                                                 : "ERROR HTTP request failed for ") +
                                a.chunk.url + ": no data received for 60 seconds");
        EXPECT_EQ(lines[1], "WARN File a.pak download failed (attempt 1/5): [NetworkError] "
                            "Download interrupted");
        gate->open_all();
    }
}

TEST_F(DownloadLoop, CancelDuringABackoffWaitEndsBeforeTheNextAttempt) {
    auto a = piece("a.pak", "alpha");
    server.on_next(vt::release_route("a.pak"), 1, vt::Reply::status_only(500));
    // Runs inside the recorded wait, between the first and the second attempt. The flag is thus
    // first seen after the wait, and the second request is never sent.
    during_wait = [&] { cancel = true; };
    ASSERT_EQ(run({a}).value(), DownloadOutcome::Cancelled);
    EXPECT_EQ(waits, std::vector<milliseconds>{seconds(1)});
    EXPECT_EQ(requests_for("a.pak"), 1u);
    EXPECT_TRUE(tmp_files().empty());
}

TEST_F(DownloadLoop, PauseDuringABackoffWaitEndsTheNextAttempt) {
    auto a = piece("a.pak", "alpha");
    server.on_next(vt::release_route("a.pak"), 1, vt::Reply::status_only(500));
    // In contrast to cancel, a pause is noticed by the next attempt itself. The outcome is Paused
    // and no further wait is recorded.
    during_wait = [&] { paused = true; };
    ASSERT_EQ(run({a}).value(), DownloadOutcome::Paused);
    EXPECT_EQ(waits.size(), 1u); // the next attempt starts and ends at its first look
    EXPECT_FALSE(fs::exists(dir / "a.pak"));
    EXPECT_TRUE(tmp_files().empty());
}

TEST_F(DownloadLoop, FlagsAreLookedAtBeforeEachFileCancelFirst) {
    auto a = piece("a.pak", "alpha");
    paused = true;
    EXPECT_EQ(run({a}).value(), DownloadOutcome::Paused);
    // The pause is still set, so this run sees both flags, and cancel wins.
    cancel = true;
    EXPECT_EQ(run({a}).value(), DownloadOutcome::Cancelled);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(app.events().empty());
}

TEST(DownloadTimingTest, ABackoffWaitEndsWhenCancelIsSet) {
    std::atomic<bool> cancel{false};
    // Tests the wait that the other tests replace. An hour is far beyond the test, so only the
    // flag can end it.
    auto waiting = std::async(std::launch::async,
                              [&] { wait_unless_cancelled(std::chrono::hours(1), cancel); });
    // Still waiting after 50 ms, so the function did not simply return at once.
    EXPECT_EQ(waiting.wait_for(milliseconds(50)), std::future_status::timeout);
    cancel = true;
    waiting.get(); // a wait that ignored the flag would hang here until the test times out
}

TEST_F(DownloadLoop, ProgressCountsBytesInFlightAndStartsFromTheSession) {
    auto done = piece("done.pak", "xxxx");
    auto b = piece("b.pak", std::string(20, 'b'), false);
    auto gate = std::make_shared<vt::Gate>();
    vt::Reply gated = vt::Reply::ok(std::string(20, 'b'));
    gated.piece_size = 10;
    gated.gate = gate;
    server.on(vt::release_route("b.pak"), gated);
    vt::write_file(dir / "done.pak", "xxxx");
    // Each read moves the time by 0.3 s, so two reports are never too close together and the rate
    // has a time to divide by.
    clock.step = 300'000'000; // every report is due

    // The plan holds 4 + 20 = 24 bytes, of which the session already counts the 4 of done.pak.
    SharedSession session(new_download_session("LIVE", "v1", 24));
    session.value.completed_chunk_hashes = {done.chunk.sha256};
    session.value.bytes_downloaded = 4;
    auto running = std::async(std::launch::async, [&] { return run({done, b}, session); });
    gate->open(1);
    ASSERT_TRUE(gate->wait_until_waiting(1));
    ASSERT_TRUE(app.wait_for_event("patch:progress"));
    vt::eventually([&] { return app.payloads("patch:progress").size() >= 2; });
    auto mid = app.payloads("patch:progress");
    // One report for the file found in place and one for the first 10 bytes of b.pak. The gate
    // holds the rest, so no more data arrives to cause a third.
    ASSERT_EQ(mid.size(), 2u);
    EXPECT_EQ(mid[0]["currentFile"], "done.pak");
    EXPECT_EQ(mid[0]["bytesDownloaded"], 4); // found in place: no bytes added twice
    EXPECT_EQ(mid[0]["chunksComplete"], 1);
    EXPECT_EQ(mid[1]["currentFile"], "b.pak");
    EXPECT_EQ(mid[1]["bytesDownloaded"], 14); // 4 recorded + 10 in flight
    // A piece in flight adds its bytes but is not complete, so the count of pieces stays at 1.
    EXPECT_EQ(mid[1]["chunksComplete"], 1);
    EXPECT_EQ(mid[1]["chunksTotal"], 2);
    EXPECT_GT(mid[1]["speedBps"].get<std::uint64_t>(), 0u);
    gate->open_all();
    ASSERT_EQ(running.get().value(), DownloadOutcome::Completed);
    auto last = app.payloads("patch:progress").back();
    EXPECT_EQ(last["bytesDownloaded"], 24);
    EXPECT_EQ(last["chunksComplete"], 2);
}

// Two pieces of the same content: the second adds its bytes too, so the reports never go back
// and the last one shows the whole plan (the session still records each digest once). A resumed
// run starts from the session's counts and does not count its finished piece again.
TEST_F(DownloadLoop, ProgressNeverGoesBackAndEndsAtTheTotal) {
    const std::string content(20, 't');
    // Same content and so the same digest, but two paths, both of which have to be written.
    auto first = piece("first.pak", content, false);
    auto second = piece("copy/second.pak", content, false);
    auto streamed = vt::Reply::ok(content);
    streamed.piece_size = 10;
    server.on(vt::release_route("first.pak"), streamed);
    server.on(vt::release_route("copy/second.pak"), streamed);
    clock.step = 300'000'000; // every report is due

    // Compares each report with the one before, then checks that the last shows the whole plan: 2
    // x 20 = 40 bytes in 2 pieces.
    auto check = [&](const std::vector<Json> &reports) {
        ASSERT_FALSE(reports.empty());
        for (std::size_t i = 1; i < reports.size(); ++i) {
            EXPECT_GE(reports[i]["bytesDownloaded"], reports[i - 1]["bytesDownloaded"]) << i;
            EXPECT_GE(reports[i]["chunksComplete"], reports[i - 1]["chunksComplete"]) << i;
        }
        EXPECT_EQ(reports.back()["bytesDownloaded"], 40);
        EXPECT_EQ(reports.back()["chunksComplete"], 2);
    };
    SharedSession session(new_download_session("LIVE", "v1", 40));
    ASSERT_EQ(run({first, second}, session).value(), DownloadOutcome::Completed);
    check(app.payloads("patch:progress"));
    // Half of the 40 reported: the session adds bytes only for a new digest, while progress counts
    // each file written.
    EXPECT_EQ(session.value.bytes_downloaded, 20u);

    // Resumed after the first piece: it is found in place and not counted twice.
    fs::remove(dir / "copy/second.pak");
    // Drops the reports of the first run, so that front() below is the first report of the resumed
    // one.
    app.clear_events();
    SharedSession resumed(new_download_session("LIVE", "v1", 40));
    resumed.value.completed_chunk_hashes = {first.chunk.sha256};
    resumed.value.bytes_downloaded = 20;
    ASSERT_EQ(run({first, second}, resumed).value(), DownloadOutcome::Completed);
    auto reports = app.payloads("patch:progress");
    check(reports);
    // The first report is for the piece found in place. It shows the 20 bytes from the session,
    // not 40, which would mean they had been added again.
    EXPECT_EQ(reports.front()["bytesDownloaded"], 20);
}

TEST_F(DownloadLoop, AnExceptionInsideTheTransferReachesTheCaller) {
    // The report after the first block reads the clock inside the HTTP library's callback.
    auto broken = timing();
    // The counter is shared because the clock is copied when it is stored and passed on, and all
    // copies have to count together. The first read succeeds, so the run gets started, and the
    // second throws.
    broken.clock = [reads = std::make_shared<int>(0)] {
        if ((*reads)++ > 0)
            throw std::runtime_error("clock broke");
        return SteadyClock::time_point{};
    };
    auto a = piece("a.pak", "alpha");
    SharedSession session(new_download_session("LIVE", "v1", 5));
    // Calls the task directly, since run() would put in the fixture's own timing. The original
    // exception type has to arrive, not a download error made from it.
    EXPECT_THROW(download_task(app.app(), client, dir, {a}, session, paused, cancel, 5, 4, broken),
                 std::runtime_error);
    // The exception ends the run before the piece is recorded or renamed into place, so a later
    // run fetches it afresh.
    EXPECT_TRUE(session.value.completed_chunk_hashes.empty());
    EXPECT_FALSE(fs::exists(dir / "a.pak"));
}
