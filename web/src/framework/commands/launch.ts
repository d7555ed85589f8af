// Starting, watching and ending game clients, and the client's own files (`options.cfg`, the
// executable's frame-rate cap).
import { arg, command, recordOf, reply } from "./declare";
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

export const preflightCheck = command(
  "preflight_check",
  { channel: arg.text, installPath: arg.path },
  recordOf<PreflightResult>()("PreflightResult", {
    passed: reply.bool,
    warnings: reply.list(reply.text),
    failures: reply.list(recordOf<PreflightFailure>()("PreflightIssue", { check: reply.text, message: reply.text })),
  }),
);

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
export const launchGame = command(
  "launch_game",
  {
    channel: arg.text,
    installPath: arg.path,
    args: arg.textList,
    safeMode: arg.flag,
    loginHost: arg.text,
    loginPort: arg.u16,
    sessionId: arg.optText,
    loginUsername: arg.optText,
    adminLevel: arg.optU32,
    serverEnv: arg.optText,
  },
  reply.number,
);

// A null pid ends every client.
export const forceKillGame = command("force_kill_game", { pid: arg.optU32 }, reply.none);

// The table of running clients (read by the game controller, which checks its shape).
export const getGameState = command("get_game_state", {}, reply.record<unknown>("GameStateSnapshot"));

// Drops the clients whose process has gone; answers how many.
export const validateRunningClients = command("validate_running_clients", {}, reply.number);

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

// The file's options, the launcher's defaults for a missing file (the reader checks the shape and
// the texts of `shaderMode` and `cacheSize`).
const clientOptions = reply.as<unknown>(
  recordOf<ClientOptions>()("ClientOptions", {
    screenWidth: reply.number,
    screenHeight: reply.number,
    windowed: reply.bool,
    borderless: reply.bool,
    refreshRate: reply.number,
    useHardwareMouse: reply.bool,
    safeRenderer: reply.bool,
    shaderMode: reply.textAs<ShaderMode>(),
    disableTextureBaking: reply.bool,
    disableDot3Terrain: reply.bool,
    soundEnabled: reply.bool,
    skipIntro: reply.bool,
    cacheSize: reply.textAs<CacheSize>(),
    fpsLimit: reply.number,
  }),
);

export const readOptionsCfg = command("read_options_cfg", { installPath: arg.path }, clientOptions);
// Writes the record as it was read (`unknown`) or edited.
export const writeOptionsCfg = command(
  "write_options_cfg",
  { installPath: arg.path, options: arg.record<unknown>(clientOptions) },
  reply.none,
);
export const optionsCfgExists = command("options_cfg_exists", { installPath: arg.path }, reply.bool);

export const patchDazavoFps = command(
  "patch_dazavo_fps",
  { installPath: arg.path, fps: arg.f32 },
  reply.record<unknown>("FpsPatchResult"),
);
