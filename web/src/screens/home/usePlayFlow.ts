// The Play flow of the Home screen: the click by state, the Play sequence (settings prompt,
// remote validation, patch then auto-launch, pre-flight, launch), and the dialogs and notices
// it opens.
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import type { GameController } from "../../controllers/gameController";
import { errorText, playerErrorText } from "../../lib/errorText";
import type { PatchController } from "../../controllers/patchController";
import { getLocalState, markSettingsConfigured } from "../../framework/commands/state";
import { type InstallStateCheck, validateBeforePlay } from "../../controllers/installController";
import type { RemoteInstallState } from "../../framework/commands/patch";
import { useEvents } from "../../hooks/useEvents";
import { logger } from "../../lib/logger";
import { useAuthStore } from "../../stores/authStore";
import { useInstallStore } from "../../stores/installStore";
import { useLauncherStore } from "../../stores/launcherStore";
import { computePlay, offersRepair, type PlayButtonState } from "./playButton";

const CATEGORY = "home";
export const AUTO_LAUNCH_DELAY_MS = 500;

export interface PlayFlow {
  playButton: PlayButtonState;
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
  // The Cancel button: a run it stops takes the auto-launch mark with it.
  cancel: () => void;
}

export function usePlayFlow(install: InstallStateCheck, patch: PatchController, game: GameController): PlayFlow {
  const navigate = useNavigate();
  const [launching, setLaunching] = useState(false);
  const [validating, setValidating] = useState(false);
  const [preflightLines, setPreflightLines] = useState<string[] | null>(null);
  const [settingsPrompt, setSettingsPrompt] = useState(false);
  const [installDialog, setInstallDialog] = useState(false);
  const [banner, setBanner] = useState<string | null>(null);
  const autoLaunch = useRef(false);

  const selectedChannel = useLauncherStore((s) => s.selectedChannel);
  const channels = useLauncherStore((s) => s.channels);
  const gameState = useLauncherStore((s) => s.gameState);
  const runningClients = useLauncherStore((s) => s.runningClients);
  const lastCrashChannel = useLauncherStore((s) => s.lastCrashChannel);
  const crashNotice = useLauncherStore((s) => s.crashNotice);
  const installPath = useInstallStore((s) => s.installPath);
  const adminLevel = useAuthStore((s) => s.user?.adminLevel);

  const playButton = computePlay({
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
      logger.error(CATEGORY, `Game launch failed: ${errorText(e)}`);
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
      const state = await getLocalState();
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
      result = await validateBeforePlay(channel, path);
      logger.info(CATEGORY, "Remote validation result", {
        valid: result?.filesValid,
        total: result?.totalFiles,
        missing: result?.missingFiles,
        wrongSize: result?.wrongSizeFiles,
      });
    } catch (e) {
      logger.error(CATEGORY, `Remote validation failed: ${errorText(e)}`);
    }
    if (result) {
      // Files of the right size are not enough when the channel has another version: a patch
      // compares digests and fetches what changed.
      const outdated = result.state === "installed-outdated";
      if (!result.filesValid || outdated) {
        const missing = result.missingFiles ?? 0;
        const wrongSize = result.wrongSizeFiles ?? 0;
        if (!result.filesValid)
          logger.warn(CATEGORY, `Files out of sync — ${missing + wrongSize} file(s) need updating`, { missing, wrongSize, files: result.totalFiles });
        else
          logger.warn(CATEGORY, "Installed version differs from the channel's — updating", {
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
      logger.warn(CATEGORY, "Could not validate against remote manifest — proceeding with local checks");
    }

    setValidating(false);
    try {
      const pre = await game.preflightCheck(channel, path);
      if (pre && pre.passed === false) {
        const lines = (pre.failures ?? []).map((f) => f.message);
        logger.warn(CATEGORY, "Preflight failed", { failures: lines });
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
      logger.error(CATEGORY, `Preflight check failed: ${errorText(e)}`);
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
      ...playInputsFromStores(),
      installState: install.installState,
      loading: install.loading,
      validating,
      launching,
    });
    const { effectiveState, channelClientCount } = current;
    logger.info(CATEGORY, "Play button clicked", { effectiveState, channelClientCount });
    const channel = useLauncherStore.getState().selectedChannel;
    const path = useInstallStore.getState().installPath;
    switch (effectiveState) {
      case "not-installed":
        setInstallDialog(true);
        return;
      case "installed-outdated":
        if (!channel || !path) {
          logger.warn(CATEGORY, "No channel or install path selected");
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
        useLauncherStore.getState().dismissCrashNotice();
        void playSequence();
        return;
    }
  }, [install.installState, install.loading, validating, launching, patch, playSequence]);

  // Auto-launch after the patch that Play started (or any later one while the mark is set; a run
  // the player cancels takes the mark with it, so a later install does not start the game).
  const autoLaunchTimers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEvents(CATEGORY, {
    "patch:complete": () => {
      if (!autoLaunch.current) return;
      autoLaunch.current = false;
      logger.info(CATEGORY, "Patch complete — auto-launching game");
      install.refresh();
      autoLaunchTimers.current.push(setTimeout(() => void latestSequence.current(), AUTO_LAUNCH_DELAY_MS));
    },
  });
  useEffect(() => {
    const timers = autoLaunchTimers.current;
    return () => timers.forEach(clearTimeout);
  }, []);

  const repairable = banner !== null && !!selectedChannel && !!installPath && offersRepair(banner);

  return {
    playButton,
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
      markSettingsConfigured()
        .catch(() => {})
        .finally(() => click());
    },
    closeSettingsPrompt: () => setSettingsPrompt(false),
    installDialog,
    confirmInstall: (channel, path) => {
      setInstallDialog(false);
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
    // The launcher store keeps the notice (a new crash here shows it), so showing Home again
    // brings back none the player dismissed.
    crashNotice,
    relaunch: () => {
      useLauncherStore.getState().dismissCrashNotice();
      click();
    },
    dismissCrash: () => useLauncherStore.getState().dismissCrashNotice(),
    cancel: () => {
      void patch.cancelPatch().then((stopped) => {
        if (stopped) autoLaunch.current = false;
      });
    },
  };
}

function playInputsFromStores() {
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
