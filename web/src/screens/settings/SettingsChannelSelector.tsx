// The channel selector of the Settings screen: the enabled channels (DEV for staff only), and the
// choice recorded in the launcher's state with the channel's folder and version reloaded.
import { Check, ChevronDown, ChevronUp, Settings, Shield } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { switchChannel } from "../../controllers/installController";
import { isStaff } from "../../lib/api/claims";
import { channelName, isDevChannel, selectableChannels } from "../../lib/channels";
import { useAuthStore } from "../../stores/authStore";
import { useInstallStore } from "../../stores/installStore";
import { useLauncherStore } from "../../stores/launcherStore";


export function SettingsChannelSelector() {
  const channels = useLauncherStore((s) => s.channels);
  const selected = useLauncherStore((s) => s.selectedChannel);
  const installedVersion = useInstallStore((s) => s.installedVersion);
  const staff = useAuthStore((s) => isStaff(s.user));
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  const visible = selectableChannels(channels, staff);
  if (visible.length === 0) return null;

  const buttonLabel = selected ? channelName(selected, channels.find((c) => c.name === selected)?.label) : "Select";
  const Chevron = open ? ChevronUp : ChevronDown;

  return (
    <div ref={root} className="relative" data-testid="settings-channel-selector">
      <p className="mb-1.5 text-[10px] font-semibold uppercase tracking-[0.2em] text-text-secondary">Game Environment</p>
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center gap-3 rounded border border-border bg-background/70 px-3 py-2 text-left transition-colors hover:border-accent/50"
      >
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-semibold tracking-wider text-text-primary" data-testid="settings-channel-name">
            {buttonLabel}
          </span>
          {installedVersion && <span className="block truncate font-mono text-xs text-text-secondary">{installedVersion}</span>}
        </span>
        <Settings size={16} className="shrink-0 text-text-secondary" aria-hidden="true" />
        <Chevron size={16} className="shrink-0 text-text-secondary" aria-hidden="true" />
      </button>
      {open && (
        <ul
          role="listbox"
          aria-label="Channels"
          className="absolute right-0 z-20 mt-1 w-full min-w-48 overflow-hidden rounded border border-border bg-surface shadow-glow-sm"
        >
          {visible.map((c) => {
            const active = c.name === selected;
            return (
              <li key={c.name} role="option" aria-selected={active}>
                <button
                  type="button"
                  onClick={() => {
                    setOpen(false);
                    void switchChannel(c.name);
                  }}
                  className={`flex w-full items-center gap-2 px-3 py-2 text-left text-sm transition-colors hover:bg-surface-hover ${
                    active ? "bg-accent/15 text-text-primary" : "text-text-secondary"
                  }`}
                >
                  <span className="min-w-0 flex-1 truncate">
                    {channelName(c.name, c.label)}
                    {isDevChannel(c.name) && <Shield size={12} className="ml-1.5 inline text-amber-400" aria-label="Staff only" />}
                  </span>
                  {active && <Check size={14} className="shrink-0 text-accent-hover" aria-hidden="true" />}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
