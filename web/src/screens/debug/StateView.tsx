// State: the page's stores redrawn every second, and the launcher's persisted state (tokens
// masked).
import { Copy } from "lucide-react";
import { useState } from "react";
import { getLocalState } from "../../framework/commands/state";
import { useAsyncEffect } from "../../hooks/useMounted";
import { useVisibleInterval } from "../../hooks/useVisibleInterval";
import { writeClipboard } from "./logText";
import { copyAllText, storeSections } from "./stateSections";

export function StateView() {
  const [, setTick] = useState(0);
  // `undefined` until (and unless) get_local_state answers.
  const [persisted, setPersisted] = useState<unknown | undefined>(undefined);

  useAsyncEffect((current) => {
    getLocalState().then(
      (state) => {
        if (current()) setPersisted(state);
      },
      () => {
        // Without an answer the persisted section stays hidden.
      },
    );
  }, []);

  useVisibleInterval(() => setTick((n) => n + 1), 1000);

  const sections = storeSections(persisted);
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3">
      <div className="flex items-center justify-between gap-2">
        <span className="text-sm text-text-secondary">Live store state (refreshes every 1s)</span>
        <button
          type="button"
          onClick={() => writeClipboard(copyAllText(storeSections(persisted)))}
          className="vx-btn vx-btn-secondary px-3 py-1.5 text-xs"
        >
          <Copy size={14} aria-hidden="true" />
          Copy All
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto pr-1" data-testid="state-sections">
        <div className="grid grid-cols-1 gap-3 xl:grid-cols-2">
          {sections.map(([title, data]) => (
            <div key={title} className="rounded border border-border/70 bg-background/70 p-3">
              <h3 className="mb-2 font-display text-xs font-bold uppercase tracking-widest text-accent">{title}</h3>
              <pre className="overflow-x-auto font-mono text-[11px] leading-5 text-text-primary">{JSON.stringify(data, null, 2)}</pre>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
