// The launcher state's load, save, update and reset.
#include "state/state_store.h"
#include "state/state_log.h"

#include "lib/logging.h"
#include "state/stable_store.h"
#include "state/state_lock.h"
#include "state/token_protection.h"
#include "store/store.h"

#include <fmt/format.h>

namespace vx::state {

namespace {

// Combines the key-value store with the stable copies: load_state reads the store first, fills a
// state without installations from the stable copy, then lets the stable token file replace the
// sign-in. An entry in either map counts as an installation, and that test decides which way state
// is copied. Updates run load, change and save under one hold of StateLock; save_local_state does
// not take the lock itself.
bool has_install_entries(const LocalState& state) {
    return !state.install_paths.empty() || !state.installed_manifests.empty();
}

// The members a state found without installations takes from a stable copy that has some; the
// state keeps its own `auth` and `windowSize`.
void restore_from_stable(LocalState& state, LocalState stable) {
    // A member added to LocalState is restored only if it gets a line here.
    state.install_paths = std::move(stable.install_paths);
    state.installed_manifests = std::move(stable.installed_manifests);
    state.settings = std::move(stable.settings);
    state.selected_channel = std::move(stable.selected_channel);
    state.settings_configured = stable.settings_configured;
    state.download_session = std::move(stable.download_session);
    state.preferred_session_days = stable.preferred_session_days;
    state.legacy_migration_handled = stable.legacy_migration_handled;
    state.has_launched_from_tauri = stable.has_launched_from_tauri;
}

// The load itself. `holds_lock`: the caller holds StateLock, so the missing stable copies may be
// written; without it nothing is written.
std::expected<LocalState, std::string> load_state(AppHandle& app, bool holds_lock) {
    auto store = app.store(kStoreFile);
    if (!store) return std::unexpected(fmt::format("Failed to open store: {}", store.error()));

    // Starting from the defaults gives a complete state when the member is absent or cannot be
    // read.
    LocalState state = state_default();
    if (auto value = (*store)->get(kStoreStateKey)) {
        auto read = record::read<LocalState>(*value);
        if (read) {
            state = unprotect_state_tokens(app, std::move(*read));
        } else {
            logger()->warn("State deserialization failed, using defaults: {}", read.error());
        }
    }

    // With no paths and no manifests in the store but 2 paths and 1 manifest in the stable copy,
    // the stable members are taken. A stable copy that has neither changes nothing.
    if (!has_install_entries(state)) {
        if (auto stable = read_stable_state(app); stable && has_install_entries(*stable)) {
            // Logged before the restore, which moves the maps out and would spoil the counts.
            logger()->info(
                "Store was empty \u2014 restoring state from stable path ({} install paths, {} "
                "manifests)",
                stable->install_paths.size(), stable->installed_manifests.size());
            restore_from_stable(state, std::move(*stable));
        }
    } else if (holds_lock && !read_stable_state(app)) {
        // A stable copy that can be read is not rewritten by a load. A failed write only warns,
        // because the loaded state is valid without it.
        logger()->info("Migrating state to stable path for update resilience");
        if (auto written = write_stable_state(app, state); !written)
            logger()->warn("Failed to migrate state to stable path: {}", written.error());
    }

    // Comes after the restore and replaces `auth` as a whole, so an expiry time is not paired with
    // tokens from the other source.
    if (auto auth = read_stable_auth(app)) {
        state.auth = std::move(*auth);
    } else if (holds_lock && state.auth.access_token) {
        logger()->info("Migrating auth tokens to stable path for update resilience");
        if (auto written = write_stable_auth(app, state.auth); !written)
            logger()->warn("Failed to migrate auth to stable path: {}", written.error());
    }
    return state;
}

std::string poisoned_text(const std::string& error) {
    return fmt::format("State lock poisoned: {}", error);
}

} // namespace

std::expected<LocalState, std::string> load_local_state(AppHandle& app) {
    // A free lock is taken for the duration of the load so that its stable-copy writes cannot
    // interleave with an update's; a held (or poisoned) lock means a read-only load.
    auto locked = app.state<StateLock>().try_with([&] { return load_state(app, true); });
    // The outer result tells whether the load ran under the lock, the inner one whether it
    // succeeded. If either fails, the load below runs read-only and its answer is the one
    // returned.
    if (locked && *locked) return **locked;
    return load_state(app, false);
}

std::expected<void, std::string> save_local_state(AppHandle& app, const LocalState& state) {
    auto store = app.store(kStoreFile);
    if (!store) return std::unexpected(fmt::format("Failed to open store: {}", store.error()));
    // Done before the store is touched, so a failure leaves its content in memory as it was.
    auto protected_state = protect_state_tokens(app, state);
    if (!protected_state)
        return std::unexpected(fmt::format("Failed to serialize state: {}", protected_state.error()));
    (*store)->set(kStoreStateKey, record::write(*protected_state));
    if (auto saved = (*store)->save(); !saved)
        return std::unexpected(fmt::format("Failed to save store: {}", saved.error()));
    // Gets the plain state, because write_stable_state protects the tokens itself and would
    // otherwise seal them twice. The stable token file is not written here, and load_state prefers
    // it to this `auth`.
    if (auto written = write_stable_state(app, state); !written)
        logger()->warn("Failed to write stable state backup: {}", written.error());
    return {};
}

std::expected<void, std::string> update_local_state_checked(
    AppHandle& app, const std::function<std::expected<void, std::string>(LocalState&)>& change) {
    auto result = app.state<StateLock>().with([&]() -> std::expected<void, std::string> {
        auto state = load_state(app, true);
        if (!state) return std::unexpected(state.error());
        // Returning here skips the save, so the edits made to the loaded copy are dropped.
        if (auto changed = change(*state); !changed) return changed;
        return save_local_state(app, *state);
    });
    // An error at this level comes from the lock; errors of the load, the change or the save are
    // inside the result.
    if (!result) return std::unexpected(poisoned_text(result.error()));
    return *result;
}

std::expected<void, std::string> update_local_state(AppHandle& app,
                                                    const std::function<void(LocalState&)>& change) {
    return update_local_state_checked(app, [&](LocalState& state) -> std::expected<void, std::string> {
        change(state);
        return {};
    });
}

std::expected<void, std::string> reset_local_state(AppHandle& app) {
    auto result = app.state<StateLock>().with([&]() -> std::expected<void, std::string> {
        // The token file goes first, as a later load would take the sign-in back from it. The
        // outcome is kept until the end so that a failed deletion does not stop the reset; an
        // error from the save takes precedence.
        auto removed = remove_stable_auth_file();
        remove_stable_state_file();
        if (auto saved = save_local_state(app, state_default()); !saved) return saved;
        return removed;
    });
    if (!result) return std::unexpected(poisoned_text(result.error()));
    return *result;
}

} // namespace vx::state
