// The Play button group: the Play button, Cancel while a download runs or is paused, and Close
// while clients of the selected channel run.
import { AlertCircle, CircleHelp, Download, Pause, Play, RefreshCw, Square, X } from "lucide-react";
import type { CSSProperties } from "react";
import { Spinner } from "../../components/Spinner";
import { BLOCKED_STYLE, PLAY_STYLES, type PlayIcon, type PlayButtonState } from "./playButton";

function Icon({ icon }: { icon: PlayIcon }) {
  const p = { size: 20, "aria-hidden": true } as const;
  switch (icon) {
    case "alert":
      return <AlertCircle {...p} />;
    case "spinner":
      return <Spinner size={20} />;
    case "download":
      return <Download {...p} />;
    case "verify":
      return <CircleHelp {...p} />;
    case "pause":
      return <Pause {...p} />;
    case "play":
      return <Play {...p} />;
    case "relaunch":
      return <RefreshCw {...p} />;
  }
}

function buttonStyle(button: PlayButtonState): CSSProperties | undefined {
  if (button.style === "blocked") return BLOCKED_STYLE;
  if (button.glow) return undefined;
  const s = PLAY_STYLES[button.style];
  return {
    background: `linear-gradient(to bottom, ${s.stops[0]}, ${s.stops[1]}, ${s.stops[2]})`,
    color: s.text,
    borderColor: `${s.stops[0]}`,
    textShadow: "none",
    opacity: s.opacity,
  };
}

export interface PlayControlsProps {
  button: PlayButtonState;
  onPlay: () => void;
  onCancel: () => void;
  onClose: () => void;
}

export function PlayControls({ button, onPlay, onCancel, onClose }: PlayControlsProps) {
  const downloading = button.effectiveState === "downloading" || button.effectiveState === "paused";
  const count = button.channelClientCount;
  return (
    <div className="flex min-w-0 items-center gap-2">
      <button
        type="button"
        data-testid="play-button"
        data-state={button.effectiveState}
        className={`play-btn min-w-[14rem] whitespace-nowrap max-md:min-w-0 max-md:px-4 max-md:text-sm max-md:tracking-widest ${button.glow ? "play-btn-glow" : ""}`}
        style={buttonStyle(button)}
        disabled={button.disabled}
        title={button.tooltip ?? undefined}
        onClick={onPlay}
      >
        <Icon icon={button.icon} />
        <span>{button.label}</span>
      </button>
      {downloading && (
        <button type="button" className="vx-btn vx-btn-secondary h-12" title="Cancel download and return to install screen" onClick={onCancel}>
          <X size={16} aria-hidden="true" />
          Cancel
        </button>
      )}
      {count > 0 && (
        <button type="button" className="vx-btn vx-btn-danger h-12" title="Force close all game clients" onClick={onClose}>
          <Square size={14} aria-hidden="true" />
          {count > 1 ? `Close (${count})` : "Close"}
        </button>
      )}
    </div>
  );
}
