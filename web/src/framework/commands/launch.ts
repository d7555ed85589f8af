// Starting, watching and ending game clients, and the client's own files (`options.cfg`, the
// executable's frame-rate cap).
import { invokeCommand } from "../bridge";
import type { ChannelFolder } from "./patch";

export interface PreflightFailure {
  check: string;
  message: string;
}

export interface PreflightResult {
  passed: boolean;
  warnings: string[];
  failures: PreflightFailure[];
}

export const preflightCheck = (args: ChannelFolder) => invokeCommand<PreflightResult | null>("preflight_check", args);

export interface LaunchArgs extends ChannelFolder {
  args: string[];
  safeMode: boolean;
  loginHost: string;
  loginPort: number;
  sessionId: string | null;
  loginUsername: string | null;
  adminLevel: number | null;
  serverEnv: string | null;
}

// Answers the started client's process id.
export const launchGame = (args: LaunchArgs) => invokeCommand<number>("launch_game", args);

// A null pid ends every client.
export const forceKillGame = (args: { pid: number | null }) => invokeCommand<null>("force_kill_game", args);

// The table of running clients (read by the game controller, which checks its shape).
export const getGameState = () => invokeCommand<unknown>("get_game_state");

// Drops the clients whose process has gone; answers how many.
export const validateRunningClients = () => invokeCommand<number>("validate_running_clients");

export type ShaderMode = "high" | "medium" | "low" | "off";
export type CacheSize = "small" | "medium" | "large";

// The client's display options as `options.cfg` holds them.
export interface ClientOptions {
  screenWidth: number;
  screenHeight: number;
  windowed: boolean;
  borderless: boolean;
  refreshRate: number;
  useHardwareMouse: boolean;
  safeRenderer: boolean;
  shaderMode: ShaderMode;
  disableTextureBaking: boolean;
  disableDot3Terrain: boolean;
  soundEnabled: boolean;
  skipIntro: boolean;
  cacheSize: CacheSize;
  fpsLimit: number;
}

// The file's options, the launcher's defaults for a missing file (the reader checks the shape).
export const readOptionsCfg = (args: { installPath: string }) => invokeCommand<unknown>("read_options_cfg", args);
// Writes the record as it was read (`unknown`) or edited.
export const writeOptionsCfg = (args: { installPath: string; options: unknown }) => invokeCommand<null>("write_options_cfg", args);
export const optionsCfgExists = (args: { installPath: string }) => invokeCommand<boolean>("options_cfg_exists", args);

export const patchDazavoFps = (args: { installPath: string; fps: number }) => invokeCommand<unknown>("patch_dazavo_fps", args);
