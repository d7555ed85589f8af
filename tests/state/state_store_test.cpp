// Load, save, update and reset of the launcher state: the store, the stable copies, the tokens at
// rest, the lock and every log line.
#include "state/stable_store.h"
#include "state/state_lock.h"
#include "state/state_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <sys/stat.h>
#include <thread>

using namespace vx::state;
using vx::Json;
using vx::testing::LogCapture;
using vx::testing::ScopedEnv;
using vx::testing::TestApp;
using vx::testing::read_file;
using vx::testing::write_file;
namespace record = vx::record;

namespace {

// The log target the tests filter by, so that lines from other parts of the app cannot upset an
// exact comparison.
constexpr const char* kStateLog = "vx_launcher_lib::state";

// The store wraps the record in a "state" member, so the tests unwrap that before they compare.
std::filesystem::path store_file(TestApp& t) { return t.app().app_data_dir().value() / "launcher-state.json"; }
// Lies under the roaming folder and not in the app data folder, so one can be lost or blocked
// while the other remains.
std::filesystem::path stable_dir(TestApp& t) { return t.roaming_dir() / "Vexmoor"; }
// Holds the bare record as pretty text, without the wrapper the store uses.
std::filesystem::path stable_copy(TestApp& t) { return stable_dir(t) / "launcher-state.json"; }
std::filesystem::path token_file(TestApp& t) { return stable_dir(t) / "launcher-auth.json"; }

// Store content as an earlier run left it; must be written before the first load of the run.
void seed_store(TestApp& t, const Json& state) { write_file(store_file(t), Json{{"state", state}}.dump()); }

// An install path is what makes a state count as filled. Without one, a load treats the store as
// empty and looks to the stable copy.
LocalState with_install(std::string channel = "LIVE", std::string folder = "/games/Live") {
    LocalState s;
    s.install_paths[channel] = folder;
    return s;
}

// Maps each path to its content, so two calls can be compared to prove that nothing was touched. A
// root that does not exist gives an empty map, where the directory iterator would throw.
std::map<std::string, std::string> files_under(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(root)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path().string()] = read_file(entry.path());
    return files;
}

} // namespace

TEST(StateStore, AFreshStartLoadsTheDefaultAndWritesNothing) {
    TestApp t;
    LogCapture logs;
    auto state = load_local_state(t.app());
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(*state, state_default());
    EXPECT_TRUE(files_under(t.root()).empty());
    EXPECT_TRUE(logs.lines(kStateLog).empty());
}

// One update writes two files, the store and the stable copy. The token file is not among them: it
// comes from write_stable_auth or from a load that migrates tokens.
TEST(StateStore, AnUpdateWritesTheStoreAndTheStableCopy) {
    TestApp t;
    ASSERT_TRUE(update_local_state(t.app(), [](LocalState& s) { s.selected_channel = "TC"; }));
    LocalState expected;
    expected.selected_channel = "TC";
    EXPECT_EQ(Json::parse(read_file(store_file(t)))["state"], record::write(expected));
    EXPECT_EQ(read_file(stable_copy(t)), record::to_pretty_text(expected));
    EXPECT_FALSE(std::filesystem::exists(token_file(t)));
    // Only the owner may read or write the files, and only the owner may enter the folder.
    EXPECT_EQ(mode_of(store_file(t)), 0600u);
    EXPECT_EQ(mode_of(stable_copy(t)), 0600u);
    EXPECT_EQ(mode_of(stable_dir(t)), 0700u);
    EXPECT_EQ(load_local_state(t.app()).value(), expected);
}

// A stored state that cannot be read does not fail the load. It is replaced by the default, which
// has no install paths, and that in turn triggers the restore from the stable copy. The two log
// lines follow that order.
TEST(StateStore, AnUnreadableStoredStateFallsBackToDefaultsAndTheStableCopy) {
    struct Case {
        Json stored;
        std::string warning;
    };
    for (const auto& c : std::vector<Case>{
             {Json{{"installPaths", nullptr}}, "invalid type: null, expected a map"},
             {Json(nullptr), "invalid type: null, expected struct LocalState"},
             {Json("text"), R"(invalid type: string "text", expected struct LocalState)"},
         }) {
        // Each case needs a fresh app, because the seeded file must be in place before the store
        // is first loaded.
        TestApp t;
        seed_store(t, c.stored);
        write_file(stable_copy(t), record::to_pretty_text(with_install()));
        LogCapture logs;
        auto state = load_local_state(t.app());
        ASSERT_TRUE(state) << state.error();
        EXPECT_EQ(*state, with_install());
        EXPECT_EQ(logs.lines(kStateLog),
                  (std::vector<std::string>{
                      "WARN State deserialization failed, using defaults: " + c.warning,
                      "INFO Store was empty \u2014 restoring state from stable path (1 install paths, 0 manifests)"}))
            << c.stored;
    }
}

