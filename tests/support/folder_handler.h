// A desktop whose default handler for folders is a script that records each folder it is given,
// for tests that open folders through GIO. GIO reads the desktop's folders and handlers once per
// process and keeps them, so such a test opens in a process of its own (see exit_with).
#pragma once

#include "tests/support/scoped_env.h"

#include <filesystem>
#include <string>

namespace vx::testing {

class RecordingFolderHandler {
public:
    // Writes the desktop's folders under `desktop` and points the XDG variables at them while the
    // object lives.
    explicit RecordingFolderHandler(const std::filesystem::path &desktop);

    // The folders recorded so far, one per line.
    std::string recorded() const;

private:
    std::filesystem::path record_;
    ScopedEnv data_;
    ScopedEnv data_dirs_;
    ScopedEnv config_;
    ScopedEnv vfs_;
};

// Ends a process started for one check (gtest's "threadsafe" death test style starts a fresh
// one): exit code 0 when `failure` is empty, else 1 with the failure on the error output, where
// the test's report shows it.
[[noreturn]] void exit_with(const std::string &failure);

} // namespace vx::testing
