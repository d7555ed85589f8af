// The key-value store facility: one instance per name, empty when its file is missing or
// unreadable, whole-file saves, safe from several threads; the stores of an application handle.
#include "lib/app_handle.h"
#include "platform/user_dirs.h"
#include "store/store.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using vx::Json;
using vx::store::Store;
using vx::store::StoreCollection;
using vx::testing::TempDir;
using vx::testing::read_file;
using vx::testing::write_file;

namespace {

// These tests check a JSON key-value store through its three ways in: a Store built straight on a
// path, a StoreCollection that opens stores by name in a folder, and an application handle with
// the store facility installed. Values set live in memory until save() writes them, so the tests
// compare what get() answers with what the file holds. Each test works in a temporary folder of
// its own.
StoreCollection collection_in(const std::filesystem::path& folder) {
    // The folder is captured by value because callers pass temporaries such as `dir / "data" /
    // "app"`, which are gone before the collection calls this.
    return StoreCollection([folder] { return std::expected<std::filesystem::path, std::string>(folder); });
}

} // namespace

TEST(Store, MissingOrUnreadableFilesGiveAnEmptyStore) {
    TempDir dir;
    write_file(dir / "broken.json", R"({"state": )");
    write_file(dir / "array.json", "[1,2]");
    std::filesystem::create_directories(dir / "folder.json");
    // Four ways to have no usable object: no file, JSON cut off midway, valid JSON that is an
    // array, and a directory in the file's place.
    for (const char* name : {"missing.json", "broken.json", "array.json", "folder.json"}) {
        Store store(dir / name);
        EXPECT_EQ(store.get("state"), std::nullopt) << name;
    }
}

TEST(Store, SetIsSeenAtOnceAndSaveWritesTheWholeFile) {
    TempDir dir;
    // Neither `data` nor `data/app` exists yet, so the save below has to create them.
    auto stores = collection_in(dir / "data" / "app");
    auto store = stores.open("launcher-state.json");
    ASSERT_TRUE(store) << store.error();
    (*store)->set("state", Json{{"a", 1}});
    (*store)->set("other", "x");
    EXPECT_EQ((*store)->get("state"), (Json{{"a", 1}}));
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "app" / "launcher-state.json")) << "not before save";

    ASSERT_TRUE((*store)->save());
    auto file = dir / "data" / "app" / "launcher-state.json";
    EXPECT_EQ(Json::parse(read_file(file)), (Json{{"state", {{"a", 1}}}, {"other", "x"}}));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: owner only, for the file and for
    // its folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Built on the path and not opened through `stores`, which would answer from memory; this
    // value can only come from the file.
    Store next_run(file);
    EXPECT_EQ(next_run.get("state"), (Json{{"a", 1}}));
}

TEST(Store, OpeningANameAgainGivesTheSameStoreWithItsCurrentContent) {
    TempDir dir;
    write_file(dir / "s.json", R"({"state":"on disk"})");
    auto stores = collection_in(dir.path());
    auto first = stores.open("s.json").value();
    first->set("state", "in memory");
    // Three different values are now in play, so reading "in memory" below shows that the second
    // open did not load the file again.
    write_file(dir / "s.json", R"({"state":"changed on disk"})");
    auto again = stores.open("s.json").value();
    EXPECT_EQ(again.get(), first.get());
    EXPECT_EQ(again->get("state"), Json("in memory"));

    // The last name starts inside the folder but climbs out: `a`, back to the folder, then its
    // parent.
    for (const char* name : {"", "/etc/passwd", "../outside.json", "a/../../b.json"})
        EXPECT_FALSE(stores.open(name)) << name;

    StoreCollection unresolved([] {
        return std::expected<std::filesystem::path, std::string>(std::unexpected("no home folder"));
    });
    EXPECT_EQ(unresolved.open("s.json").error(), "no home folder");
}

TEST(Store, SaveFailureKeepsTheContentAndTheOldFile) {
    TempDir dir;
    // A plain file named `app` makes the store's path impossible even for root, which a
    // permission-based failure would not.
    write_file(dir / "app", "a file where the data folder should be");
    Store store(dir / "app" / "s.json");
    store.set("k", 1);
    auto saved = store.save();
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("Not a directory"), std::string::npos) << saved.error();
    EXPECT_EQ(store.get("k"), Json(1));
}

TEST(Store, ManyThreadsSettingAndSavingLoseNothing) {
    TempDir dir;
    auto stores = collection_in(dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Opening inside the loop makes the threads race on the collection too, not just
                // on one store.
                auto store = stores.open("s.json").value();
                store->set("k" + std::to_string(t), i);
                EXPECT_TRUE(store->save());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    auto on_disk = Json::parse(read_file(dir / "s.json"));
    // Each thread's last value is 24. A save that put an older copy over a newer one could leave a
    // lower number, and a lost key would read as null.
    for (int t = 0; t < 8; ++t) EXPECT_EQ(on_disk["k" + std::to_string(t)], 24);
}

TEST(Store, TheFacilityGivesTheHandleItsStoresInTheDataFolder) {
    TempDir dir;
    auto dirs = vx::platform::user_dirs_under(dir.path(), "com.vexmoor.launcher");
    vx::AppHandle app(vx::AppInfo{}, dirs, nullptr, std::make_shared<vx::TaskRuntime>(1));
    EXPECT_EQ(app.store("s.json").error(), "the store facility is not registered");

    vx::store::install_store_facility(app);
    auto store = app.store("s.json").value();
    EXPECT_EQ(store->path(), dirs.app_data / "s.json");
    EXPECT_EQ(app.store("s.json").value(), store);

    vx::AppHandle homeless(vx::AppInfo{}, std::unexpected(std::string("no home folder")), nullptr,
                           std::make_shared<vx::TaskRuntime>(1));
    vx::store::install_store_facility(homeless);
    EXPECT_EQ(homeless.store("s.json").error(), "no home folder");
}
