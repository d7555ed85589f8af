// The progress reporter under an injected clock, the event payloads, and the two install queries.
#include "patcher/install_queries.h"
#include "patcher/progress.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_app.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vx::patcher;
using namespace std::chrono_literals;

namespace {

// Drives the download progress reporter with a clock the test sets by hand, and checks the event
// payloads and the queries for free space and missing files. The harness stands in for the
// download loop: each call to at() moves the time, asks for one report out of 1000 bytes and 10
// chunks, and stores whatever goes out. The number of stored reports thus shows which requests
// were held back. The tracker carries the byte counts, the current file and the time of the last
// report from one call to the next. Payload checks compare exact JSON text, key order included.
struct Harness {
    ProgressTracker tracker;
    SteadyClock::time_point start{};
    SteadyClock::duration elapsed{};
    std::vector<PatchProgress> sent;

    Harness() {
        // The lambda reads elapsed through this at each call, so a new time takes effect at once,
        // and the harness must stay at one address while its tracker is in use.
        tracker.clock = [this] { return start + elapsed; };
    }
    void at(SteadyClock::duration t, bool force = false) {
        elapsed = t;
        report_download_progress(
            tracker, 1000, 10, start, [this](const PatchProgress &p) { sent.push_back(p); }, force);
    }
};

} // namespace

TEST(DownloadProgress, UnforcedReportsAreSpacedBy250Milliseconds) {
    Harness h;
    for (auto t : {0ms, 100ms, 200ms, 249ms})
        h.at(t);
    EXPECT_TRUE(h.sent.empty()) << "the first unforced report waits 250 ms after the start";
    // The interval runs from the last report, not along a fixed grid: 500 is exactly 250 after 250
    // and goes out, 700 is only 200 after 500, and 800 is 300 after it.
    for (auto t : {250ms, 300ms, 400ms, 500ms, 600ms, 700ms, 800ms})
        h.at(t);
    EXPECT_EQ(h.sent.size(), 3u); // at 250, 500 and 800 ms (750 was never asked)
    // The time is kept in nanoseconds. start is the clock's zero point here, so 800 ms reads as
    // 800,000,000.
    EXPECT_EQ(h.tracker.last_emit_ns.load(), 800'000'000u);
}

TEST(DownloadProgress, ForcedReportsAlwaysGoOutAndRestartTheInterval) {
    Harness h;
    h.at(250ms);
    // Only 10 ms after the last report, yet it goes out. The next unforced one is then due at 260
    // + 250 = 510 ms, which is why 509 is still held back.
    h.at(260ms, true);
    EXPECT_EQ(h.sent.size(), 2u);
    h.at(400ms);
    h.at(509ms);
    EXPECT_EQ(h.sent.size(), 2u);
    h.at(510ms);
    EXPECT_EQ(h.sent.size(), 3u);
    h.at(511ms, true);
    h.at(512ms, true);
    EXPECT_EQ(h.sent.size(), 5u);
}

TEST(DownloadProgress, SpeedAndTimeLeft) {
    Harness h;
    // Reported bytes are the finished ones plus those in flight: 300 + 100 = 400.
    h.tracker.completed_bytes = 300;
    h.tracker.in_flight_bytes = 100;
    h.tracker.chunks_complete = 3;
    h.tracker.set_current_file("Data/a.pak");
    h.at(400ms, true);
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0], (PatchProgress{400, 1000, 0, 0.0, "Data/a.pak", 3, 10}))
        << "no speed in the first half second";
    // 400 bytes in 2 s make 200 bytes per second, and the 600 bytes left at that speed take 3 s.
    h.at(2s, true);
    EXPECT_EQ(h.sent[1].speed_bps, 200u);
    EXPECT_DOUBLE_EQ(h.sent[1].eta_seconds, 3.0);
    h.tracker.completed_bytes = 1500; // more than the total: no negative time left
    h.at(3s, true);
    // The byte count is passed on uncapped, 1500 + 100, although the total is 1000.
    EXPECT_EQ(h.sent[2].bytes_downloaded, 1600u);
    EXPECT_DOUBLE_EQ(h.sent[2].eta_seconds, 0.0);
    EXPECT_EQ(
        vx::record::to_compact_text(h.sent[0]),
        R"({"bytesDownloaded":400,"totalBytes":1000,"speedBps":0,"etaSeconds":0.0,"currentFile":"Data/a.pak","chunksComplete":3,"chunksTotal":10})");
}

TEST(DownloadProgress, CurrentFileIsEmptyWhileTheLoopChangesIt) {
    Harness h;
    h.tracker.set_current_file("a.pak");
    std::unique_lock held(h.tracker.current_file_mutex);
    // The mutex is held during the whole report. The report still goes out, with an empty name in
    // place of "a.pak", so a busy name never delays progress.
    h.at(1s, true);
    held.unlock();
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].current_file, "");
}

