// The self-update dialog: optional or required, the download's progress, and the restart.
import { AlertTriangle, Download } from "lucide-react";
import { Button } from "../components/Button";
import { Modal } from "../components/Modal";
import { Spinner } from "../components/Spinner";
import type { UpdateState } from "../hooks/useLauncherUpdate";
import { formatBytes } from "../lib/format";

export interface UpdateDialogProps {
  state: UpdateState;
  onDownload: () => void;
  onDismiss: () => void;
}

export function UpdateDialog({ state, onDownload, onDismiss }: UpdateDialogProps) {
  if (!state.available) return null;

  if (state.restarting) {
    return (
      <Modal open locked title="Restarting" onClose={() => {}} width="sm">
        <div className="flex items-center gap-3 py-2 text-text-primary">
          <Spinner size={20} className="text-accent" />
          <span>Installing update and restarting...</span>
        </div>
      </Modal>
    );
  }

  const { mandatory, downloading, progress } = state;
  const percent = progress ? Math.min(100, Math.max(0, Number(progress.percent) || 0)) : 0;
  const footer = (
    <>
      {!mandatory && !downloading && (
        <Button variant="secondary" onClick={onDismiss}>
          Dismiss
        </Button>
      )}
      <Button variant="primary" loading={downloading} onClick={onDownload} icon={<Download size={16} aria-hidden="true" />}>
        {downloading ? "Downloading..." : "Download & Restart"}
      </Button>
    </>
  );

  return (
    <Modal
      open
      locked={mandatory || downloading}
      onClose={onDismiss}
      title={mandatory ? "Required Update" : "Update Available"}
      footer={footer}
    >
      <div className="flex flex-col gap-4">
        <div className="flex items-center gap-3">
          {mandatory ? (
            <AlertTriangle size={28} className="shrink-0 text-accent-gold" aria-hidden="true" data-testid="update-icon-warning" />
          ) : (
            <Download size={28} className="shrink-0 text-[#00e5ff]" aria-hidden="true" data-testid="update-icon-download" />
          )}
          <p className="font-display text-base tracking-wider text-text-primary">Version {state.version}</p>
        </div>
        {state.belowMinimum && <p className="text-sm font-semibold text-status-error">Your launcher version is no longer supported.</p>}
        {state.notes && (
          <div
            className="plain-text max-h-48 overflow-y-auto rounded border border-border/70 bg-background/70 p-3 text-sm text-text-secondary"
            data-testid="update-notes"
          >
            {state.notes}
          </div>
        )}
        {downloading && progress && (
          <div className="flex flex-col gap-1.5" data-testid="update-progress">
            <div
              className="h-2 overflow-hidden rounded-full bg-surface"
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={Math.round(percent)}
            >
              <div className="h-full bg-gradient-to-r from-[#7a1018] to-accent-hover transition-[width] duration-300" style={{ width: `${percent}%` }} />
            </div>
            <div className="flex justify-between gap-3 font-mono text-xs text-text-secondary">
              <span>{Math.round(percent)}%</span>
              <span>
                {formatBytes(Number(progress.bytesDownloaded) || 0)}
                {Number(progress.totalBytes) > 0 && ` / ${formatBytes(Number(progress.totalBytes))}`}
              </span>
            </div>
          </div>
        )}
        {state.error && (
          <div role="alert" className="plain-text rounded border border-status-error/40 bg-[rgba(255,23,68,.05)] p-3 text-sm text-status-error">
            {state.error}
          </div>
        )}
      </div>
    </Modal>
  );
}
