// The channel selector: "Environment" over the selected channel's name; the list opens upwards
// with the channels the player may pick (DEV for staff only).
import { Check, ChevronUp, Shield } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { switchChannel } from "../../controllers/installController";
import { channelDescription, channelName, isDevChannel, selectableChannels } from "../../lib/channels";
import { useLauncherStore } from "../../stores/launcherStore";

export function ChannelSelector({ staff }: { staff: boolean }) {
  const selected = useLauncherStore((s) => s.selectedChannel);
  const channels = useLauncherStore((s) => s.channels);
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [open]);

  const list = selectableChannels(channels, staff);
  const shown = selected ? channelName(selected, channels.find((c) => c.name === selected)?.label) : "SELECT";

  return (
    <div ref={root} className="relative shrink-0">
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        data-testid="channel-selector"
        onClick={() => setOpen((o) => !o)}
        className="flex min-w-[11rem] items-center justify-between gap-3 rounded border border-border bg-surface/80 px-3 py-1.5 text-left transition-colors hover:border-accent/60 max-md:min-w-[8.5rem]"
      >
        <span className="flex flex-col">
          <span className="text-[10px] font-semibold uppercase tracking-[0.2em] text-text-secondary">Environment</span>
          <span className="font-display text-sm font-bold tracking-widest text-text-primary" data-testid="channel-name">
            {shown}
          </span>
        </span>
        <ChevronUp size={16} aria-hidden="true" className={`text-text-secondary transition-transform ${open ? "" : "rotate-180"}`} />
      </button>
      {open && (
        <div className="holo-panel-glow absolute bottom-full left-0 z-30 mb-2 w-72 max-w-[calc(100vw-6rem)] p-2 animate-fade-in">
          <p className="px-2 pb-2 text-[10px] font-semibold uppercase tracking-[0.2em] text-text-secondary">Select Environment</p>
          <ul role="listbox" aria-label="Select Environment" className="flex max-h-64 flex-col gap-1 overflow-y-auto">
            {list.map((c) => {
              const description = channelDescription(c.name);
              const isSelected = c.name === selected;
              return (
                <li key={c.name}>
                  <button
                    type="button"
                    role="option"
                    aria-selected={isSelected}
                    onClick={() => {
                      setOpen(false);
                      void switchChannel(c.name);
                    }}
                    className={`flex w-full items-center justify-between gap-2 rounded px-2 py-2 text-left transition-colors hover:bg-surface-hover ${
                      isSelected ? "bg-surface-hover" : ""
                    }`}
                  >
                    <span className="flex min-w-0 flex-col">
                      <span className="flex items-center gap-2 font-display text-xs font-bold tracking-widest text-text-primary">
                        {channelName(c.name, c.label)}
                        {isDevChannel(c.name) && (
                          <span className="inline-flex items-center gap-1 rounded border border-accent-gold/60 px-1 text-[9px] text-accent-gold">
                            <Shield size={9} aria-hidden="true" />
                            STAFF
                          </span>
                        )}
                      </span>
                      {description && <span className="text-xs text-text-secondary">{description}</span>}
                    </span>
                    {isSelected && <Check size={16} aria-hidden="true" className="shrink-0 text-accent" />}
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
      )}
    </div>
  );
}
