// Recent Errors: the diagnostics store's error records, newest first.
import { AlertCircle } from "lucide-react";
import { useDiagnosticsStore } from "../../stores/diagnosticsStore";
import { PanelTitle } from "./parts";

function timeOfDay(timestamp: string): string {
  const d = new Date(timestamp);
  return Number.isNaN(d.getTime()) ? timestamp : d.toLocaleTimeString();
}

export function RecentErrorsPanel() {
  const errors = useDiagnosticsStore((s) => s.recentErrors);
  return (
    <section className="holo-panel corner-brackets p-5" aria-label="Recent Errors">
      {errors.length === 0 ? (
        <>
          <PanelTitle>Recent Errors</PanelTitle>
          <p className="text-sm text-text-secondary">No recent errors. Everything is running smoothly.</p>
        </>
      ) : (
        <>
          <PanelTitle>Recent Errors ({errors.length})</PanelTitle>
          <ul className="flex max-h-64 flex-col gap-2 overflow-y-auto pr-1">
            {errors.map((e, i) => (
              <li key={`${e.timestamp}-${i}`} className="rounded border border-status-error/30 bg-status-error/5 px-3 py-2">
                <div className="flex items-center gap-2 text-xs">
                  <AlertCircle size={14} className="shrink-0 text-status-error" aria-hidden="true" />
                  <span className="font-mono text-status-error">{e.errorCode}</span>
                  <span className="text-text-secondary">{timeOfDay(e.timestamp)}</span>
                </div>
                <p className="plain-text mt-1 text-sm text-text-primary">{e.message}</p>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
