// Starting, waiting for, asking after and ending real child processes (the stand-in game client).
#include "platform/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vx::testing;
using vx::platform::ChildProcess;
using vx::platform::ProcessSpec;

namespace {

// Sets the steps before the start, so that they are in place when the client runs in that same
// folder. A failed start is thrown, which gtest reports as a failure of the calling test, so
// callers get a started child without checking.
ChildProcess start_client(const fs::path &folder, std::string_view steps,
                          std::vector<std::string> args = {}) {
    set_client_steps(folder, steps);
    auto child = vx::platform::start_process({test_client_program(), std::move(args), folder, {}});
    if (!child)
        throw std::runtime_error(child.error().text);
    return std::move(*child);
}

} // namespace

TEST(Process, StartsWithTheArgumentListFolderEnvironmentNullStreamsAndOwnSession) {
    TempDir dir;
    ScopedEnv inherited("VX_PROCESS_TEST_INHERITED", "kept");
    ScopedEnv replaced("VX_PROCESS_TEST_REPLACED", "old");
    set_client_steps(dir.path(), "exit 0");
    // Each of these would come out changed if a shell or a joined command line stood in between:
    // "with blank" would split in two, the empty one would vanish, "$HOME" and "*" would expand,
    // and "a;b|c" would run as commands.
    std::vector<std::string> args{"plain", "with blank", "", "$HOME", "a;b|c", "\"quoted\"", "*"};
    auto child = vx::platform::start_process(
        {test_client_program(),
         args,
         dir.path(),
         {{"VX_PROCESS_TEST_REPLACED", "new"}, {"VX_PROCESS_TEST_EXTRA", "4096"}}});
    ASSERT_TRUE(child) << child.error().text;

    auto record = client_record(dir.path(), child->pid());
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["args"].get<std::vector<std::string>>(), args);
    // The temporary folder may be reached through a link, while a process reads its working
    // directory with links resolved, so the expected side is made canonical.
    EXPECT_EQ((*record)["cwd"], fs::canonical(dir.path()).string());
    auto env = (*record)["env"];
    // Three cases of the environment: a variable the spec does not name is inherited, one it names
    // replaces the inherited value, and a new one is added.
    EXPECT_EQ(env["VX_PROCESS_TEST_INHERITED"], "kept");
    EXPECT_EQ(env["VX_PROCESS_TEST_REPLACED"], "new");
    EXPECT_EQ(env["VX_PROCESS_TEST_EXTRA"], "4096");
    for (const char *stream : {"stdin", "stdout", "stderr"})
        EXPECT_EQ((*record)[stream], "/dev/null");
    EXPECT_EQ((*record)["sid"], child->pid()) << "the client leads a session of its own";

    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

TEST(Process, ReportsExitCodesAndEndsBySignal) {
    struct Case {
        std::string steps;
        std::int32_t code;
        std::optional<int> signal;
    };
    // An end by signal gives 128 plus the signal number, as a shell reports it: SIGSEGV is 11, so
    // 139, and SIGABRT is 6, so 134. Exit code 255 is also above 128 yet has no signal, so the
    // code alone cannot tell the two apart.
    for (const auto &c : std::vector<Case>{{"exit 0", 0, {}},
                                           {"exit 1", 1, {}},
                                           {"exit 255", 255, {}},
                                           {"crash 11", 128 + SIGSEGV, SIGSEGV},
                                           {"crash 6", 128 + SIGABRT, SIGABRT}}) {
        TempDir dir;
        auto child = start_client(dir.path(), c.steps);
        auto status = child.wait();
        ASSERT_TRUE(status) << c.steps;
        EXPECT_EQ(status->code, c.code) << c.steps;
        EXPECT_EQ(status->signal, c.signal) << c.steps;
    }
}

TEST(Process, StartsAWindowsProgramThroughWineFromThePath) {
    TempDir dir;
    auto bin = dir / "bin";
    // The test client is installed under the name wine, so its record shows how wine was called.
    install_test_client(bin, "wine");
    auto exe = dir / "game" / "DAZAvo.exe";
    write_file(exe, std::string("MZ") + std::string(62, '\0'));
    set_client_steps(dir / "game", "exit 0");
    {
        // The folder "empty" is not created, so the search has to go on past a PATH entry that
        // does not exist. No other folder is listed, which keeps an installed wine from being
        // found.
        ScopedEnv path("PATH", (dir / "empty").string() + ":" + bin.string());
        auto child =
            vx::platform::start_process({exe, {"-s", "two words"}, dir / "game", {{"X", "1"}}});
        ASSERT_TRUE(child) << child.error().text;
        auto record = client_record(dir / "game", child->pid());
        ASSERT_TRUE(record);
        EXPECT_EQ((*record)["args"].get<std::vector<std::string>>(),
                  (std::vector<std::string>{exe.string(), "-s", "two words"}));
        EXPECT_EQ((*record)["env"]["X"], "1");
        EXPECT_TRUE(child->wait());
    }
    ScopedEnv path("PATH", (dir / "empty").string());
    auto missing = vx::platform::start_process({exe, {}, dir / "game", {}});
    ASSERT_FALSE(missing);
    // No system code comes with this failure, so the text has to name wine for the reader to know
    // what could not be found.
    EXPECT_FALSE(missing.error().code);
    EXPECT_NE(missing.error().text.find("wine"), std::string::npos);
}

