// The launcher's kept state: reading it, and the commands that change one part of it.
import { invokeCommand } from "../bridge";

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

export const getLocalState = () => invokeCommand<LocalStateSnapshot | null>("get_local_state");

export const setChannel = (args: { channel: string }) => invokeCommand<null>("set_channel", args);

export const setInstallPath = (args: { channel: string; path: string }) => invokeCommand<null>("set_install_path", args);

export const saveGameSettings = (args: { settings: GameSettings }) => invokeCommand<null>("save_game_settings", args);

// Null tokens and expiry forget the kept session.
export const saveAuthTokens = (args: { accessToken: string | null; refreshToken: string | null; expiresAt: number | null }) =>
  invokeCommand<null>("save_auth_tokens", args);

export const saveSessionDurationPreference = (args: { days: number | null }) =>
  invokeCommand<null>("save_session_duration_preference", args);

export const markTauriLaunch = () => invokeCommand<null>("mark_tauri_launch");

export const markSettingsConfigured = () => invokeCommand<null>("mark_settings_configured");

export const markLegacyMigrationHandled = () => invokeCommand<null>("mark_legacy_migration_handled");