// The stored state has settings and tokens but no install path, so it counts as empty and the
// stable copy is restored over it.
TEST(StateStore, RestoreTakesTheListedMembersAndKeepsWindowAndTokens) {
    TestApp t;
    LocalState stored;
    // This zoom is lost in the restore: the settings are taken whole from the stable copy, not
    // merged member by member.
    stored.settings.game.zoom = 20;
    stored.window_size = WindowSize{1600, 900};
    stored.auth = {"store-access", "store-refresh", 5};
    stored.settings_configured = true;
    seed_store(t, record::write(stored)); // tokens in plain text, as an earlier version wrote them

    LocalState stable;
    stable.selected_channel = "TC";
    stable.install_paths = {{"TC", "/games/TC"}};
    stable.installed_manifests = {{"TC", {"3.0", "b3", ""}}, {"LIVE", {"1.0", "b1", "h"}}};
    stable.download_session = DownloadSession{"TC", "3.0", {"x"}};
    stable.settings.launch_args = "-stable";
    stable.preferred_session_days = 60;
    stable.legacy_migration_handled = true;
    stable.has_launched_from_tauri = true;
    stable.window_size = WindowSize{800, 500};
    // These tokens must not appear in the result. The stable copy does not supply tokens, even
    // when it holds some.
    stable.auth = {"stable-access", std::nullopt, std::nullopt};
    write_file(stable_copy(t), record::to_pretty_text(stable));

    LogCapture logs;
    auto state = load_local_state(t.app());
    ASSERT_TRUE(state) << state.error();
    LocalState expected = stable;
    // Window size and tokens are the two members that stay with the store.
    expected.window_size = stored.window_size;
    expected.auth = stored.auth;
    EXPECT_EQ(*state, expected);
    // The restore comes first and the token migration second. What is migrated are the store's
    // tokens, since no token file exists yet.
    EXPECT_EQ(logs.lines(kStateLog),
              (std::vector<std::string>{
                  "INFO Store was empty \u2014 restoring state from stable path (1 install paths, 2 manifests)",
                  "INFO Migrating auth tokens to stable path for update resilience",
                  "DEBUG Auth tokens saved to stable path: " + token_file(t).string()}));
    // The restored state exists only in the returned value, and the file keeps its old content
    // until an update saves.
    EXPECT_EQ(Json::parse(read_file(store_file(t)))["state"], record::write(stored)) << "a load never writes the store";
}

// Restoring from a copy without install paths would gain no installation and would overwrite the
// stored choices, so the whole copy is passed over, its channel and its configured flag included.
TEST(StateStore, AStableCopyWithoutInstallationsIsIgnored) {
    TestApp t;
    LocalState stored;
    stored.selected_channel = "LIVE";
    seed_store(t, record::write(stored));
    LocalState stable;
    stable.selected_channel = "DEV";
    stable.settings_configured = true;
    write_file(stable_copy(t), record::to_pretty_text(stable));
    EXPECT_EQ(load_local_state(t.app()).value(), stored);
}

TEST(StateStore, ALoadWritesAMissingOrBrokenStableCopyButNeverReplacesAValidOne) {
    // The first case has no stable copy, the second has one that does not parse. Both are handled
    // alike and log the same lines, with no warning about the broken text.
    for (const std::optional<std::string>& existing : {std::optional<std::string>{}, std::optional<std::string>{"{broken"}}) {
        TestApp t;
        seed_store(t, record::write(with_install()));
        if (existing) write_file(stable_copy(t), *existing);
        LogCapture logs;
        ASSERT_TRUE(load_local_state(t.app()));
        EXPECT_EQ(read_file(stable_copy(t)), record::to_pretty_text(with_install()));
        EXPECT_EQ(logs.lines(kStateLog),
                  (std::vector<std::string>{"INFO Migrating state to stable path for update resilience",
                                            "DEBUG State saved to stable path: " + stable_copy(t).string()}));
    }
    TestApp t;
    seed_store(t, record::write(with_install()));
    // Valid but different from the store. The load answers with the store's path and leaves this
    // copy alone; only an update or a reset brings it up to date.
    const auto older = record::to_pretty_text(with_install("LIVE", "/elsewhere"));
    write_file(stable_copy(t), older);
    LogCapture logs;
    EXPECT_EQ(load_local_state(t.app()).value(), with_install());
    EXPECT_EQ(read_file(stable_copy(t)), older);
    EXPECT_TRUE(logs.lines(kStateLog).empty());
}

