// Diagnostics: export an archive, clear caches, open the logs folder, probe the session storage,
// and reset the launcher's state (on a confirmed second click).
import { FileDown, FolderOpen, RotateCcw, ShieldCheck, Trash2 } from "lucide-react";
import { useState } from "react";
import { Button } from "../../components/Button";
import * as diagnosticsCommands from "../../framework/commands/diagnostics";
import { clearAllCache } from "../../framework/commands/fs";
import { useMounted } from "../../hooks/useMounted";
import { saveFileDialog } from "../../framework/dialog";
import { logger } from "../../lib/logger";
import { useDiagnosticsStore } from "../../stores/diagnosticsStore";
import { useToast } from "../../stores/toastStore";
import { PanelTitle } from "./parts";
import { StorageResult, type StorageProbeResult } from "./StorageResult";
import { errorText, playerErrorText } from "../../lib/errorText";

type Action = "export" | "cache" | "session" | "reset";

export function DiagnosticsPanel() {
  const toast = useToast();
  const [running, setRunning] = useState<Action | null>(null);
  const [resetArmed, setResetArmed] = useState(false);
  const [probe, setProbe] = useState<StorageProbeResult | null>(null);
  const mounted = useMounted();

  const start = (action: Action) => setRunning(action);
  // Clears the mark only while it is still this action's: a later action keeps its own.
  const finish = (action: Action) => {
    if (mounted()) setRunning((current) => (current === action ? null : current));
  };

  const exportDiagnostics = async () => {
    let path: string | null;
    try {
      path = await saveFileDialog({
        defaultPath: `vexmoor-diagnostics-${Date.now()}.zip`,
        filters: [{ name: "Zip Archive", extensions: ["zip"] }],
      });
    } catch (e) {
      toast.error(`Export failed: ${playerErrorText(e)}`);
      logger.error("support", "Export diagnostics failed", e);
      return;
    }
    if (!path) return;
    start("export");
    try {
      const written = await diagnosticsCommands.exportDiagnostics({ outputPath: path });
      toast.success(`Diagnostics saved to ${written}`);
      logger.info("support", `Diagnostics exported to ${written}`);
    } catch (e) {
      toast.error(`Export failed: ${playerErrorText(e)}`);
      logger.error("support", "Export diagnostics failed", e);
    } finally {
      finish("export");
    }
  };

  const clearCache = async () => {
    start("cache");
    try {
      await clearAllCache();
      toast.success("Cache cleared successfully");
      logger.info("support", "Cache cleared");
    } catch (e) {
      toast.error(`Failed to clear cache: ${playerErrorText(e)}`);
      logger.error("support", "Clear cache failed", e);
    } finally {
      finish("cache");
    }
  };

  const openLogs = async () => {
    try {
      await diagnosticsCommands.openLogsFolder();
    } catch (e) {
      toast.error(`Failed to open logs: ${playerErrorText(e)}`);
      logger.error("support", "Open logs folder failed", e);
    }
  };

  const testStorage = async () => {
    start("session");
    try {
      const result = await diagnosticsCommands.testSessionStorage();
      if (mounted()) setProbe(result);
      if (result?.ok) {
        toast.success("Session storage is working — writes succeeded.");
        logger.info("support", "Session storage probe passed", { path: result.path, authFileExists: result.authFileExists });
      } else {
        toast.error(`Session storage test failed: ${result?.error ? playerErrorText(result.error) : "unknown error"}`);
        logger.warn("support", "Session storage probe failed", result);
      }
    } catch (e) {
      const error = errorText(e);
      if (mounted())
        setProbe({
          ok: false,
          path: "",
          authFileExists: false,
          authFileModifiedAt: null,
          authFileAgeSeconds: null,
          stage: "invoke",
          error,
        });
      toast.error(`Session storage test failed: ${playerErrorText(e)}`);
      logger.error("support", "Session storage probe invoke error", e);
    } finally {
      finish("session");
    }
  };

  const reset = async () => {
    if (!resetArmed) {
      setResetArmed(true);
      return;
    }
    start("reset");
    try {
      await diagnosticsCommands.resetLauncherState();
      useDiagnosticsStore.getState().clearErrors();
      toast.info("Launcher state has been reset");
      logger.info("support", "Launcher state reset");
    } catch (e) {
      toast.error(`Reset failed: ${playerErrorText(e)}`);
      logger.error("support", "Reset state failed", e);
    } finally {
      finish("reset");
      if (mounted()) setResetArmed(false);
    }
  };

  const icon = (Icon: typeof Trash2) => <Icon size={16} aria-hidden="true" />;
  return (
    <section className="holo-panel corner-brackets p-5" aria-label="Diagnostics">
      <PanelTitle>Diagnostics</PanelTitle>
      <div className="grid grid-cols-2 gap-3">
        <Button variant="secondary" loading={running === "export"} onClick={() => void exportDiagnostics()} icon={icon(FileDown)}>
          Export Diagnostics
        </Button>
        <Button variant="secondary" loading={running === "cache"} onClick={() => void clearCache()} icon={icon(Trash2)}>
          Clear Cache
        </Button>
        <Button variant="secondary" onClick={() => void openLogs()} icon={icon(FolderOpen)}>
          Open Logs Folder
        </Button>
        <Button variant="secondary" loading={running === "session"} onClick={() => void testStorage()} icon={icon(ShieldCheck)}>
          Test Session Storage
        </Button>
        <Button
          variant="danger"
          className="col-span-2"
          loading={running === "reset"}
          onClick={() => void reset()}
          icon={icon(RotateCcw)}
        >
          {resetArmed ? "Confirm Reset?" : "Reset State"}
        </Button>
      </div>
      {probe && <StorageResult result={probe} />}
    </section>
  );
}
