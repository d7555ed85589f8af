// The State view's sections, read from the stores at the moment they are drawn.
import { useAuthStore } from "../../stores/authStore";
import { useDiagnosticsStore } from "../../stores/diagnosticsStore";
import { useInstallStore } from "../../stores/installStore";
import { useLauncherStore } from "../../stores/launcherStore";
import { usePatchStore } from "../../stores/patchStore";
import { maskTokens } from "./mask";

export const PERSISTED_TITLE = "Launcher State (persisted)";

export function storeSections(persisted: unknown | undefined): [string, unknown][] {
  const auth = useAuthStore.getState();
  const launcher = useLauncherStore.getState();
  const install = useInstallStore.getState();
  const patch = usePatchStore.getState();
  const diagnostics = useDiagnosticsStore.getState();
  const user = auth.user;
  const sections: [string, unknown][] = [
    [
      "Auth",
      {
        status: auth.status,
        user: user ? { id: user.id, username: user.username, adminLevel: user.adminLevel, roles: user.roles } : null,
        hasAccessToken: Boolean(auth.accessToken),
        hasRefreshToken: Boolean(auth.refreshToken),
      },
    ],
    [
      "Launcher",
      {
        selectedChannel: launcher.selectedChannel,
        gameState: launcher.gameState,
        channelCount: launcher.channels.length,
        channels: launcher.channels.map((c) => (c.enabled === false ? `${c.name} (disabled)` : c.name)),
        hasConfig: launcher.config !== null,
        lastExitCode: launcher.lastExitCode,
        lastCrashAt: launcher.lastCrashAt,
      },
    ],
    [
      "Install",
      {
        installPath: install.installPath,
        installState: install.installState,
        installedVersion: install.installedVersion,
        diskSpaceAvailable: install.diskSpaceAvailable,
        diskSpaceSufficient: install.diskSpaceSufficient,
      },
    ],
    [
      "Download",
      {
        status: patch.status,
        bytesDownloaded: patch.bytesDownloaded,
        totalBytes: patch.totalBytes,
        speedBps: patch.speedBps,
        etaSeconds: patch.etaSeconds,
        currentFile: patch.currentFile,
        chunksComplete: patch.chunksComplete,
        chunksTotal: patch.chunksTotal,
        errorMessage: patch.errorMessage,
      },
    ],
    [
      "Diagnostics",
      {
        launcherVersion: diagnostics.launcherVersion,
        channelInfo: diagnostics.channelInfo,
        errorCount: diagnostics.recentErrors.length,
      },
    ],
  ];
  if (persisted !== undefined) sections.push([PERSISTED_TITLE, maskTokens(persisted)]);
  return sections;
}

// "Copy All": one object from each section's title to its data, indented by two blanks.
export function copyAllText(sections: [string, unknown][]): string {
  return JSON.stringify(Object.fromEntries(sections), null, 2);
}
