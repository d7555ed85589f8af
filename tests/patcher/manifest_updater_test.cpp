// Channel manifests: reading, the target plan, the version text, the address rule, ExpectedFile.
#include "lib/utf8.h"
#include "patcher/json_text.h"
#include "patcher/manifest_updater.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

using namespace vx::patcher;
using vx::Json;

namespace {

// Checks how a channel manifest goes from JSON text to a target manifest, and how its address is
// chosen. parse_updater_manifest fills one shared entries vector, in which the main file list and
// the channel lists are index ranges; build_updater_plan then lays the channel's list over the
// main one and yields a sorted Manifest. Most tests go through this helper, which records a
// failure and returns an empty manifest so that the test can go on. Other tests compare the
// one-pass reader with a tree-based reading, and cover repeated keys, a time limit and the
// ExpectedFile record.
UpdaterManifest parse(const std::string &text) {
    auto m = parse_updater_manifest(text);
    EXPECT_TRUE(m) << (m ? "" : m.error().message);
    return m ? std::move(*m) : UpdaterManifest{};
}

// The range is half-open, so begin equal to end gives an empty list. The indexes are valid only
// for the entries of the same manifest.
std::vector<UpdaterFileEntry> entries_of(const UpdaterManifest &m, UpdaterEntryRange range) {
    std::vector<UpdaterFileEntry> out;
    for (std::size_t i = range.begin; i < range.end; ++i)
        out.push_back(m.entries[i].copy());
    return out;
}

// Keeps the order of the manifest, so comparing the result also checks the sorting.
std::vector<std::string> target_paths(const Manifest &m) {
    std::vector<std::string> out;
    for (const auto &f : m.files)
        out.push_back(f.path);
    return out;
}

} // namespace

// The first two texts differ only in key order, which shows that "required" wins wherever it
// stands. The list that loses must not turn up as a channel list either.
TEST(UpdaterManifest, RequiredWinsOverFiles) {
    for (
        const char *text :
        {R"({"required":[{"name":"r","url":"u","size":1,"md5":"m"}],"files":[{"name":"f","url":"u"}]})",
         R"({"files":[{"name":"f","url":"u"}],"required":[{"name":"r","url":"u","size":1,"md5":"m"}]})",
         // `files` is not looked at, so it may even be of the wrong shape.
         R"({"files":[0],"required":[["r","u",1,"m"]]})"}) {
        auto m = parse(text);
        EXPECT_EQ(entries_of(m, m.files), (std::vector<UpdaterFileEntry>{{"r", "u", 1, "m"}}))
            << text;
        EXPECT_TRUE(m.channel_lists.empty()) << text;
    }
}

// In the array form the position gives the field: name, url, size, md5. Trailing fields may be
// left out and become empty or 0, just like keys absent from the object form.
TEST(UpdaterManifest, EntriesTakeDefaultsAndTheArrayForm) {
    auto m = parse(
        R"({"files":[{"name":"a"},["b"],["c","u",3],["d","u",4,"m"],{"name":"e","other":1}]})");
    auto files = entries_of(m, m.files);
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0], (UpdaterFileEntry{"a", "", 0, ""}));
    EXPECT_EQ(files[1], (UpdaterFileEntry{"b", "", 0, ""}));
    EXPECT_EQ(files[2], (UpdaterFileEntry{"c", "u", 3, ""}));
    EXPECT_EQ(files[3], (UpdaterFileEntry{"d", "u", 4, "m"}));
    EXPECT_EQ(files[4], (UpdaterFileEntry{"e", "", 0, ""}));
}

// Keys are kept as written, so "tc" and "TC" are two lists. A text value, the empty "channel"
// array and a list whose entry has no name are skipped without failing the whole document, unlike
// a fault in the main list.
TEST(UpdaterManifest, ChannelListsAreKeptByKeyAndOtherKeysIgnored) {
    auto m = parse(R"({"files":[],"updatedAt":"2025-03-01T12:30:00Z","version":"x","channel":[],
                       "tc":[{"name":"t","url":"u"}],"TC":[{"name":"T","url":"u"}],"notes":"text","bad":[{"url":"u"}]})");
    EXPECT_EQ(m.updated_at, "2025-03-01T12:30:00Z");
    EXPECT_EQ(m.channel_lists.size(), 2u);
    EXPECT_TRUE(m.channel_lists.contains("tc"));
    EXPECT_TRUE(m.channel_lists.contains("TC"));
}

