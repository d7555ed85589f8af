// install_dxvk and remove_dxvk through the dispatcher, with archives built here and served by the
// loopback update server in place of the release.
#include "commands/dxvk/dxvk_download.h"
#include "commands/dxvk/dxvk_release.h"
#include "patcher/staging.h"
#include "platform/file_removal.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"
#include "tests/support/update_server.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stop_token>
#include <thread>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDxvkLog = "vx_launcher_lib::commands::dxvk";

// For a link, `content` holds the target instead of file data.
struct TarEntry {
    std::string path;
    std::string content;
    bool symlink = false;
};

// Write callback for libarchive, which passes the string back as `out`. The returned count tells
// it how many bytes were taken, so it must be the full size.
la_ssize_t append_bytes(archive *, void *out, const void *data, size_t size) {
    static_cast<std::string *>(out)->append(static_cast<const char *>(data), size);
    return static_cast<la_ssize_t>(size);
}

// A gzip-compressed tar archive holding the entries in order.
std::string tar_gz(const std::vector<TarEntry> &entries) {
    // The callback appends here through a pointer, so the string has to outlive the archive
    // handle.
    std::string out;
    archive *a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open(a, &out, nullptr, append_bytes, nullptr);
    for (const auto &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, 0644);
        // A link has no data block: its target travels in the header.
        if (e.symlink) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.c_str());
            archive_write_header(a, entry);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            // Tar stores the length in the header, ahead of the data, so the size has to be set
            // before the header is written.
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
            archive_write_header(a, entry);
            archive_write_data(a, e.content.data(), e.content.size());
        }
        archive_entry_free(entry);
    }
    // Closing writes the end-of-archive marker and flushes the gzip stream; returning `out` before
    // this would give a truncated archive.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

std::string sha256(std::string_view bytes) {
    patcher::StreamDigest digest(patcher::DigestKind::Sha256);
    digest.update(bytes);
    return digest.finish_hex();
}

// The order is also the order of the archive entries, and so of the extraction log lines: the
// install test expects d3d9.dll first.
const std::vector<std::string> kDlls = {"d3d9.dll", "d3d10core.dll", "d3d11.dll", "dxgi.dll"};

// Both folders use the same file names with different contents, so a DLL taken from x64 shows up
// when the installed text is compared.
std::vector<TarEntry> release_entries() {
    std::vector<TarEntry> entries{{"dxvk-2.7.1/", ""}};
    for (const auto &dll : kDlls) {
        entries.push_back({"dxvk-2.7.1/x64/" + dll, "64-bit " + dll});
        entries.push_back({"dxvk-2.7.1/x32/" + dll, "32-bit " + dll});
    }
    // Comes after the real d3d9.dll, so a match that ignored case would count a fifth DLL and
    // change the log.
    entries.push_back({"dxvk-2.7.1/x32/D3D9.dll", "wrong case"});
    entries.push_back({"dxvk-2.7.1/x32/d3d8.dll", "not ours"});
    entries.push_back({"dxvk-2.7.1/setup_dxvk.sh", "#!/bin/sh"});
    return entries;
}

// Directory iteration has no fixed order, hence the sort. It goes by byte value, which puts
// upper-case DAZAvo.exe ahead of the DLLs. Comparing the full listing also catches leftover
// temporary files.
std::vector<std::string> listing(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Members are built in the order declared and destroyed in reverse, which the fixture relies on:
// `install` needs `app` to exist, and the release override ends before the server it points to.
class Dxvk : public ::testing::Test {
protected:
    vt::UpdateServer server;
    vt::TestApp app;
    fs::path install = app.root() / "game";
    std::optional<commands::dxvk::ScopedDxvkRelease> release;

    void SetUp() override {
#ifndef VX_TEST_BUILD
        // Skipping in SetUp keeps the test body from running, so no test of this fixture downloads
        // from the real release address.
        GTEST_SKIP() << "the DXVK release can only be replaced in a test build";
#endif
        fs::create_directories(install);
        // Stands for a file the commands must leave alone; it is expected in the folder listings
        // below, including those after a failure.
        vt::write_file(install / "DAZAvo.exe", "MZ");
    }

    // Serves `archive` as the release (of `size` bytes, the archive's own by default); false when
    // this build does not take an override.
    bool serve(const std::string &archive, std::optional<std::string> digest = std::nullopt,
               std::optional<std::uint64_t> size = std::nullopt) {
        // The digest and size describe the served bytes unless given, so a test can falsify one
        // and leave the other right. Registering the same path again replaces the earlier answer.
        server.on("/dxvk.tar.gz", vt::Reply::ok(archive));
        return use_release({server.url("/dxvk.tar.gz"), digest.value_or(sha256(archive)),
                            size.value_or(archive.size())});
    }
    bool use_release(commands::dxvk::DxvkRelease replacement) {
        // The old override is ended before the new one starts, so the two never overlap.
        release.reset();
        release.emplace(std::move(replacement));
        return release->accepted();
    }

    dispatch::Reply install_dxvk(std::optional<fs::path> folder = std::nullopt) {
        return app.invoke("install_dxvk", Json{{"installPath", folder.value_or(install).string()}});
    }
};

// A macro, so that a failed ASSERT leaves the test body itself and not just a helper. It is
// variadic to pass on the optional digest and size.
#define SERVE(...)                                                                                 \
    ASSERT_TRUE(serve(__VA_ARGS__)) << "this test build did not take the DXVK release given"

} // namespace

