// The stable data folder, apart from the application's own data folder: a copy of the whole state
// ("launcher-state.json") and the sign-in tokens alone ("launcher-auth.json"), so that a lost
// store does not lose installations or the sign-in. Writers must hold StateLock.
#pragma once

#include "lib/app_handle.h"
#include "state/local_state.h"
#include "state/settings.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vx::state {

inline constexpr const char* kStableFolderName = "Vexmoor";
inline constexpr const char* kStableStateFile = "launcher-state.json";
inline constexpr const char* kStableAuthFile = "launcher-auth.json";

// The roaming data folder joined with "Vexmoor"; none when that folder cannot be determined.
// Not created here.
std::optional<std::filesystem::path> stable_data_dir();
std::optional<std::filesystem::path> stable_state_path();
std::optional<std::filesystem::path> stable_auth_path();

// The stable copy's state (tokens unprotected); none on any failure, silently.
std::optional<LocalState> read_stable_state(AppHandle& app);
// The stable token file's record (tokens unprotected); none on any failure, silently.
std::optional<AuthState> read_stable_auth(AppHandle& app);

// Writes the state in indented form, tokens protected, replacing the file as a whole.
std::expected<void, std::string> write_stable_state(AppHandle& app, const LocalState& state);
// Writes the AuthState alone in indented form, tokens protected, replacing the file as a whole.
std::expected<void, std::string> write_stable_auth(AppHandle& app, const AuthState& auth);

// Deletes the stable token file. A file that cannot be deleted (for any reason but being absent)
// is overwritten with an AuthState without tokens instead; only when that fails as well, so that
// the tokens stay in the file, the failure is answered.
std::expected<void, std::string> remove_stable_auth_file();

// Deletes the stable state copy, ignoring any failure.
void remove_stable_state_file();

} // namespace vx::state