TEST(UpdaterManifest, UpdatedAtThatIsNotATextIsEmpty) {
    for (const char *value : {"null", "5", "[]"}) {
        auto m = parse(std::string(R"({"files":[],"updatedAt":)") + value + "}");
        // Both version and generated_at come from updatedAt, so a value of another type has to
        // leave the two of them empty.
        auto target = build_updater_plan(m, "LIVE");
        EXPECT_EQ(target.version, "") << value;
        EXPECT_EQ(target.generated_at, "") << value;
    }
}

TEST(UpdaterManifest, RefusalsAreManifestMismatch) {
    struct Case {
        const char *text;
        const char *message_start;
    };
    // The messages are compared as prefixes, since what follows depends on the fault. In the last
    // case the good "files" list doesn't help: once "required" is present it is the list that
    // counts, even when it is null.
    const Case cases[] = {
        {"[]", "Updater manifest is not a JSON object"},
        {"\"text\"", "Updater manifest is not a JSON object"},
        {"<html><body>Maintenance</body></html>",
         "Failed to parse updater manifest: syntax error while parsing value"},
        {R"({"files":[]} x)", "Failed to parse updater manifest: syntax error while parsing value"},
        // Without a usable entry list every installed file would be planned for removal.
        {R"({"updatedAt":"t"})", "Updater manifest has no usable file list"},
        {R"({"files":{"name":"a"}})", "Updater manifest has no usable file list"},
        {R"({"files":[{"url":"u"}]})", "Updater manifest has no usable file list"},
        {R"({"files":[{"name":null}]})", "Updater manifest has no usable file list"},
        {R"({"files":[{"name":"a","size":-1}]})", "Updater manifest has no usable file list"},
        {R"({"files":[{"name":"a","size":1.5}]})", "Updater manifest has no usable file list"},
        {R"({"files":[[]]})", "Updater manifest has no usable file list"},
        {R"({"files":[["a","u",1,"m","x"]]})", "Updater manifest has no usable file list"},
        {R"({"required":null,"files":[{"name":"a"}]})", "Updater manifest has no usable file list"},
    };
    for (const auto &c : cases) {
        auto m = parse_updater_manifest(c.text);
        ASSERT_FALSE(m) << c.text;
        EXPECT_EQ(m.error().code, PatchErrorCode::ManifestMismatch) << c.text;
        EXPECT_TRUE(m.error().message.starts_with(c.message_start))
            << c.text << " -> " << m.error().message;
        // The whole explanation is in the message, and the error is marked recoverable, unlike a
        // failure to read the installed manifest.
        EXPECT_FALSE(m.error().detail) << c.text;
        EXPECT_TRUE(m.error().recoverable) << c.text;
    }
}

TEST(UpdaterManifest, ADeeplyNestedDocumentIsRefusedNotRecursedInto) {
    // Reading with one nested call per bracket could use up the stack at 100000 levels, so an
    // ordinary error result is what shows that depth is limited.
    std::string text = R"({"files":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    auto m = parse_updater_manifest(text);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().code, PatchErrorCode::ManifestMismatch);
    EXPECT_NE(m.error().message.find("nest"), std::string::npos) << m.error().message;
}

