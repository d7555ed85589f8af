// The verification scan over fixture installations: outcomes per file, events and their order,
// cancellation, and reports read back as the repair command receives them.
#include "tests/support/install_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_app.h"
#include "verifier/scanner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vx;
using namespace vx::verifier;
namespace vt = vx::testing;
using vt::make_installation;
using vt::TestApp;

namespace {

// The cancel flag is set before the scan starts and does not change during it, so passing true
// tests a cancel that is already pending when the first file comes up.
VerifyReport scan(TestApp &app, const patcher::Manifest &m, const std::filesystem::path &dir,
                  bool cancelled = false) {
    std::atomic<bool> cancel{cancelled};
    return verify_install_files(m, dir, cancel, app.app());
}

} // namespace

TEST(VerifyScan, EachKindOfBadFileIsReportedOnce) {
    TestApp app;
    auto dir = app.root() / "Live";
    // The fixture writes each file and returns a manifest matching it. The lines below then spoil
    // the files or the manifest entries one by one, leaving only ok.bin intact.
    auto m = make_installation(dir, {{"ok.bin", "fine"},
                                     {"short.bin", "12345"},
                                     {"changed.bin", "abcdef"},
                                     {"Data/gone.pak", "x"},
                                     {"upper.bin", "upper"},
                                     {"empty-digest.bin", "e"}});
    // Four bytes against the five in the manifest: the size check alone settles it, so the report
    // carries no actual digest for this file.
    vt::write_file(dir / "short.bin", "1234");
    // The length stays at six bytes, so the size check passes and only the digest can reveal the
    // change.
    vt::write_file(dir / "changed.bin", "abcdeX");
    std::filesystem::remove(dir / "Data/gone.pak");
    // The content is untouched and only the letter case of the expected digest changes. The file
    // is still expected to be corrupt, which pins the comparison as case-sensitive.
    for (char &c : m.files[4].sha256)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An empty expected digest does not mean "skip the check": the file counts as corrupt. Its
    // actual digest is then SHA-256, while the entries with an MD5 digest are hashed with MD5,
    // even though the field is called sha256.
    m.files[5].sha256.clear();

    auto report = scan(app, m, dir);
    EXPECT_EQ(report.channel, "LIVE");
    EXPECT_EQ(report.version, "2025-01-01");
    // The outcomes add up to the total: one ok, one missing and four corrupt make six.
    EXPECT_EQ(report.total_files, 6u);
    EXPECT_EQ(report.ok_files, 1u);
    EXPECT_EQ(report.missing_files, (std::vector<std::string>{"Data/gone.pak"}));
    EXPECT_TRUE(report.extra_files.empty());
    EXPECT_EQ(
        report.corrupt_files,
        (std::vector<CorruptFile>{{"short.bin", vt::md5_hex("12345"), std::nullopt},
                                  {"changed.bin", vt::md5_hex("abcdef"), vt::md5_hex("abcdeX")},
                                  {"upper.bin", m.files[4].sha256, vt::md5_hex("upper")},
                                  {"empty-digest.bin", "", vt::sha256_hex("e")}}));

    std::vector<std::string> invalid;
    // Events follow manifest order across all kinds of failure. A wrong size has its own reason
    // here, although the report files it under corrupt_files with the others.
    for (const auto &p : app.payloads("verify:file-invalid"))
        invalid.push_back(vx::to_compact(p));
    EXPECT_EQ(invalid,
              (std::vector<std::string>{R"({"path":"short.bin","reason":"size-mismatch"})",
                                        R"({"path":"changed.bin","reason":"corrupt"})",
                                        R"({"path":"Data/gone.pak","reason":"missing"})",
                                        R"({"path":"upper.bin","reason":"corrupt"})",
                                        R"({"path":"empty-digest.bin","reason":"corrupt"})"}));
    // Each bad file's event follows its own progress event.
    auto names = app.event_names();
    // Six progress events, one per entry, plus five for the bad files. The first belongs to
    // ok.bin, the next two to short.bin.
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], "verify:progress");
    EXPECT_EQ(names[1], "verify:progress");
    EXPECT_EQ(names[2], "verify:file-invalid");
    EXPECT_EQ(app.payloads("verify:progress")[1]["currentFile"], "short.bin");
}