TEST_F(Dxvk, InstallWritesExactlyTheFour32BitDlls) {
    SERVE(tar_gz(release_entries()));
    // An existing DLL has to be replaced, not kept or reported as a conflict.
    vt::write_file(install / "d3d9.dll", "an older copy");
    vt::write_file(app.root() / "outside.dll", "outside");
    fs::create_symlink(app.root() / "outside.dll", install / "dxgi.dll"); // planted link

    vt::LogCapture logs;
    auto reply = install_dxvk();
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    for (const auto &dll : kDlls)
        EXPECT_EQ(vt::read_file(install / dll), "32-bit " + dll);
    // The link must give way to a regular file. Had the DLL been written through it, outside.dll
    // would now hold the DLL's text.
    EXPECT_FALSE(fs::is_symlink(install / "dxgi.dll"));
    EXPECT_EQ(vt::read_file(app.root() / "outside.dll"), "outside");
    EXPECT_EQ(listing(install), (std::vector<std::string>{"DAZAvo.exe", "d3d10core.dll",
                                                          "d3d11.dll", "d3d9.dll", "dxgi.dll"}));
    auto lines = logs.lines(kDxvkLog);
    // Two lines for the download, four for the DLLs and one for the end make seven, so the closing
    // line has index 6.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "INFO Downloading DXVK from " + server.url("/dxvk.tar.gz"));
    EXPECT_TRUE(lines[1].starts_with("INFO Downloaded ")) << lines[1];
    EXPECT_EQ(lines[2], "INFO Extracted DXVK: d3d9.dll -> " + (install / "d3d9.dll").string());
    EXPECT_EQ(lines[6], "INFO DXVK install complete — 4 DLLs extracted");
}

TEST_F(Dxvk, ArchiveEdgeCases) {
    // A DLL listed twice: the second copy wins and both count.
    SERVE(tar_gz({{"dxvk-2.7.1/x32/d3d9.dll", "first"}, {"dxvk-2.7.1/x32/d3d9.dll", "second"}}));
    vt::LogCapture logs;
    ASSERT_TRUE(install_dxvk().ok);
    EXPECT_EQ(vt::read_file(install / "d3d9.dll"), "second");
    EXPECT_EQ(logs.lines(kDxvkLog).back(), "INFO DXVK install complete — 2 DLLs extracted");

    // Only links, other folders and other names: nothing is taken.
    fs::remove(install / "d3d9.dll");
    // Each entry misses on one point: the first has the right path but is a link, the second lies
    // in x64, the third differs in case.
    serve(tar_gz({{"dxvk-2.7.1/x32/d3d9.dll", "/etc/passwd", true},
                  {"dxvk-2.7.1/x64/d3d11.dll", "64"},
                  {"dxvk-2.7.1/x32/DXGI.dll", "case"}}));
    EXPECT_EQ(error_text(install_dxvk()), "No x32 DLLs found in DXVK archive");
    EXPECT_EQ(listing(install), std::vector<std::string>{"DAZAvo.exe"});

    // The digest is computed from these same bytes, so the integrity check passes and the failure
    // comes from reading the archive.
    serve("this is not a gzip stream");
    EXPECT_TRUE(error_text(install_dxvk()).starts_with("tar ")) << "read or entry error";
}

