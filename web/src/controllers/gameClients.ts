// The running game clients as the page knows them: the game events while Home is shown, and the
// launcher's own table (`get_game_state`), read again after each check of the clients (when Home
// or the Library appears, and every 5 s on any screen while clients run), so that a client which
// ended while the events were not followed leaves no trace on any screen.
import { create } from "zustand";
import type { GameCrashedPayload, GameExitedPayload, GameStartedPayload } from "../framework/commands/events";
import { getGameState, validateRunningClients } from "../framework/commands/launch";
import { useVisibleInterval } from "../hooks/useVisibleInterval";
import { logger } from "../lib/logger";
import { type RunningClient, useLauncherStore } from "../stores/launcherStore";
import { errorText } from "../lib/errorText";

const CATEGORY = "launch";
export const CHECK_CLIENTS_PERIOD_MS = 5000;
// How many ended clients the page keeps the channel of, for their late end events.
const ENDED_KEPT = 16;

// The launcher's table of running clients, as far as the page reads it.
export interface GameTable {
  clients: RunningClient[];
  lastExitCode: number | null;
  lastCrashed: boolean;
  lastCrashAt: string | null;
}

interface GameEventsBook {
  // Game events handled so far: a table read that an event overtook may be older than that event.
  eventsHandled: number;
  // Clients a table read found ended before their end event came, by process id: their channel.
  endedChannels: ReadonlyMap<number, string>;
  // The launcher's time of the last crash a table read has taken in.
  crashSeenAt: string | null;
}

const book = create<GameEventsBook>(() => ({ eventsHandled: 0, endedChannels: new Map(), crashSeenAt: null }));
const eventHandled = () => book.setState((b) => ({ eventsHandled: b.eventsHandled + 1 }));

const oneDecimal = (n: unknown) => (typeof n === "number" ? n : 0).toFixed(1);
const remaining = () => useLauncherStore.getState().runningClients.length;

function rememberEnded(clients: RunningClient[]): void {
  if (clients.length === 0) return;
  const endedChannels = new Map(book.getState().endedChannels);
  for (const c of clients) endedChannels.set(c.pid, c.channel);
  for (const pid of endedChannels.keys()) {
    if (endedChannels.size <= ENDED_KEPT) break;
    endedChannels.delete(pid);
  }
  book.setState({ endedChannels });
}

// Takes a client out of the list; answers its channel, or undefined when the page did not know
// it. One that a table read found ended already answers its channel too.
function takeClient(pid: number): { channel: string | null; listedNow: boolean } | undefined {
  const launcher = useLauncherStore.getState();
  const listed = launcher.runningClients.find((c) => c.pid === pid);
  launcher.removeRunningClient(pid);
  if (listed) return { channel: listed.channel, listedNow: true };
  const ended = book.getState().endedChannels.get(pid);
  if (ended === undefined) return undefined;
  const endedChannels = new Map(book.getState().endedChannels);
  endedChannels.delete(pid);
  book.setState({ endedChannels });
  return { channel: ended, listedNow: false };
}

export function onGameStarted(p: GameStartedPayload): void {
  eventHandled();
  logger.info(CATEGORY, `Game started: PID=${p.pid}, channel=${p.channel}, version=${p.version ?? ""}`);
  const launcher = useLauncherStore.getState();
  launcher.setGameState("running");
  launcher.addRunningClient(p.pid, p.channel);
}

export function onGameExited(p: GameExitedPayload): void {
  eventHandled();
  const taken = takeClient(p.pid);
  const count = remaining();
  logger.info(CATEGORY, `Game exited: PID=${p.pid}, exitCode=${p.exitCode}, duration=${oneDecimal(p.duration)}s, remaining=${count}`);
  // A table read has shown this end already, and may have shown a crash the page keeps.
  if (taken && !taken.listedNow) return;
  const launcher = useLauncherStore.getState();
  launcher.setLastExitCode(p.exitCode ?? null);
  if (count === 0) launcher.setGameState("installed-current");
}

function recordCrash(exitCode: number | null, at: string, channel: string | null): void {
  const launcher = useLauncherStore.getState();
  launcher.setLastExitCode(exitCode);
  launcher.setLastCrashAt(at);
  launcher.setLastCrashChannel(channel);
  if (remaining() === 0) launcher.setGameState("crashed");
}

