// The frame-rate patch of DAZAvo.exe on synthetic files, and through its command.
#include "commands/launch/fps_patch.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_app.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program. The spawn in
// ARunningClientMakesTheFileInUse passes it on, so the child runs with the environment of the
// test.
extern char** environ;

namespace fs = std::filesystem;
using namespace vx::commands::launch;
using vx::Json;
using vx::testing::LogCapture;
using vx::testing::read_file;
using vx::testing::TempDir;
using vx::testing::TestApp;
using vx::testing::write_file;
using Level = spdlog::level::level_enum;

namespace {

// Log entries are read back by this target name, so the counts and indexes below refer to the
// patch's own entries.
constexpr std::string_view kFpsPatchLog = "vx_launcher_lib::commands::launch";

// Shifts the bits out least significant byte first, so the result does not depend on the byte
// order of the host. 60.0f has the bits 0x42700000 and gives 00 00 70 42.
std::string le(float value) {
    auto bits = std::bit_cast<std::uint32_t>(value);
    return {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
            static_cast<char>((bits >> 16) & 0xFF), static_cast<char>(bits >> 24)};
}

// A stand-in executable: patterned bytes, the expected prefix at 4435 and `value` at 4438.
std::string synthetic_exe(std::string value_bytes, std::size_t size = 8192,
                          std::string prefix = "\xC7\x45\x94") {
    // The full 8192 bytes are built first and cut at the end, because replacing at 4435 in a
    // shorter string would throw std::out_of_range. A size of 4437 thus keeps two of the three
    // prefix bytes, and 4440 keeps the prefix and two bytes of the value.
    std::string bytes(8192, '\0');
    // Neighbouring bytes differ (3, 10, 17, ...), so a write at a wrong offset shows up when whole
    // files are compared.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
    bytes.replace(4435, prefix.size(), prefix);
    bytes.replace(4438, value_bytes.size(), value_bytes);
    return bytes.substr(0, size);
}

// Comparing the serialised text also covers the order of the keys, the nulls and the way numbers
// are written.
std::string json_of(const FpsPatchResult& result) {
    return vx::record::to_compact_text(result);
}

} // namespace

TEST(FpsText, IsShortestPlainDecimalWithoutAFractionForWholeValues) {
    struct Case {
        float value;
        const char* text;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    // 59.94f is stored as roughly 59.9399986, so the text wanted is the shortest one that reads
    // back as the same float. 1e10f and 1e-7f pin that no exponent is used.
    for (auto [value, text] : std::vector<Case>{{60.0f, "60"},
                                                {59.94f, "59.94"},
                                                {144.5f, "144.5"},
                                                {0.1f, "0.1"},
                                                {1e10f, "10000000000"},
                                                {1e-7f, "0.0000001"},
                                                {std::nanf(""), "NaN"},
                                                {inf, "inf"},
                                                {-inf, "-inf"}})
        EXPECT_EQ(fps_text(value), text);
}

TEST(FpsPatch, ACapOfZeroOrBelowTouchesNothing) {
    LogCapture log;
    // The folder does not exist, so a success shows that the cap is judged before the file is
    // looked for. -0.0f compares equal to zero and belongs here as well.
    for (float fps : {0.0f, -0.0f, -60.0f, -std::numeric_limits<float>::infinity()}) {
        auto result = apply_fps_patch("/no/such/folder", fps);
        ASSERT_TRUE(result) << fps;
        EXPECT_EQ(
            json_of(*result),
            R"({"patched":false,"previousFps":null,"newFps":null,"message":"FPS uncapped — no patch applied"})");
    }
    ASSERT_FALSE(log.entries(kFpsPatchLog).empty());
    EXPECT_EQ(log.entries(kFpsPatchLog)[0].message, "patch_dazavo_fps: fps<=0, skipping (no-op)");
    EXPECT_EQ(log.entries(kFpsPatchLog)[0].level, Level::info);
}

TEST(FpsPatch, RefusesFilesThatDoNotHoldTheExpectedBytesAndLeavesThemUnchanged) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    // The prefix fills 4435 to 4437 and the value 4438 to 4441. A file of 4437 bytes therefore
    // ends inside the prefix, while 4438 and 4440 bytes pass the prefix and end before the value
    // is complete. The offset 0x1153 in the messages is 4435.
    std::vector<Case> cases = {
        {"100 bytes", synthetic_exe(le(60), 100),
         "Failed to read DAZAvo.exe prefix: failed to fill whole buffer"},
        {"4437 bytes", synthetic_exe(le(60), 4437),
         "Failed to read DAZAvo.exe prefix: failed to fill whole buffer"},
        {"4438 bytes", synthetic_exe(le(60), 4438),
         "Failed to read current FPS bytes: failed to fill whole buffer"},
        {"4440 bytes", synthetic_exe(le(60), 4440),
         "Failed to read current FPS bytes: failed to fill whole buffer"},
        {"another build", synthetic_exe(le(60), 8192, "\x90\x90\x90"),
         "Unexpected bytes at 0x1153: [90, 90, 90] (expected [C7, 45, 94]). DAZAvo.exe may be a "
         "different "
         "build than the launcher expects — aborting to avoid corrupting the file."},
        {"one byte off", synthetic_exe(le(60), 8192, "\xC7\x45\x95"),
         "Unexpected bytes at 0x1153: [C7, 45, 95] (expected [C7, 45, 94]). DAZAvo.exe may be a "
         "different "
         "build than the launcher expects — aborting to avoid corrupting the file."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "DAZAvo.exe", c.bytes);
        auto result = apply_fps_patch(dir.path().string(), 144.0f);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
        // The comparison includes the length, so a file that is too short must not have been
        // extended either.
        EXPECT_EQ(read_file(dir / "DAZAvo.exe"), c.bytes) << c.name;
    }
}

