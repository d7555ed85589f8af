// The last session-storage probe's result under the Diagnostics buttons.
import { CheckCircle2, XCircle } from "lucide-react";
import { formatAge } from "./supportText";

import type { StorageProbeResult } from "../../framework/commands/diagnostics";

export type { StorageProbeResult };

export function StorageResult({ result }: { result: StorageProbeResult }) {
  const tone = result.ok
    ? "border-status-success/40 bg-status-success/10 text-status-success"
    : "border-status-error/40 bg-status-error/10 text-status-error";
  return (
    <div className={`mt-4 flex flex-col gap-1 rounded border px-3 py-2 text-sm ${tone}`} data-testid="storage-result">
      <div className="flex items-center gap-2 font-semibold">
        {result.ok ? <CheckCircle2 size={16} aria-hidden="true" /> : <XCircle size={16} aria-hidden="true" />}
        <span>
          {result.ok ? "Session storage is working" : `Session storage failed${result.stage ? ` at stage: ${result.stage}` : ""}`}
        </span>
      </div>
      {result.path !== "" && (
        <div className="break-all text-text-primary/90">
          Path: <span className="font-mono text-xs">{result.path}</span>
        </div>
      )}
      <div className="text-text-primary/90">
        Saved session file:{" "}
        {result.authFileExists
          ? `present (last updated ${formatAge(result.authFileAgeSeconds)})`
          : "not found — no session has been written yet"}
      </div>
      {result.error && <div className="plain-text text-text-primary/90">Details: {result.error}</div>}
    </div>
  );
}
