// The whole self-update in real processes: a running build (0.2.4) checks a loopback feed,
// downloads and installs a signed package of a small stand-in build (0.2.5), releases the single
// instance and replaces itself with the new build, which starts and reports its version.
#include "platform/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_feed.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vx;
namespace vt = vx::testing;

namespace {

[[maybe_unused]] void place_build(const std::filesystem::path &program,
                                  const std::filesystem::path &folder, const std::string &version) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(program, folder / "vx-launcher");
    std::filesystem::permissions(folder / "vx-launcher", std::filesystem::perms(0755));
    vt::write_file(folder / "version.txt", version + "\n");
}

[[maybe_unused]] std::vector<Json> report_lines(const std::filesystem::path &file) {
    std::vector<Json> lines;
    std::istringstream in(vt::read_file(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(Json::parse(line));
    return lines;
}

} // namespace

TEST(UpdaterRestart, TheNewBuildIsInstalledStartedAndReportsItsVersion) {
#ifndef VX_TEST_BUILD
    GTEST_SKIP() << "the feed and key can be replaced only in test builds";
#else
    vt::TempDir dir;
    vt::UpdateServer server;
    auto keys = vt::make_minisign_keys(dir / "keys");
    auto install = dir / "apps" / "vx";
    place_build(VX_UPDATE_HOST_BINARY, install, "0.2.4");
    vt::write_installed_list(install, {"vx-launcher", "version.txt"});

    auto build = dir / "build-0.2.5";
    place_build(VX_STAND_IN_LAUNCHER, build, "0.2.5");
    vt::write_file(build / "resources" / "readme.txt", "the stand-in build");
    auto package = dir / "vx-launcher-0.2.5.tar.gz";
    vt::write_file(package, vt::tar_gz_of_folder(build));
    vt::Reply pieces;
    pieces.piece_size = 4096;
    vt::publish_update(server,
                       {"0.2.5", vt::read_file(package),
                        vt::minisign_sign(keys, package, "timestamp:1\tversion:0.2.5"), "Fixes"},
                       pieces);

    auto runtime = dir / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms(0700));
    auto report = dir / "report.jsonl";
    auto child = platform::start_process({install / "vx-launcher",
                                          {},
                                          dir.path(),
                                          {{"VX_TEST_UPDATE_ENDPOINT", vt::feed_endpoint(server)},
                                           {"VX_TEST_UPDATE_PUBKEY", keys.public_base64()},
                                           {"HOME", dir.path().string()},
                                           {"XDG_DATA_HOME", (dir / "data").string()},
                                           {"XDG_RUNTIME_DIR", runtime.string()},
                                           {"VX_HOST_REPORT", report.string()},
                                           {"VX_HOST_UPDATE_FROM", "0.2.4"}}});
    ASSERT_TRUE(child) << child.error().text;
    auto status = child->wait();
    ASSERT_TRUE(status);
    auto lines = report_lines(report);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(status->code, 0) << vt::read_file(report);

    // The old build: started, took the instance, announced the update and downloaded it.
    EXPECT_EQ(lines.front()["version"], "0.2.4");
    auto pid = lines.front()["pid"];
    std::vector<std::string> emitted;
    std::uint64_t downloaded = 0;
    for (const auto &line : lines) {
        if (line["event"] == "emit") {
            emitted.push_back(line["name"]);
            if (line["name"] == "update:download-progress")
                downloaded = line["payload"]["bytesDownloaded"];
        }
        if (line["event"] == "reply") {
            EXPECT_EQ(line["command"], "check_for_update") << line.dump();
        }
    }
    ASSERT_GE(emitted.size(), 3u) << vt::read_file(report);
    EXPECT_EQ(emitted.front(), "update:available");
    EXPECT_EQ(emitted.back(), "update:ready");
    EXPECT_EQ(downloaded, std::filesystem::file_size(package));

    // The new build: the same process, started afresh with only the standard streams, and the
    // single-instance lock free for it.
    const auto &last = lines.back();
    EXPECT_EQ(last["event"], "started");
    EXPECT_EQ(last["version"], "0.2.5");
    EXPECT_EQ(last["pid"], pid);
    EXPECT_EQ(last["fds"], "0,1,2");
    EXPECT_EQ(last["instanceLock"], true);

    EXPECT_EQ(vt::read_file(install / "vx-launcher"), vt::read_file(VX_STAND_IN_LAUNCHER));
    EXPECT_EQ(vt::read_file(install / "resources" / "readme.txt"), "the stand-in build");
    EXPECT_EQ(vt::read_file(dir / "apps" / "vx.old" / "vx-launcher"),
              vt::read_file(VX_UPDATE_HOST_BINARY));
    EXPECT_FALSE(std::filesystem::exists(runtime / "com.vexmoor.launcher" / "instance.sock"));
#endif
}