TEST(FpsPatch, AMissingExecutableNamesTheFolderAsGiven) {
    TempDir dir;
    // The path keeps its detour through \"..\" and the folder is absent; the message has to repeat
    // this text and not a normalised form.
    auto given = (dir / "Live" / ".." / "Live").string();
    auto result = apply_fps_patch(given, 60.0f);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "DAZAvo.exe not found in " + given);
}

TEST(FpsPatch, WritesOnlyTheFourBytesOfTheNewCap) {
    TempDir dir;
    LogCapture log;
    auto before = synthetic_exe(le(60));
    write_file(dir / "DAZAvo.exe", before);
    auto result = apply_fps_patch(dir.path().string(), 144.0f);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(
        json_of(*result),
        R"({"patched":true,"previousFps":60.0,"newFps":144.0,"message":"FPS cap updated: 60 → 144"})");
    auto after = read_file(dir / "DAZAvo.exe");
    auto expected = before;
    // The length 4 is given because the literal starts with zero bytes and would otherwise make an
    // empty string. 144.0f is 0x43100000, stored as 00 00 10 43.
    expected.replace(4438, 4, std::string("\x00\x00\x10\x43", 4));
    EXPECT_EQ(after, expected);
    auto lines = log.entries(kFpsPatchLog);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Patched DAZAvo.exe FPS: 60 -> 144");
}

TEST(FpsPatch, TheSameCapIsNotWrittenAgain) {
    TempDir dir;
    LogCapture log;
    // 60.0f is spelled out by hand here, which checks the byte order without relying on le().
    auto bytes = synthetic_exe(std::string("\x00\x00\x70\x42", 4));
    auto exe = dir / "DAZAvo.exe";
    write_file(exe, bytes);
    // Rewriting equal bytes would leave the content the same, so the proof is the file time: set a
    // day back, it would jump to the present on a write.
    auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(exe, old_time);

    auto result = apply_fps_patch(dir.path().string(), 60.0f);
    ASSERT_TRUE(result);
    EXPECT_EQ(
        json_of(*result),
        R"({"patched":false,"previousFps":60.0,"newFps":60.0,"message":"FPS already set to 60"})");
    EXPECT_EQ(fs::last_write_time(exe), old_time);
    EXPECT_EQ(read_file(exe), bytes);
    EXPECT_EQ(log.entries(kFpsPatchLog).at(0).message,
              "patch_dazavo_fps: already set to 60 — no write needed");
}