TEST(VerifyScan, ProgressForFourEntriesGoesFromZeroToSeventyFivePercent) {
    TestApp app;
    auto dir = app.root() / "Live";
    auto m = make_installation(dir, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
    auto report = scan(app, m, dir);
    EXPECT_EQ(report.ok_files, 4u);
    std::vector<std::string> progress;
    for (const auto &p : app.payloads("verify:progress"))
        progress.push_back(vx::to_compact(p));
    // Progress is sent before a file is checked, so it counts only the files already done: for "c"
    // that is 2 of 4, or 50.0. No closing event reports 100 percent.
    EXPECT_EQ(
        progress,
        (std::vector<std::string>{
            R"({"filesChecked":0,"totalFiles":4,"currentFile":"a","percentComplete":0.0})",
            R"({"filesChecked":1,"totalFiles":4,"currentFile":"b","percentComplete":25.0})",
            R"({"filesChecked":2,"totalFiles":4,"currentFile":"c","percentComplete":50.0})",
            R"({"filesChecked":3,"totalFiles":4,"currentFile":"d","percentComplete":75.0})"}));
    EXPECT_EQ(app.event_names().size(), 4u);
}

// One app serves both scans, so the final check that no events were sent covers the empty manifest
// and the cancelled run together.
TEST(VerifyScan, EmptyManifestOrEarlyCancelSendsNothing) {
    TestApp app;
    auto dir = app.root() / "Live";
    auto empty = scan(app, make_installation(dir, {}), dir);
    EXPECT_EQ(empty.total_files, 0u);
    EXPECT_EQ(empty.ok_files, 0u);
    auto m = make_installation(dir, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    auto cancelled = scan(app, m, dir, true);
    // The total comes from the manifest even when no file is visited. Unvisited files are not
    // listed as missing, so ok, missing and corrupt need not add up to the total after a cancel.
    EXPECT_EQ(cancelled.total_files, 3u);
    EXPECT_EQ(cancelled.ok_files, 0u);
    EXPECT_TRUE(cancelled.missing_files.empty() && cancelled.corrupt_files.empty());
    EXPECT_TRUE(app.events().empty());
}

TEST(VerifyScan, PathsThatWouldLeaveTheFolderAreNeverJoined) {
    TestApp app;
    auto dir = app.root() / "Live";
    vt::write_file(app.root() / "outside.txt", "o");
    auto m = make_installation(dir, {{"in.txt", "i"}});
    // Size and digest match the real outside file in each of these entries. If a path were
    // followed, the file would pass and raise ok_files to 2, so only the path check can turn it
    // away.
    m.files.push_back({"../outside.txt", 1, vt::md5_hex("o"), {}});
    // Joining an absolute path with the filesystem library's slash operator discards the folder on
    // the left, so this entry would name the outside file directly.
    m.files.push_back({(app.root() / "outside.txt").string(), 1, vt::md5_hex("o"), {}});
    // Through links inside the folder: one to a folder outside, one to the file itself.
    std::filesystem::create_directory_symlink("..", dir / "up");
    std::filesystem::create_symlink(app.root() / "outside.txt", dir / "linked.txt");
    // Neither link path contains ".." or starts at the root, so looking at the text is not enough.
    // "up" leads to the parent of the folder, where outside.txt lives.
    m.files.push_back({"up/outside.txt", 1, vt::md5_hex("o"), {}});
    m.files.push_back({"linked.txt", 1, vt::md5_hex("o"), {}});
    vt::LogCapture logs;
    auto report = scan(app, m, dir);
    EXPECT_EQ(report.ok_files, 1u);
    // Refused paths are reported as missing although their target exists, and each one leaves a
    // log line.
    EXPECT_EQ(report.missing_files,
              (std::vector<std::string>{"../outside.txt", (app.root() / "outside.txt").string(),
                                        "up/outside.txt", "linked.txt"}));
    EXPECT_TRUE(report.corrupt_files.empty());
    EXPECT_EQ(logs.of("vx_launcher_lib::verifier::scanner").size(), 4u);
}

TEST(VerifyScan, UnreadableFileIsCorruptWithoutDigestAndLogged) {
    TestApp app;
    auto dir = app.root() / "Live";
    auto m = make_installation(dir, {});
    std::filesystem::create_directories(dir / "folder");
    // The manifest takes the directory's own size as stat reports it, so the size check passes and
    // the scan gets as far as hashing, where reading a directory fails.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "folder").c_str(), &st), 0);
    m.files.push_back({"folder", static_cast<std::uint64_t>(st.st_size), "abc", {}});
    vt::LogCapture logs;
    auto report = scan(app, m, dir);
    // A failed read does not end the scan or throw. The entry is reported as corrupt with no
    // actual digest, and the cause appears only in the log.
    EXPECT_EQ(report.corrupt_files, (std::vector<CorruptFile>{{"folder", "abc", std::nullopt}}));
    auto lines = logs.of("vx_launcher_lib::verifier::scanner");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "WARN Hash failed for " + (dir / "folder").string() +
                  ": [StagingCorrupt] Read error during hashing: Is a directory (os error 21)");
}

TEST(VerifyReportRecord, ReadsBackFromItsOwnJsonAndRefusesBadShapes) {
    // One corrupt file has an actual digest and one does not, so the round trip covers both states
    // of the optional field. The missing one is written as null rather than left out.
    VerifyReport report{"LIVE", "v", 3, 1, {"m"}, {{"c", "e", "a"}, {"d", "e", std::nullopt}},
                        {},     12};
    auto text = record::to_compact_text(report);
    EXPECT_EQ(
        text,
        R"({"channel":"LIVE","version":"v","totalFiles":3,"okFiles":1,"missingFiles":["m"],)"
        R"("corruptFiles":[{"path":"c","expectedHash":"e","actualHash":"a"},)"
        R"({"path":"d","expectedHash":"e","actualHash":null}],"extraFiles":[],"durationMs":12})");
    EXPECT_EQ(record::from_text<VerifyReport>(text).value(), report);
    // The reader also takes records as arrays with fields by position, so lengths are checked too:
    // two elements are too few for a CorruptFile, nine too many for the eight fields of a
    // VerifyReport.
    const std::pair<const char *, const char *> refused[] = {
        {R"({"channel":"L","version":"v","totalFiles":1,"okFiles":1,"missingFiles":[],"corruptFiles":[],"extraFiles":[]})",
         "missing field `durationMs`"},
        {R"({"channel":"L","version":"v","totalFiles":-1,"okFiles":1,"missingFiles":[],"corruptFiles":[],"extraFiles":[],"durationMs":0})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"channel":"L","version":"v","totalFiles":1.5,"okFiles":1,"missingFiles":[],"corruptFiles":[],"extraFiles":[],"durationMs":0})",
         "invalid type: floating point `1.5`, expected u64"},
        {R"(["L","v",1,1,[],[["p","e"]],[],0])",
         "invalid length 2, expected struct CorruptFile with 3 elements"},
        {R"(["L","v",1,1,[],[],[],0,1])", "invalid length 9, expected fewer elements in array"},
        {R"("report")", "invalid type: string \"report\", expected struct VerifyReport"},
    };
    for (const auto &[json, error] : refused)
        EXPECT_EQ(record::from_text<VerifyReport>(json).error(), error) << json;
    // An absent optional field reads as empty, unlike durationMs above, whose absence is an error.
    auto without_actual = record::from_text<CorruptFile>(R"({"path":"p","expectedHash":"e"})");
    EXPECT_EQ(without_actual.value(), (CorruptFile{"p", "e", std::nullopt}));
}