// The later b.dat wins within the list, giving size 2. The channel "TC" is lower-cased and finds
// the "tc" list, so upper.dat under the "TC" key is not used. Unusable addresses are dropped only
// after the overlay: hidden.dat takes the placeholder address from "tc" and disappears, without
// falling back to the address in "files". Sorting goes by character code, which puts "Data" before
// "b.dat".
TEST(BuildUpdaterPlan, OverlaysTheLowerCasedChannelListDropsUnusableAddressesAndSorts) {
    auto m = parse(R"({
        "updatedAt": "2025-03-01T12:30:00Z",
        "files": [
            {"name": "z.dat", "url": "https://c/z", "size": 5, "md5": "mz"},
            {"name": "b.dat", "url": "https://c/b1", "size": 1, "md5": "mb1"},
            {"name": "b.dat", "url": "https://c/b2", "size": 2, "md5": "mb2"},
            {"name": "nourl.dat", "size": 7},
            {"name": "todo.dat", "url": "TODO_UPLOAD_URL", "size": 8},
            {"name": "replaced.dat", "url": "https://c/r", "size": 3, "md5": "mr"},
            {"name": "hidden.dat", "url": "https://c/h", "size": 4, "md5": "mh"},
            {"name": "Data/x", "url": "https://c/x", "size": 1, "md5": "mx"},
            {"name": "Data", "url": "https://c/d", "size": 1, "md5": "md"}
        ],
        "tc": [
            {"name": "replaced.dat", "url": "https://c/r-tc", "size": 30, "md5": "mrtc"},
            {"name": "hidden.dat", "url": "TODO_UPLOAD_URL"},
            {"name": "tc-only.dat", "url": "https://c/t", "size": 10, "md5": "mt"}
        ],
        "TC": [{"name": "upper.dat", "url": "https://c/u", "size": 100}]
    })");
    auto target = build_updater_plan(m, "TC");
    EXPECT_EQ(target_paths(target),
              (std::vector<std::string>{"Data", "Data/x", "b.dat", "replaced.dat", "tc-only.dat",
                                        "z.dat"}));
    EXPECT_EQ(target.total_size, 1u + 1u + 2u + 30u + 10u + 5u);
    EXPECT_EQ(target.schema_version, 1u);
    EXPECT_EQ(target.channel, "TC");
    EXPECT_EQ(target.version, "2025-03-01T12-30-00Z");
    EXPECT_EQ(target.generated_at, "2025-03-01T12:30:00Z");
    EXPECT_EQ(target.build_id, "updater");
    const auto &replaced = target.files[3];
    // The md5 text of the entry is carried in the sha256 field unchanged, and again in the single
    // chunk that spans the file.
    EXPECT_EQ(replaced.sha256, "mrtc");
    ASSERT_EQ(replaced.chunks.size(), 1u);
    EXPECT_EQ(replaced.chunks[0], (ManifestChunk{0, 0, 30, "mrtc", "https://c/r-tc"}));

    // There is no "live" list, so nothing is overlaid: hidden.dat keeps its usable address and
    // tc-only.dat is absent.
    auto live = build_updater_plan(m, "LIVE");
    EXPECT_EQ(target_paths(live), (std::vector<std::string>{"Data", "Data/x", "b.dat", "hidden.dat",
                                                            "replaced.dat", "z.dat"}));
}

// An empty "required" list is still a usable list. It gives a plan without files and does not fall
// back to "files".
TEST(BuildUpdaterPlan, EmptyRequiredListGivesNoFiles) {
    auto target = build_updater_plan(
        parse(R"({"required":[],"files":[{"name":"a","url":"u","size":1}]})"), "LIVE");
    EXPECT_TRUE(target.files.empty());
    EXPECT_EQ(target.total_size, 0u);
}

// Letters, digits, dots and dashes stay. Replacement goes by character and not by byte: the last
// text has characters of 2, 3, 4 and 1 bytes after the "v", and they become four dashes and not
// ten.
TEST(SanitizeVersion, ReplacesEveryOtherCharacterByOneDash) {
    EXPECT_EQ(sanitize_version("2025-03-01T12:30:00Z"), "2025-03-01T12-30-00Z");
    EXPECT_EQ(sanitize_version(""), "");
    EXPECT_EQ(sanitize_version("a b+c/d.e-f"), "a-b-c-d.e-f");
    EXPECT_EQ(sanitize_version("v\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80!"), "v----"); // é € 😀 !
}

