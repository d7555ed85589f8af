// Launcher settings (in memory only) and the game settings, which are saved to the launcher.
import { create } from "zustand";
import { quiet } from "./quiet";
import { type GameSettings, saveGameSettings } from "../framework/commands/state";
import { logger } from "../lib/logger";
import { errorText } from "../lib/errorText";

export type { GameSettings };

export const DEFAULT_GAME_SETTINGS: GameSettings = { ramMb: 2048, zoom: 10, allowMultiInstance: true, renderer: "directx" };

export interface SettingsState {
  concurrentDownloads: number;
  speedLimitBps: number;
  launchArgs: string;
  telemetryEnabled: boolean;
  safeModeEnabled: boolean;
  game: GameSettings;
  setConcurrentDownloads: (n: number) => void;
  setSpeedLimit: (bps: number) => void;
  setLaunchArgs: (args: string) => void;
  setTelemetryEnabled: (on: boolean) => void;
  setSafeModeEnabled: (on: boolean) => void;
  // Replaces one field and saves the whole record with `save_game_settings`, without waiting.
  updateGameSetting: <K extends keyof GameSettings>(key: K, value: GameSettings[K]) => void;
  loadGameSettings: (game: GameSettings) => void;
}

export const useSettingsStore = create<SettingsState>()(
  quiet((set, get) => ({
  concurrentDownloads: 4,
  speedLimitBps: 0,
  launchArgs: "",
  telemetryEnabled: true,
  safeModeEnabled: false,
  game: { ...DEFAULT_GAME_SETTINGS },
  setConcurrentDownloads: (concurrentDownloads) => set({ concurrentDownloads }),
  setSpeedLimit: (speedLimitBps) => set({ speedLimitBps }),
  setLaunchArgs: (launchArgs) => set({ launchArgs }),
  setTelemetryEnabled: (telemetryEnabled) => set({ telemetryEnabled }),
  setSafeModeEnabled: (safeModeEnabled) => set({ safeModeEnabled }),
  updateGameSetting: (key, value) => {
    const game = { ...get().game, [key]: value };
    set({ game });
    saveGameSettings({ settings: game }).catch((e) =>
      logger.error("settings", `Failed to persist game settings: ${errorText(e)}`),
    );
  },
  loadGameSettings: (game) => set({ game }),
  })),
);
