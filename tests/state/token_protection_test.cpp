// Tokens at rest under the application handle's data protection: one protection per handle, made
// once however many tasks ask for it first, and nothing of it outliving the handle.
#include "platform/data_protection.h"
#include "platform/user_dirs.h"
#include "state/token_protection.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

using vx::state::AuthState;
using vx::testing::ScopedEnv;
using vx::testing::TempDir;

namespace {

// A run of the launcher on the folders under `base`: a handle of its own, as each start makes.
std::unique_ptr<vx::AppHandle> handle_on(const std::filesystem::path& base) {
    return std::make_unique<vx::AppHandle>(vx::AppInfo{},
                                           vx::platform::user_dirs_under(base, "com.vexmoor.launcher"),
                                           nullptr, std::make_shared<vx::TaskRuntime>(1));
}

// No session bus: the key is kept in the key file alone, so what a run knows of it is only what
// that file and the run's own memory hold.
struct KeyFileOnly {
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    ScopedEnv runtime;
    explicit KeyFileOnly(const TempDir& dir) : runtime("XDG_RUNTIME_DIR", (dir / "no-bus").string()) {}
};

} // namespace

// The handle keeps its protection (and the key in it) for its life; a later handle on the same
// folder knows only what the key file holds. A protection kept for the process by folder would
// still open the tokens after the key file is gone.
TEST(TokenProtection, EachHandleHasItsOwnProtectionForItsLife) {
    TempDir dir;
    KeyFileOnly no_keyring(dir);
    const AuthState plain{"access-31a9", "refresh-0c4e", 1900000000};
    auto first = handle_on(dir.path());
    auto sealed = vx::state::protect_tokens(*first, plain).value();
    ASSERT_NE(sealed.access_token, plain.access_token);
    EXPECT_EQ(first->data_protection().value(), first->data_protection().value())
        << "one protection per handle";

    auto next_run = handle_on(dir.path());
    EXPECT_NE(next_run->data_protection().value(), first->data_protection().value());
    EXPECT_EQ(vx::state::unprotect_tokens(*next_run, sealed), plain) << "the key file carries over";

    const auto key_file = first->app_data_dir().value() / vx::kDataProtectionKeyFile;
    ASSERT_TRUE(std::filesystem::remove(key_file));
    EXPECT_EQ(vx::state::unprotect_tokens(*first, sealed), plain) << "the running handle keeps its key";
    auto after_loss = handle_on(dir.path());
    EXPECT_EQ(vx::state::unprotect_tokens(*after_loss, sealed),
              (AuthState{std::nullopt, std::nullopt, 1900000000}))
        << "a run after the key file is gone opens nothing";
}

// Many tasks protecting at once on a fresh handle make one key: every value they sealed opens in
// the next run, which has only the key file. Two protections racing to make a key would leave
// the values of the one whose file was replaced unreadable.
TEST(TokenProtection, TasksProtectingAtOnceMakeOneKey) {
    TempDir dir;
    KeyFileOnly no_keyring(dir);
    auto app = handle_on(dir.path());
    constexpr int kTasks = 8;
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<AuthState>> sealed;
    for (int i = 0; i < kTasks; ++i)
        sealed.push_back(std::async(std::launch::async, [&, i] {
            start.wait();
            auto token = "access-" + std::to_string(i);
            return vx::state::protect_tokens(*app, AuthState{token, std::nullopt, i}).value();
        }));
    go.set_value();
    auto next_run = handle_on(dir.path());
    for (int i = 0; i < kTasks; ++i)
        EXPECT_EQ(vx::state::unprotect_tokens(*next_run, sealed[i].get()),
                  (AuthState{"access-" + std::to_string(i), std::nullopt, i}));
}

TEST(TokenProtection, AHandleWithoutADataFolderProtectsNothing) {
    vx::AppHandle app(vx::AppInfo{}, std::unexpected(std::string("no home folder")), nullptr,
                      std::make_shared<vx::TaskRuntime>(1));
    auto sealed = vx::state::protect_tokens(app, AuthState{"access", "refresh", 1});
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error(), "cannot protect tokens: no home folder");
    EXPECT_EQ(vx::state::protect_tokens(app, AuthState{}).value(), AuthState{}) << "no token, no key";
}
