// The permission check before framework calls and the file-access scopes.
#include "framework/permissions.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>

using namespace vx::framework;

namespace {

// The scopes are set after resolving, by operation name. Reading reaches the log folder and
// writing does not, which the scope cases below depend on; app:version stays without a scope.
PermissionSet sample_set() {
    static constexpr std::array<std::string_view, 3> kOps{"app:version", "fs:read_file",
                                                          "fs:write_file"};
    static constexpr std::array<std::string_view, 1> kAgain{"app:version"};
    // The second group repeats app:version, so four names go in and three grants must come out.
    std::array groups{GrantGroup{"a", kOps}, GrantGroup{"b", kAgain}};
    PermissionSet set;
    set.windows = {"main"};
    set.grants = resolve_grants(groups);
    for (auto &g : set.grants) {
        if (g.operation == "fs:read_file")
            g.scoped = true, g.scope = {ScopeFolder::AppData, ScopeFolder::AppLog};
        if (g.operation == "fs:write_file")
            g.scoped = true, g.scope = {ScopeFolder::AppData};
    }
    return set;
}

// Just one name is unknown here. Names such as window:set_title or APP:VERSION count as existing,
// so they reach the refusal by ACL instead of "not found".
bool exists(std::string_view op) {
    return op != "nope:nothing";
}

} // namespace

TEST(Permissions, ResolvingDropsRepeats) {
    EXPECT_EQ(sample_set().grants.size(), 3u);
}

TEST(Permissions, CheckOfCalls) {
    auto set = sample_set();
    struct Case {
        const char *op;
        const char *window;
        bool local;
        const char *error; // empty: allowed
    };
    // An unknown name is answered with "not found" whatever the window or origin. A known one
    // needs a grant, a listed window and a local page together; names are compared with their
    // case.
    const Case cases[] = {
        {"app:version", "main", true, ""},
        {"window:set_title", "main", true, "Command window:set_title not allowed by ACL"},
        {"nope:nothing", "main", true, "Command nope:nothing not found"},
        {"nope:nothing", "other", false, "Command nope:nothing not found"},
        {"app:version", "other", true, "Command app:version not allowed by ACL"},
        {"app:version", "main", false, "Command app:version not allowed by ACL"},
        {"APP:VERSION", "main", true, "Command APP:VERSION not allowed by ACL"},
    };
    for (const auto &c : cases) {
        auto r = authorize(set, {c.window, c.local}, c.op, exists);
        if (std::string(c.error).empty())
            EXPECT_TRUE(r) << c.op;
        else
            EXPECT_EQ(r ? std::string("allowed") : r.error(), c.error)
                << c.op << " from " << c.window;
    }
}

TEST(Permissions, ARefusalQuotesAShortPrefixOfAHugeName) {
    auto set = sample_set();
    const std::string name(1024 * 1024, 'n');
    // The name of 1 MiB is cut to its first 64 characters, followed by the three UTF-8 bytes of
    // one ellipsis character.
    const std::string cut = std::string(64, 'n') + "\xE2\x80\xA6";
    EXPECT_EQ(authorize(set, {"main", true}, name, exists).error(),
              "Command " + cut + " not allowed by ACL");
    // A lookup that knows no name leads to the other refusal, which must cut the name in the same
    // way.
    EXPECT_EQ(authorize(set, {"main", true}, name, [](std::string_view) { return false; }).error(),
              "Command " + cut + " not found");
}