TEST_F(Dxvk, AnArchiveThatIsNotTheReleaseIsRefusedBeforeAnythingIsWritten) {
    auto archive = tar_gz(release_entries());
    // The size is right and the digest is wrong, so the refusal rests on the digest alone.
    SERVE(archive, std::string(64, '0'));
    auto text = error_text(install_dxvk());
    EXPECT_TRUE(text.starts_with("DXVK archive failed its integrity check: expected " +
                                 std::to_string(archive.size()) + " bytes with SHA-256 " +
                                 std::string(64, '0')))
        << text;
    EXPECT_EQ(listing(install), std::vector<std::string>{"DAZAvo.exe"});

    // More bytes than the release has: refused by the announced length, or cut off at the
    // release's size when none is announced.
    for (bool announced : {true, false}) {
        // Chunked transfer carries no Content-Length, so in the second round the excess can be
        // noticed only while the body arrives. Both rounds must give the same text, and the size
        // is reported although the digest would not match either.
        auto longer = vt::Reply::ok(archive + std::string(100000, 'x'));
        longer.chunked = !announced;
        server.on("/dxvk.tar.gz", longer);
        // Makes the count below belong to this round, where exactly one request shows that the
        // refusal is not retried.
        server.clear_requests();
        EXPECT_EQ(error_text(install_dxvk()),
                  "Failed to read DXVK response body: the archive is larger than the release's " +
                      std::to_string(archive.size()) + " bytes")
            << announced;
        EXPECT_EQ(server.request_count("/dxvk.tar.gz"), 1u);
        EXPECT_EQ(listing(install), std::vector<std::string>{"DAZAvo.exe"});
    }
}

