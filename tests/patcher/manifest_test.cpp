// The installed manifest: its JSON form, reading .manifest.json, and the plan of an update.
#include "patcher/manifest.h"
#include "patcher/manifest_diff.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace vx::patcher;
using vx::testing::read_file;
using vx::testing::TempDir;
using vx::testing::write_file;

namespace {

// Checks how an installed manifest is written as text, read back, and compared with a target
// manifest. The two helpers build manifests whose files have one chunk spanning the whole file;
// the tests pass these through write_manifest_file and the readers, or straight into
// diff_manifests. One literal text is both the expected output of the writer and the base that the
// reading cases alter, so its line layout also fixes the positions in the expected errors. The
// diff tests check which paths are added, modified or removed and how many bytes the plan counts.
ManifestFile file(std::string path, std::uint64_t size, std::string digest) {
    ManifestFile f{std::move(path), size, digest, {}};
    f.chunks.push_back({0, 0, size, digest, "https://cdn.example/" + f.path});
    return f;
}

// The total starts at 0 and is summed from m.files, since the files parameter has already been
// moved from. Sizes 1 and 2 give a total_size of 3.
Manifest manifest(std::string version, std::vector<ManifestFile> files) {
    Manifest m{1, "LIVE",          std::move(version), "updater", "2025-03-01T12:30:00Z",
               0, std::move(files)};
    for (const auto &f : m.files)
        m.total_size += f.size;
    return m;
}

std::vector<std::string> paths(const std::vector<ManifestFile> &files) {
    std::vector<std::string> out;
    for (const auto &f : files)
        out.push_back(f.path);
    return out;
}

// Compared byte for byte with the written file, so the two-space indent, the key order and the
// absence of a final line break all matter. It has 24 lines, and moving one of them shifts the
// positions expected in ReadingRules and in the read failure test.
const char *kManifestText = R"({
  "schemaVersion": 1,
  "channel": "LIVE",
  "version": "v1",
  "buildId": "updater",
  "generatedAt": "t",
  "totalSize": 3,
  "files": [
    {
      "path": "Data/a.pak",
      "size": 3,
      "sha256": "abc",
      "chunks": [
        {
          "index": 0,
          "offset": 0,
          "size": 3,
          "sha256": "abc",
          "url": "https://cdn.example/Data/a.pak"
        }
      ]
    }
  ]
})";

} // namespace

TEST(ManifestFileFormat, WritesIndentedTextThatReadsBackEqual) {
    TempDir dir;
    auto m = manifest("v1", {file("Data/a.pak", 3, "abc")});
    // The helper fills in a full timestamp, while the literal text has "t"; without this the byte
    // comparison fails.
    m.generated_at = "t";
    ASSERT_TRUE(write_manifest_file(dir / ".manifest.json", m));
    EXPECT_EQ(read_file(dir / ".manifest.json"), kManifestText);
    EXPECT_EQ(read_manifest_file(dir / ".manifest.json").value(), m);

    // An empty list has to stay on one line as [] and still read back as an equal manifest, empty
    // version and timestamp included.
    Manifest empty{1, "DEV", "", "updater", "", 0, {}};
    EXPECT_NE(manifest_to_pretty_text(empty).find("\"files\": []"), std::string::npos);
    EXPECT_EQ(parse_manifest_text(manifest_to_pretty_text(empty)).value(), empty);
}

