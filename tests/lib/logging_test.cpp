// The log line form and the file's size rule.
#include "lib/logging.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using vx::testing::TempDir;
using vx::testing::read_file;
using vx::testing::write_file;

namespace {

// Loggers here write through the size-limited file sink, and the tests read the file back and
// compare its text, size or permission bits. This helper gives the target shared by those that do
// not set their own, and opens the trace level, since spdlog starts a logger at info and would
// drop trace and debug lines. The file is read while the logger may still be alive and without a
// flush, so the checks rely on a line being in the file once the log call returns. One test goes
// through a log capture instead of a file.
std::shared_ptr<spdlog::logger> file_logger(const std::filesystem::path& file, std::uintmax_t max) {
    auto logger = std::make_shared<spdlog::logger>("vx_launcher_lib::state",
                                                   vx::log::make_size_limited_file_sink(file, max));
    logger->set_level(spdlog::level::trace);
    return logger;
}

} // namespace

TEST(Logging, LinesHaveDateTimeTargetAndLevelInUtc) {
    TempDir dir;
    auto file = dir / "vx-launcher.log";
    auto logger = file_logger(file, vx::log::kMaxLogFileBytes);
    logger->trace("t");
    logger->debug("d");
    logger->info("i {}", 1);
    logger->warn("w");
    logger->error("e");
    std::istringstream lines(read_file(file));
    std::vector<std::string> levels;
    // Date and time change with each run, so they are matched by shape, while level and message
    // are captured for comparison.
    std::regex form(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[vx_launcher_lib::state\]\[([A-Z]+)\] (.*)$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        levels.push_back(m[1].str() + ":" + m[2].str());
    }
    // The warning level appears as WARN, where spdlog's own long name for it is "warning".
    EXPECT_EQ(levels, (std::vector<std::string>{"TRACE:t", "DEBUG:d", "INFO:i 1", "WARN:w", "ERROR:e"}));
}

TEST(Logging, FileIsBegunAnewWhenTheNextLineWouldPassTheLimit) {
    TempDir dir;
    auto file = dir / "vx-launcher.log";
    auto logger = file_logger(file, 200);
    // Each line is 48 + message bytes; four 50-byte lines fit in 200, the fifth starts a new file.
    std::string msg(50 - 48 - 1, 'x');
    auto line_size = [&] { return read_file(file).size(); };
    logger->info("{}", msg);
    // The line size is measured rather than assumed. Date (12), time (10), target (24), level (6),
    // a space, one x and the line feed make 55 bytes, so the loop stops at 165 because 220 would
    // pass 200.
    auto one = line_size();
    ASSERT_GT(one, 0u);
    while (line_size() + one <= 200) logger->info("{}", msg);
    auto before = line_size();
    logger->info("{}", msg);
    // A size of exactly one line shows that the earlier lines are gone and the new line was not
    // lost with them.
    EXPECT_EQ(line_size(), one) << "file of " << before << " bytes should have been begun anew";
}

TEST(Logging, AFileLeftByAnEarlierRunCountsWithItsWholeSize) {
    TempDir dir;
    auto file = dir / "vx-launcher.log";
    // These 40000 bytes and one more line must exceed kMaxLogFileBytes, or the old text would stay
    // and the check below fail.
    write_file(file, std::string(40000, 'o'));
    auto logger = file_logger(file, vx::log::kMaxLogFileBytes);
    logger->info("first line of the new run");
    auto text = read_file(file);
    EXPECT_EQ(text.find("oooo"), std::string::npos);
    EXPECT_NE(text.find("first line of the new run"), std::string::npos);

    // A small leftover is appended to instead: its 100 bytes must still stand at the front.
    write_file(file, std::string(100, 'o'));
    auto again = file_logger(file, vx::log::kMaxLogFileBytes);
    again->info("kept");
    EXPECT_EQ(read_file(file).substr(0, 100), std::string(100, 'o'));
}

TEST(Logging, TheLogAndTheFoldersItMakesAreTheUsersAloneWhateverTheUmask) {
    TempDir dir;
    // A mask of 0 strips nothing from a requested mode, so the 0700 and 0600 below have to come
    // from the sink's own work.
    vx::testing::ScopedUmask permissive(0);
    auto file = dir / "data/com.vexmoor.launcher/logs/vx-launcher.log";
    file_logger(file, vx::log::kMaxLogFileBytes)->info("the player's name and paths");
    for (const auto &folder : {dir / "data", dir / "data/com.vexmoor.launcher", file.parent_path()})
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    EXPECT_EQ(mode_of(file), 0600u);

    // A log an earlier run left readable by others stops being so once written to again.
    auto earlier = dir / "earlier.log";
    write_file(earlier, "an earlier line\n");
    std::filesystem::permissions(earlier, std::filesystem::perms(0644));
    file_logger(earlier, vx::log::kMaxLogFileBytes)->info("next");
    EXPECT_EQ(mode_of(earlier), 0600u);
    // Tightening the mode must not cost the earlier content.
    EXPECT_TRUE(read_file(earlier).starts_with("an earlier line\n"));
}

