// The Game tab: the client's display options (`options.cfg`) and the launcher's game settings
// (renderer through DXVK, memory, camera zoom, multiple instances).
import { AlertTriangle } from "lucide-react";
import { useState } from "react";
import { Spinner } from "../../components/Spinner";
import { installDxvk, removeDxvk } from "../../framework/commands/dxvk";
import { resolveDirectory } from "../../framework/path";
import { useAsyncEffect } from "../../hooks/useMounted";
import { errorText, playerErrorText } from "../../lib/errorText";
import { logger } from "../../lib/logger";
import { useInstallStore } from "../../stores/installStore";
import { useLauncherStore } from "../../stores/launcherStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { ClientOptionsSection } from "./ClientOptionsSection";
import { MEMORY_SIZES, RENDERERS, ZOOM_MAX, ZOOM_MIN } from "./clientOptions";
import { CheckRow, FieldLabel, Note, SelectField, SettingsPanel, Slider } from "./controls";
import { useClientOptions } from "./useClientOptions";

const CATEGORY = "settings";
// Where the launcher keeps its logs on Windows; shown when the real folder cannot be named.
export const WINDOWS_LOGS_FOLDER = "%LOCALAPPDATA%\\com.vexmoor.launcher\\logs\\";

function useLogsFolder(wanted: boolean): string {
  const [folder, setFolder] = useState(WINDOWS_LOGS_FOLDER);
  useAsyncEffect((current) => {
    if (!wanted) return;
    resolveDirectory("appLog")
      .then((dir) => {
        if (current() && typeof dir === "string" && dir !== "") setFolder(dir.endsWith("/") ? dir : `${dir}/`);
      })
      .catch(() => {});
  }, [wanted]);
  return folder;
}

function RendererField({ installPath }: { installPath: string | null }) {
  const renderer = useSettingsStore((s) => s.game.renderer) ?? "directx";
  const updateGameSetting = useSettingsStore((s) => s.updateGameSetting);
  const [switching, setSwitching] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const logs = useLogsFolder(error !== null);

  const choose = async (value: string) => {
    if (value === renderer || !installPath) return;
    setSwitching(true);
    setError(null);
    try {
      if (value === "vulkan") {
        await installDxvk({ installPath });
        logger.info(CATEGORY, "DXVK installed");
      } else {
        await removeDxvk({ installPath });
        logger.info(CATEGORY, "DXVK removed");
      }
      updateGameSetting("renderer", value);
    } catch (e) {
      logger.error(CATEGORY, `Renderer switch failed: ${errorText(e)}`);
      setError(playerErrorText(e));
    } finally {
      setSwitching(false);
    }
  };

  return (
    <div>
      <FieldLabel htmlFor="game-renderer">Renderer</FieldLabel>
      <SelectField
        id="game-renderer"
        className="max-w-xs"
        value={renderer}
        disabled={switching || !installPath}
        onChange={(e) => void choose(e.target.value)}
      >
        {RENDERERS.map((r) => (
          <option key={r.value} value={r.value}>
            {r.label}
          </option>
        ))}
      </SelectField>
      {switching && (
        <p className="mt-2 flex items-center gap-2 text-xs text-text-secondary" role="status">
          <Spinner size={14} /> Downloading DXVK...
        </p>
      )}
      {error !== null && (
        <div role="alert" className="mt-3 rounded border border-status-error/60 bg-status-error/10 p-3 text-sm" data-testid="renderer-error">
          <p className="flex items-center gap-2 font-semibold text-status-error">
            <AlertTriangle size={16} className="shrink-0" aria-hidden="true" /> Renderer change failed
          </p>
          <p className="plain-text mt-1 break-words text-text-primary">{error}</p>
          <p className="mt-2 text-xs text-text-secondary">
            DXVK is downloaded during the switch from the DXVK project's release page. Common causes: antivirus blocking the download, no
            internet, or the install directory not being writable. If the error persists, open a ticket and attach the launcher logs from{" "}
            <span className="break-all font-mono">{logs}</span>.
          </p>
        </div>
      )}
      {!installPath && <p className="mt-1.5 text-xs text-text-secondary">Install the game first to change renderer.</p>}
      <Note>Vulkan uses DXVK to translate DirectX 9 calls — may improve performance on modern GPUs</Note>
    </div>
  );
}

function LauncherGameSettings({ installPath }: { installPath: string | null }) {
  const game = useSettingsStore((s) => s.game);
  const updateGameSetting = useSettingsStore((s) => s.updateGameSetting);
  return (
    <div className="flex flex-col gap-5">
      <RendererField installPath={installPath} />
      <div>
        <FieldLabel htmlFor="game-memory">Memory Allocation</FieldLabel>
        <SelectField id="game-memory" className="max-w-xs" value={game.ramMb} onChange={(e) => updateGameSetting("ramMb", Number(e.target.value))}>
          {MEMORY_SIZES.map((m) => (
            <option key={m.value} value={m.value}>
              {m.label}
            </option>
          ))}
        </SelectField>
        <Note>Sets the ZEZOVORAR_MEMORY_SIZE_MB environment variable</Note>
      </div>
      <div className="max-w-md">
        <FieldLabel id="game-zoom-label">Max Camera Zoom</FieldLabel>
        <Slider id="game-zoom" labelledBy="game-zoom-label" value={game.zoom} min={ZOOM_MIN} max={ZOOM_MAX} step={1} onChange={(z) => updateGameSetting("zoom", z)} />
        <Note>Maximum free-chase camera zoom distance</Note>
      </div>
      <CheckRow
        label="Allow Multiple Instances"
        note="Run multiple game clients simultaneously"
        checked={game.allowMultiInstance}
        onChange={(v) => updateGameSetting("allowMultiInstance", v)}
      />
    </div>
  );
}

export function GameSettingsPanel() {
  const installPath = useInstallStore((s) => s.installPath);
  const channel = useLauncherStore((s) => s.selectedChannel);
  const state = useClientOptions(installPath, channel);
  return (
    <SettingsPanel title="Game Settings">
      <div className="mb-4 flex items-center gap-2">
        <h3 className="text-xs font-semibold uppercase tracking-widest text-accent-gold">RUD Client Options</h3>
        {state.loading && <Spinner size={14} className="text-text-secondary" />}
      </div>
      {installPath ? (
        <ClientOptionsSection state={state} />
      ) : (
        <p className="text-sm text-text-secondary">Install the game first to configure client options.</p>
      )}
      <hr className="my-6 border-border" />
      <LauncherGameSettings installPath={installPath} />
    </SettingsPanel>
  );
}
