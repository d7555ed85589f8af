// Channel names as the page uses them: the launcher configuration's channel id in lower case
// ("live", "tc", "dev"). The same spelling is the key of the launcher's install paths and
// installed manifests, which compare byte for byte.

import type { ChannelInfo } from "./api/types";

export const DEFAULT_CHANNEL = "live";
export const COMMUNITY_FOLDER = "Vexmoor";

const FOLDER_LABELS: Record<string, string> = { LIVE: "Live", TC: "Test Center", DEV: "Dev" };

// The installation subfolder of a channel: LIVE "Live", TC "Test Center", DEV "Dev", any other
// channel its own name.
export function channelFolderLabel(channel: string): string {
  return FOLDER_LABELS[channel.toUpperCase()] ?? channel;
}

export function isDevChannel(channel: string): boolean {
  return channel.toUpperCase() === "DEV";
}

// The channels a player may pick (both channel selectors): the enabled ones, DEV for staff only.
export function selectableChannels(channels: ChannelInfo[], staff: boolean): ChannelInfo[] {
  return channels.filter((c) => c.enabled && (staff || !isDevChannel(c.name)));
}

interface ChannelDisplay {
  displayName: string;
  description: string | null;
}

const DISPLAY: Record<string, ChannelDisplay> = {
  LIVE: { displayName: "LIVE", description: "Main game server" },
  TC: { displayName: "TEST CENTER", description: "Preview upcoming changes" },
  DEV: { displayName: "DEVELOPMENT", description: "Internal development" },
};

// The name shown for a channel: the table's, else the record's label (in lists) or the name in
// capitals (on the selector button).
export function channelDisplay(name: string, label?: string | null, inList = false): ChannelDisplay {
  const known = DISPLAY[name.toUpperCase()];
  if (known) return known;
  return { displayName: inList && label ? label : name.toUpperCase(), description: null };
}