TEST(Process, StartFailuresCarryTheSystemCode) {
    TempDir dir;
    write_file(dir / "not-executable", "data");
    write_file(dir / "no-format", "just text, not a program");
    ::chmod((dir / "no-format").c_str(), 0755);
    struct Case {
        fs::path program;
        fs::path folder;
        int code;
    };
    // The second file has its execute bit but neither a binary format nor a "#!" line, so ENOEXEC
    // shows that it is not handed to a shell instead. The last case starts a program that exists,
    // so its ENOENT can only stand for the folder.
    for (const auto &c : std::vector<Case>{{dir / "not-executable", dir.path(), EACCES},
                                           {dir / "no-format", dir.path(), ENOEXEC},
                                           {dir / "absent", dir.path(), ENOENT},
                                           {test_client_program(), dir / "no-folder", ENOENT}}) {
        auto child = vx::platform::start_process({c.program, {}, c.folder, {}});
        ASSERT_FALSE(child) << c.program;
        EXPECT_EQ(child.error().code, c.code) << c.program;
        EXPECT_EQ(child.error().text, vx::platform::os_error_text(c.code));
    }
    EXPECT_EQ(vx::platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(Process, ItsOwnIdIsTheOneTheKernelNamesForIt) {
    // /proc/self links to the folder of the process that reads it, named by its id.
    EXPECT_EQ(fs::read_symlink("/proc/self").string(),
              std::to_string(vx::platform::current_process_id()));
}

TEST(Process, LivenessCountsRunningProcessesOnly) {
    EXPECT_TRUE(vx::platform::is_process_alive(vx::platform::current_process_id()));
    // Read as a signed pid_t, 0x80000000 is the lowest negative number and 0xFFFFFFFF is -1.
    // kill() takes zero and negative ids for groups or for all processes, so a plain probe with
    // them could report success.
    for (std::uint32_t pid : {0u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_FALSE(vx::platform::is_process_alive(pid)) << pid;

    // A thread's id has a /proc entry too, but it is no process.
    std::promise<pid_t> tid;
    // Keeps the thread alive while its id is checked. Had it ended, the false answer would prove
    // nothing about threads.
    std::promise<void> stop;
    std::thread thread([&] {
        tid.set_value(::gettid());
        stop.get_future().wait();
    });
    EXPECT_FALSE(
        vx::platform::is_process_alive(static_cast<std::uint32_t>(tid.get_future().get())));
    // Has to come before the join, which would otherwise wait forever.
    stop.set_value();
    thread.join();

    TempDir dir;
    auto child = start_client(dir.path(), "wait-for release-{pid}");
    ASSERT_TRUE(client_record(dir.path(), child.pid()));
    EXPECT_TRUE(vx::platform::is_process_alive(child.pid()));
    release_client(dir.path(), child.pid());
    // Ended but not yet reaped: a zombie is not alive.
    EXPECT_TRUE(eventually([&] { return !vx::platform::is_process_alive(child.pid()); }));
    // The entry stays in /proc until the parent reaps the child, so this shows that the false
    // answer above was given for a zombie and not for an id already gone.
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(child.pid())));
    EXPECT_TRUE(child.wait());
}

TEST(Process, KillRefusesIdsThatWouldReachGroupsOrEveryProcess) {
    // 0xFFFFFFFE is -2 as a pid_t, which kill() reads as process group 2. An id of 0 let through
    // would hit the test's own process group.
    for (std::uint32_t pid : {0u, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        auto killed = vx::platform::kill_process(pid);
        ASSERT_FALSE(killed) << pid;
        EXPECT_TRUE(killed.error().not_run) << pid;
        EXPECT_EQ(killed.error().text, "invalid process id " + std::to_string(pid));
    }
    // The two ends of the valid range: 1 and the largest positive 32-bit pid_t.
    EXPECT_TRUE(vx::platform::is_valid_pid(1));
    EXPECT_TRUE(vx::platform::is_valid_pid(0x7FFFFFFF));
}

TEST(Process, KillEndsAnOwnChildAndNeverSignalsItsIdOnceReaped) {
    TempDir dir;
    auto child = start_client(dir.path(), "wait-for release-{pid}");
    ASSERT_TRUE(client_record(dir.path(), child.pid()));
    ASSERT_TRUE(vx::platform::kill_process(child.pid()));
    auto status = child.wait();
    ASSERT_TRUE(status);
    // SIGKILL is 9, so the code is 137.
    EXPECT_EQ(status->signal, SIGKILL);
    EXPECT_EQ(status->code, 128 + SIGKILL);

    auto again = vx::platform::kill_process(child.pid());
    ASSERT_FALSE(again);
    // Unlike a refused id, this one is in range, so not_run stays false and the text is that of
    // ESRCH. Once reaped, the kernel may give the number to an unrelated process.
    EXPECT_FALSE(again.error().not_run);
    EXPECT_EQ(again.error().text, vx::platform::os_error_text(ESRCH));
}

TEST(Process, ADroppedHandleLeavesTheProcessRunningAndReapsItAfterItsEnd) {
    TempDir dir;
    std::uint32_t pid = 0;
    {
        // The handle goes out of scope at the end of this block without a wait() call; only the id
        // is kept.
        auto child = start_client(dir.path(), "wait-for release-{pid}");
        pid = child.pid();
        ASSERT_TRUE(client_record(dir.path(), pid));
    }
    EXPECT_TRUE(vx::platform::is_process_alive(pid));
    release_client(dir.path(), pid);
    // A zombie keeps its /proc entry, so the entry goes only once the child is reaped. Nothing in
    // this test waits for it, so the platform code has to.
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }))
        << "the ended process was left a zombie";
}
