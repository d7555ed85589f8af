// Support: the environment record, the diagnostics archive, the logs folder, the state reset and
// the session-storage probe.
import { invokeCommand } from "../bridge";

export interface EnvironmentInfo {
  launcherVersion?: string;
  osName?: string;
  osVersion?: string;
  osArch?: string;
  selectedChannel?: string | null;
  installPath?: string | null;
  manifestVersion?: string | null;
  buildId?: string | null;
}

export const getEnvironmentInfo = () => invokeCommand<EnvironmentInfo | null>("get_environment_info");

// Answers the path of the archive written.
export const exportDiagnostics = (args: { outputPath: string }) => invokeCommand<string>("export_diagnostics", args);
export const openLogsFolder = () => invokeCommand<null>("open_logs_folder");
export const resetLauncherState = () => invokeCommand<null>("reset_launcher_state");

export interface StorageProbeResult {
  ok: boolean;
  path: string;
  authFileExists: boolean;
  authFileModifiedAt?: string | null;
  authFileAgeSeconds?: number | null;
  stage?: string | null;
  error?: string | null;
}

export const testSessionStorage = () => invokeCommand<StorageProbeResult | null>("test_session_storage");
