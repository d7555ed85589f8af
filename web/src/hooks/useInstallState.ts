// Whether the selected channel is installed and matches the channel's manifest on the update
// server: checked when the screen part mounts, whenever the channel, folder or installed version
// changes, and every 30 s while the window is shown. Each user has its own copy and timer.
import { useCallback, useEffect, useRef, useState } from "react";
import { commandErrorText, invokeCommand } from "../framework/bridge";
import { logger } from "../lib/logger";
import { useInstallStore } from "../stores/installStore";
import { useLauncherStore } from "../stores/launcherStore";
import { useVisibleInterval } from "./useVisibleInterval";

export const INSTALL_STATE_PERIOD_MS = 30000;

export type CheckedInstallState = "not-installed" | "installed-current" | "installed-outdated" | "installed-unknown";

export interface RemoteInstallState {
  state: string;
  remoteVersion?: string | null;
  filesValid: boolean;
  missingFiles?: number;
  wrongSizeFiles?: number;
  totalFiles?: number;
}

export interface InstallStateCheck {
  installState: CheckedInstallState;
  remoteVersion: string | null;
  loading: boolean;
  // Whether a check of the current channel and folder has answered yet (until then
  // `installState` is only the starting value).
  checked: boolean;
  refresh: () => void;
}

// One check of the selected channel. The installed version is taken over from the server only
// when the launcher has none recorded and every file is there with its size; an installation
// whose recorded version differs from the channel's stays "installed-outdated", so that it is
// patched (the patch compares digests, the check only sizes).
export async function checkInstallState(): Promise<{ state: CheckedInstallState; remoteVersion: string | null }> {
  const channel = useLauncherStore.getState().selectedChannel;
  const { installPath, installedVersion } = useInstallStore.getState();
  if (!channel || !installPath) return { state: "not-installed", remoteVersion: null };
  try {
    const r = await invokeCommand<RemoteInstallState>("check_install_state_remote", {
      channel,
      installPath,
      installedVersion: installedVersion ?? null,
    });
    const remoteVersion = typeof r?.remoteVersion === "string" ? r.remoteVersion : null;
    switch (r?.state) {
      case "installed-current":
        return { state: "installed-current", remoteVersion };
      case "installed-outdated":
        if (r.filesValid)
          logger.info("installState", "Install out of date with remote manifest", { installedVersion, remoteVersion });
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
  } catch (e) {
    logger.warn("installState", "Remote state check failed", { error: commandErrorText(e) });
    if (!installedVersion) return { state: "not-installed", remoteVersion: null };
    try {
      const local = await invokeCommand<{ valid?: boolean }>("check_install_valid", { installPath });
      return { state: local?.valid === true ? "installed-current" : "installed-unknown", remoteVersion: null };
    } catch {
      return { state: "installed-unknown", remoteVersion: null };
    }
  }
}

const targetKey = (channel: string | null, installPath: string | null) => `${channel ?? ""}\n${installPath ?? ""}`;
const checkedTarget = () => targetKey(useLauncherStore.getState().selectedChannel, useInstallStore.getState().installPath);

// `onAnswer` (optional) hears each answer that is kept.
export function useInstallState(onAnswer?: (state: CheckedInstallState) => void): InstallStateCheck {
  const [installState, setInstallState] = useState<CheckedInstallState>("not-installed");
  const [remoteVersion, setRemoteVersion] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  // The channel and folder of the last kept answer.
  const [answeredFor, setAnsweredFor] = useState<string | null>(null);
  const alive = useRef(true);
  const answered = useRef(onAnswer);
  answered.current = onAnswer;
  // Only the latest check's answer is kept, so a slow earlier answer cannot overwrite it.
  const latest = useRef(0);

  // Explicit checks under way; `loading` shows while there is one.
  const explicitRuns = useRef(0);

  const run = useCallback(async (explicit: boolean) => {
    const id = ++latest.current;
    if (explicit) {
      explicitRuns.current++;
      setLoading(true);
    }
    try {
      const asked = checkedTarget();
      const result = await checkInstallState();
      if (alive.current && id === latest.current) {
        setInstallState(result.state);
        setRemoteVersion(result.remoteVersion);
        setAnsweredFor(asked);
        answered.current?.(result.state);
      }
    } finally {
      if (explicit && --explicitRuns.current === 0 && alive.current) setLoading(false);
    }
  }, []);

  const selectedChannel = useLauncherStore((s) => s.selectedChannel);
  const installPath = useInstallStore((s) => s.installPath);
  const installedVersion = useInstallStore((s) => s.installedVersion);
  const storeInstallState = useInstallStore((s) => s.installState);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    void run(true);
  }, [run, selectedChannel, installPath, installedVersion, storeInstallState]);

  useVisibleInterval(() => run(false), INSTALL_STATE_PERIOD_MS);

  const refresh = useCallback(() => void run(false), [run]);
  const checked = answeredFor === targetKey(selectedChannel, installPath);
  return { installState, remoteVersion, loading, checked, refresh };
}