TEST(UpdaterManifestUrl, ChannelPicksTheFileAndTheBaseIsTakenWhole) {
    {
        // Unset for this block only. The inner scope ends the override before the next one is
        // made, so the two don't overlap.
        vx::testing::ScopedEnv env("UPDATER_API_URL", std::nullopt);
        EXPECT_EQ(updater_manifest_url("LIVE"),
                  std::string(kDefaultUpdaterBaseUrl) + "/manifest.json");
        EXPECT_TRUE(updater_manifest_url("LIVE").starts_with("https://"));
    }
    // The base ends in a slash and the file part begins with one, so the expected addresses
    // contain a double slash: the base is joined without trimming.
    vx::testing::ScopedEnv env("UPDATER_API_URL", "http://127.0.0.1:9/up/");
    // Letter case doesn't matter, as "Test" and "Dev" show, but the whole name has to match:
    // "testcenter" begins with "test" and still gets the default file, as does an empty channel.
    const std::pair<const char *, const char *> cases[] = {
        {"tc", "/manifest-tc.json"},  {"Test", "/manifest-tc.json"},
        {"ptu", "/manifest-tc.json"}, {"Dev", "/manifest-dev.json"},
        {"LIVE", "/manifest.json"},   {"testcenter", "/manifest.json"},
        {"", "/manifest.json"},
    };
    for (const auto &[channel, file] : cases)
        EXPECT_EQ(updater_manifest_url(channel), std::string("http://127.0.0.1:9/up/") + file)
            << channel;
}

// Objects may carry unknown keys, while arrays must have exactly two elements: one gives the
// struct's own message, and three the message about fewer elements.
TEST(ExpectedFile, ReadingRules) {
    using vx::record::read;
    using List = std::vector<ExpectedFile>;
    EXPECT_EQ(read<List>(Json::parse(R"([{"path":"a","size":1,"extra":true},["b",2]])")).value(),
              (List{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(read<ExpectedFile>(Json::parse(R"({"size":1})")).error(), "missing field `path`");
    EXPECT_EQ(read<ExpectedFile>(Json::parse(R"(["a"])")).error(),
              "invalid length 1, expected struct ExpectedFile with 2 elements");
    EXPECT_EQ(read<ExpectedFile>(Json::parse(R"(["a",1,2])")).error(),
              "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(read<ExpectedFile>(Json(5)).error(),
              "invalid type: integer `5`, expected struct ExpectedFile");
    EXPECT_EQ(read<ExpectedFile>(Json::parse(R"({"path":"a","size":-1})")).error(),
              "invalid value: integer `-1`, expected u64");
    // Read from text, where both keys can still be seen; the cases above start from a parsed tree.
    EXPECT_EQ(vx::record::from_text<ExpectedFile>(R"({"path":"a","path":"b","size":1})").error(),
              "duplicate field `path`");
}

TEST(UpdaterManifest, AHugeBrokenNameIsRefusedWithAShortText) {
    const std::string name(100000, 'n');
    // The quoted excerpt is cut to 64 characters, the opening quote and 63 of the name, followed
    // by an ellipsis. This keeps the message short however long the name is.
    const std::string quoted = "last read: '\"" + std::string(63, 'n') + "\xE2\x80\xA6'";
    struct Case {
        std::string text, message;
    };
    const Case cases[] = {
        // A body cut off inside the name.
        {R"({"required":[{"name":")" + name,
         "Failed to parse updater manifest: syntax error while parsing value - invalid string: "
         "missing closing quote; " +
             quoted + " at line 1 column 100023"},
        {R"({"required":[{"name":")" + name + "\n\"}]}",
         "Failed to parse updater manifest: syntax error while parsing value - invalid string: "
         "control character U+000A (LF) must be escaped to \\u000A or \\n; " +
             quoted + " at line 2 column 0"},
    };
    for (const auto &c : cases) {
        auto m = parse_updater_manifest(c.text);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().code, PatchErrorCode::ManifestMismatch);
        EXPECT_EQ(m.error().message, c.message);
    }
    // Whole, the same name reads.
    auto whole = parse(R"({"required":[{"name":")" + name + R"(","url":"u"}]})");
    ASSERT_EQ(whole.files.size(), 1u);
    EXPECT_EQ(whole.entries[whole.files.begin].name, name);
}

