// Reading and writing the stable copies of the launcher state and the tokens.
#include "state/stable_store.h"
#include "state/state_log.h"

#include "lib/logging.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/user_dirs.h"
#include "state/token_protection.h"

#include <fmt/format.h>
#include <system_error>

namespace vx::state {

namespace {

// Keeps second copies of the state and the tokens in a folder under the roaming data folder. A
// read goes from path to file text to record to unprotected tokens, and a failure on the way gives
// none; a write goes from path to folder to protected record to atomic replacement, and its error
// names the step that failed. No lock is taken here, so the callers order the writes.
std::string describe(const std::error_code& ec) {
    return platform::os_error_text(ec.value());
}

} // namespace

std::optional<std::filesystem::path> stable_data_dir() {
    auto roaming = platform::roaming_data_dir();
    if (!roaming) return std::nullopt;
    // With a roaming folder R this gives R/Vexmoor, and the state file becomes
    // R/Vexmoor/launcher-state.json.
    return *roaming / kStableFolderName;
}

std::optional<std::filesystem::path> stable_state_path() {
    auto dir = stable_data_dir();
    if (!dir) return std::nullopt;
    return *dir / kStableStateFile;
}

std::optional<std::filesystem::path> stable_auth_path() {
    auto dir = stable_data_dir();
    if (!dir) return std::nullopt;
    return *dir / kStableAuthFile;
}

std::optional<LocalState> read_stable_state(AppHandle& app) {
    auto path = stable_state_path();
    if (!path) return std::nullopt;
    // An absent file and an unreadable one look alike to the caller, so a load that holds the lock
    // writes a new copy in both cases.
    auto text = platform::read_whole_file(*path);
    if (!text) return std::nullopt;
    auto state = record::from_text<LocalState>(*text);
    if (!state) return std::nullopt;
    // Unprotecting has no failure of its own: a token that cannot be opened becomes absent and the
    // rest of the state is kept.
    return unprotect_state_tokens(app, std::move(*state));
}

std::optional<AuthState> read_stable_auth(AppHandle& app) {
    auto path = stable_auth_path();
    if (!path) return std::nullopt;
    auto text = platform::read_whole_file(*path);
    if (!text) return std::nullopt;
    auto auth = record::from_text<AuthState>(*text);
    if (!auth) return std::nullopt;
    // A record without tokens is still a result, not none, and load_state then takes it as the
    // sign-in.
    return unprotect_tokens(app, std::move(*auth));
}

std::expected<void, std::string> write_stable_state(AppHandle& app, const LocalState& state) {
    auto path = stable_state_path();
    if (!path) return std::unexpected(std::string("Cannot determine stable state path"));
    // The path functions create nothing, so the folder has to be made before the first write.
    if (auto made = platform::create_dirs(path->parent_path()); !made)
        return std::unexpected(fmt::format("Failed to create Vexmoor data dir: {}", made.error()));
    // Works on a copy, so the caller's state keeps its plain tokens. A protection failure returns
    // before the file is touched, and plain tokens are not written in its place.
    auto protected_state = protect_state_tokens(app, state);
    if (!protected_state)
        return std::unexpected(fmt::format("Failed to serialize state: {}", protected_state.error()));
    if (auto written = platform::write_file_atomic(*path, record::to_pretty_text(*protected_state));
        !written)
        return std::unexpected(fmt::format("Failed to write stable state file: {}", written.error()));
    logger()->debug("State saved to stable path: {}", path->string());
    return {};
}

std::expected<void, std::string> write_stable_auth(AppHandle& app, const AuthState& auth) {
    auto path = stable_auth_path();
    if (!path) return std::unexpected(std::string("Cannot determine stable auth path"));
    if (auto made = platform::create_dirs(path->parent_path()); !made)
        return std::unexpected(fmt::format("Failed to create Vexmoor data dir: {}", made.error()));
    auto protected_auth = protect_tokens(app, auth);
    if (!protected_auth)
        return std::unexpected(fmt::format("Failed to serialize auth: {}", protected_auth.error()));
    if (auto written = platform::write_file_atomic(*path, record::to_pretty_text(*protected_auth));
        !written)
        return std::unexpected(fmt::format("Failed to write stable auth file: {}", written.error()));
    logger()->debug("Auth tokens saved to stable path: {}", path->string());
    return {};
}

std::expected<void, std::string> remove_stable_auth_file() {
    auto path = stable_auth_path();
    // Without a path write_stable_auth cannot have written a file either, so there is nothing to
    // remove.
    if (!path) return {};
    std::error_code ec;
    // The overload with an error code reports through ec instead of throwing; an absent file
    // leaves ec clear.
    std::filesystem::remove(*path, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory) return {};
    // The file is still there: make sure it no longer carries tokens.
    auto cleared = platform::write_file_atomic(*path, record::to_pretty_text(AuthState{}));
    if (cleared) return {};
    // Answers the reason the deletion failed, not the reason the overwrite did.
    return std::unexpected(fmt::format("Failed to remove stable auth file: {}", describe(ec)));
}

void remove_stable_state_file() {
    auto path = stable_state_path();
    if (!path) return;
    std::error_code ec;
    // ec is there to select the overload that does not throw.
    std::filesystem::remove(*path, ec);
}

} // namespace vx::state
