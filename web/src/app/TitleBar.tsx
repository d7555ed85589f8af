// The window's own title bar: the title in the middle, the version and three window buttons on
// the right. Its empty areas and the title move the window; a double click maximises it.
import { Minus, Square, X } from "lucide-react";
import type { MouseEvent } from "react";
import { useDiagnosticsStore } from "../stores/diagnosticsStore";
import { useWindowControls } from "./useWindowControls";

// Starts a window move from a press on a drag region (not on a control inside it); a second
// press of a double click toggles maximise instead.
export function useDragRegion() {
  const win = useWindowControls();
  return (e: MouseEvent<HTMLElement>) => {
    if (e.button !== 0) return;
    const target = e.target as HTMLElement;
    if (target.closest("button, a, input, select, textarea, [data-no-drag]")) return;
    if (!target.closest("[data-drag-region]")) return;
    e.preventDefault();
    if (e.detail === 2) win.dragToggleMaximize();
    else if (e.detail === 1) win.startDragging();
  };
}

const buttonClass =
  "flex h-full w-11 items-center justify-center text-text-secondary transition-colors hover:bg-surface-hover hover:text-text-primary";

export function TitleBar() {
  const version = useDiagnosticsStore((s) => s.launcherVersion);
  const win = useWindowControls();
  const onDrag = useDragRegion();
  return (
    <header
      data-drag-region
      onMouseDown={onDrag}
      className="drag-region relative z-40 flex h-9 shrink-0 items-center border-b border-[rgba(0,229,255,0.12)] bg-sidebar/90"
    >
      <div data-drag-region className="h-full flex-1" />
      <div
        data-drag-region
        className="pointer-events-auto absolute left-1/2 -translate-x-1/2 font-display text-xs font-semibold uppercase tracking-[0.35em] text-text-primary text-glow"
      >
        Vexmoor
      </div>
      <div data-drag-region className="flex h-full items-center gap-1">
        <span data-drag-region className="mr-2 font-mono text-[10px] tracking-wider text-text-secondary" data-testid="launcher-version">
          VER: {version}
        </span>
        <button type="button" aria-label="Minimize" title="Minimize" className={buttonClass} onClick={win.minimize}>
          <Minus size={14} aria-hidden="true" />
        </button>
        <button type="button" aria-label="Maximize" title="Maximize" className={buttonClass} onClick={win.toggleMaximize}>
          <Square size={12} aria-hidden="true" />
        </button>
        <button
          type="button"
          aria-label="Close"
          title="Close"
          className={`${buttonClass} hover:!bg-accent hover:!text-white`}
          onClick={win.close}
        >
          <X size={15} aria-hidden="true" />
        </button>
      </div>
    </header>
  );
}
