// The selected channel's installation, owned in one place: the install-state check (its answer in
// the install store, one check at a time for a channel, folder and version), the load of a
// channel's folder and version from the launcher's state, the channel switch that both channel
// selectors make, and what the player does to the installation (a folder chosen or adopted, an
// uninstall, a finished patch). This is the only module that sets the install store: screens and
// the other controllers call these intents.
import { useEffect } from "react";
import { create } from "zustand";
import { checkDiskSpace, uninstallChannel } from "../framework/commands/fs";
import { checkInstallStateRemote, checkInstallValid, type RemoteInstallState } from "../framework/commands/patch";
import { getLocalState, type LocalStateSnapshot, setChannel, setInstallPath } from "../framework/commands/state";
import { homeDir } from "../framework/path";
import { useVisibleInterval } from "../hooks/useVisibleInterval";
import { storedInstallPath, storedInstalledVersion } from "../lib/localState";
import { logger } from "../lib/logger";
import { clearManifestCache, fetchChannelManifest, launcherVersionOf } from "../lib/manifest";
import { installTarget } from "../lib/paths";
import { type InstalledManifestInfo, type InstallState, useInstallStore, writeInstallStore } from "../stores/installStore";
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
      writeInstallStore({ installedVersion: remoteVersion });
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
  if (id === checks.getState().latestCheck) writeInstallStore({ installState: state, remoteVersion, checkedFor: target });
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
  writeInstallStore({ checkLoading: true });
  try {
    await running.ended;
  } finally {
    checks.setState((c) => ({ explicitChecks: c.explicitChecks - 1 }));
    if (checks.getState().explicitChecks === 0) writeInstallStore({ checkLoading: false });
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
    writeInstallStore({ checkedFor: null });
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
  let snapshot = state;
  if (snapshot === undefined) {
    try {
      snapshot = await getLocalState();
    } catch (e) {
      logger.error(use, "Failed to load channel state", { error: errorText(e) });
      if (use === "channel") writeInstallStore({ installPath: null, installedVersion: null });
      return;
    }
  }
  const version = storedInstalledVersion(snapshot, channel);
  const path = storedInstallPath(snapshot, channel) ?? (await recoverDefaultFolder(channel, version, use));
  if (use === "home") {
    writeInstallStore({ ...(path ? { installPath: path } : {}), ...(version !== null ? { installedVersion: version } : {}) });
    return;
  }
  writeInstallStore({ installPath: path, installedVersion: version });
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
  writeInstallStore({ installPath });
}

// The Library's Browse: the selected channel's installation moves to `installPath`. It is recorded
// in the launcher's state, then shown; a failure to record it is logged and the page keeps the
// player's choice (as the install dialog does).
export async function moveInstallFolder(channel: string, installPath: string): Promise<void> {
  try {
    await setInstallPath({ channel, path: installPath });
  } catch (e) {
    logger.error("library", "Failed to persist install path", { error: errorText(e) });
  }
  if (useLauncherStore.getState().selectedChannel === channel) writeInstallStore({ installPath });
}

// The migration takes an older launcher's installation in place: it is recorded as the channel's
// folder, then shown when the channel is the selected one. Rejects with the launcher's text when
// it could not be recorded (nothing is shown then).
export async function adoptInstallFolder(channel: string, installPath: string): Promise<void> {
  await setInstallPath({ channel, path: installPath });
  if (useLauncherStore.getState().selectedChannel === channel) writeInstallStore({ installPath });
}

// Uninstalls the channel's files from `installPath`; once the launcher has removed them the
// installation reads as gone (its folder stays the channel's). Rejects with the launcher's text.
export async function uninstallInstallation(channel: string, installPath: string): Promise<void> {
  await uninstallChannel({ channel, installPath });
  logger.info("library", `Uninstalled channel=${channel} from ${installPath}`);
  if (useLauncherStore.getState().selectedChannel !== channel) return;
  writeInstallStore({ installedManifest: null, installedVersion: null, installState: "not-installed" });
}

// A patch or repair run finished: the installation is current at the version it brought.
export function markPatched(version: string | null): void {
  writeInstallStore({ installState: "installed-current", installedVersion: version });
}

// The Play sequence's own check before a launch: the launcher's answer for the channel's folder
// and the installed version the page holds, asked afresh (not joined with a poll, and not kept:
// the sequence acts on it at once). Rejects with the launcher's text.
export function validateBeforePlay(channel: string, installPath: string): Promise<RemoteInstallState | null> {
  const installedVersion = useInstallStore.getState().installedVersion;
  return checkInstallStateRemote({ channel, installPath, installedVersion: installedVersion ?? null });
}

function manifestRecordOf(state: LocalStateSnapshot | null, channel: string): InstalledManifestInfo | null {
  const r = state?.installedManifests?.[channel];
  if (typeof r !== "object" || r === null || typeof r.version !== "string") return null;
  return { version: r.version, buildId: String(r.buildId ?? ""), manifestHash: String(r.manifestHash ?? "") };
}

// What is installed, for the Library's information panel: the launcher's record of the channel's
// installation, with the size of the channel's manifest when the installed version is the version
// the launcher gives that manifest. Nothing is kept once `current` answers false (the screen went
// away or asked again).
export async function loadInstalledManifest(channel: string | null, installState: InstallState, current: () => boolean): Promise<void> {
  if (!channel || installState === "not-installed") {
    writeInstallStore({ installedManifest: null });
    return;
  }
  let record: InstalledManifestInfo | null;
  try {
    record = manifestRecordOf(await getLocalState(), channel);
  } catch (e) {
    logger.warn("library", `Failed to read the installed manifest record: ${errorText(e)}`);
    return;
  }
  if (!current()) return;
  if (!record) {
    writeInstallStore({ installedManifest: null });
    return;
  }
  try {
    const plan = await fetchChannelManifest(channel);
    if (launcherVersionOf(plan) === record.version) record = { ...record, totalSize: plan.totalSize };
  } catch {
    // The size stays unknown.
  }
  if (current()) writeInstallStore({ installedManifest: record });
}

// The free space at the installation folder against `requiredBytes`; none without a folder. An
// answer is kept only while `current` answers true; a failure is logged.
export async function refreshDiskSpace(installPath: string | null, requiredBytes: number, current: () => boolean): Promise<void> {
  if (!installPath) {
    writeInstallStore({ diskSpaceAvailable: null, diskSpaceSufficient: true });
    return;
  }
  try {
    const r = await checkDiskSpace({ path: installPath, requiredBytes });
    if (!current()) return;
    const available = typeof r?.available === "number" ? r.available : null;
    const sufficient = r?.sufficient === true;
    writeInstallStore({ diskSpaceAvailable: available, diskSpaceSufficient: sufficient });
    logger.debug("diskSpace", "Disk space checked", { path: installPath, available, sufficient });
  } catch (e) {
    if (current()) logger.error("diskSpace", "Failed to check disk space", { error: errorText(e) });
  }
}
