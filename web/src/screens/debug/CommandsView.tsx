// Commands: invoke any launcher command by name with JSON arguments; the newest 50 answers.
import { Play } from "lucide-react";
import { useRef, useState } from "react";
import { invokeCommand } from "../../framework/bridge";
import { useMounted } from "../../hooks/useMounted";
import { logger } from "../../lib/logger";
import { timeOfDay } from "./logText";
import { maskTokens } from "./mask";
import { errorText } from "../../lib/errorText";

export interface HistoryEntry {
  id: number;
  command: string;
  result: string;
  error: boolean;
  timestamp: string;
}

export const HISTORY_LIMIT = 50;

export const QUICK_COMMANDS: [label: string, command: string][] = [
  ["Get Local State", "get_local_state"],
  ["Get Environment Info", "get_environment_info"],
  ["Check for Update", "check_for_update"],
  ["Get Game State", "get_game_state"],
];

const now = () => timeOfDay(new Date().toISOString());

function compact(value: unknown): string {
  try {
    return JSON.stringify(maskTokens(value)) ?? "null";
  } catch {
    return String(value);
  }
}

export function CommandsView() {
  const [name, setName] = useState("");
  const [argsText, setArgsText] = useState("{}");
  const [running, setRunning] = useState(false);
  const [history, setHistory] = useState<HistoryEntry[]>([]);
  const mounted = useMounted();
  const nextId = useRef(1);

  const add = (entry: Omit<HistoryEntry, "id">) => {
    const id = nextId.current++;
    if (mounted()) setHistory((h) => [{ id, ...entry }, ...h].slice(0, HISTORY_LIMIT));
  };

  const invoke = async (cmd: string, args: unknown) => {
    setRunning(true);
    const timestamp = now();
    const command = `${cmd}(${compact(args)})`;
    try {
      const answer = await invokeCommand(cmd, args as Record<string, unknown>);
      const masked = maskTokens(answer ?? null);
      add({ command, result: JSON.stringify(masked, null, 2) ?? "null", error: false, timestamp });
      logger.debug("debug-cmd", `Invoked ${cmd}`, { result: masked });
    } catch (e) {
      add({ command, result: errorText(e), error: true, timestamp });
    } finally {
      if (mounted()) setRunning(false);
    }
  };

  const run = () => {
    if (name.trim() === "") return;
    let args: unknown;
    try {
      args = JSON.parse(argsText);
    } catch {
      add({ command: name, result: "Invalid JSON args", error: true, timestamp: now() });
      return;
    }
    void invoke(name, args);
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3">
      <div className="flex flex-col gap-2">
        <div className="flex gap-2">
          <input
            className="vx-input min-w-0 flex-1 py-1.5 font-mono text-sm"
            placeholder="Command name (e.g., get_local_state)"
            aria-label="Command name"
            value={name}
            spellCheck={false}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                if (!running) run();
              }
            }}
          />
          <button type="button" className="vx-btn px-4 py-1.5 text-sm" disabled={running || name.trim() === ""} onClick={run}>
            <Play size={14} aria-hidden="true" />
            Run
          </button>
        </div>
        <textarea
          className="vx-input min-h-16 resize-y py-1.5 font-mono text-sm"
          placeholder='Arguments as JSON (e.g., {"channel": "LIVE"})'
          aria-label="Arguments"
          value={argsText}
          spellCheck={false}
          onChange={(e) => setArgsText(e.target.value)}
        />
        <div className="flex flex-wrap gap-2">
          {QUICK_COMMANDS.map(([label, cmd]) => (
            <button
              key={cmd}
              type="button"
              className="vx-btn vx-btn-ghost px-2.5 py-1 text-xs"
              disabled={running}
              onClick={() => void invoke(cmd, {})}
            >
              {label}
            </button>
          ))}
        </div>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto pr-1" data-testid="command-history">
        {history.length === 0 ? (
          <div className="py-6 text-center text-sm text-text-secondary">Run a command to see results</div>
        ) : (
          <ul className="flex flex-col gap-2">
            {history.map((entry) => (
              <li key={entry.id} className="rounded border border-border/70 bg-background/70 p-2" data-testid="history-entry">
                <div className="mb-1 flex gap-2 font-mono text-xs">
                  <span className="shrink-0 text-text-secondary/70">{entry.timestamp}</span>
                  <span className="min-w-0 break-all text-accent">{entry.command}</span>
                </div>
                <pre
                  className={`max-h-72 overflow-auto whitespace-pre-wrap break-words font-mono text-[11px] leading-5 ${
                    entry.error ? "text-status-error" : "text-status-success"
                  }`}
                >
                  {entry.result}
                </pre>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
