// What the other stores hold for the signed-in account, dropped at sign-out so that the next
// account starts without it: the failure of a patch or repair run the account started (the
// Patch Status bar on Home and in the Library shows it). A run still under way, the
// installation and the running clients belong to the machine and stay.
import { useLauncherStore } from "./launcherStore";
import { usePatchStore } from "./patchStore";

export function dropAccountState(): void {
  const patch = usePatchStore.getState();
  if (patch.status === "error") patch.reset();
  const launcher = useLauncherStore.getState();
  if (launcher.gameState === "error") launcher.setGameState("not-installed");
}
