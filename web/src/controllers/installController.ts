// The selected channel's installation, owned in one place: the install-state check (its answer in
// the install store, one check at a time for a channel, folder and version), the load of a
// channel's folder and version from the launcher's state, and the channel switch that both
// channel selectors make.
import { useEffect } from "react";
import { create } from "zustand";
import { checkInstallStateRemote, checkInstallValid } from "../framework/commands/patch";
import { getLocalState, type LocalStateSnapshot, setChannel, setInstallPath } from "../framework/commands/state";
import { homeDir } from "../framework/path";
import { useVisibleInterval } from "../hooks/useVisibleInterval";
import { storedInstallPath, storedInstalledVersion } from "../lib/localState";
import { logger } from "../lib/logger";
import { clearManifestCache } from "../lib/manifest";
import { installTarget } from "../lib/paths";
import { type InstallState, useInstallStore } from "../stores/installStore";
import { useLauncherStore } from "../stores/launcherStore";
import { errorText } from "../lib/errorText";

export const INSTALL_STATE_PERIOD_MS = 30000;

export interface InstallStateCheck {
  installState: InstallState;
  remoteVersion: string | null;
  // An explicit check is under way.
  loading: boolean;
  // A check of the current channel and folder has answered since the screen appeared.
  checked: boolean;
  refresh: () => void;
}

async function localCheck(installPath: string, installedVersion: string | null): Promise<InstallState> {
  if (!installedVersion) return "not-installed";
  try {
    const local = await checkInstallValid({ installPath });
    return local?.valid === true ? "installed-current" : "installed-unknown";
  } catch {
    return "installed-unknown";
  }
}

// Asks the launcher about the selected channel. The installed version is taken over from the
// server only when the launcher has none recorded and every file is there with its size; an
// installation whose recorded version differs from the channel's stays "installed-outdated", so
// that it is patched (the patch compares digests, the check only sizes).
export async function checkInstallState(): Promise<{ state: InstallState; remoteVersion: string | null }> {
  const channel = useLauncherStore.getState().selectedChannel;
  const { installPath, installedVersion } = useInstallStore.getState();
  if (!channel || !installPath) return { state: "not-installed", remoteVersion: null };
  let r;
  try {
    r = await checkInstallStateRemote({ channel, installPath, installedVersion: installedVersion ?? null });
  } catch (e) {
    logger.warn("installState", "Remote state check failed", { error: errorText(e) });
    return { state: await localCheck(installPath, installedVersion), remoteVersion: null };
  }
  const remoteVersion = typeof r?.remoteVersion === "string" ? r.remoteVersion : null;
  switch (r?.state) {
    case "installed-current":
      return { state: "installed-current", remoteVersion };
    case "installed-outdated":
      if (r.filesValid) logger.info("installState", "Install out of date with remote manifest", { installedVersion, remoteVersion });
      else
        logger.warn("installState", "Install out of sync with remote manifest", {
          missing: r.missingFiles,
          wrongSize: r.wrongSizeFiles,
          total: r.totalFiles,
        });
      return { state: "installed-outdated", remoteVersion };
    case "installed-unknown":
      logger.info("installState", "Files valid with no stored version, adopting remote", { remoteVersion });
      useInstallStore.getState().setInstalledVersion(remoteVersion);
      return { state: "installed-current", remoteVersion };
    default:
      return { state: "not-installed", remoteVersion };
  }
}

// The channel and folder a check answers for.
const targetOf = (channel: string | null, installPath: string | null) => `${channel ?? ""}\n${installPath ?? ""}`;

interface Checks {
  // The check under way: what it asks about, and its end. Only the latest check's answer is kept.
  running: { key: string; ended: Promise<void> } | null;
  latestCheck: number;
  // Explicit checks under way; the install store's `checkLoading` shows while there is one.
  explicitChecks: number;
}

const checks = create<Checks>(() => ({ running: null, latestCheck: 0, explicitChecks: 0 }));

async function runCheck(id: number, target: string): Promise<void> {
  const { state, remoteVersion } = await checkInstallState();
  if (id === checks.getState().latestCheck) useInstallStore.getState().setCheckAnswer(state, remoteVersion, target);
}

// Checks the selected channel's installation into the install store. A check of the same channel,
// folder and version that is already under way is joined, not asked again. An explicit check
// shows `checkLoading` until it ends.
export async function refreshInstallState(explicit: boolean): Promise<void> {
  const channel = useLauncherStore.getState().selectedChannel;
  const { installPath, installedVersion } = useInstallStore.getState();
  const target = targetOf(channel, installPath);
  const key = `${target}\n${installedVersion ?? ""}`;
  let running = checks.getState().running;
  if (!running || running.key !== key) {
    const id = checks.getState().latestCheck + 1;
    checks.setState({ latestCheck: id });
    const ended = runCheck(id, target).finally(() => {
      if (checks.getState().running?.ended === ended) checks.setState({ running: null });
    });
    running = { key, ended };
    checks.setState({ running });
  }
  if (!explicit) return running.ended;
  checks.setState((c) => ({ explicitChecks: c.explicitChecks + 1 }));
  useInstallStore.getState().setCheckLoading(true);
  try {
    await running.ended;
  } finally {
    checks.setState((c) => ({ explicitChecks: c.explicitChecks - 1 }));
    if (checks.getState().explicitChecks === 0) useInstallStore.getState().setCheckLoading(false);
  }
}