TEST(DownloadProgress, ConcurrentUnforcedCallersEmitOnce) {
    Harness h;
    // Set before the threads start and left alone while they read it. All 800 calls see 300 ms, so
    // once one of them has claimed the report, the others are 0 ms after it.
    h.elapsed = 300ms;
    std::atomic<int> sent{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 100; ++k)
                report_download_progress(
                    h.tracker, 1, 1, h.start, [&](const PatchProgress &) { ++sent; }, false);
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(sent.load(), 1);
}

TEST(PatchEvents, PayloadsAreWrittenInTheirKeyOrder) {
    using vx::record::to_compact_text;
    EXPECT_EQ(to_compact_text(PatchPaused{10, 20}), R"({"bytesDownloaded":10,"totalBytes":20})");
    EXPECT_EQ(to_compact_text(PatchComplete{"LIVE", "v", 2, 1.5}),
              R"({"channel":"LIVE","version":"v","filesPatched":2,"duration":1.5})");
    EXPECT_EQ(to_compact_text(PatchComplete{"LIVE", "v", 0, 0.0}),
              R"({"channel":"LIVE","version":"v","filesPatched":0,"duration":0.0})");
    EXPECT_EQ(to_compact_text(LockedFile{"Path: /g/a.dll"}), R"({"path":"Path: /g/a.dll"})");
    PatchError locked{PatchErrorCode::FileLocked, "A game file is in use", "Path: /g/b.dll", true};
    // The path of the locked file is taken from the error's detail as it stands, prefix included;
    // an error without a detail gives an empty path.
    EXPECT_EQ(locked_file_from(locked).path, "Path: /g/b.dll");
    locked.detail.reset();
    EXPECT_EQ(locked_file_from(locked).path, "");
    // A total of zero gives 0 percent instead of a division by zero.
    EXPECT_EQ(to_compact_text(make_update_progress(5, 0)),
              R"({"bytesDownloaded":5,"totalBytes":0,"percent":0.0})");
    EXPECT_EQ(to_compact_text(make_update_progress(1, 4)),
              R"({"bytesDownloaded":1,"totalBytes":4,"percent":25.0})");
}

TEST(PatchEvents, EmitPatchProgressBroadcastsTheRecord) {
    vx::testing::TestApp app;
    // Each field has a different value, so two fields written under each other's key would show.
    emit_patch_progress(app.app(), PatchProgress{1, 2, 3, 0.5, "f", 4, 5});
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0].name, "patch:progress");
    EXPECT_EQ(
        vx::to_compact(app.events()[0].payload),
        R"({"bytesDownloaded":1,"totalBytes":2,"speedBps":3,"etaSeconds":0.5,"currentFile":"f","chunksComplete":4,"chunksTotal":5})");
}

TEST(InstallQueries, DiskFreeBytes) {
    vx::testing::TempDir dir;
    EXPECT_GT(disk_free_bytes(dir.path().string()), 0u);
    // A folder that cannot be queried counts as 0 bytes free, so callers cannot tell this failure
    // from a full disk.
    EXPECT_EQ(disk_free_bytes((dir / "no/such/folder").string()), 0u);
    {
        ScopedDiskFreeBytes fake([](std::string_view path) { return path == "/games" ? 42u : 0u; });
        EXPECT_EQ(disk_free_bytes("/games"), 42u);
    }
    EXPECT_EQ(disk_free_bytes("/games/no/such/folder"), 0u);
}

TEST(InstallQueries, FileIsMissingOnlyWhenNothingIsThere) {
    vx::testing::TempDir dir;
    vx::testing::write_file(dir / "install/Data/a.pak", "a");
    vx::testing::write_file(dir / "outside.pak", "o");
    auto install = dir / "install";
    // Size 99 and digest "x" do not fit the one-byte files written above: the query looks at
    // presence, not at content.
    auto entry = [](std::string path) { return ManifestFile{std::move(path), 99, "x", {}}; };
    EXPECT_FALSE(is_file_missing(install, entry("Data/a.pak")));
    EXPECT_FALSE(is_file_missing(install, entry("Data"))); // a folder is something
    EXPECT_TRUE(is_file_missing(install, entry("Data/b.pak")));
    // The file exists, but outside the install folder, so it counts as missing, whether reached by
    // climbing or by an absolute path.
    EXPECT_TRUE(is_file_missing(install, entry("../outside.pak")));
    EXPECT_TRUE(is_file_missing(install, entry((dir / "outside.pak").string())));
    std::filesystem::create_symlink(dir / "nowhere", install / "dangling");
    // The link itself is there; what counts is that it leads to nothing.
    EXPECT_TRUE(is_file_missing(install, entry("dangling")));
}