// The release's deadline is kept on a clock the test moves: while the server holds the request
// without a word, and while the body trickles in one small piece after another (which no minimum
// speed would end). The clock passes the deadline from its second look after the test's
// condition holds: the look before may come just before the download took in what had come.
TEST_F(Dxvk, ADownloadIsEndedAtItsDeadlineWhetherSilentOrTrickling) {
    // 1 << 20 is 1048576, the total in the expected messages. In the silent case the server
    // announces nothing, so that figure can come only from the release's own size.
    const std::string body(1 << 20, 'x');
    struct Case {
        const char *what;
        bool trickling;
        std::string error; // a prefix
    };
    const Case cases[] = {
        {"silent", false,
         "Failed to download DXVK: Operation timed out after 900000 milliseconds with 0 out of "
         "1048576 bytes received"},
        {"trickling", true,
         "Failed to read DXVK response body: Operation timed out after 900000 milliseconds with "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Shared because the server's reply and this test both use the gate.
        auto gate = std::make_shared<vt::Gate>();
        auto reply = vt::Reply::silent();
        if (c.trickling) {
            reply = vt::Reply::ok(body);
            // At 16 bytes a piece the body needs 65536 pieces, so it is far from complete when the
            // deadline strikes.
            reply.piece_size = 16;
            reply.gate = gate;
        }
        server.on("/dxvk.tar.gz", reply);
        server.clear_requests();
        // Digest and size are both right, leaving the deadline as the one thing that should end
        // the download.
        ASSERT_TRUE(use_release({server.url("/dxvk.tar.gz"), sha256(body), body.size()}));
        // The zero timeout makes this a poll that does not hold up the clock. Trickling waits for
        // eight pieces, 128 bytes, to have been let through; the silent case waits for the request
        // to reach the server.
        const auto condition = [&] {
            return c.trickling ? gate->wait_until_waiting(8, std::chrono::milliseconds(0))
                               : server.request_count("/dxvk.tar.gz") > 0;
        };
        // Counts the looks at the clock made once the condition holds, since the short-circuit
        // skips the increment before that. The first such look makes it 1 and still returns the
        // start; the second makes it 2 and returns the late time. It is atomic because the clock
        // may be read from another thread.
        std::atomic<int> looks_after{0};
        commands::dxvk::ScopedDxvkClock clock([&] {
            const std::chrono::steady_clock::time_point start;
            if (!condition() || ++looks_after < 2)
                return start;
            // The limit is 900000 milliseconds, or 15 minutes, so an hour is well beyond it
            // without any real waiting.
            return start + std::chrono::hours(1);
        });
        // Lets one piece through each time the server waits for the next, until the test ends.
        std::jthread trickle([&](std::stop_token stop) {
            // In the silent case the loop ends at once. Otherwise the 20 millisecond limit on each
            // wait lets it notice the stop request, which the jthread makes on destruction before
            // joining. `passed` grows only after a piece is released, so the next wait is for the
            // piece after it.
            for (std::size_t passed = 0; c.trickling && !stop.stop_requested();) {
                if (gate->wait_until_waiting(passed, std::chrono::milliseconds(20))) {
                    gate->open(1);
                    ++passed;
                }
            }
        });
        vt::LogCapture logs;
        auto text = error_text(install_dxvk());
        EXPECT_TRUE(text.starts_with(c.error)) << text;
        // The bytes received in the trickling case depend on timing, so the text is checked on
        // both sides of that number.
        EXPECT_TRUE(text.ends_with(" out of 1048576 bytes received")) << text;
        // The single line is the one announcing the download, logged before any data arrives.
        EXPECT_EQ(logs.lines(kDxvkLog).size(), 1u) << "nothing downloaded, nothing extracted";
        EXPECT_EQ(listing(install), std::vector<std::string>{"DAZAvo.exe"});
    }
}

TEST_F(Dxvk, DownloadFailures) {
    SERVE(tar_gz(release_entries()));
    server.clear_requests();
    // The folder is checked before the network is used: the request count must stay at zero.
    EXPECT_EQ(error_text(install_dxvk(app.root() / "missing")), "Install directory does not exist");
    EXPECT_EQ(server.request_count("/dxvk.tar.gz"), 0u);

    // The release still expects the real archive's size and digest, so this shows that the status
    // is judged first.
    server.on("/dxvk.tar.gz", vt::Reply::status_only(404));
    EXPECT_EQ(error_text(install_dxvk()), "DXVK download failed with status 404 Not Found");
    // 599 has no standard reason phrase, which brings out the placeholder text.
    server.on("/dxvk.tar.gz", vt::Reply::status_only(599));
    EXPECT_EQ(error_text(install_dxvk()),
              "DXVK download failed with status 599 <unknown status code>");

    // Laid over the fixture's override for the rest of the test. The empty digest and zero size do
    // not matter, because the connection already fails.
    commands::dxvk::ScopedDxvkRelease closed(
        {"http://127.0.0.1:" + std::to_string(vt::closed_loopback_port()) + "/x", "", 0});
    EXPECT_TRUE(error_text(install_dxvk()).starts_with("Failed to download DXVK: "));
    EXPECT_EQ(listing(install), std::vector<std::string>{"DAZAvo.exe"});
}

// A plain test, not one of the fixture, because removal needs no release and so should not be
// skipped with the downloads.
TEST(RemoveDxvk, RemovesTheDllsInOrderAndStopsAtTheFirstFailure) {
    vt::TestApp app;
    auto install = app.root() / "game";
    // Just one of the four DLLs is present. The missing ones are passed over without an error or a
    // log line.
    vt::write_file(install / "dxgi.dll", "x");
    vt::LogCapture logs;
    auto reply = app.invoke("remove_dxvk", Json{{"installPath", install.string()}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    EXPECT_FALSE(fs::exists(install / "dxgi.dll"));
    EXPECT_EQ(logs.lines(kDxvkLog),
              (std::vector<std::string>{"INFO Removed DXVK DLL: " + (install / "dxgi.dll").string(),
                                        "INFO DXVK removal complete"}));

    for (const auto &dll : kDlls)
        vt::write_file(install / dll, "x");
    {
        // Fails the removal of one name; the empty error code lets the others go ahead. The block
        // ends the fault before the next part.
        platform::ScopedRemovalFault held([](const fs::path &path) {
            return path.filename() == "d3d9.dll" ? std::error_code(EBUSY, std::system_category())
                                                 : std::error_code();
        });
        EXPECT_EQ(error_text(app.invoke("remove_dxvk", Json{{"installPath", install.string()}})),
                  "Failed to remove d3d9.dll: Device or resource busy (os error 16)");
        // d3d9.dll is tried first, so its failure must leave the other three in place as well.
        for (const auto &dll : kDlls)
            EXPECT_TRUE(fs::exists(install / dll)) << dll;
    }
    // A name that cannot be looked at is a failure, not "absent".
    fs::remove(install / "d3d9.dll");
    // The relative target resolves to the link itself, so following it fails with a loop error.
    // Treating that error as "absent" would report success with the link still there.
    fs::create_symlink("d3d9.dll", install / "d3d9.dll");
    EXPECT_TRUE(error_text(app.invoke("remove_dxvk", Json{{"installPath", install.string()}}))
                    .starts_with("Failed to remove d3d9.dll: Too many levels of symbolic links"));

    // A folder that does not exist counts as nothing to remove, whereas installing into one is
    // refused.
    EXPECT_EQ(app.invoke("remove_dxvk", Json{{"installPath", (app.root() / "none").string()}}).json,
              "null");
}