// A token file that parses is the final word, even with three nulls in it. The store's expiry of 7
// is dropped along with its tokens, so the two sources are not mixed.
TEST(StateStore, TheTokenFileOverridesTheStoreEvenWhenItHoldsNoTokens) {
    TestApp t;
    LocalState stored = with_install();
    stored.auth = {"old-access", "old-refresh", 7};
    seed_store(t, record::write(stored));
    // A valid copy already in place keeps the state migration out of this test.
    write_file(stable_copy(t), record::to_pretty_text(with_install()));
    write_file(token_file(t), record::to_pretty_text(AuthState{}));
    EXPECT_EQ(load_local_state(t.app()).value().auth, AuthState{});
    // The load must not fill the file from the old tokens in the store either.
    EXPECT_EQ(read_file(token_file(t)), record::to_pretty_text(AuthState{}));
}

TEST(StateStore, TokensAreMigratedOnlyWhenAnAccessTokenExists) {
    TestApp t;
    LocalState stored;
    // A refresh token alone is not enough to start a migration. There is no install path either,
    // so the state is not copied and the stable folder stays empty.
    stored.auth.refresh_token = "refresh-only";
    seed_store(t, record::write(stored));
    LogCapture logs;
    EXPECT_EQ(load_local_state(t.app()).value().auth, stored.auth);
    EXPECT_TRUE(files_under(stable_dir(t)).empty());
    EXPECT_TRUE(logs.lines(kStateLog).empty());

    // A second app, because the first has already loaded its store. The only difference in its
    // state is the added access token.
    TestApp u;
    stored.auth.access_token = "access-plain";
    seed_store(u, record::write(stored));
    EXPECT_EQ(load_local_state(u.app()).value().auth, stored.auth);
    ASSERT_TRUE(std::filesystem::exists(token_file(u)));
    // The file still parses as an ordinary token record; only the token text inside is changed.
    // read_stable_auth turns it back, which is why the last check compares equal.
    auto written = record::from_text<AuthState>(read_file(token_file(u))).value();
    EXPECT_NE(written.access_token, "access-plain") << "protected on disk";
    EXPECT_EQ(read_stable_auth(u.app()), stored.auth);
}

TEST(StateStore, PlainTokensOfAnEarlierVersionAreReadAsTheyStandAndProtectedOnTheNextSave) {
    TestApp t;
    LocalState stored = with_install();
    stored.auth = {"plain-access-token", "plain-refresh-token", 99};
    seed_store(t, record::write(stored));
    write_file(stable_copy(t), record::to_pretty_text(stored));
    write_file(token_file(t), record::to_pretty_text(stored.auth));
    // A value that was never protected is passed through unchanged, from the token file as well as
    // from the store.
    EXPECT_EQ(load_local_state(t.app()).value(), stored);

    // The change does not touch the tokens, yet the save writes the whole state and so protects
    // them on the way out.
    ASSERT_TRUE(update_local_state(t.app(), [](LocalState& s) { s.settings_configured = true; }));
    for (const auto& file : {store_file(t), stable_copy(t)}) {
        EXPECT_EQ(read_file(file).find("plain-access-token"), std::string::npos) << file;
        EXPECT_EQ(read_file(file).find("plain-refresh-token"), std::string::npos) << file;
    }
    stored.settings_configured = true;
    EXPECT_EQ(load_local_state(t.app()).value(), stored);
}

