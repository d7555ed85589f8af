// Support: the environment record, the diagnostics archive, the logs folder, the state reset and
// the session-storage probe.
import { arg, command, recordOf, reply } from "./declare";

export interface EnvironmentInfo {
  launcherVersion: string;
  osName: string;
  osVersion: string;
  osArch: string;
  selectedChannel: string | null;
  installPath: string | null;
  manifestVersion: string | null;
  buildId: string | null;
}

export const getEnvironmentInfo = command(
  "get_environment_info",
  {},
  recordOf<EnvironmentInfo>()("EnvironmentInfo", {
    launcherVersion: reply.text,
    osName: reply.text,
    osVersion: reply.text,
    osArch: reply.text,
    selectedChannel: reply.optional(reply.text),
    installPath: reply.optional(reply.text),
    manifestVersion: reply.optional(reply.text),
    buildId: reply.optional(reply.text),
  }),
);

// Answers the path of the archive written.
export const exportDiagnostics = command("export_diagnostics", { outputPath: arg.path }, reply.text);
export const openLogsFolder = command("open_logs_folder", {}, reply.none);
export const resetLauncherState = command("reset_launcher_state", {}, reply.none);

export interface StorageProbeResult {
  ok: boolean;
  path: string;
  authFileExists: boolean;
  authFileModifiedAt: string | null;
  authFileAgeSeconds: number | null;
  stage: string | null;
  error: string | null;
}

export const testSessionStorage = command(
  "test_session_storage",
  {},
  recordOf<StorageProbeResult>()("StorageProbeResult", {
    ok: reply.bool,
    path: reply.text,
    authFileExists: reply.bool,
    authFileModifiedAt: reply.optional(reply.text),
    authFileAgeSeconds: reply.optional(reply.number),
    stage: reply.optional(reply.text),
    error: reply.optional(reply.text),
  }),
);
