// Live Logs: the page's log as it is written, with a filter, auto-scroll, copy and clear.
import { ChevronDown, ChevronsDown, Copy, Trash2 } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { getLogSnapshot, subscribeLog, type LogEntry } from "../../lib/logger";
import { appendBounded, copyLine, dataText, filterEntries, LOG_VIEW_LIMIT, timeOfDay, writeClipboard, type LevelFilter } from "./logText";

const LEVEL_CLASS: Record<LogEntry["level"], string> = {
  debug: "text-text-secondary/60",
  info: "text-cyan",
  warn: "text-amber-400",
  error: "text-status-error",
};
const ROW_TINT: Partial<Record<LogEntry["level"], string>> = {
  warn: "bg-amber-500/10",
  error: "bg-status-error/10",
};

const iconButton = "flex h-8 w-8 shrink-0 items-center justify-center rounded border transition-colors";

export function LiveLogsView() {
  const [entries, setEntries] = useState<LogEntry[]>(() => getLogSnapshot().slice(-LOG_VIEW_LIMIT));
  const [autoScroll, setAutoScroll] = useState(true);
  const [filter, setFilter] = useState("");
  const [level, setLevel] = useState<LevelFilter>("all");
  const listRef = useRef<HTMLDivElement>(null);

  useEffect(() => subscribeLog((entry) => setEntries((list) => appendBounded(list, entry))), []);

  const shown = useMemo(() => filterEntries(entries, level, filter), [entries, level, filter]);

  useEffect(() => {
    const list = listRef.current;
    if (autoScroll && list) list.scrollTop = list.scrollHeight;
  }, [shown, autoScroll]);

  const filtered = filter !== "" || level !== "all";

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2">
      <div className="flex flex-wrap items-center gap-2">
        <input
          className="vx-input min-w-40 flex-1 py-1.5 text-sm"
          placeholder="Filter logs..."
          aria-label="Filter logs"
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
        />
        <div className="relative shrink-0">
          <select
            className="vx-input w-auto cursor-pointer appearance-none py-1.5 pr-8 text-sm [&>option]:bg-surface"
            aria-label="Level"
            value={level}
            onChange={(e) => setLevel(e.target.value as LevelFilter)}
          >
            <option value="all">All</option>
            <option value="debug">Debug</option>
            <option value="info">Info</option>
            <option value="warn">Warn</option>
            <option value="error">Error</option>
          </select>
          <ChevronDown size={14} aria-hidden="true" className="pointer-events-none absolute right-2.5 top-1/2 -translate-y-1/2 text-text-secondary" />
        </div>
        <button
          type="button"
          title={autoScroll ? "Auto-scroll ON" : "Auto-scroll OFF"}
          aria-label={autoScroll ? "Auto-scroll ON" : "Auto-scroll OFF"}
          aria-pressed={autoScroll}
          onClick={() => setAutoScroll((on) => !on)}
          className={`${iconButton} ${autoScroll ? "border-accent/60 bg-accent/20 text-accent-hover" : "border-border text-text-secondary hover:text-text-primary"}`}
        >
          <ChevronsDown size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          title="Copy logs"
          aria-label="Copy logs"
          onClick={() => writeClipboard(shown.map(copyLine).join("\n"))}
          className={`${iconButton} border-border text-text-secondary hover:text-text-primary`}
        >
          <Copy size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          title="Clear logs"
          aria-label="Clear logs"
          onClick={() => setEntries([])}
          className={`${iconButton} border-border text-text-secondary hover:text-status-error`}
        >
          <Trash2 size={16} aria-hidden="true" />
        </button>
      </div>
      <div
        ref={listRef}
        className="min-h-0 flex-1 overflow-y-auto rounded border border-border/70 bg-background/80 p-2 font-mono text-[11px] leading-5"
        data-testid="log-list"
      >
        {shown.length === 0 ? (
          <div className="py-6 text-center text-text-secondary">No log entries</div>
        ) : (
          shown.map((e, i) => {
            const data = dataText(e);
            return (
              <div key={i} className={`flex gap-2 rounded-sm px-1 ${ROW_TINT[e.level] ?? ""}`} data-testid="log-row">
                <span className="shrink-0 text-text-secondary/70">{timeOfDay(e.timestamp)}</span>
                <span className={`w-12 shrink-0 font-semibold ${LEVEL_CLASS[e.level]}`}>{e.level.toUpperCase()}</span>
                <span className="w-28 shrink-0 truncate text-accent" title={e.module}>
                  {e.module}
                </span>
                <span className="min-w-0 flex-1 break-words text-text-primary">
                  {e.message}
                  {data !== null && <span className="ml-2 text-text-secondary/60">{data}</span>}
                </span>
              </div>
            );
          })
        )}
      </div>
      <div className="flex items-center justify-between text-xs text-text-secondary">
        <span data-testid="log-count">
          {shown.length} entries{filtered ? ` (${entries.length} total)` : ""}
        </span>
        <span className={autoScroll ? "text-accent" : ""}>{autoScroll ? "AUTO-SCROLL" : "PAUSED"}</span>
      </div>
    </div>
  );
}
