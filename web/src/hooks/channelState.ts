// The channel-state load: a channel's installation folder and installed version from the
// launcher's state, with the default folder tried when none is stored.
import { checkInstallStateRemote } from "../framework/commands/patch";
import { getLocalState, type LocalStateSnapshot, setInstallPath } from "../framework/commands/state";
import { homeDir } from "../framework/path";
import { logger } from "../lib/logger";
import { storedInstallPath, storedInstalledVersion } from "../lib/localState";
import { installTarget } from "../lib/paths";
import { useInstallStore } from "../stores/installStore";

export type ChannelStateCategory = "home" | "channel";

// The default folder of a channel: "{home}/Vexmoor/{label}".
export async function defaultInstallPath(channel: string): Promise<string> {
  return installTarget(await homeDir(), channel);
}

// Finds the channel's folder and version. Home start-up ("home") sets only what was found; the
// channel selector ("channel") sets both, null when nothing was found. `state` is the launcher
// state already read, or undefined to read it here.
export async function loadChannelState(
  channel: string,
  state: LocalStateSnapshot | null | undefined,
  category: ChannelStateCategory,
): Promise<void> {
  const install = useInstallStore.getState();
  let snapshot = state;
  if (snapshot === undefined) {
    try {
      snapshot = await getLocalState();
    } catch (e) {
      logger.error(category, "Failed to load channel state", { error: String(e) });
      if (category === "channel") {
        install.setInstallPath(null);
        install.setInstalledVersion(null);
      }
      return;
    }
  }
  let path = storedInstallPath(snapshot, channel);
  const version = storedInstalledVersion(snapshot, channel);
  if (!path) {
    try {
      const candidate = await defaultInstallPath(channel);
      const r = await checkInstallStateRemote({
        channel,
        installPath: candidate,
        installedVersion: version,
      });
      if (r?.filesValid === true) {
        path = candidate;
        await setInstallPath({ channel, path: candidate });
        logger.info(category, "Recovered install path from default location", { channel, path: candidate });
      }
    } catch {
      // No folder recovered.
    }
  }
  if (category === "home") {
    if (path) install.setInstallPath(path);
    if (version !== null) install.setInstalledVersion(version);
    return;
  }
  install.setInstallPath(path);
  install.setInstalledVersion(version);
  logger.info(category, "Loaded channel state", { channel, installPath: path, installedVersion: version });
}
