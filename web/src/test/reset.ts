// Puts every store, the logger's ring and the visibility tracker back to a freshly loaded page.
import { resetVisibilityTracker } from "../framework/visibility";
import { resetSessionRestore } from "../hooks/useSessionRestore";
import { resetGameClients } from "../controllers/gameClients";
import { resetPatchController } from "../controllers/patchController";
import { resetLogRing } from "../lib/logger";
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
  resetGameClients();
}
