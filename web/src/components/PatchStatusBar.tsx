// The Patch Status bar: the file being fetched, the progress, sizes, speed, time left, chunks and
// the run's status; hidden while no patch or repair runs. Home and the Library show it.
import { formatBytes, formatEta, percentOf } from "../lib/format";
import { usePatchStore } from "../stores/patchStore";
import { PulsingDot } from "./PulsingDot";

export function patchSizeLine(bytesDownloaded: number, totalBytes: number, speedBps: number, etaSeconds: number): string {
  let line = `${formatBytes(bytesDownloaded)} / ${formatBytes(totalBytes)}`;
  if (speedBps > 0) line += ` • ${formatBytes(speedBps)}/s`;
  if (etaSeconds > 0) line += ` • ETA ${formatEta(etaSeconds)}`;
  return line;
}

export function patchStatusLine(status: string, chunksComplete: number, chunksTotal: number): string {
  const word = status.charAt(0).toUpperCase() + status.slice(1);
  return chunksTotal > 0 ? `${chunksComplete}/${chunksTotal} chunks • ${word}` : word;
}

// `className` places it; Home's default sets it off the window's edges.
export function PatchStatusBar({ className = "mx-4 mb-2 max-md:mx-2" }: { className?: string }) {
  const p = usePatchStore();
  if (p.status === "idle") return null;
  const error = p.status === "error";
  const paused = p.status === "paused";
  // Speed and time left describe a transfer under way; a paused or failed run has none.
  const moving = p.status === "downloading";
  const percent = percentOf(p.bytesDownloaded, p.totalBytes);
  const fill = error ? "linear-gradient(to right, #ff1744, #ff5252)" : "linear-gradient(to right, #00b8d4, #00e5ff)";
  return (
    <section className={`holo-panel shrink-0 px-4 py-2 ${className}`} aria-label="Patch Status" data-testid="patch-status">
      <div className="flex items-center justify-between gap-3">
        <h2 className="shrink-0 font-display text-[11px] font-bold uppercase tracking-[0.2em] text-text-primary">Patch Status</h2>
        <div className="flex min-w-0 items-center gap-2 text-xs text-text-secondary">
          <PulsingDot pulsing={!paused} className={`size-2 shrink-0 ${error ? "bg-status-error" : "bg-cyan"}`} testId="patch-dot" />
          <span className="max-w-[200px] truncate font-mono" title={p.currentFile ?? undefined} data-testid="patch-file">
            {p.currentFile || "Synchronizing Game Data..."}
          </span>
        </div>
      </div>
      <div className="mt-2 flex items-center gap-3">
        <div
          className="h-2 min-w-0 flex-1 overflow-hidden rounded-full bg-black/50"
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
        >
          <div className="h-full rounded-full transition-[width] duration-300" style={{ width: `${Math.min(100, Math.max(0, percent))}%`, background: fill }} />
        </div>
        <span className="w-10 shrink-0 text-right font-mono text-xs text-text-primary" data-testid="patch-percent">
          {percent}%
        </span>
      </div>
      {error && p.errorMessage && (
        <p className="plain-text mt-1 text-xs text-status-error" role="alert" data-testid="patch-error">
          {p.errorMessage}
        </p>
      )}
      <div className="mt-1 flex flex-wrap items-center justify-between gap-x-3 font-mono text-[11px] text-text-secondary">
        <span data-testid="patch-sizes">{patchSizeLine(p.bytesDownloaded, p.totalBytes, moving ? p.speedBps : 0, moving ? p.etaSeconds : 0)}</span>
        <span data-testid="patch-state">{patchStatusLine(p.status, p.chunksComplete, p.chunksTotal)}</span>
      </div>
    </section>
  );
}
