// The Play flow of the Home screen: the click by state, the Play sequence (settings prompt,
// remote validation, patch then auto-launch, pre-flight, launch), and the dialogs and notices
// it opens.
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { errorText, type GameController } from "../../controllers/gameController";
import { playerErrorText } from "../../lib/errorText";
import type { PatchController } from "../../controllers/patchController";
import { commandErrorText, invokeCommand, Subscriptions } from "../../framework/bridge";
import type { InstallStateCheck, RemoteInstallState } from "../../hooks/useInstallState";
import type { LocalStateSnapshot } from "../../lib/localState";
import { logger } from "../../lib/logger";
import { useAuthStore } from "../../stores/authStore";
import { useInstallStore } from "../../stores/installStore";
import { useLauncherStore } from "../../stores/launcherStore";
import { computePlay, offersRepair, type PlayLook } from "./playButton";

const C = "home";
export const AUTO_LAUNCH_DELAY_MS = 500;

export interface PlayFlow {
  look: PlayLook;
  click: () => void;
  preflightLines: string[] | null;
  closePreflight: () => void;
  launchAnyway: () => void;
  settingsPrompt: boolean;
  openSettings: () => void;
  skipSettings: () => void;
  closeSettingsPrompt: () => void;
  installDialog: boolean;
  confirmInstall: (channel: string, installPath: string) => void;
  cancelInstall: () => void;
  banner: string | null;
  closeBanner: () => void;
  repair: (() => void) | null;
  crashNotice: boolean;
  relaunch: () => void;
  dismissCrash: () => void;
}

