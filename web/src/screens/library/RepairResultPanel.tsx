// The repair result: what the verification after the repair found.
import { AlertTriangle, CheckCircle2 } from "lucide-react";
import { Button } from "../../components/Button";
import type { VerifyReport } from "./useVerifyController";
import { useScrollIntoView } from "./useScrollIntoView";

export interface RepairResult {
  filesRepaired: number;
  report: VerifyReport;
}

const files = (n: number) => `${n} file${n === 1 ? "" : "s"}`;

export function repairSummary(result: RepairResult): { healthy: boolean; text: string } {
  const left = (result.report.missingFiles?.length ?? 0) + (result.report.corruptFiles?.length ?? 0);
  const healthy = left === 0;
  const text = `${files(result.filesRepaired)} repaired.${healthy ? " Your installation is healthy." : ` ${files(left)} could not be repaired.`}`;
  return { healthy, text };
}

export function RepairResultPanel({ result, onRetry, onClose, retryDisabled }: { result: RepairResult; onRetry: () => void; onClose: () => void; retryDisabled: boolean }) {
  const { healthy, text } = repairSummary(result);
  const panel = useScrollIntoView<HTMLElement>(result);
  const Icon = healthy ? CheckCircle2 : AlertTriangle;
  return (
    <section ref={panel} className="holo-panel p-5 max-lg:p-4" aria-labelledby="repair-result-title" data-testid="repair-result">
      <div className="mb-2 flex items-center gap-2">
        <Icon size={18} className={healthy ? "text-status-success" : "text-status-error"} aria-hidden="true" />
        <h2 id="repair-result-title" className="font-display text-xs font-semibold uppercase tracking-[0.2em] text-text-primary">
          {healthy ? "Repair Complete" : "Repair Incomplete"}
        </h2>
      </div>
      <p className="text-sm text-text-primary" data-testid="repair-result-text">
        {text}
      </p>
      <div className="mt-3 flex gap-2">
        {!healthy && (
          <Button disabled={retryDisabled} onClick={onRetry}>
            Retry
          </Button>
        )}
        <Button variant="secondary" onClick={onClose}>
          {healthy ? "Done" : "Dismiss"}
        </Button>
      </div>
    </section>
  );
}
