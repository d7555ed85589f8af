// The launcher's kept state: reading it, and the commands that change one part of it.
import { arg, command, recordOf, reply } from "./declare";

export interface InstalledManifestRecord {
  version: string;
  buildId: string;
  manifestHash: string;
}

export interface GameSettings {
  ramMb: number;
  zoom: number;
  allowMultiInstance: boolean;
  renderer: string;
}

export interface KeptAuth {
  accessToken?: string | null;
  refreshToken?: string | null;
  expiresAt?: number | null;
}

// The state as `get_local_state` answers it (the fields the page reads; any may be missing or
// malformed in a damaged state file).
export interface LocalStateSnapshot {
  selectedChannel?: string | null;
  installPaths?: Record<string, string>;
  installedManifests?: Record<string, InstalledManifestRecord>;
  settings?: {
    launchArgs?: string;
    game?: Omit<GameSettings, "renderer"> & { renderer?: string };
    [key: string]: unknown;
  };
  auth?: KeptAuth | null;
  settingsConfigured?: boolean;
  preferredSessionDays?: number | null;
  legacyMigrationHandled?: boolean;
  hasLaunchedFromTauri?: boolean;
  [key: string]: unknown;
}

export const getLocalState = command("get_local_state", {}, reply.record<LocalStateSnapshot | null>("LocalState"));

export const setChannel = command("set_channel", { channel: arg.text }, reply.none);

export const setInstallPath = command("set_install_path", { channel: arg.text, path: arg.path }, reply.none);

// Records the build installed in a channel's folder.
export const updateInstalledManifest = command(
  "update_installed_manifest",
  { channel: arg.text, version: arg.text, buildId: arg.text, manifestHash: arg.text },
  reply.none,
);

export const saveGameSettings = command(
  "save_game_settings",
  {
    settings: arg.record<GameSettings>(
      recordOf<GameSettings>()("GameSettings", { ramMb: reply.number, zoom: reply.number, allowMultiInstance: reply.bool, renderer: reply.text }),
    ),
  },
  reply.none,
);

// Null tokens and expiry forget the kept session.
export const saveAuthTokens = command(
  "save_auth_tokens",
  { accessToken: arg.optText, refreshToken: arg.optText, expiresAt: arg.optI64 },
  reply.none,
);

export const saveSessionDurationPreference = command("save_session_duration_preference", { days: arg.optU32 }, reply.none);

export const markTauriLaunch = command("mark_tauri_launch", {}, reply.none);

export const markSettingsConfigured = command("mark_settings_configured", {}, reply.none);

export const markLegacyMigrationHandled = command("mark_legacy_migration_handled", {}, reply.none);

// Drops the download session kept in the launcher state.
export const clearDownloadSession = command("clear_download_session", {}, reply.none);

// Resets the launcher state to a first start's.
export const clearLocalState = command("clear_local_state", {}, reply.none);