export function usePlayFlow(install: InstallStateCheck, patch: PatchController, game: GameController): PlayFlow {
  const navigate = useNavigate();
  const [launching, setLaunching] = useState(false);
  const [validating, setValidating] = useState(false);
  const [preflightLines, setPreflightLines] = useState<string[] | null>(null);
  const [settingsPrompt, setSettingsPrompt] = useState(false);
  const [installDialog, setInstallDialog] = useState(false);
  const [banner, setBanner] = useState<string | null>(null);
  const [crashNotice, setCrashNotice] = useState(false);
  const autoLaunch = useRef(false);

  const selectedChannel = useLauncherStore((s) => s.selectedChannel);
  const channels = useLauncherStore((s) => s.channels);
  const gameState = useLauncherStore((s) => s.gameState);
  const runningClients = useLauncherStore((s) => s.runningClients);
  const lastCrashChannel = useLauncherStore((s) => s.lastCrashChannel);
  const installPath = useInstallStore((s) => s.installPath);
  const adminLevel = useAuthStore((s) => s.user?.adminLevel);

  const look = computePlay({
    selectedChannel,
    channels,
    gameState,
    runningClients,
    lastCrashChannel,
    installState: install.installState,
    adminLevel,
    loading: install.loading,
    validating,
    launching,
  });

  const launch = useCallback(async () => {
    try {
      await game.launchGame();
    } catch (e) {
      logger.error(C, `Game launch failed: ${errorText(e)}`);
      setBanner(playerErrorText(e));
    }
  }, [game]);

  const playSequence = useCallback(async () => {
    const channel = useLauncherStore.getState().selectedChannel;
    const path = useInstallStore.getState().installPath;
    if (!channel || !path) {
      setBanner("No channel or install path selected.");
      return;
    }
    try {
      const state = await invokeCommand<LocalStateSnapshot | null>("get_local_state");
      if (state && state.settingsConfigured === false) {
        setSettingsPrompt(true);
        return;
      }
    } catch {
      // Go on without the settings check.
    }
    setBanner(null);
    setLaunching(true);
    setValidating(true);

    let result: RemoteInstallState | null = null;
    const installedVersion = useInstallStore.getState().installedVersion;
    try {
      result = await invokeCommand<RemoteInstallState>("check_install_state_remote", {
        channel,
        installPath: path,
        installedVersion: installedVersion ?? null,
      });
      logger.info(C, "Remote validation result", {
        valid: result?.filesValid,
        total: result?.totalFiles,
        missing: result?.missingFiles,
        wrongSize: result?.wrongSizeFiles,
      });
    } catch (e) {
      logger.error(C, `Remote validation failed: ${commandErrorText(e)}`);
      result = null;
    }
    if (result) {
      // Files of the right size are not enough when the channel has another version: a patch
      // compares digests and fetches what changed.
      const outdated = result.state === "installed-outdated";
      if (!result.filesValid || outdated) {
        const missing = result.missingFiles ?? 0;
        const wrongSize = result.wrongSizeFiles ?? 0;
        if (!result.filesValid)
          logger.warn(C, `Files out of sync — ${missing + wrongSize} file(s) need updating`, { missing, wrongSize, files: result.totalFiles });
        else
          logger.warn(C, "Installed version differs from the channel's — updating", {
            installedVersion,
            remoteVersion: result.remoteVersion ?? null,
          });
        setValidating(false);
        setLaunching(false);
        autoLaunch.current = true;
        void patch.startPatch(channel, path);
        return;
      }
    } else {
      logger.warn(C, "Could not validate against remote manifest — proceeding with local checks");
    }

    setValidating(false);
    try {
      const pre = await game.preflightCheck(channel, path);
      if (pre && pre.passed === false) {
        const lines = (pre.failures ?? []).map((f) => f.message);
        logger.warn(C, "Preflight failed", { failures: lines });
        setPreflightLines(lines);
        setLaunching(false);
        return;
      }
      if (pre && Array.isArray(pre.warnings) && pre.warnings.length > 0) {
        setPreflightLines(pre.warnings);
        setLaunching(false);
        return;
      }
    } catch (e) {
      logger.error(C, `Preflight check failed: ${commandErrorText(e)}`);
      setBanner(`Preflight check failed: ${playerErrorText(e)}`);
      setLaunching(false);
      return;
    }
    try {
      await launch();
    } finally {
      setLaunching(false);
    }
  }, [game, patch, launch]);

  const latestSequence = useRef(playSequence);
  latestSequence.current = playSequence;

  const click = useCallback(() => {
    const current = computePlay({
      ...storesNow(),
      installState: install.installState,
      loading: install.loading,
      validating,
      launching,
    });
    const { effectiveState, channelClientCount } = current;
    logger.info(C, "Play button clicked", { effectiveState, channelClientCount });
    const channel = useLauncherStore.getState().selectedChannel;
    const path = useInstallStore.getState().installPath;
    switch (effectiveState) {
      case "not-installed":
        setInstallDialog(true);
        return;
      case "installed-outdated":
        if (!channel || !path) {
          logger.warn(C, "No channel or install path selected");
          return;
        }
        void patch.startPatch(channel, path);
        return;
      case "downloading":
        void patch.pausePatch();
        return;
      case "paused":
        if (channel && path) void patch.resumePatch(channel, path);
        return;
      case "installed-unknown":
        if (channel && path) void patch.startPatch(channel, path);
        return;
      case "installed-current":
        void playSequence();
        return;
      case "running":
        if (current.roomForClient) void playSequence();
        return;
      case "crashed":
        setCrashNotice(false);
        void playSequence();
        return;
    }
  }, [install.installState, install.loading, validating, launching, patch, playSequence]);

  // Auto-launch after the patch that Play started (or any later one while the mark is set).
  const refresh = install.refresh;
  useEffect(() => {
    const subs = new Subscriptions();
    const timers: ReturnType<typeof setTimeout>[] = [];
    subs
      .add("patch:complete", () => {
        if (!autoLaunch.current) return;
        autoLaunch.current = false;
        logger.info(C, "Patch complete — auto-launching game");
        refresh();
        timers.push(setTimeout(() => void latestSequence.current(), AUTO_LAUNCH_DELAY_MS));
      })
      .catch((e) => logger.warn(C, `Could not follow patch:complete: ${commandErrorText(e)}`));
    return () => {
      subs.dispose();
      timers.forEach(clearTimeout);
    };
  }, [refresh]);

  // The crash notice shows each time a crash on the selected channel becomes the state.
  const crashedHere = gameState === "crashed" && lastCrashChannel !== null && lastCrashChannel === selectedChannel;
  useEffect(() => {
    setCrashNotice(crashedHere && look.channelClientCount === 0);
    // Only a change of crashedHere shows or hides it.
  }, [crashedHere]);

  const repairable = banner !== null && !!selectedChannel && !!installPath && offersRepair(banner);

  return {
    look,
    click,
    preflightLines,
    closePreflight: () => setPreflightLines(null),
    launchAnyway: () => {
      setPreflightLines(null);
      setLaunching(true);
      void launch().finally(() => setLaunching(false));
    },
    settingsPrompt,
    openSettings: () => {
      setSettingsPrompt(false);
      navigate("/settings");
    },
    skipSettings: () => {
      setSettingsPrompt(false);
      invokeCommand("mark_settings_configured")
        .catch(() => {})
        .finally(() => click());
    },
    closeSettingsPrompt: () => setSettingsPrompt(false),
    installDialog,
    confirmInstall: (channel, path) => {
      setInstallDialog(false);
      useInstallStore.getState().setInstallPath(path);
      useLauncherStore.getState().selectChannel(channel);
      void patch.startPatch(channel, path);
    },
    cancelInstall: () => setInstallDialog(false),
    banner,
    closeBanner: () => setBanner(null),
    repair: repairable
      ? () => {
          setBanner(null);
          void patch.startPatch(selectedChannel!, installPath!);
        }
      : null,
    crashNotice,
    relaunch: () => {
      setCrashNotice(false);
      click();
    },
    dismissCrash: () => setCrashNotice(false),
  };
}

function storesNow() {
  const l = useLauncherStore.getState();
  return {
    selectedChannel: l.selectedChannel,
    channels: l.channels,
    gameState: l.gameState,
    runningClients: l.runningClients,
    lastCrashChannel: l.lastCrashChannel,
    adminLevel: useAuthStore.getState().user?.adminLevel,
  };
}