// The one-pass reading refuses an entry list with the record reader's own words, as reading the
// whole document into a tree and then the list did; and keeps what that reading kept.
TEST(UpdaterManifest, EntryListsReadAsTheRecordReaderReadsThem) {
    // Holds no expected outcomes, because these are computed for each list below. The two large
    // sizes lie on either side of the u64 limit: 18446744073709551615 fits, and one more does not.
    // Entries with several faults, such as a bad size before a bad name, also check that both
    // readers report the same one.
    const char *lists[] = {
        "5",
        "null",
        R"("text")",
        R"({"name":"a"})",
        "[0]",
        "[true]",
        "[[]]",
        R"([["a","u",1,"m","x"]])",
        R"([["a","u",1,"m",{"deep":[[1]]},6]])",
        R"([[5,"u",1,"m","x"]])",
        R"([["a",5]])",
        R"([["a","u","3"]])",
        R"([["a","u",-3]])",
        R"([["a","u",3.5]])",
        R"([["a","u",3,null]])",
        R"([{"url":"u"}])",
        R"([{"name":null}])",
        R"([{"name":["x"]}])",
        R"([{"name":{"a":1}}])",
        R"([{"name":"a","size":-1}])",
        R"([{"name":"a","size":1.5}])",
        R"([{"name":"a","size":1e3}])",
        R"([{"name":"a","size":18446744073709551616}])",
        R"([{"size":"1","name":5}])",
        R"([{"name":5,"size":"1"}])",
        R"([{"md5":7,"url":[],"name":"a"}])",
        R"([{"url":"u","size":2}])",
        R"([{"name":"a"},7])",
        R"([{"name":"a"},{"name":"b","url":false}])",
        // Read fine:
        "[]",
        R"([["a"],["b","u"],["c","u",3],["d","u",4,"m"]])",
        R"([{"name":"a","extra":{"x":[1,{"y":2}]},"url":"u","size":18446744073709551615}])",
        R"([{"name":5,"url":"u","name":"a"}])",
        R"([{"size":"x","name":"a","size":4}])",
        R"([{"name":"a","name":null}])",
        R"([{"md5":"m","name":"\u00e9\ud83d\ude00"}])",
    };
    for (const char *list : lists) {
        std::string text = std::string(R"({"updatedAt":"t","files":)") + list + "}";
        // KeepLast gives the tree the same rule for repeated keys as the one-pass reader. For a
        // name of 5 followed by a name of "a", both sides see "a".
        auto tree = parse_json_text(text, DuplicateKeys::KeepLast).value();
        auto expected = vx::record::read<std::vector<UpdaterFileEntry>>(tree["files"]);
        auto read = parse_updater_manifest(text);
        if (!expected) {
            ASSERT_FALSE(read) << list;
            // The record reader's text is kept word for word after the name of the key it was read
            // from.
            EXPECT_EQ(read.error().message,
                      "Updater manifest has no usable file list: `files`: " + expected.error())
                << list;
        } else {
            ASSERT_TRUE(read) << list << ": " << read.error().message;
            EXPECT_EQ(entries_of(*read, read->files), *expected) << list;
        }
    }
}

