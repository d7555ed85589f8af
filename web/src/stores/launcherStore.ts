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
}

export const useLauncherStore = create<LauncherState>()(
  quiet((set) => ({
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
  })),
);
