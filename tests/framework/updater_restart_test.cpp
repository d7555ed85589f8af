// The whole self-update in real processes: a running build (0.2.4) checks a loopback feed,
// downloads and installs a signed package of a small stand-in build (0.2.5), releases the single
// instance and replaces itself with the new build, which starts and reports its version. A
// restart that fails takes the single instance back; a start finishes an update that was cut off
// and leaves alone a folder planted beside it.
#include "framework/updater_install.h"
#include "platform/process.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"
#include "tests/support/update_feed.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace vx;
namespace vt = vx::testing;

namespace {

void place_build(const std::filesystem::path &program, const std::filesystem::path &folder,
                 const std::string &version) {
    std::filesystem::create_directories(folder);
    // copy_file throws when the target exists, so `folder` must not hold a launcher yet.
    std::filesystem::copy_file(program, folder / "vx-launcher");
    std::filesystem::permissions(folder / "vx-launcher", std::filesystem::perms(0755));
    vt::write_file(folder / "version.txt", version + "\n");
}

// The report holds one JSON value per line, appended by the hosts as they run. A line that is not
// valid JSON throws and fails the test that reads it.
std::vector<Json> report_lines(const std::filesystem::path &file) {
    std::vector<Json> lines;
    std::istringstream in(vt::read_file(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(Json::parse(line));
    return lines;
}

// An installed stand-in launcher (0.2.4), the feed and the folders its runs share.
struct Hosts {
    // The keys and the paths below are made from `dir`, so it must be declared before them; being
    // first, it is also destroyed last, after the server.
    vt::TempDir dir;
    vt::UpdateServer server;
    vt::MinisignKeys keys = vt::make_minisign_keys(dir / "keys");
    std::filesystem::path install = dir / "apps" / "vx";
    std::filesystem::path runtime = dir / "run";
    std::filesystem::path report = dir / "report.jsonl";

    Hosts() {
        place_build(VX_UPDATE_HOST_BINARY, install, "0.2.4");
        // The list names the files that belong to the installation. It is itself part of the
        // installed folder, which is why the last test finds .vx-installed-files.json in the
        // rollback copy.
        vt::write_installed_list(install, {"vx-launcher", "version.txt"});
        std::filesystem::create_directories(runtime);
        // A runtime folder under XDG_RUNTIME_DIR has to be accessible to its owner alone.
        std::filesystem::permissions(runtime, std::filesystem::perms(0700));
    }

    // The feed offers the folder `build` as version 0.2.5; answers the package's bytes.
    std::string publish(const std::filesystem::path &build) {
        auto package = dir / "vx-launcher-0.2.5.tar.gz";
        vt::write_file(package, vt::tar_gz_of_folder(build));
        vt::Reply pieces;
        // The package goes out in pieces of 4096 bytes rather than in one write, so the download
        // has steps to report progress on.
        pieces.piece_size = 4096;
        // The signature covers the package file as written above, and its comment names the same
        // version as the feed. Change the version in one place and the other has to follow.
        vt::publish_update(server,
                           {"0.2.5", vt::read_file(package),
                            vt::minisign_sign(keys, package, "timestamp:1\tversion:0.2.5"),
                            "Fixes"},
                           pieces);
        return vt::read_file(package);
    }

    std::expected<platform::ChildProcess, platform::OsError>
    start(const std::filesystem::path &program,
          std::vector<std::pair<std::string, std::string>> env = {}) {
        // The shared settings are added after the caller's own. Since the runs of one Hosts get
        // the same runtime folder and report file, they compete for one single instance and their
        // events land in one list.
        env.insert(env.end(), {{"VX_TEST_UPDATE_ENDPOINT", vt::feed_endpoint(server)},
                               {"VX_TEST_UPDATE_PUBKEY", keys.public_base64()},
                               {"HOME", dir.path().string()},
                               {"XDG_DATA_HOME", (dir / "data").string()},
                               {"XDG_RUNTIME_DIR", runtime.string()},
                               {"VX_HOST_REPORT", report.string()}});
        return platform::start_process({program, {}, dir.path(), std::move(env)});
    }

    // Reads the report afresh on each call, so it can be polled while a host is still writing
    // events.
    bool replied(std::string_view command) const {
        for (const auto &line : report_lines(report))
            if (line["event"] == "reply" && line["command"] == command)
                return true;
        return false;
    }
};

} // namespace

TEST(UpdaterRestart, TheNewBuildIsInstalledStartedAndReportsItsVersion) {
#ifndef VX_TEST_BUILD
    GTEST_SKIP() << "the feed and key can be replaced only in test builds";
#else
    Hosts hosts;
    auto &dir = hosts.dir;
    auto &install = hosts.install;
    auto build = dir / "build-0.2.5";
    place_build(VX_STAND_IN_LAUNCHER, build, "0.2.5");
    // The old build has no such file, so finding it after the update shows that the package's
    // whole folder arrived and not just the launcher.
    vt::write_file(build / "resources" / "readme.txt", "the stand-in build");
    auto package = hosts.publish(build);

    auto child = hosts.start(install / "vx-launcher", {{"VX_HOST_UPDATE_FROM", "0.2.4"}});
    ASSERT_TRUE(child) << child.error().text;
    // One wait covers both builds: the new one takes over the old one's process, so the status is
    // the new build's exit code and the report is complete once this returns.
    auto status = child->wait();
    ASSERT_TRUE(status);
    auto lines = report_lines(hosts.report);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(status->code, 0) << vt::read_file(hosts.report);

    // The old build: started, took the instance, announced the update and downloaded it.
    EXPECT_EQ(lines.front()["version"], "0.2.4");
    // Kept to compare with the last line of the report, which the new build writes.
    auto pid = lines.front()["pid"];
    std::vector<std::string> emitted;
    // Overwritten by each progress event, so after the loop it holds the last count, which must
    // equal the package's size.
    std::uint64_t downloaded = 0;
    for (const auto &line : lines) {
        if (line["event"] == "emit") {
            emitted.push_back(line["name"]);
            if (line["name"] == "update:download-progress")
                downloaded = line["payload"]["bytesDownloaded"];
        }
        // A successful restart replaces the process before download_and_install_update can answer,
        // so a reply to that command here would mean that the restart failed.
        if (line["event"] == "reply") {
            EXPECT_EQ(line["command"], "check_for_update") << line.dump();
        }
    }
    // Three is the least a good run emits: the announcement, at least one progress event and the
    // ready event.
    ASSERT_GE(emitted.size(), 3u) << vt::read_file(hosts.report);
    EXPECT_EQ(emitted.front(), "update:available");
    EXPECT_EQ(emitted.back(), "update:ready");
    EXPECT_EQ(downloaded, package.size());

    // The new build: the same process, started afresh with only the standard streams, and the
    // single-instance lock free for it.
    const auto &last = lines.back();
    EXPECT_EQ(last["event"], "started");
    EXPECT_EQ(last["version"], "0.2.5");
    // An equal process id shows that the program was replaced in place by exec; a build started as
    // a child would have a new one.
    EXPECT_EQ(last["pid"], pid);
    // A descriptor opened without close-on-exec in the old build would survive into the new one
    // and be listed here.
    EXPECT_EQ(last["fds"], "0,1,2");
    EXPECT_EQ(last["instanceLock"], true);

    EXPECT_EQ(vt::read_file(install / "vx-launcher"), vt::read_file(VX_STAND_IN_LAUNCHER));
    EXPECT_EQ(vt::read_file(install / "resources" / "readme.txt"), "the stand-in build");
    EXPECT_EQ(vt::read_file(dir / "apps" / "vx.old" / "vx-launcher"),
              vt::read_file(VX_UPDATE_HOST_BINARY));
    EXPECT_FALSE(std::filesystem::exists(hosts.runtime / "com.vexmoor.launcher" / "instance.sock"));
#endif
}

TEST(UpdaterRestart, AFailedRestartTakesTheInstanceBackSoALaterStartHandsOver) {
#ifndef VX_TEST_BUILD
    GTEST_SKIP() << "the feed and key can be replaced only in test builds";
#else
    Hosts hosts;
    // A build whose executable the system cannot start.
    auto build = hosts.dir / "build-0.2.5";
    // The file has the right name and is executable, so the package is accepted and installed. The
    // failure comes from the system, which refuses to run a file that is neither a binary nor a
    // script with a #! line.
    vt::write_file(build / "vx-launcher", "not a program\n");
    std::filesystem::permissions(build / "vx-launcher", std::filesystem::perms(0755));
    hosts.publish(build);

    // The second setting keeps this host running after its failed restart, so that there is an
    // instance for the later start to hand over to.
    auto first = hosts.start(hosts.install / "vx-launcher", {{"VX_HOST_UPDATE_FROM", "0.2.4"},
                                                             {"VX_HOST_AWAIT_SECOND_START", "1"}});
    ASSERT_TRUE(first) << first.error().text;
    // The restart's answer comes once it has failed.
    ASSERT_TRUE(vt::eventually([&] { return hosts.replied("download_and_install_update"); },
                               std::chrono::seconds(60)))
        << vt::read_file(hosts.report);

    // Another start, from a copy elsewhere, finds the first one running and hands over to it.
    auto other = hosts.dir / "other";
    // The installed launcher is now the file that cannot run, so the second start needs a working
    // copy of its own. It still meets the first host because both use the same runtime folder.
    place_build(VX_UPDATE_HOST_BINARY, other, "0.2.4");
    auto second = hosts.start(other / "vx-launcher");
    ASSERT_TRUE(second) << second.error().text;
    // The second host is waited for first: it ends after handing over, and the first one ends once
    // it has been handed the start.
    auto second_status = second->wait();
    auto first_status = first->wait();
    ASSERT_TRUE(second_status && first_status);
    EXPECT_EQ(second_status->code, 0);
    EXPECT_EQ(first_status->code, 0) << vt::read_file(hosts.report);

    std::vector<std::string> events;
    std::string restart_reply;
    // Both hosts write to this report, so the counts below cover the two processes together.
    for (const auto &line : report_lines(hosts.report)) {
        events.push_back(line["event"]);
        // The field `json` is a string that holds JSON text, and that text is again a JSON string.
        // The outer parse removes the quotes around the message.
        if (line["event"] == "reply" && line["command"] == "download_and_install_update")
            restart_reply = Json::parse(line["json"].get<std::string>()).get<std::string>();
        if (line["event"] == "reclaimed") {
            EXPECT_EQ(line["ok"], true);
        }
    }
    // rfind from position 0 can match only at the start, so 0 means "begins with". The system's
    // own error text after the colon is left open.
    EXPECT_EQ(restart_reply.rfind("Restart failed: cannot start " +
                                      (hosts.install / "vx-launcher").string() + ": ",
                                  0),
              0u)
        << restart_reply;
    EXPECT_EQ(std::count(events.begin(), events.end(), "handed-over"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "second-start"), 1);
    // A single "instance" event for two hosts: the second one did not become an instance of its
    // own, which it could have done had the first not taken the lock back.
    EXPECT_EQ(std::count(events.begin(), events.end(), "instance"), 1);
#endif
}

TEST(UpdaterRestartDeathTest, AStartFinishesTheUpdateItRecordedAndLeavesOtherFoldersAlone) {
    // The fast style forks right here, so the child works on this test's folders. The threadsafe
    // style would run the test again from its start in a new process, with other temporary
    // folders, and leave this installation without a half-finished swap.
    GTEST_FLAG_SET(death_test_style, "fast");
    Hosts hosts;
    auto apps = hosts.dir / "apps";
    auto build = hosts.dir / "build";
    // The new build is the same host program with another version file, so the launcher can run
    // and write its report whichever of the two builds it comes from when the swap is cut off.
    place_build(VX_UPDATE_HOST_BINARY, build, "0.2.5");
    auto package = hosts.dir / "vx-launcher-0.2.5.tar.gz";
    vt::write_file(package, vt::tar_gz_of_folder(build));
    // Beside it, a new version planted by hand, named as an earlier build's swap named its own.
    auto planted = apps / ".vx.incoming" / "vx-launcher";
    const std::string script = "#!/bin/sh\necho not the launcher\n";
    vt::write_file(planted, script);
    std::filesystem::permissions(planted, std::filesystem::perms(0755));

    // The new build's install, killed part way through its entry-by-entry swap.
    EXPECT_EXIT(
        {
            std::size_t steps = 0;
            (void)framework::updater::install_package(package, hosts.install / "vx-launcher",
                                                      {.allow_exchange = false, .after_move = [&] {
                                                           if (++steps == 1)
                                                               ::raise(SIGKILL);
                                                       }});
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");

    // No feed was published and no update is asked for, so whatever completes the swap has to
    // happen in the start itself.
    auto child = hosts.start(hosts.install / "vx-launcher");
    ASSERT_TRUE(child) << child.error().text;
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0) << vt::read_file(hosts.report);
    EXPECT_EQ(vt::read_file(hosts.install / "version.txt"), "0.2.5\n");
    EXPECT_EQ(vt::read_file(apps / "vx.old" / "version.txt"), "0.2.4\n");
    // The rollback copy must be the whole old build, its file list included, although the swap was
    // spread over two processes.
    EXPECT_EQ(names_in(apps / "vx.old"),
              (std::vector<std::string>{".vx-installed-files.json", "version.txt", "vx-launcher"}));
    EXPECT_EQ(vt::read_file(planted), script);
    // The planted folder stays, while the cut-off install's own working folder must be gone.
    EXPECT_EQ(names_in(apps), (std::vector<std::string>{".vx.incoming", "vx", "vx.old"}));
}