// The data folder (and the key with it) is lost, or the key lived only in a keyring that is gone:
// the protected values in the store and the stable folder can no longer be opened. They read as
// no token, so the player signs in again; the cipher text never passes for a token.
TEST(StateStore, ProtectedTokensWhoseKeyIsGoneReadAsNoToken) {
    TestApp before;
    LocalState stored = with_install();
    stored.auth = {"access-7c1f", "refresh-5d2e", 1900000000};
    // Together with the next call this leaves protected tokens in three places: the store, the
    // stable copy and the token file.
    ASSERT_TRUE(update_local_state(before.app(), [&](LocalState& s) { s = stored; }));
    ASSERT_TRUE(write_stable_auth(before.app(), stored.auth));

    TestApp after; // another data folder, without the key
    // Copies the state as it lies on disk. Going through a load would open the tokens first and
    // defeat the test.
    seed_store(after, Json::parse(read_file(store_file(before)))["state"]);
    write_file(stable_copy(after), read_file(stable_copy(before)));
    write_file(token_file(after), read_file(token_file(before)));
    auto loaded = load_local_state(after.app()).value();
    // The expiry is not protected and so survives. Each token that cannot be opened becomes null
    // on its own, and the rest of the state still loads.
    EXPECT_EQ(loaded.auth, (AuthState{std::nullopt, std::nullopt, 1900000000}));
    EXPECT_EQ(loaded.install_paths, stored.install_paths);

    // With the token file gone, the load falls back to the tokens in the store, so this covers the
    // second way in.
    std::filesystem::remove(token_file(after)); // the store's own copy reads the same
    EXPECT_EQ(load_local_state(after.app()).value().auth,
              (AuthState{std::nullopt, std::nullopt, 1900000000}));
}

TEST(StateStore, NoFileAndNoLogLineEverHoldsAToken) {
    TestApp t;
    LogCapture logs;
    // Both texts are distinctive, so a hit in any file or log can only come from the token itself.
    const std::string access = "eyJhbGciOiJIUzI1NiJ9.access-7c1f";
    const std::string refresh = "refresh-5d2e90ab";
    ASSERT_TRUE(update_local_state(t.app(), [&](LocalState& s) {
        s.install_paths["LIVE"] = "/games/Live";
        s.auth = {access, refresh, 1900000000};
    }));
    ASSERT_TRUE(write_stable_auth(t.app(), AuthState{access, refresh, 1900000000}));
    ASSERT_TRUE(load_local_state(t.app()));
    auto loaded = load_local_state(t.app()).value();
    EXPECT_EQ(loaded.auth, (AuthState{access, refresh, 1900000000}));

    const auto files = files_under(t.root());
    // These three checks keep the search below from passing merely because a file was never
    // written.
    ASSERT_TRUE(files.contains(store_file(t).string()));
    ASSERT_TRUE(files.contains(stable_copy(t).string()));
    ASSERT_TRUE(files.contains(token_file(t).string()));
    for (const auto& [path, content] : files) {
        EXPECT_EQ(content.find(access), std::string::npos) << path;
        EXPECT_EQ(content.find(refresh), std::string::npos) << path;
        // The tail of the access token is searched for by itself, so a shortened token in a file
        // fails as well.
        EXPECT_EQ(content.find("7c1f"), std::string::npos) << path;
    }
    // Searches the whole captured text and not just the lines of the state log.
    EXPECT_EQ(logs.all_text().find(access), std::string::npos);
    EXPECT_EQ(logs.all_text().find(refresh), std::string::npos);
}

