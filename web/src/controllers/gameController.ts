// The game controller: the pre-flight check, the launch (game session, options.cfg seed,
// `launch_game`), force-kill, and while Home is shown the game events and a check of the running
// clients when it appears.
import { useEffect } from "react";
import * as launchCommands from "../framework/commands/launch";
import type { PreflightResult } from "../framework/commands/launch";
import { markTauriLaunch } from "../framework/commands/state";
import { useEvents } from "../hooks/useEvents";
import { createGameSession, GAME_LOGIN_PORT } from "../lib/api/launcher";
import { logger } from "../lib/logger";
import { useAuthStore } from "../stores/authStore";
import { useInstallStore } from "../stores/installStore";
import { useLauncherStore } from "../stores/launcherStore";
import { useSettingsStore } from "../stores/settingsStore";
import { checkRunningClients, onGameCrashed, onGameExited, onGameStarted, readRunningClients } from "./gameClients";
import { errorText } from "../lib/errorText";

const CATEGORY = "launch";

// The launch arguments setting split at runs of white space; empty pieces dropped.
export function splitLaunchArgs(setting: string): string[] {
  return setting.split(/\s+/).filter((a) => a !== "");
}

export function preflightCheck(channel: string, installPath: string): Promise<PreflightResult | null> {
  return launchCommands.preflightCheck({ channel, installPath });
}

async function seedOptionsCfg(installPath: string): Promise<void> {
  try {
    const exists = await launchCommands.optionsCfgExists({ installPath });
    if (exists === false) {
      logger.info(CATEGORY, "options.cfg missing — seeding defaults for first launch");
      const options = await launchCommands.readOptionsCfg({ installPath });
      await launchCommands.writeOptionsCfg({ installPath, options });
    }
  } catch (e) {
    logger.warn(CATEGORY, `options.cfg seed check failed (non-fatal): ${errorText(e)}`);
  }
}

// Starts a game client of the selected channel. Rejects with the launcher's or the game
// session's text.
export async function launchGame(): Promise<void> {
  const channel = useLauncherStore.getState().selectedChannel;
  const installPath = useInstallStore.getState().installPath;
  if (!channel || !installPath) {
    logger.warn(CATEGORY, "No channel or install path selected");
    return;
  }
  logger.info(CATEGORY, `Creating game session for channel=${channel}`);
  let session;
  try {
    session = await createGameSession(channel);
  } catch (e) {
    logger.error(CATEGORY, `Game session creation failed: ${errorText(e)}`);
    throw e;
  }
  logger.info(
    CATEGORY,
    `Game session created: host=${session.host}, port=${session.port}, session=${session.sessionId ? "yes" : "no"}, env=${session.serverEnv}`,
  );
  const settings = useSettingsStore.getState();
  const args = splitLaunchArgs(settings.launchArgs);
  await seedOptionsCfg(installPath);
  const user = useAuthStore.getState().user;
  const level = user?.adminLevel;
  let pid: unknown;
  try {
    pid = await launchCommands.launchGame({
      channel,
      installPath,
      args,
      safeMode: settings.safeModeEnabled,
      loginHost: session.host,
      loginPort: Number(GAME_LOGIN_PORT),
      sessionId: session.sessionId ? session.sessionId : null,
      loginUsername: user?.username ? user.username : null,
      adminLevel: typeof level === "number" && level !== 0 ? level : null,
      serverEnv: session.serverEnv,
    });
  } catch (e) {
    logger.error(CATEGORY, `launch_game failed: ${errorText(e)}`);
    throw e;
  }
  logger.info(CATEGORY, `launch_game returned PID=${String(pid)}`);
  markTauriLaunch().catch((e) =>
    logger.warn(CATEGORY, `mark_tauri_launch failed: ${errorText(e)}`),
  );
}

export async function forceKillGame(pid?: number | null): Promise<void> {
  try {
    await launchCommands.forceKillGame({ pid: pid ?? null });
    logger.info(CATEGORY, pid == null ? "Force-kill all sent" : `Force-kill sent for PID=${pid}`);
  } catch (e) {
    logger.error(CATEGORY, `force_kill_game failed: ${errorText(e)}`);
    // The launcher may list fewer clients than the page ("No game clients are currently running").
    void readRunningClients();
    throw e;
  }
}

export interface GameController {
  preflightCheck: typeof preflightCheck;
  launchGame: typeof launchGame;
  forceKillGame: typeof forceKillGame;
}

// Mounts the controller: follows the game events and checks the running clients (the periodic
// check runs on every screen, `useRunningClientsCheck`).
export function useGameController(): GameController {
  useEvents(CATEGORY, { "game:started": onGameStarted, "game:exited": onGameExited, "game:crashed": onGameCrashed });

  // The clients are checked when the controller mounts and again when the channel or a launch
  // setting changes; the event subscriptions above stay as they are.
  const selectedChannel = useLauncherStore((s) => s.selectedChannel);
  const launchArgs = useSettingsStore((s) => s.launchArgs);
  const safeMode = useSettingsStore((s) => s.safeModeEnabled);
  useEffect(() => {
    void checkRunningClients("Initial");
  }, [selectedChannel, launchArgs, safeMode]);

  return { preflightCheck, launchGame, forceKillGame };
}