TEST(UpdaterManifest, RepeatedKeysCountByTheirLastValue) {
    struct Case {
        const char *text;
        bool refused;
        std::vector<std::string> names; // of the entry list
        std::string updated_at;
        std::size_t channel_lists;
    };
    // A later value replaces an earlier one completely, good or bad. A list followed by 5 is
    // refused, and 5 followed by a list reads. A "tc" list followed by a text leaves no channel
    // list, and the opposite order leaves one. A repeated "required" that ends as null is refused
    // although "files" is good.
    const Case cases[] = {
        {R"({"files":[["a"]],"files":[["b"]]})", false, {"b"}, "", 0},
        {R"({"files":[["a"]],"files":5})", true, {}, "", 0},
        {R"({"files":5,"files":[["b"]]})", false, {"b"}, "", 0},
        {R"({"required":[["a"]],"files":[["f"]],"required":[["b"]]})", false, {"b"}, "", 0},
        {R"({"required":[["a"]],"required":null,"files":[["f"]]})", true, {}, "", 0},
        {R"({"files":[],"updatedAt":"x","updatedAt":5})", false, {}, "", 0},
        {R"({"files":[],"updatedAt":5,"updatedAt":"y"})", false, {}, "y", 0},
        {R"({"files":[],"tc":[["a"]],"tc":"no"})", false, {}, "", 0},
        {R"({"files":[],"tc":"no","tc":[["a"]]})", false, {}, "", 1},
    };
    for (const auto &c : cases) {
        auto m = parse_updater_manifest(c.text);
        if (c.refused) {
            EXPECT_FALSE(m) << c.text;
            // A refused result has no manifest, so the remaining columns of the case don't apply.
            continue;
        }
        ASSERT_TRUE(m) << c.text << ": " << m.error().message;
        std::vector<std::string> names;
        for (const auto &entry : entries_of(*m, m->files))
            names.push_back(entry.name);
        EXPECT_EQ(names, c.names) << c.text;
        EXPECT_EQ(m->updated_at, c.updated_at) << c.text;
        EXPECT_EQ(m->channel_lists.size(), c.channel_lists) << c.text;
    }
}

TEST(UpdaterManifest, ReadForOneChannelKeepsOnlyItsOwnListAndPlansTheSame) {
    const std::string text = R"({"files":[["a","u",1],["b","u",2]],"updatedAt":"t",
        "tc":[["b","u2",20],["t","u",3]],"dev":[["d","u",4]],"TC":[["x","u",5]]})";
    auto all = parse(text);
    EXPECT_EQ(all.channel_lists.size(), 3u);
    // "TC" has to select the "tc" list even though the text also has a "TC" key. "LIVE" has no
    // list of its own, which is why the count below is at most one and not exactly one.
    for (const char *channel : {"TC", "dev", "LIVE"}) {
        auto one = parse_updater_manifest(text, {.channel = channel, .in_time = {}});
        ASSERT_TRUE(one) << channel;
        EXPECT_LE(one->channel_lists.size(), 1u) << channel;
        for (const auto &[key, range] : one->channel_lists)
            EXPECT_EQ(key, vx::utf8::to_lower(channel));
        // Shows that leaving out the other channels' lists during reading changes nothing in the
        // plan for this channel.
        EXPECT_EQ(build_updater_plan(*one, channel), build_updater_plan(all, channel)) << channel;
    }
}

TEST(UpdaterManifest, ReadingAsksWhetherItIsInTimeAndEndsWhenItIsNot) {
    std::string text = R"({"files":[)";
    // The loop adds 20000 entries with a trailing comma and the last one comes without it, which
    // makes 20001.
    for (int i = 0; i < 20000; ++i)
        text += R"(["f","u",1],)";
    text += R"(["f","u",1]]})";
    std::size_t asked = 0;
    // The callback answers true twice and false on the third call. A final count of exactly 3
    // shows that reading stops at the first false and doesn't ask again.
    auto late =
        parse_updater_manifest(text, {.channel = {}, .in_time = [&] { return ++asked < 3; }});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message,
              "Failed to parse updater manifest: reading ended at its time limit");
    EXPECT_EQ(asked, 3u);

    asked = 0;
    // The counter is raised before it is compared, so the answer stays true and the calls are
    // merely counted.
    auto read =
        parse_updater_manifest(text, {.channel = {}, .in_time = [&] { return ++asked > 0; }});
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->files.size(), 20001u);
    EXPECT_GT(asked, 10u); // asked all along the reading, not once
}
