// The Play button's state, label, appearance and whether it can be pressed, from the stores and the
// install-state check.
import { isStaffLevel } from "../../lib/api/claims";
import type { ChannelInfo } from "../../lib/api/types";
import type { GameState, RunningClient } from "../../stores/launcherStore";

export const CLIENT_LIMIT = 3;

export type EffectiveState =
  | "not-installed"
  | "installed-outdated"
  | "installed-unknown"
  | "downloading"
  | "paused"
  | "installed-current"
  | "running"
  | "crashed";

export type PlayStyle = "play" | "download" | "pause" | "verify" | "error" | "running" | "blocked";
export type PlayIcon = "alert" | "spinner" | "download" | "verify" | "pause" | "play" | "relaunch";

export interface PlayInputs {
  selectedChannel: string | null;
  channels: ChannelInfo[];
  gameState: GameState;
  runningClients: RunningClient[];
  lastCrashChannel: string | null;
  installState: string;
  adminLevel: number | undefined;
  loading: boolean;
  validating: boolean;
  launching: boolean;
}

export interface PlayButtonState {
  effectiveState: EffectiveState;
  channelClientCount: number;
  serverStatus: string;
  blocked: boolean;
  staff: boolean;
  label: string;
  tooltip: string | null;
  icon: PlayIcon;
  style: PlayStyle;
  glow: boolean;
  disabled: boolean;
  // The Play sequence may start another client.
  roomForClient: boolean;
}

const INSTALL_STATES = new Set(["not-installed", "installed-outdated", "installed-unknown", "installed-current"]);

export function computePlay(inputs: PlayInputs): PlayButtonState {
  const channelClientCount = inputs.runningClients.filter((c) => c.channel === inputs.selectedChannel).length;
  const crashedHere = inputs.gameState === "crashed" && inputs.lastCrashChannel !== null && inputs.lastCrashChannel === inputs.selectedChannel;
  const record = inputs.channels.find((c) => c.name === inputs.selectedChannel);
  const serverStatus = record ? record.serverStatus : "online";
  const blocked = serverStatus === "offline";
  const staff = isStaffLevel(inputs.adminLevel);
  const roomForClient = staff || channelClientCount < CLIENT_LIMIT;

  let effectiveState: EffectiveState;
  if (channelClientCount > 0) effectiveState = "running";
  else if (crashedHere) effectiveState = "crashed";
  else if (inputs.gameState === "downloading" || inputs.gameState === "paused") effectiveState = inputs.gameState;
  else effectiveState = (INSTALL_STATES.has(inputs.installState) ? inputs.installState : "not-installed") as EffectiveState;

  let label: string;
  let icon: PlayIcon;
  let style: PlayStyle;
  let tableDisabled = false;
  switch (effectiveState) {
    case "not-installed":
      [label, icon, style] = ["Install", "download", "download"];
      break;
    case "installed-outdated":
      [label, icon, style] = ["Update", "download", "download"];
      break;
    case "installed-unknown":
      [label, icon, style] = ["Verify", "verify", "verify"];
      break;
    case "downloading":
      [label, icon, style] = ["Pause", "pause", "pause"];
      break;
    case "paused":
      [label, icon, style] = ["Resume", "play", "download"];
      break;
    case "installed-current":
      [label, icon, style] = ["Play Now", "play", "play"];
      break;
    case "running":
      if (roomForClient) [label, icon, style] = [`Play (${channelClientCount} Running)`, "play", "play"];
      else {
        [label, icon, style] = [`${channelClientCount}/${CLIENT_LIMIT} Running`, "spinner", "running"];
        tableDisabled = true;
      }
      break;
    case "crashed":
      [label, icon, style] = ["Relaunch", "relaunch", "error"];
      break;
  }

  // During a download the button steers the run; a check of the install state in the
  // background neither relabels nor disables it.
  const runSteered = effectiveState === "downloading" || effectiveState === "paused";
  const checking = (inputs.loading || inputs.validating) && !runSteered;
  let tooltip: string | null = null;
  if (blocked) {
    label = "Server Offline";
    tooltip = `Server is ${serverStatus}`;
    icon = "alert";
    style = "blocked";
  } else if (inputs.launching) {
    label = "Launching…";
    icon = "spinner";
  } else if (checking) {
    label = inputs.validating ? "Validating…" : "Checking…";
    icon = "spinner";
  }

  const glow = !blocked && !checking && (effectiveState === "installed-current" || (effectiveState === "running" && roomForClient));
  const disabled = tableDisabled || checking || inputs.launching || blocked;
  return { effectiveState, channelClientCount, serverStatus, blocked, staff, label, tooltip, icon, style, glow, disabled, roomForClient };
}

// The gradient looks: three stops top to bottom and the text colour.
export const PLAY_STYLES: Record<Exclude<PlayStyle, "blocked">, { stops: [string, string, string]; text: string; opacity?: number }> = {
  play: { stops: ["#c8a84e", "#9a7a30", "#6d5520"], text: "#fff8e1" },
  download: { stops: ["#007a8c", "#005566", "#003d4d"], text: "#e0f7fa" },
  pause: { stops: ["#005580", "#003d5c", "#002840"], text: "#e0f7fa" },
  verify: { stops: ["#4a2d8c", "#36206a", "#241548"], text: "#e0d4ff" },
  error: { stops: ["#8c1a1a", "#661010", "#440a0a"], text: "#ffe0e6" },
  running: { stops: ["#1a6640", "#104d30", "#0a3320"], text: "#b2f5d8", opacity: 0.6 },
};

export const BLOCKED_STYLE = {
  background: "linear-gradient(to bottom, #4a4a4a, #333, #222)",
  border: "1px solid rgba(255, 255, 255, 0.1)",
  color: "#999",
  opacity: 0.6,
  cursor: "not-allowed",
} as const;

// The banner offers a repair for these failures.
export function offersRepair(text: string): boolean {
  return /integrity|unauthorized|corrupt|hash mismatch/i.test(text);
}
