// Running a tool to its end with both outputs captured, under a time limit.
#include "platform/process_output.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>

using vx::platform::OutputRunSpec;
using vx::platform::run_with_output;

TEST(ProcessOutput, CapturesBothStreamsApartAndTheExitCode) {
    // More than a pipe holds on each stream, so neither may wait for the other to be read.
    auto run = run_with_output(
        {"sh",
         {"-c",
          "head -c 200000 /dev/zero | tr '\\0' o; head -c 150000 /dev/zero | tr '\\0' e >&2; "
          "printf 'arg=%s' \"$0\"; exit 3",
          "one arg"}},
        std::chrono::seconds(20));
    ASSERT_TRUE(run.has_value()) << run.error().text;
    EXPECT_TRUE(run->finished);
    EXPECT_EQ(run->status->code, 3);
    EXPECT_EQ(run->out, std::string(200000, 'o') + "arg=one arg");
    EXPECT_EQ(run->err, std::string(150000, 'e'));
}

TEST(ProcessOutput, StandardInputIsEmptyAndASignalEndReportsIt) {
    auto run = run_with_output({"sh", {"-c", "cat; kill -TERM $$"}}, std::chrono::seconds(20));
    ASSERT_TRUE(run.has_value()) << run.error().text;
    EXPECT_TRUE(run->finished);
    EXPECT_EQ(run->out, "");
    EXPECT_EQ(run->status->signal, 15);
    EXPECT_EQ(run->status->code, 128 + 15);
}

TEST(ProcessOutput, KeepsWhatCameBeforeTheTimeLimit) {
    // The limit passes on a clock the test moves once the tool has written its line.
    std::atomic<std::int64_t> now_ms{0};
    vx::platform::ScopedOutputRunClock clock([&] {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms.load()));
    });
    vx::testing::TempDir dir;
    const auto written = dir.path() / "written";
    auto running = std::async(std::launch::async, [&] {
        return run_with_output(
            {"sh", {"-c", "echo early; : > \"$0\"; exec sleep 30", written.string()}},
            std::chrono::milliseconds(300));
    });
    ASSERT_TRUE(vx::testing::eventually([&] { return std::filesystem::exists(written); }));
    now_ms += 300;
    auto run = running.get();
    ASSERT_TRUE(run.has_value()) << run.error().text;
    EXPECT_FALSE(run->finished);
    EXPECT_FALSE(run->status.has_value());
    EXPECT_EQ(run->out, "early\n");
}

TEST(ProcessOutput, AProgramThatIsNotFoundIsAnError) {
    auto run = run_with_output({"vx-no-such-program-here", {}}, std::chrono::seconds(5));
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error().code, ENOENT);
}
