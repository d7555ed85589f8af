// The staff Debug console: the page's live log, the stores and the persisted state, and a
// runner for any launcher command. Only the selected view exists.
import { Database, Play, Terminal, type LucideIcon } from "lucide-react";
import { useState } from "react";
import { CommandsView } from "./CommandsView";
import { LiveLogsView } from "./LiveLogsView";
import { StateView } from "./StateView";

type Tab = "logs" | "state" | "commands";

const TABS: { id: Tab; label: string; icon: LucideIcon }[] = [
  { id: "logs", label: "Live Logs", icon: Terminal },
  { id: "state", label: "State", icon: Database },
  { id: "commands", label: "Commands", icon: Play },
];

export function DebugConsole() {
  const [tab, setTab] = useState<Tab>("logs");
  return (
    <section className="flex h-full min-h-0 flex-col gap-3 p-6 max-lg:p-4" aria-label="Debug Console">
      <header className="flex flex-wrap items-center gap-3">
        <h1 className="font-display text-lg font-bold uppercase tracking-[0.2em] text-text-primary text-glow">Debug Console</h1>
        <span className="rounded border border-amber-500/50 bg-amber-500/15 px-1.5 py-0.5 text-[10px] font-bold tracking-widest text-amber-300">
          ADMIN
        </span>
        <div className="ml-auto flex gap-1" role="tablist" aria-label="Debug views">
          {TABS.map(({ id, label, icon: Icon }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              onClick={() => setTab(id)}
              className={`flex items-center gap-1.5 rounded border px-3 py-1.5 text-xs font-semibold uppercase tracking-wider transition-colors ${
                tab === id
                  ? "border-accent/60 bg-accent/15 text-text-primary"
                  : "border-border text-text-secondary hover:bg-surface-hover hover:text-text-primary"
              }`}
            >
              <Icon size={14} aria-hidden="true" />
              {label}
            </button>
          ))}
        </div>
      </header>
      <div className="holo-panel flex min-h-0 flex-1 flex-col p-4" role="tabpanel">
        {tab === "logs" && <LiveLogsView />}
        {tab === "state" && <StateView />}
        {tab === "commands" && <CommandsView />}
      </div>
    </section>
  );
}

export { DebugConsole as DebugScreen };