// Mounts the check for a screen: an explicit check when it appears and whenever the channel, the
// folder or the installed version changes, and a check every 30 s while the window is shown.
export function useInstallState(): InstallStateCheck {
  const channel = useLauncherStore((s) => s.selectedChannel);
  const installPath = useInstallStore((s) => s.installPath);
  const installedVersion = useInstallStore((s) => s.installedVersion);
  const installState = useInstallStore((s) => s.installState);
  const remoteVersion = useInstallStore((s) => s.remoteVersion);
  const loading = useInstallStore((s) => s.checkLoading);
  const checkedFor = useInstallStore((s) => s.checkedFor);

  // Each visit waits for an answer of its own.
  useEffect(() => {
    useInstallStore.getState().setCheckedFor(null);
  }, []);
  useEffect(() => {
    void refreshInstallState(true);
  }, [channel, installPath, installedVersion]);
  useVisibleInterval(() => refreshInstallState(false), INSTALL_STATE_PERIOD_MS);

  const checked = checkedFor === targetOf(channel, installPath);
  return { installState, remoteVersion, loading, checked, refresh: refreshNow };
}

const refreshNow = () => void refreshInstallState(false);

// The default folder of a channel: "{home}/Vexmoor/{label}".
export async function defaultInstallPath(channel: string): Promise<string> {
  return installTarget(await homeDir(), channel);
}

// The default folder when its files are there: recorded as the channel's folder and answered.
async function recoverDefaultFolder(channel: string, version: string | null, use: ChannelStateUse): Promise<string | null> {
  try {
    const candidate = await defaultInstallPath(channel);
    const r = await checkInstallStateRemote({ channel, installPath: candidate, installedVersion: version });
    if (r?.filesValid !== true) return null;
    await setInstallPath({ channel, path: candidate });
    logger.info(use, "Recovered install path from default location", { channel, path: candidate });
    return candidate;
  } catch {
    return null;
  }
}

export type ChannelStateUse = "home" | "channel";

// Finds the channel's folder and version in the launcher's state (`state`, or read here when
// undefined), trying the default folder when none is stored. Home start-up ("home") sets only
// what was found; the channel switch ("channel") sets both, null when nothing was found.
export async function loadChannelState(channel: string, state: LocalStateSnapshot | null | undefined, use: ChannelStateUse): Promise<void> {
  const install = useInstallStore.getState();
  let snapshot = state;
  if (snapshot === undefined) {
    try {
      snapshot = await getLocalState();
    } catch (e) {
      logger.error(use, "Failed to load channel state", { error: errorText(e) });
      if (use === "channel") {
        install.setInstallPath(null);
        install.setInstalledVersion(null);
      }
      return;
    }
  }
  const version = storedInstalledVersion(snapshot, channel);
  const path = storedInstallPath(snapshot, channel) ?? (await recoverDefaultFolder(channel, version, use));
  if (use === "home") {
    if (path) install.setInstallPath(path);
    if (version !== null) install.setInstalledVersion(version);
    return;
  }
  install.setInstallPath(path);
  install.setInstalledVersion(version);
}

// The one channel switch (the Home and Settings selectors): the channel becomes the selected one,
// its folder and version are loaded, then the choice is recorded in the launcher's state. A
// failure to record it is logged; the page keeps the new channel.
export async function switchChannel(channel: string): Promise<void> {
  useLauncherStore.getState().selectChannel(channel);
  clearManifestCache();
  await loadChannelState(channel, undefined, "channel");
  try {
    await setChannel({ channel });
  } catch (e) {
    logger.error("channel", "Failed to persist channel selection", { error: errorText(e) });
  }
  const { installPath, installedVersion } = useInstallStore.getState();
  logger.info("channel", "Channel switched", { channel, installPath, installedVersion });
}

// The install dialog's choice: the channel and its new folder are recorded in the launcher's state
// (each even when the other fails; a failure is logged) and become the selected ones.
export async function chooseInstallFolder(channel: string, installPath: string): Promise<void> {
  const failed = (e: unknown) => logger.error("install-dialog", `Failed to persist install settings: ${errorText(e)}`);
  await setChannel({ channel }).catch(failed);
  await setInstallPath({ channel, path: installPath }).catch(failed);
  useLauncherStore.getState().selectChannel(channel);
  useInstallStore.getState().setInstallPath(installPath);
}
