// The five shared state objects of the launcher.
#include "lib/shared_state.h"

#include "commands/patch/patch_engine_state.h"
#include "commands/updater/updater_state.h"
#include "commands/verify/verify_engine_state.h"
#include "launcher/game_state.h"
#include "state/state_lock.h"

namespace vx {

// Registers the shared state types with the application handle's state container, one manage call
// per type and without arguments, beginning with the state lock and ending with the game launcher
// state.
void manage_shared_state(AppHandle& app) {
    app.states().manage<state::StateLock>();
    app.states().manage<commands::patch::PatchEngineState>();
    app.states().manage<commands::verify::VerifyEngineState>();
    app.states().manage<commands::updater::UpdaterState>();
    app.states().manage<launcher::GameLauncherState>();
}

} // namespace vx
