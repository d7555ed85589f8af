// Launcher configuration, channels and game state.
import { create } from "zustand";
import { quiet } from "./quiet";
import type { ChannelInfo, LauncherConfig, NewsItem, ServiceStatusRecord } from "../lib/api/types";

export type GameState =
  | "not-installed"
  | "downloading"
  | "paused"
  | "error"
  | "installed-current"
  | "running"
  | "crashed";

export interface RunningClient {
  pid: number;
  channel: string;
}

export interface LauncherState {
  config: LauncherConfig | null;
  channels: ChannelInfo[];
  selectedChannel: string | null;
  news: NewsItem[];
  gameState: GameState;
  clientCount: number;
  runningClients: RunningClient[];
  lastExitCode: number | null;
  lastCrashAt: string | null;
  lastCrashChannel: string | null;
  serviceStatus: ServiceStatusRecord[];
  // The crash notice is shown. Kept here, not by a screen, so that showing a screen again brings
  // back no notice the player dismissed; see `crashNoticeAfter`.
  crashNotice: boolean;
  setConfig: (config: LauncherConfig | null) => void;
  setChannels: (channels: ChannelInfo[]) => void;
  selectChannel: (channel: string | null) => void;
  setNews: (news: NewsItem[]) => void;
  setGameState: (state: GameState) => void;
  setLastExitCode: (code: number | null) => void;
  setLastCrashAt: (at: string | null) => void;
  setLastCrashChannel: (channel: string | null) => void;
  setServiceStatus: (status: ServiceStatusRecord[]) => void;
  addRunningClient: (pid: number, channel: string) => void;
  removeRunningClient: (pid: number) => void;
  // Replaces the list with the launcher's own (`get_game_state`).
  setRunningClients: (clients: RunningClient[]) => void;
  // Dismiss, Relaunch or a click on Relaunch: the notice stays hidden until the next crash here.
  dismissCrashNotice: () => void;
}

type LauncherFields = Omit<LauncherState, { [K in keyof LauncherState]: LauncherState[K] extends (...args: never[]) => unknown ? K : never }[keyof LauncherState]>;

// A crash of the selected channel is the game's state.
function crashedHere(s: LauncherFields): boolean {
  return s.gameState === "crashed" && s.lastCrashChannel !== null && s.lastCrashChannel === s.selectedChannel;
}

// Whether the crash notice shows after a change from `before` to `after`: it shows when crashed
// here turns true, or a new crash is recorded while it is true, with no client of the channel
// running; it hides when crashed here turns false; otherwise it stays as it was (a dismissal
// included).
export function crashNoticeAfter(before: LauncherFields, after: LauncherFields): boolean {
  if (!crashedHere(after)) return false;
  const newCrash = !crashedHere(before) || after.lastCrashAt !== before.lastCrashAt;
  if (!newCrash) return before.crashNotice;
  return !after.runningClients.some((c) => c.channel === after.selectedChannel);
}

export const useLauncherStore = create<LauncherState>()(
  quiet((setFields) => {
  // Every change also settles the crash notice.
  const set = (change: Partial<LauncherState> | ((s: LauncherState) => Partial<LauncherState>)) =>
    setFields((s) => {
      const fields = typeof change === "function" ? change(s) : change;
      if (fields === s) return s;
      const crashNotice = crashNoticeAfter(s, { ...s, ...fields });
      return crashNotice === s.crashNotice ? fields : { ...fields, crashNotice };
    });
  return {
  config: null,
  channels: [],
  selectedChannel: null,
  news: [],
  gameState: "not-installed",
  clientCount: 0,
  runningClients: [],
  lastExitCode: null,
  lastCrashAt: null,
  lastCrashChannel: null,
  serviceStatus: [],
  crashNotice: false,
  setConfig: (config) => set({ config }),
  setChannels: (channels) => set({ channels }),
  selectChannel: (selectedChannel) => set({ selectedChannel }),
  setNews: (news) => set({ news }),
  setGameState: (gameState) => set({ gameState }),
  setLastExitCode: (lastExitCode) => set({ lastExitCode }),
  setLastCrashAt: (lastCrashAt) => set({ lastCrashAt }),
  setLastCrashChannel: (lastCrashChannel) => set({ lastCrashChannel }),
  setServiceStatus: (serviceStatus) => set({ serviceStatus }),
  addRunningClient: (pid, channel) =>
    set((s) => {
      if (s.runningClients.some((c) => c.pid === pid)) return s;
      const runningClients = [...s.runningClients, { pid, channel }];
      return { runningClients, clientCount: runningClients.length };
    }),
  removeRunningClient: (pid) =>
    set((s) => {
      const runningClients = s.runningClients.filter((c) => c.pid !== pid);
      if (runningClients.length === s.runningClients.length)
        return s.clientCount === runningClients.length ? s : { clientCount: runningClients.length };
      return { runningClients, clientCount: runningClients.length };
    }),
  setRunningClients: (clients) => set({ runningClients: clients.map(({ pid, channel }) => ({ pid, channel })), clientCount: clients.length }),
  dismissCrashNotice: () => setFields({ crashNotice: false }),
  };
  }),
);