TEST(Permissions, ScopesCoverTheirFoldersAtAnyDepthAndNothingElse) {
    vx::testing::TempDir dir;
    // The log folder is put inside the data folder, so one path can belong to two scopes. Neither
    // grant used here includes the local data folder, which is why local/x is refused for both.
    ScopeFolders folders{dir / "data", dir / "local", dir / "data/logs"};
    std::filesystem::create_directories(dir / "data/logs");
    std::filesystem::create_directories(dir / "outside");
    std::filesystem::create_symlink(dir / "outside", dir / "data/link");
    // Neither outside/new.txt nor data/inner exists, so both of these links dangle. What decides
    // is where the target would lie: the first would land outside the data folder, the second
    // inside it. The two loop links name each other and never reach a target.
    std::filesystem::create_symlink(dir / "outside/new.txt", dir / "data/dangling");
    std::filesystem::create_symlink(dir / "data/inner", dir / "data/to-inner");
    std::filesystem::create_symlink("loop-b", dir / "data/loop-a");
    std::filesystem::create_symlink("loop-a", dir / "data/loop-b");
    auto set = sample_set();
    const Grant &read = *set.find("fs:read_file");
    const Grant &write = *set.find("fs:write_file");
    using namespace std::string_literals;
    struct Case {
        std::string path;
        bool read, write;
    };
    // To follow one case: data/link leads to outside, the ".." after it gives the parent of
    // outside, which is the temporary folder itself, and data/x from there is inside the data
    // folder again. Dropping "link/.." as text would give data/data/x instead.
    const Case cases[] = {
        {(dir / "data").string(), true, true},
        {(dir / "data/a/b/c.json").string(), true, true},
        // The log folder lies inside the data folder here; only reading reaches into it.
        {(dir / "data/logs/vx-launcher.log").string(), true, false},
        {(dir / "data/logs").string(), true, false},
        {(dir / "data/x/../logs/new.log").string(), true, false},
        {(dir / "local/x").string(), false, false},
        {(dir / "outside/x").string(), false, false},
        {dir.path().string(), false, false},
        {(dir / "data/../outside/x").string(), false, false},
        {(dir / "data/link/x").string(), false, false}, // a link out of the folder
        // ".." after a link leaves the link's target, as the system resolves it.
        {(dir / "data/link/../data/x").string(), true, true},
        {(dir / "data/link/../outside/x").string(), false, false},
        {(dir / "data/dangling").string(), false, false}, // lands outside once written
        {(dir / "data/to-inner/x").string(), true, true}, // a dangling link that stays inside
        {(dir / "data/loop-a").string(), false, false},
        {(dir / "database").string(), false, false}, // a sibling sharing the prefix
        {"data/x", false, false},                    // relative
        // Checked up to the NUL, opened up to the NUL: refused whole.
        {(dir / "evil.txt").string() + "\0/../data/x"s, false, false},
        {(dir / "data/x.cfg").string() + "\0"s, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(scoped_path(read, folders, c.path).has_value(), c.read) << "read " << c.path;
        EXPECT_EQ(scoped_path(write, folders, c.path).has_value(), c.write) << "write " << c.path;
    }
    // The path to act on is the resolved one.
    EXPECT_EQ(*scoped_path(write, folders, (dir / "data/to-inner/x").string()),
              dir / "data/inner/x");
    EXPECT_EQ(scoped_path(write, folders, (dir / "outside/x").string()).error(),
              "forbidden path: " + (dir / "outside/x").string());

    // A removal may not take the log folder with it.
    Grant remove{"fs:remove", {ScopeFolder::AppData}, true};
    // The data folder holds data/logs, so removing it is refused although the grant covers the
    // folder itself; data/a holds no log and may go.
    EXPECT_FALSE(scoped_path(remove, folders, (dir / "data").string(), PathUse::Remove));
    EXPECT_TRUE(scoped_path(remove, folders, (dir / "data/a").string(), PathUse::Remove));

    // A log folder apart from the data folder: read only.
    ScopeFolders apart{dir / "data", dir / "local", dir / "logs"};
    EXPECT_TRUE(scoped_path(read, apart, (dir / "logs/vx-launcher.log").string()));
    EXPECT_FALSE(scoped_path(write, apart, (dir / "logs/vx-launcher.log").string()));
    // The grant refused above for the same folder now passes, because the logs no longer lie
    // inside it.
    EXPECT_TRUE(scoped_path(remove, apart, (dir / "data").string(), PathUse::Remove));
    Grant unscoped{"app:version", {}, false};
    // With the scoped flag off, the path is not held against any folder.
    EXPECT_TRUE(scoped_path(unscoped, apart, "/anything"));
}
