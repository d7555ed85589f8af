// The Library's Actions panel: Install (when not installed) or Verify and Repair, then Move,
// Open Folder, Clear Cache and Uninstall.
import { Download, FolderInput, FolderOpen, ShieldCheck, Trash2, Wrench, Eraser } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "../../components/Button";
import { clearStaging } from "../../framework/commands/fs";
import { useMounted } from "../../hooks/useMounted";
import { logger } from "../../lib/logger";
import { openInstallFolder } from "./InstallInfoPanel";
import { errorText } from "../../lib/errorText";

export const CLEARED_SHOWN_MS = 3000;

export interface ActionsPanelProps {
  channel: string | null;
  installPath: string | null;
  notInstalled: boolean;
  // The screen's install-state check has not answered yet: nothing that depends on it is offered.
  checking: boolean;
  gameRunning: boolean;
  verifying: boolean;
  repairing: boolean;
  onInstall: () => void;
  onVerify: () => void;
  onRepair: () => void;
  onUninstall: () => void;
}

type ClearState = "idle" | "clearing" | "cleared";

function useClearCache(channel: string | null) {
  const [state, setState] = useState<ClearState>("idle");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useMounted();
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const clear = async () => {
    if (!channel) return;
    setState("clearing");
    try {
      await clearStaging({ channel });
      logger.info("library", `Cleared staging cache for channel: ${channel}`);
      if (!mounted()) return;
      setState("cleared");
      timer.current = setTimeout(() => {
        timer.current = null;
        if (mounted()) setState("idle");
      }, CLEARED_SHOWN_MS);
    } catch (e) {
      logger.error("library", `clear_staging failed: ${errorText(e)}`);
      if (mounted()) setState("idle");
    }
  };
  return { state, clear };
}

export function ActionsPanel(props: ActionsPanelProps) {
  const cache = useClearCache(props.channel);
  const busy = props.checking || props.verifying || props.repairing || props.gameRunning;
  const absent = props.checking || props.notInstalled;
  return (
    <section className="holo-panel p-5 max-lg:p-4" aria-labelledby="library-actions-title">
      <h2 id="library-actions-title" className="mb-3 font-display text-xs font-semibold uppercase tracking-[0.2em] text-text-primary">
        Actions
      </h2>
      <div className="grid grid-cols-2 gap-3">
        {props.notInstalled ? (
          <Button className="col-span-2" disabled={props.checking || props.gameRunning} onClick={props.onInstall} icon={<Download size={16} aria-hidden="true" />}>
            Install
          </Button>
        ) : (
          <>
            <Button variant="secondary" disabled={busy} onClick={props.onVerify} icon={<ShieldCheck size={16} aria-hidden="true" />}>
              {props.verifying ? "Verifying…" : "Verify"}
            </Button>
            <Button variant="secondary" disabled={busy} onClick={props.onRepair} icon={<Wrench size={16} aria-hidden="true" />}>
              {props.repairing ? "Repairing…" : "Repair"}
            </Button>
          </>
        )}
        <Button
          variant="secondary"
          disabled={absent}
          onClick={() => logger.info("library", "Move requested")}
          icon={<FolderInput size={16} aria-hidden="true" />}
        >
          Move
        </Button>
        <Button
          variant="secondary"
          disabled={absent}
          onClick={() => props.installPath && void openInstallFolder(props.installPath)}
          icon={<FolderOpen size={16} aria-hidden="true" />}
        >
          Open Folder
        </Button>
        <Button
          variant="secondary"
          className="col-span-2"
          disabled={cache.state === "clearing" || !props.channel}
          onClick={() => void cache.clear()}
          icon={<Eraser size={16} aria-hidden="true" />}
        >
          {cache.state === "clearing" ? "Clearing…" : cache.state === "cleared" ? "Cleared!" : "Clear Cache"}
        </Button>
        <Button
          variant="danger"
          className="col-span-2"
          disabled={absent || props.gameRunning}
          onClick={props.onUninstall}
          icon={<Trash2 size={16} aria-hidden="true" />}
        >
          Uninstall
        </Button>
      </div>
    </section>
  );
}
