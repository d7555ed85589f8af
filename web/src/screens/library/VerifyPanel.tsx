// The verify panel: live progress while a verification runs, then its figures, the first 50
// damaged files and the button that repairs them; or why the check could not run, or that it was
// stopped.
import { ShieldAlert, ShieldCheck, Wrench, X } from "lucide-react";
import { Button } from "../../components/Button";
import { playerErrorText } from "../../lib/errorText";
import type { VerifyState } from "./useVerifyController";
import { useScrollIntoView } from "./useScrollIntoView";

export const LISTED_INVALID_FILES = 50;

// Files checked against the total in percent with one decimal: 0 without a total, at most 100.
export function verifyPercent(filesChecked: number, totalFiles: number): number {
  if (!(totalFiles > 0)) return 0;
  return Math.min(100, Math.max(0, (filesChecked / totalFiles) * 100));
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
const capitalised = (s: string) => (s ? s[0].toUpperCase() + s.slice(1) : s);

const HEADINGS: Record<Exclude<VerifyState["status"], "idle">, string> = {
  running: "Verifying Files…",
  complete: "Verify Complete",
  error: "Verify Failed",
  cancelled: "Verify Cancelled",
};

export interface VerifyPanelProps {
  state: VerifyState;
  repairing: boolean;
  gameRunning: boolean;
  onCancel: () => void;
  onRepair: () => void;
}

export function VerifyPanel({ state, repairing, gameRunning, onCancel, onRepair }: VerifyPanelProps) {
  const panel = useScrollIntoView<HTMLElement>(`${state.status}:${state.progress ? 1 : 0}`);
  if (state.status === "idle") return null;
  const running = state.status === "running";
  const report = state.status === "complete" ? state.report : null;
  const missing = report?.missingFiles?.length ?? 0;
  const corrupt = report?.corruptFiles?.length ?? 0;
  const clean = report !== null && missing === 0 && corrupt === 0;
  const Icon = clean ? ShieldCheck : ShieldAlert;
  const tone = clean ? "text-status-success" : running ? "text-status-verifying" : state.status === "cancelled" ? "text-text-secondary" : "text-status-error";
  const progress = state.progress;
  const percent = progress ? verifyPercent(progress.filesChecked, progress.totalFiles) : 0;
  const listed = state.invalidFiles.slice(0, LISTED_INVALID_FILES);
  const more = state.invalidFiles.length - listed.length;

  return (
    <section ref={panel} className="holo-panel p-5 max-lg:p-4" aria-labelledby="verify-title" data-testid="verify-panel">
      <div className="mb-3 flex items-center gap-2">
        <Icon size={18} className={tone} aria-hidden="true" />
        <h2 id="verify-title" className="flex-1 font-display text-xs font-semibold uppercase tracking-[0.2em] text-text-primary">
          {HEADINGS[state.status]}
        </h2>
        {running && (
          <button type="button" aria-label="Cancel verify" title="Cancel verify" onClick={onCancel} className="rounded p-1 text-text-secondary hover:bg-surface-hover hover:text-text-primary">
            <X size={16} aria-hidden="true" />
          </button>
        )}
      </div>
      {running && progress && (
        <div>
          <div className="mb-1 flex justify-between gap-3 text-xs text-text-secondary">
            <span className="min-w-0 truncate font-mono" data-testid="verify-current-file">
              {progress.currentFile}
            </span>
            <span className="shrink-0 font-mono" data-testid="verify-percent">
              {percent.toFixed(1)}%
            </span>
          </div>
          <div
            className="h-2 overflow-hidden rounded bg-background"
            role="progressbar"
            aria-label="Verification progress"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Number(percent.toFixed(1))}
          >
            <div className="h-full bg-status-verifying transition-[width]" style={{ width: `${percent}%` }} />
          </div>
          <p className="mt-1 text-xs text-text-secondary" data-testid="verify-count">
            {progress.filesChecked} / {progress.totalFiles} files checked
          </p>
        </div>
      )}
      {state.status === "error" && (
        <p role="alert" className="plain-text break-words text-sm text-status-error" data-testid="verify-error">
          The check could not run. {playerErrorText(state.error ?? "")}
        </p>
      )}
      {state.status === "cancelled" && <p className="text-sm text-text-secondary">The check was stopped before it finished.</p>}
      {report && (
        <div>
          <p className="flex flex-wrap gap-x-4 text-sm" data-testid="verify-figures">
            <span className="text-status-success">{report.okFiles} OK</span>
            {missing > 0 && <span className="text-status-error">{missing} missing</span>}
            {corrupt > 0 && <span className="text-status-error">{corrupt} corrupt</span>}
          </p>
          {clean ? (
            <p className="mt-2 text-sm text-status-success">All files verified successfully.</p>
          ) : (
            <>
              <ul className="mt-3 max-h-60 overflow-y-auto rounded border border-border/60 text-xs" data-testid="verify-invalid-list">
                {listed.map((f, i) => (
                  <li key={`${f.path}-${i}`} className="flex gap-3 border-b border-border/30 px-3 py-1 last:border-b-0">
                    <span className="w-24 shrink-0 text-status-error">{capitalised(String(f.reason ?? ""))}</span>
                    <span className="min-w-0 break-all font-mono text-text-primary">{f.path}</span>
                  </li>
                ))}
              </ul>
              {more > 0 && <p className="mt-1 text-xs text-text-secondary">+{more} more…</p>}
              <Button className="mt-3" disabled={repairing || gameRunning} onClick={onRepair} icon={<Wrench size={16} aria-hidden="true" />}>
                Repair {plural(missing + corrupt, "file")}
              </Button>
            </>
          )}
        </div>
      )}
    </section>
  );
}
