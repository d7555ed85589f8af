// Puts every store, the logger's ring, the visibility tracker, the controllers, the home folder and
// the manifest cache back to a freshly loaded page.
import { resetHomeDir } from "../framework/path";
import { resetVisibilityTracker } from "../framework/visibility";
import { resetSessionRestore } from "../hooks/useSessionRestore";
import { resetGameClients } from "../controllers/gameClients";
import { resetInstallController } from "../controllers/installController";
import { resetPatchController } from "../controllers/patchController";
import { resetLogRing } from "../lib/logger";
import { clearManifestCache } from "../lib/manifest";
import { useAuthStore } from "../stores/authStore";
import { useDiagnosticsStore } from "../stores/diagnosticsStore";
import { useInstallStore } from "../stores/installStore";
import { useLauncherStore } from "../stores/launcherStore";
import { usePatchStore } from "../stores/patchStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";

const stores = [
  useAuthStore,
  useDiagnosticsStore,
  useInstallStore,
  useLauncherStore,
  usePatchStore,
  useSettingsStore,
  useToastStore,
] as const;
const initial = stores.map((s) => s.getState());

export function resetPage(): void {
  stores.forEach((s, i) => (s as { setState: (v: unknown, replace: boolean) => void }).setState(initial[i], true));
  resetLogRing();
  resetVisibilityTracker();
  resetSessionRestore();
  resetPatchController();
  resetInstallController();
  resetHomeDir();
  clearManifestCache();
  resetGameClients();
}
