// The five shared state objects of the launcher, registered here because they belong to several
// layers beneath the shell.
#include "shell/shared_state.h"

#include "commands/updater/updater_state.h"
#include "launcher/game_state.h"
#include "patcher/patch_engine_state.h"
#include "state/state_lock.h"
#include "verifier/verify_engine_state.h"

namespace vx::shell {

void manage_shared_state(AppHandle &app) {
    app.states().manage<state::StateLock>();
    app.states().manage<patcher::PatchEngineState>();
    app.states().manage<verifier::VerifyEngineState>();
    app.states().manage<commands::updater::UpdaterState>();
    app.states().manage<launcher::GameLauncherState>();
}

} // namespace vx::shell