// 12 threads make 8 updates each, 96 in all. Each update adds a path of its own and raises one
// shared counter. If two updates read the same old state, one of them would be overwritten and
// both totals would fall short of 96.
TEST(StateStore, ConcurrentUpdatesLoseNothing) {
    TestApp t;
    constexpr int kThreads = 12;
    constexpr int kEach = 8;
    std::vector<std::thread> threads;
    // Set from several threads at once, so it has to be atomic.
    std::atomic<bool> loads_failed{false};
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because every thread is joined before the test ends.
        threads.emplace_back([&, i] {
            for (int k = 0; k < kEach; ++k) {
                auto done = update_local_state(t.app(), [&](LocalState& s) {
                    s.install_paths["c" + std::to_string(i) + "-" + std::to_string(k)] = "/games";
                    // The counter starts as null, so the first update makes it 1.
                    s.preferred_session_days = s.preferred_session_days.value_or(0) + 1;
                });
                EXPECT_TRUE(done) << done.error();
                // Loads run between the updates of other threads and must not fail or meet a
                // half-written state.
                if (!load_local_state(t.app())) loads_failed = true;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(loads_failed);
    auto state = load_local_state(t.app()).value();
    EXPECT_EQ(state.install_paths.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(state.preferred_session_days, static_cast<std::uint32_t>(kThreads * kEach));
    // The stable copy must equal the final state too. That needs both files written under one
    // lock, or an older copy could land after a newer one.
    EXPECT_EQ(record::from_text<LocalState>(read_file(stable_copy(t))).value(), state);
}

TEST(StateStore, ALoadNeverWaitsForTheLockAndWritesNothingWithoutIt) {
    TestApp t;
    seed_store(t, record::write(with_install()));
    // Two signals order the threads: "holding" says that the lock is taken, "release" lets the
    // holder go.
    std::promise<void> holding;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::thread holder([&] {
        (void)t.app().state<StateLock>().with([&] {
            holding.set_value();
            released.wait();
        });
    });
    // Without this wait the load could run before the lock is taken and the test would prove
    // nothing.
    holding.get_future().wait();
    // A load that waited for the lock would hang here, since the lock is released only further
    // down.
    EXPECT_EQ(load_local_state(t.app()).value(), with_install());
    EXPECT_FALSE(std::filesystem::exists(stable_copy(t))) << "no stable write while an update holds the lock";
    // Must come before the join, because the holder does not finish until it is released.
    release.set_value();
    holder.join();
    // The skipped migration is not lost: the next load that gets the lock carries it out.
    ASSERT_TRUE(load_local_state(t.app()));
    EXPECT_TRUE(std::filesystem::exists(stable_copy(t)));
}

TEST(StateStore, APoisonedLockRefusesEveryUpdateAndTouchesNoFile) {
    TestApp t;
    ASSERT_TRUE(update_local_state(t.app(), [](LocalState& s) { s.install_paths["LIVE"] = "/games"; }));
    // The exception passes through the update to the caller instead of becoming an error result.
    // It leaves the lock poisoned, and the cleared paths are not saved.
    EXPECT_THROW((void)update_local_state(t.app(), [](LocalState& s) {
                     s.install_paths.clear();
                     throw std::runtime_error("change failed");
                 }),
                 std::runtime_error);
    std::filesystem::remove(stable_copy(t)); // a load that could write would now migrate
    const auto before = files_under(t.root());
    const std::string poisoned = "State lock poisoned: poisoned lock: another task failed inside";
    // Once poisoned, the lock stays so for this app. Even a change that does nothing is refused,
    // and so is a reset.
    EXPECT_EQ(update_local_state(t.app(), [](LocalState& s) { s.selected_channel = "X"; }).error(), poisoned);
    EXPECT_EQ(update_local_state(t.app(), [](LocalState&) {}).error(), poisoned);
    EXPECT_EQ(reset_local_state(t.app()).error(), poisoned);
    EXPECT_EQ(load_local_state(t.app()).value(), with_install("LIVE", "/games")) << "loads keep working";
    // The stable copy is still missing here, so the load noticed the poisoned lock and skipped its
    // migration.
    EXPECT_EQ(files_under(t.root()), before);
}

TEST(StateStore, ResetLeavesADefaultStableCopyAndNoTokenFile) {
    TestApp t;
    ASSERT_TRUE(update_local_state(t.app(), [](LocalState& s) {
        s.install_paths["LIVE"] = "/games";
        s.auth.access_token = "access";
        s.window_size = WindowSize{1, 2};
    }));
    ASSERT_TRUE(write_stable_auth(t.app(), AuthState{"access", std::nullopt, std::nullopt}));
    ASSERT_TRUE(reset_local_state(t.app()));
    // The token file has to go, because it overrides the store and would bring the old tokens back
    // on the next load.
    EXPECT_FALSE(std::filesystem::exists(token_file(t)));
    // The copy is overwritten with the default, not left as it was. The store is now empty, so an
    // old copy with an install path would be restored by the next load. The default has no paths
    // and is ignored.
    EXPECT_EQ(read_file(stable_copy(t)), record::to_pretty_text(state_default()));
    EXPECT_EQ(Json::parse(read_file(store_file(t)))["state"], record::write(state_default()));
    LogCapture logs;
    EXPECT_EQ(load_local_state(t.app()).value(), state_default());
    // No lines means that the load neither restored nor migrated anything.
    EXPECT_TRUE(logs.lines(kStateLog).empty());
}

TEST(StateStore, AStableCopyThatCannotBeWrittenOnlyWarns) {
    TestApp t;
    // A plain file occupies the folder's path, so creating the folder fails.
    write_file(stable_dir(t), "a file where the stable folder should be");
    LogCapture logs;
    // The update succeeds because the store is what counts; the stable copy is only a backup.
    ASSERT_TRUE(update_local_state(t.app(), [](LocalState& s) { s.install_paths["LIVE"] = "/games"; }));
    EXPECT_EQ(load_local_state(t.app()).value(), with_install("LIVE", "/games"));
    EXPECT_EQ(Json::parse(read_file(store_file(t)))["state"], record::write(with_install("LIVE", "/games")));
    auto lines = logs.lines(kStateLog);
    // Looks for one line instead of comparing the full list, as the load in between can log lines
    // of its own.
    EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                          "WARN Failed to write stable state backup: Failed to create Vexmoor data dir: "
                          "Not a directory (os error 20)") != lines.end());
}

TEST(StateStore, WithoutAStableFolderEveryLoadAndSaveSaysSo) {
    TestApp t;
    // A lone 0xff byte is not valid UTF-8. With it in APPDATA no stable path can be determined, as
    // the messages below show.
    ScopedEnv no_folder("APPDATA", std::string("\xff"));
    LogCapture logs;
    ASSERT_TRUE(update_local_state(t.app(), [](LocalState& s) {
        s.install_paths["LIVE"] = "/games";
        s.auth.access_token = "access";
    }));
    // The update warns about the state only. It has an access token to save but does not attempt
    // the token file.
    EXPECT_EQ(logs.lines(kStateLog),
              (std::vector<std::string>{"WARN Failed to write stable state backup: Cannot determine stable state path"}));
    // Separates the lines of the save from those of the load.
    logs.clear();
    ASSERT_TRUE(load_local_state(t.app()));
    // State and tokens are migrated independently: the failure of the first does not stop the
    // second. Each logs its intent and then its own warning, and the load still succeeds.
    EXPECT_EQ(logs.lines(kStateLog),
              (std::vector<std::string>{
                  "INFO Migrating state to stable path for update resilience",
                  "WARN Failed to migrate state to stable path: Cannot determine stable state path",
                  "INFO Migrating auth tokens to stable path for update resilience",
                  "WARN Failed to migrate auth to stable path: Cannot determine stable auth path"}));
}

// A store without install paths looks the same whether they were removed or lost. The stable copy
// decides, and here it is one save behind.
TEST(StateStore, AnOlderStableCopyBringsBackWhatAFailedBackupLost) {
    TestApp t;
    ASSERT_TRUE(update_local_state(t.app(), [](LocalState& s) { s.install_paths["LIVE"] = "/games"; }));
    {
        // Lasts to the end of this block. The store is saved without paths while the stable copy
        // keeps the earlier one, and afterwards the folder can be found again for the load.
        ScopedEnv no_folder("APPDATA", std::string("\xff"));
        ASSERT_TRUE(update_local_state(t.app(), [](LocalState& s) { s.install_paths.clear(); }));
    }
    LogCapture logs;
    EXPECT_EQ(load_local_state(t.app()).value(), with_install("LIVE", "/games"));
    EXPECT_EQ(logs.lines(kStateLog),
              (std::vector<std::string>{
                  "INFO Store was empty \u2014 restoring state from stable path (1 install paths, 0 manifests)"}));
}

TEST(StateStore, AFailedStoreSaveIsAnsweredAndLeavesTheStableCopy) {
    TestApp t;
    // A plain file sits where the data folder should be, so the store has nowhere to write.
    write_file(t.app().app_data_dir().value(), "a file where the data folder should be");
    auto saved = update_local_state(t.app(), [](LocalState& s) { s.selected_channel = "DEV"; });
    ASSERT_FALSE(saved);
    // Only the beginning is compared, since the rest depends on the system's own message.
    EXPECT_TRUE(saved.error().starts_with("Failed to save store: ")) << saved.error();
    // The store is saved first, and a failure there ends the update, so the stable copy never gets
    // ahead of the store.
    EXPECT_FALSE(std::filesystem::exists(stable_copy(t)));
    EXPECT_EQ(load_local_state(t.app()).value().selected_channel, "DEV") << "the open store holds it for this run";
}
