// Loading, saving, updating and resetting the persisted launcher state. Nothing keeps the state
// in memory: every reader loads it afresh from the key-value store (falling back on the stable
// copies), and every change goes through update_local_state, which holds StateLock from load to
// save.
#pragma once

#include "lib/app_handle.h"
#include "state/local_state.h"

#include <expected>
#include <functional>
#include <string>

namespace vx::state {

// The key-value store file and its member that hold the state.
inline constexpr const char* kStoreFile = "launcher-state.json";
inline constexpr const char* kStoreStateKey = "state";

// Reads the state. Never waits for StateLock: the stable copies are written by a load (when they
// are missing) only if the lock is free at that moment, and under it.
std::expected<LocalState, std::string> load_local_state(AppHandle& app);

// Sets the state into the store, saves the store file and writes the stable copy. The caller holds
// StateLock (update_local_state and reset_local_state do).
std::expected<void, std::string> save_local_state(AppHandle& app, const LocalState& state);

// Applies one change to the freshly loaded state and saves it, all under StateLock. A change that
// throws poisons the lock; from then on every update answers "State lock poisoned: {}". A change
// must not load, save, update or reset itself.
std::expected<void, std::string> update_local_state(AppHandle& app,
                                                    const std::function<void(LocalState&)>& change);

// Like update_local_state, but the change may refuse: then nothing is saved and its error is
// answered.
std::expected<void, std::string> update_local_state_checked(
    AppHandle& app, const std::function<std::expected<void, std::string>(LocalState&)>& change);

// Deletes the stable copies and saves the default state, under StateLock. Afterwards the store and
// the stable copy hold the default state and there is no stable token file.
std::expected<void, std::string> reset_local_state(AppHandle& app);

} // namespace vx::state
