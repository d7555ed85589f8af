// Per-user data protection: sealing round trips, the key file, and the keyring fallback.
#include "platform/data_protection.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using vx::platform::DataProtection;
using vx::platform::DataProtectionOptions;
using vx::testing::read_file;
using vx::testing::ScopedEnv;
using vx::testing::TempDir;

namespace {

// Checks that text sealed under a per-user key can be opened again with that key and with no
// other. Most tests switch the keyring off through this helper, so the key comes from a file in a
// temporary folder. Sealing creates the key on first use, while opening only looks for one. The
// last test turns the keyring on and gives it a session bus of its own, on which nothing answers,
// to see the key file take over.
DataProtectionOptions file_only(const std::filesystem::path &key_file) {
    return {key_file, "com.vexmoor.launcher.test", false};
}

} // namespace

TEST(DataProtection, SealsAndOpensWithAKeyFileOnlyItsOwnerReads) {
    TempDir dir;
    auto key_file = dir / "data" / "app" / "data-protection.key";
    DataProtection protection(file_only(key_file));
    EXPECT_EQ(protection.unprotect(std::string(64, 'x')), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(key_file)) << "opening never creates a key";

    auto sealed = protection.protect("eyJ-token");
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_EQ(sealed->find("eyJ-token"), std::string::npos);
    EXPECT_NE(*protection.protect("eyJ-token"), *sealed) << "a fresh nonce every time";
    // protect returns a result that may hold an error, while unprotect returns an optional: text
    // that cannot be opened gives nothing and no reason.
    EXPECT_EQ(protection.unprotect(*sealed), "eyJ-token");
    EXPECT_EQ(protection.key_source(), DataProtection::KeySource::KeyFile);
    // Both the key file and the folder made for it are closed to other users.
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_EQ(mode_of(key_file.parent_path()), 0700u);

    // Another instance (the next run) finds the same key.
    DataProtection next_run(file_only(key_file));
    EXPECT_EQ(next_run.unprotect(*sealed), "eyJ-token");

    std::string altered = *sealed;
    // One flipped bit in the last byte is enough for the text to be refused.
    altered.back() ^= 1;
    EXPECT_EQ(protection.unprotect(altered), std::nullopt);
    EXPECT_EQ(protection.unprotect(""), std::nullopt);

    TempDir other;
    DataProtection other_user(file_only(other / "data-protection.key"));
    // Sealing first gives the other user a key of their own. Without it the next check would pass
    // merely because no key exists.
    ASSERT_TRUE(other_user.protect("own"));
    EXPECT_EQ(other_user.unprotect(*sealed), std::nullopt) << "another key opens nothing";
    EXPECT_TRUE(DataProtection::is_sealed(*sealed)) << "known for what it is without the key";
    // Length alone does not make a text sealed: 64 plain characters are still told apart.
    for (std::string plain : {std::string("eyJ-token"), std::string(64, 'x'), std::string()})
        EXPECT_FALSE(DataProtection::is_sealed(plain)) << plain;
}

TEST(DataProtection, NoPlaceForAKeyMeansNoProtection) {
    TempDir dir;
    vx::testing::write_file(dir / "blocker", "a file where the key's folder should be");
    // The key's folder cannot be made where a file stands, and this holds for root too, whom mode
    // bits would not stop. Sealing then fails with an error instead of handing back the plain
    // text.
    DataProtection protection(file_only(dir / "blocker" / "data-protection.key"));
    auto sealed = protection.protect("token");
    ASSERT_FALSE(sealed);
    EXPECT_NE(sealed.error().find("protection key"), std::string::npos) << sealed.error();
}

// A session bus without any Secret Service on it: the keyring does not answer, so the key goes to
// the key file.
TEST(DataProtectionDeathTest, FallsBackToTheKeyFileWhenNoSecretServiceAnswers) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t bus = ::fork();
    ASSERT_GE(bus, 0);
    // The daemon prints its address to standard output, which is the pipe here. With --nofork it
    // keeps this process id, so the signals sent to bus reach it.
    if (bus == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address", nullptr);
        // Reached only when the daemon could not be started. The pipe then closes with nothing
        // written, and the parent sees an empty address.
        std::_Exit(127);
    }
    ::close(pipe_fds[1]);
    std::string address;
    char c = 0;
    // The parent has closed its own write end, so the loop ends at the closing of the pipe even if
    // no line ever comes.
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n')
        address.push_back(c);
    ::close(pipe_fds[0]);
    // The child is ended and reaped before the failure is reported, since FAIL leaves the test at
    // once.
    if (address.empty()) {
        ::kill(bus, SIGKILL);
        ::waitpid(bus, nullptr, 0);
        FAIL() << "dbus-daemon could not be started";
    }

    // The check runs in a child process: GLib's shared session connection ends the process that
    // holds it when its bus goes away, and the bus is stopped below.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    // The bus address is set in the child alone, and its verdict travels back as the exit code: 0
    // only if sealing worked, the key came from the file, that file exists and the text opened
    // again.
    EXPECT_EXIT(
        {
            ScopedEnv bus_address("DBUS_SESSION_BUS_ADDRESS", address);
            DataProtection protection(
                {dir / "data-protection.key", "com.vexmoor.launcher.test", true});
            auto sealed = protection.protect("token");
            const bool ok = sealed &&
                            protection.key_source() == DataProtection::KeySource::KeyFile &&
                            std::filesystem::exists(dir / "data-protection.key") &&
                            protection.unprotect(*sealed) == "token";
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::kill(bus, SIGTERM);
    ::waitpid(bus, nullptr, 0);
}
