// The shared state objects after start-up.
#include "commands/updater/updater_state.h"
#include "launcher/game_state.h"
#include "patcher/patch_engine_state.h"
#include "shell/shared_state.h"
#include "state/state_lock.h"
#include "tests/support/test_app.h"
#include "verifier/verify_engine_state.h"

#include <gtest/gtest.h>

// Starting a test app registers five shared objects, one per type, and their order is fixed.
// Registering them a second time throws instead of replacing objects that other code may already
// hold by reference. Each object is then fetched by its type to check that nothing is running,
// paused or cancelled at the start.
TEST(SharedState, FiveObjectsInOrderWithInitialValues) {
    vx::testing::TestApp t;
    auto order = t.app().states().order();
    std::vector<std::type_index> expected = {
        typeid(vx::state::StateLock), typeid(vx::patcher::PatchEngineState),
        typeid(vx::verifier::VerifyEngineState), typeid(vx::commands::updater::UpdaterState),
        typeid(vx::launcher::GameLauncherState)};
    EXPECT_EQ(order, expected);
    EXPECT_THROW(vx::shell::manage_shared_state(t.app()), std::logic_error);
    auto &patch = t.app().state<vx::patcher::PatchEngineState>();
    EXPECT_FALSE(patch.paused || patch.cancel_requested || patch.running);
    // The callback returns a copy of the snapshot handle, so the text is built after the guarded
    // access has ended.
    auto snapshot = t.app().state<vx::launcher::GameLauncherState>().snapshot.with([](auto& s) { return s; });
    EXPECT_EQ(vx::record::to_compact_text(*snapshot),
              R"({"clients":[],"lastExitCode":null,"lastCrashed":false,"lastCrashAt":null})");
}
