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

const NAMES: Record<string, string> = { LIVE: "Live", TC: "Test Center", DEV: "Development" };

// The name a player reads for a channel, in the same form on every screen: LIVE "Live", TC
// "Test Center", DEV "Development" (by the name in capitals); any other channel its
// configuration record's label when one is given, else its name as it stands.
export function channelName(channel: string, label?: string | null): string {
  return NAMES[channel.toUpperCase()] ?? (label ? label : channel);
}

const DESCRIPTIONS: Record<string, string> = {
  LIVE: "Main game server",
  TC: "Preview upcoming changes",
  DEV: "Internal development",
};

// The line under a channel's name in the Home screen's channel list (none for other channels).
export function channelDescription(channel: string): string | null {
  return DESCRIPTIONS[channel.toUpperCase()] ?? null;
}