TEST(Logging, ControlCharactersInLoggedValuesCannotForgeLines) {
    TempDir dir;
    auto file = dir / "vx-launcher.log";
    // The target is written into the line too, so its line breaks need the same escaping as those
    // of the message.
    auto logger = std::make_shared<spdlog::logger>("webview:page\r\n[x]",
                                                   vx::log::make_size_limited_file_sink(file, vx::log::kMaxLogFileBytes));
    logger->info("value {}", "a\r\n[2026-01-01][00:00:00][vx_launcher_lib::state][ERROR] forged\tb\x1b[31m\x7f");
    // U+0085 and U+2028 can end a line in some viewers and are escaped, while é and the
    // backslashes of a Windows path stay as they are.
    logger->info("{}", "next \xC2\x85 \xE2\x80\xA8 \xC3\xA9 C:\\Games\\Vexmoor");
    auto text = read_file(file);
    std::istringstream lines(text);
    std::vector<std::string> all;
    // Drops the 12 bytes of the date and the 10 of the time, which differ between runs.
    for (std::string line; std::getline(lines, line);) all.push_back(line.substr(22));
    ASSERT_EQ(all.size(), 2u) << text;
    EXPECT_EQ(all[0], "[webview:page\\r\\n[x]][INFO] value a\\r\\n[2026-01-01][00:00:00][vx_launcher_lib::state]"
                      "[ERROR] forged\\tb\\x1b[31m\\x7f");
    EXPECT_EQ(all[1], "[webview:page\\r\\n[x]][INFO] next \\u0085 \\u2028 \xC3\xA9 C:\\Games\\Vexmoor");
}

TEST(Logging, TransientLoggersWriteTheirTargetAndAreNotKept) {
    vx::testing::LogCapture capture;
    std::weak_ptr<spdlog::logger> first;
    {
        auto logger = vx::log::transient("webview:settings/page.tsx");
        // A weak pointer watches the logger without keeping it alive, so it expires with the block
        // unless something else holds on to it.
        first = logger;
        logger->info("saved");
    }
    // Nothing holds a logger made for a target the page chose, however many it names.
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(capture.entries("webview:settings/page.tsx"),
              (std::vector<vx::testing::LogEntry>{
                  {"webview:settings/page.tsx", spdlog::level::info, "saved"}}));
}

TEST(Logging, AHugeMessageIsCutSoOneLineKeepsTheFileWithinItsLimit) {
    using vx::log::kMaxLogLineBytes;
    // The sample date has the same width as a real one, which makes the head 53 bytes.
    const std::size_t head =
        std::string("[2026-01-01][00:00:00][vx_launcher_lib::state][INFO] ").size();
    const std::size_t room = kMaxLogLineBytes - head;
    // The UTF-8 ellipsis takes three bytes, and these count against the room: hence the "room - 3"
    // in the sizes below.
    const std::string cut = "\xE2\x80\xA6";
    struct Case {
        std::string message, tail; // the line's last bytes before its line feed
        std::size_t size;          // the line's size without its line feed
    };
    // Dividing and multiplying again rounds down to whole units. If 10 bytes were left for escapes
    // of four bytes, two would fit and take 8.
    const Case cases[] = {
        {std::string(room, 'x'), "xx", kMaxLogLineBytes}, // fits exactly: kept whole
        {std::string(room + 1, 'x'), "x" + cut, kMaxLogLineBytes},
        {std::string(10 * 1024 * 1024, 'x'), "x" + cut, kMaxLogLineBytes},
        // Escaped controls take four bytes each and still end within the limit.
        {std::string(1024 * 1024, '\x01'), "\\x01" + cut, head + (room - 3) / 4 * 4 + 3},
        // A character is never split.
        {[] {
             std::string s;
             for (int i = 0; i < 500000; ++i)
                 s += "\xC3\xA9";
             return s;
         }(),
         "\xC3\xA9" + cut, head + (room - 3) / 2 * 2 + 3},
    };
    for (const auto &c : cases) {
        TempDir dir;
        auto file = dir / "vx-launcher.log";
        file_logger(file, vx::log::kMaxLogFileBytes)->info("{}", c.message);
        auto text = read_file(file);
        ASSERT_TRUE(text.ends_with(c.tail + "\n")) << text.substr(text.size() - 20);
        // The extra byte is the line feed, which the sizes in the table leave out.
        EXPECT_EQ(text.size(), c.size + 1);
        EXPECT_LE(text.size(), vx::log::kMaxLogFileBytes);
    }
}