export function onGameCrashed(p: GameCrashedPayload): void {
  eventHandled();
  const channel = takeClient(p.pid)?.channel ?? null;
  recordCrash(p.exitCode ?? null, new Date().toISOString(), channel);
  logger.warn(
    CATEGORY,
    `Game crashed: PID=${p.pid}, exitCode=${p.exitCode}, signal=${p.signal ?? "none"}, duration=${oneDecimal(p.duration)}s, remaining=${remaining()}`,
  );
}

const isPid = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v >= 0;

// The table as `get_game_state` answers it; null for anything else.
export function readGameTable(answer: unknown): GameTable | null {
  if (typeof answer !== "object" || answer === null) return null;
  const t = answer as Record<string, unknown>;
  if (!Array.isArray(t.clients)) return null;
  const clients: RunningClient[] = [];
  for (const c of t.clients as unknown[]) {
    const r = (c ?? {}) as Record<string, unknown>;
    if (!isPid(r.pid) || typeof r.channel !== "string") return null;
    clients.push({ pid: r.pid, channel: r.channel });
  }
  const lastExitCode = typeof t.lastExitCode === "number" ? t.lastExitCode : null;
  const lastCrashAt = typeof t.lastCrashAt === "string" ? t.lastCrashAt : null;
  return { clients, lastExitCode, lastCrashed: t.lastCrashed === true, lastCrashAt };
}

// The crash among the clients that ended unseen: the table's crash when it is newer than the last
// one taken in; its channel when those clients share one.
function unseenCrash(table: GameTable, ended: RunningClient[]): { channel: string | null } | null {
  const at = table.lastCrashed ? table.lastCrashAt : null;
  const fresh = at !== null && at !== book.getState().crashSeenAt;
  if (at !== null) book.setState({ crashSeenAt: at });
  if (!fresh || ended.length === 0) return null;
  const channels = new Set(ended.map((c) => c.channel));
  return { channel: channels.size === 1 ? ended[0].channel : null };
}

// Makes the page's list of running clients the launcher's.
export function applyGameTable(table: GameTable): void {
  const launcher = useLauncherStore.getState();
  const known = new Set(launcher.runningClients.map((c) => c.pid));
  const listed = new Set(table.clients.map((c) => c.pid));
  const ended = launcher.runningClients.filter((c) => !listed.has(c.pid));
  const started = table.clients.filter((c) => !known.has(c.pid));
  if (ended.length > 0 || started.length > 0) {
    logger.info(CATEGORY, "Running clients read from the launcher", { ended: ended.map((c) => c.pid), started: started.map((c) => c.pid) });
    launcher.setRunningClients(table.clients);
  }
  rememberEnded(ended);
  const crash = unseenCrash(table, ended);
  if (crash) recordCrash(table.lastExitCode, table.lastCrashAt ?? new Date().toISOString(), crash.channel);
  if (started.length > 0) launcher.setGameState("running");
  else if (table.clients.length === 0 && useLauncherStore.getState().gameState === "running") launcher.setGameState("installed-current");
}

// Reads the launcher's table and applies it, unless a game event overtook the answer (the next
// read applies it then). Failures are logged.
export async function readRunningClients(): Promise<void> {
  const before = book.getState().eventsHandled;
  let answer: unknown;
  try {
    answer = await getGameState();
  } catch (e) {
    logger.warn(CATEGORY, `get_game_state failed: ${errorText(e)}`);
    return;
  }
  if (book.getState().eventsHandled !== before) return;
  const table = readGameTable(answer);
  if (!table) {
    logger.warn(CATEGORY, "get_game_state answered no game state");
    return;
  }
  applyGameTable(table);
}

// Drops the clients whose process has gone (`validate_running_clients`), then reads the table.
export function checkRunningClients(when: "Initial" | "Periodic"): Promise<void> {
  return validateRunningClients()
    .catch((e) => logger.warn(CATEGORY, `${when} validate_running_clients failed: ${errorText(e)}`))
    .then(readRunningClients);
}

// The check every 5 s while the page lists a client and the window is shown, whatever screen is
// shown: a client that ends while no screen follows the game events is noticed all the same.
export function useRunningClientsCheck(): void {
  useVisibleInterval(() => {
    if (useLauncherStore.getState().clientCount === 0) return;
    return checkRunningClients("Periodic");
  }, CHECK_CLIENTS_PERIOD_MS);
}