TEST(FpsPatch, ComparesBitPatternsNotNumbers) {
    TempDir dir;
    // A NaN is unequal even to itself, so comparing numbers would report a change for the same
    // pattern. The two values differ in their lowest bit, and both read as \"NaN\" in text.
    const float quiet_nan = std::bit_cast<float>(0x7FC00000u);
    const float other_nan = std::bit_cast<float>(0x7FC00001u);
    write_file(dir / "DAZAvo.exe", synthetic_exe(le(quiet_nan)));
    auto same = apply_fps_patch(dir.path().string(), quiet_nan);
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->patched);
    EXPECT_EQ(same->message, "FPS already set to NaN");

    // Starts from the file as the first call left it, still holding 0x7FC00000. One differing bit
    // must be enough to cause a write.
    auto other = apply_fps_patch(dir.path().string(), other_nan);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->patched);
    EXPECT_EQ(read_file(dir / "DAZAvo.exe").substr(4438, 4), le(other_nan));
}

TEST(FpsPatch, ACurrentValueThatIsNotFiniteIsReplacedAndSentAsNull) {
    struct Case {
        float current;
        const char* json;
    };
    // JSON has no number for NaN or infinity, so previousFps becomes null while the message still
    // names the old value.
    std::vector<Case> cases = {
        {std::nanf(""),
         R"({"patched":true,"previousFps":null,"newFps":144.0,"message":"FPS cap updated: NaN → 144"})"},
        {std::numeric_limits<float>::infinity(),
         R"({"patched":true,"previousFps":null,"newFps":144.0,"message":"FPS cap updated: inf → 144"})"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "DAZAvo.exe", synthetic_exe(le(c.current)));
        auto result = apply_fps_patch(dir.path().string(), 144.0f);
        ASSERT_TRUE(result);
        EXPECT_EQ(json_of(*result), c.json);
        EXPECT_EQ(read_file(dir / "DAZAvo.exe").substr(4438, 4), le(144.0f));
    }
}

TEST(FpsPatch, ARunningClientMakesTheFileInUse) {
    TempDir dir;
    LogCapture log;
    auto exe = dir / "DAZAvo.exe";
    // A real program is needed because it has to run. While it does, Linux refuses to open its
    // file for writing, which is the condition under test.
    fs::copy_file(VX_PROGRAM_idle_program, exe);
    auto bytes = read_file(exe);

    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not keep the write end of its own input, or closing in[1] in the test would
    // not give it end of file.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    char ready[6] = {};
    // Blocks until the child has written, which the program can do only after it has been started.
    ASSERT_EQ(::read(out[0], ready, 6), 6); // the program runs from the file now

    auto result = apply_fps_patch(dir.path().string(), 144.0f);
    ::close(in[1]);
    // Closing in[1] ended the child's input, and the wait relies on the program stopping then. The
    // result is checked only after this, so a failed assertion cannot leave the child behind.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "DAZAvo.exe is in use by another process. Please close all running "
                              "game clients and try again.");
    EXPECT_EQ(read_file(exe), bytes);
    auto lines = log.entries(kFpsPatchLog);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::warn);
    EXPECT_EQ(lines[0].message, "patch_dazavo_fps: DAZAvo.exe is locked (game running?)");
}

TEST(PatchDazavoFpsCommand, TakesWholeAndFractionalNumbers) {
    TestApp t;
    auto folder = t.root() / "Live";
    write_file(folder / "DAZAvo.exe", synthetic_exe(le(60)));
    auto reply = t.invoke("patch_dazavo_fps", {{"installPath", folder.string()}, {"fps", 59.94}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(
        reply.json,
        R"({"patched":true,"previousFps":60.0,"newFps":59.94,"message":"FPS cap updated: 60 → 59.94"})");
    EXPECT_EQ(read_file(folder / "DAZAvo.exe").substr(4438, 4), le(59.94f));

    // Builds on the previous call: the 59.94 reported as previousFps is read from the file. The
    // whole number 60 is answered as 60.0.
    reply = t.invoke("patch_dazavo_fps", {{"installPath", folder.string()}, {"fps", 60}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(
        reply.json,
        R"({"patched":true,"previousFps":59.94,"newFps":60.0,"message":"FPS cap updated: 59.94 → 60"})");

    reply =
        t.invoke("patch_dazavo_fps", {{"installPath", (t.root() / "none").string()}, {"fps", 60}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(Json::parse(reply.json), "DAZAvo.exe not found in " + (t.root() / "none").string());
}
