// The permission check before framework calls and the file-access scopes.
#include "framework/permissions.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>

using namespace vx::framework;

namespace {

PermissionSet sample_set() {
    static constexpr std::array<std::string_view, 3> kOps{"app:version", "fs:read_file",
                                                          "fs:write_file"};
    static constexpr std::array<std::string_view, 1> kAgain{"app:version"};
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

TEST(Permissions, ScopesCoverTheirFoldersAtAnyDepthAndNothingElse) {
    vx::testing::TempDir dir;
    ScopeFolders folders{dir / "data", dir / "local", dir / "data/logs"};
    std::filesystem::create_directories(dir / "data/logs");
    std::filesystem::create_directories(dir / "outside");
    std::filesystem::create_symlink(dir / "outside", dir / "data/link");
    auto set = sample_set();
    const Grant &read = *set.find("fs:read_file");
    const Grant &write = *set.find("fs:write_file");
    struct Case {
        std::filesystem::path path;
        bool read, write;
    };
    const Case cases[] = {
        {dir / "data", true, true},
        {dir / "data/a/b/c.json", true, true},
        {dir / "data/logs/vx-launcher.log", true,
         true}, // the log folder lies inside the data folder here
        {dir / "local/x", false, false},
        {dir / "outside/x", false, false},
        {dir.path(), false, false},
        {dir / "data/../outside/x", false, false},
        {dir / "data/link/x", false, false}, // a link out of the folder
        {dir / "database", false, false},    // a sibling sharing the prefix
        {"data/x", false, false},            // relative
    };
    for (const auto &c : cases) {
        EXPECT_EQ(path_in_scope(read, folders, c.path), c.read) << "read " << c.path;
        EXPECT_EQ(path_in_scope(write, folders, c.path), c.write) << "write " << c.path;
    }
    // A log folder apart from the data folder: read only.
    ScopeFolders apart{dir / "data", dir / "local", dir / "logs"};
    EXPECT_TRUE(path_in_scope(read, apart, dir / "logs/vx-launcher.log"));
    EXPECT_FALSE(path_in_scope(write, apart, dir / "logs/vx-launcher.log"));
    Grant unscoped{"app:version", {}, false};
    EXPECT_TRUE(path_in_scope(unscoped, apart, "/anything"));
}