TEST(ManifestFileFormat, ReadingRules) {
    struct Case {
        const char *name;
        std::string text;
        const char *error; // empty: reads
    };
    std::string base = kManifestText;
    // Changes the first occurrence only, and the searched text must exist: std::string::replace
    // throws when find returns npos. Each call starts from a fresh copy of base, so the cases
    // don't affect one another.
    auto replace = [&](std::string from, std::string to) {
        auto s = base;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const Case cases[] = {
        {"unknown key ignored", replace("\"buildId\"", "\"extra\": [1], \"buildId\""), ""},
        {"schema 2 reads", replace("\"schemaVersion\": 1", "\"schemaVersion\": 2"), ""},
        {"schema too wide", replace("\"schemaVersion\": 1", "\"schemaVersion\": 4294967296"),
         "invalid value: integer `4294967296`, expected u32 at line 2 column 29"},
        {"negative size",
         replace("\"size\": 3,\n      \"sha256\"", "\"size\": -3,\n      \"sha256\""),
         "invalid value: integer `-3`, expected u64 at line 11 column 16"},
        {"size as float", replace("\"totalSize\": 3", "\"totalSize\": 1.0"),
         "invalid type: floating point `1.0`, expected u64 at line 7 column 18"},
        {"missing generatedAt", replace("\"generatedAt\": \"t\",", ""),
         "missing field `generatedAt` at line 24 column 1"},
        {"duplicate key", replace("\"buildId\"", "\"version\": \"v2\", \"buildId\""),
         "duplicate field `version` at line 5 column 11"},
        {"chunk url a number", replace("\"url\": \"https://cdn.example/Data/a.pak\"", "\"url\": 5"),
         "invalid type: integer `5`, expected a string at line 19 column 18"},
        {"chunk without url",
         replace(",\n          \"url\": \"https://cdn.example/Data/a.pak\"", ""),
         "missing field `url` at line 19 column 9"},
        {"second value", base + " {}", "syntax error while parsing value"},
        {"byte-order mark", "\xEF\xBB\xBF" + base, "expected value at line 1 column 1"},
        {"array form", R"([1,"LIVE","v","b","g",0,[]])", ""},
        {"short array", R"([1,"LIVE","v","b","g",0])",
         "invalid length 6, expected struct Manifest with 7 elements at line 1 column 24"},
        {"long array", R"([1,"LIVE","v","b","g",0,[],1])",
         "trailing characters at line 1 column 29"},
        {"short chunk array", R"([1,"L","v","b","g",0,[["p",1,"s",[[0,0,1,"s"]]]]])",
         "invalid length 4, expected struct ManifestChunk with 5 elements at line 1 column 45"},
        {"short file array", R"([1,"L","v","b","g",0,[["p",1,"s"]]])",
         "invalid length 3, expected struct ManifestFile with 4 elements at line 1 column 33"},
    };
    for (const auto &c : cases) {
        auto read = parse_manifest_text(c.text);
        if (std::string_view(c.error).empty()) {
            EXPECT_TRUE(read) << c.name << ": " << read.error();
        } else {
            // Must be an ASSERT, because the checks below call error(), which needs a failed
            // result.
            ASSERT_FALSE(read) << c.name;
            // Every message ends with the position of the fault itself.
            if (std::string_view(c.error).find(" at line ") != std::string_view::npos)
                EXPECT_EQ(read.error(), c.error) << c.name;
            else
                EXPECT_TRUE(read.error().starts_with(c.error)) << c.name << ": " << read.error();
            EXPECT_TRUE(read.error().find(" at line ") != std::string::npos)
                << c.name << ": " << read.error();
        }
    }
}

TEST(ManifestFileFormat, ReadFailuresAreStagingCorruptWithThePath) {
    TempDir dir;
    // The path is carried in detail and not in the message, which holds the system's own text for
    // the failure.
    auto missing = read_manifest_file(dir / ".manifest.json").error();
    EXPECT_EQ(missing.code, PatchErrorCode::StagingCorrupt);
    EXPECT_EQ(missing.message, "Failed to read manifest: No such file or directory (os error 2)");
    EXPECT_EQ(missing.detail, (dir / ".manifest.json").string());
    EXPECT_FALSE(missing.recoverable);

    // The byte 0xFF cannot occur in UTF-8, so this fails as a read error before any JSON rule is
    // applied.
    write_file(dir / "bad-utf8.json", "{\"channel\": \"\xff\"}");
    EXPECT_EQ(read_manifest_file(dir / "bad-utf8.json").error().message,
              "Failed to read manifest: stream did not contain valid UTF-8");

    std::string text = kManifestText;
    text.replace(text.find("\"generatedAt\": \"t\","), 19, "");
    write_file(dir / "m.json", text);
    auto parse = read_manifest_file(dir / "m.json").error();
    EXPECT_EQ(parse.code, PatchErrorCode::StagingCorrupt);
    EXPECT_EQ(parse.message,
              "Failed to parse manifest: missing field `generatedAt` at line 24 column 1");
    EXPECT_EQ(parse.detail, (dir / "m.json").string());
}

// A null installed manifest stands for a first install: from_version stays unset, and total_bytes
// is 1 + 2 = 3.
TEST(DiffManifests, NoInstalledManifestMakesEverythingAnAdd) {
    auto target = manifest("v2", {file("a", 1, "h1"), file("b", 2, "h2")});
    auto plan = diff_manifests(nullptr, target);
    EXPECT_EQ(paths(plan.adds), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(plan.modifies.empty());
    EXPECT_TRUE(plan.removes.empty());
    EXPECT_EQ(plan.chunks.size(), 2u);
    EXPECT_EQ(plan.chunks[1].path, "b");
    EXPECT_EQ(plan.chunks[1].chunk, target.files[1].chunks[0]);
    EXPECT_EQ(plan.total_bytes, 3u);
    EXPECT_FALSE(plan.from_version);
    EXPECT_EQ(plan.channel, "LIVE");
    EXPECT_EQ(plan.to_version, "v2");
}

TEST(DiffManifests, ComparesPathsAndDigestTextsExactly) {
    // Each pair tests one rule. "resized" goes from 5 to 6 bytes under the same digest and is not
    // a modify, so the digest decides and not the size. "abc" against "ABC" is a modify, and
    // Data/a.pak against data/a.pak is a remove plus an add, so letter case counts in both texts.
    auto installed =
        manifest("v1", {file("same", 1, "h1"), file("resized", 5, "h2"), file("case", 1, "abc"),
                        file("Data/a.pak", 1, "h3"), file("gone", 9, "h4")});
    auto target =
        manifest("v2", {file("same", 1, "h1"), file("resized", 6, "h2"), file("case", 1, "ABC"),
                        file("data/a.pak", 1, "h3"), file("new", 7, "h5")});
    auto plan = diff_manifests(&installed, target);
    EXPECT_EQ(paths(plan.adds), (std::vector<std::string>{"data/a.pak", "new"}));
    EXPECT_EQ(paths(plan.modifies), (std::vector<std::string>{"case"}));
    EXPECT_EQ(plan.removes, (std::vector<std::string>{"Data/a.pak", "gone"}));
    // The parts are case, data/a.pak and new. The 6 bytes of "resized" are left out because that
    // file is not fetched.
    EXPECT_EQ(plan.total_bytes, 1u + 1u + 7u);
    std::vector<std::string> chunk_paths;
    for (const auto &c : plan.chunks)
        chunk_paths.push_back(c.path);
    EXPECT_EQ(chunk_paths, (std::vector<std::string>{"case", "data/a.pak", "new"}));
    EXPECT_EQ(plan.from_version, "v1");
}

TEST(DiffManifests, EqualManifestsGiveAnEmptyPlan) {
    auto m = manifest("v1", {file("a", 1, "h1")});
    auto plan = diff_manifests(&m, m);
    EXPECT_TRUE(plan.adds.empty() && plan.modifies.empty() && plan.removes.empty() &&
                plan.chunks.empty());
    EXPECT_EQ(plan.total_bytes, 0u);
}

TEST(DiffManifests, EmptyTargetRemovesEverythingInstalledAndDuplicatesFollowTheLaterEntry) {
    // The path "a" is installed twice with different digests, to show which entry the comparison
    // uses.
    auto installed = manifest("v1", {file("a", 1, "old"), file("b", 1, "h"), file("a", 1, "new")});
    auto plan = diff_manifests(&installed, manifest("v2", {}));
    // Removes are listed per installed entry, so a repeated path appears twice.
    EXPECT_EQ(plan.removes, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_TRUE(plan.adds.empty() && plan.chunks.empty());

    // The target has the digest of the later "a". Had the earlier entry with "old" been used, "a"
    // would show up as a modify.
    auto again =
        diff_manifests(&installed, manifest("v2", {file("a", 1, "new"), file("b", 1, "h")}));
    EXPECT_TRUE(again.modifies.empty());
    EXPECT_TRUE(again.removes.empty());
}
