// The Settings screen: its title and the tab bar (Launcher, Game, Quality of Life). Only the
// selected tab is drawn; every visit starts on the Launcher tab.
import { useState } from "react";
import { GameSettingsPanel } from "./GameSettingsPanel";
import { LauncherTab } from "./LauncherTab";
import { QolSettingsPanel } from "./QolSettingsPanel";

export type SettingsTab = "launcher" | "game" | "qol";

export const SETTINGS_TABS: { id: SettingsTab; label: string }[] = [
  { id: "launcher", label: "Launcher" },
  { id: "game", label: "Game" },
  { id: "qol", label: "Quality of Life" },
];

export function SettingsScreen() {
  const [tab, setTab] = useState<SettingsTab>("launcher");
  return (
    <section className="relative flex min-h-full flex-col p-6 [color-scheme:dark] max-lg:p-4" aria-label="Settings">
      <h1 className="font-display text-lg font-bold uppercase tracking-[0.2em] text-text-primary text-glow">Settings</h1>
      <div role="tablist" aria-label="Settings" className="mt-4 flex gap-1 border-b border-border">
        {SETTINGS_TABS.map((t) => {
          const selected = t.id === tab;
          return (
            <button
              key={t.id}
              type="button"
              role="tab"
              id={`settings-tab-${t.id}`}
              aria-selected={selected}
              aria-controls="settings-tabpanel"
              onClick={() => setTab(t.id)}
              className={`-mb-px border-b-2 px-4 py-2 text-sm font-semibold uppercase tracking-wider transition-colors ${
                selected ? "border-accent text-accent-hover text-glow" : "border-transparent text-text-secondary hover:text-text-primary"
              }`}
            >
              {t.label}
            </button>
          );
        })}
      </div>
      <div role="tabpanel" id="settings-tabpanel" aria-labelledby={`settings-tab-${tab}`} className="mt-5 flex max-w-4xl flex-col gap-5">
        {tab === "launcher" && <LauncherTab />}
        {tab === "game" && <GameSettingsPanel />}
        {tab === "qol" && <QolSettingsPanel />}
      </div>
    </section>
  );
}
