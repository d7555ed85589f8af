// Launcher configuration, game sessions, and the calls that have no server endpoint.
import { apiBase } from "../config";
import { logger } from "../logger";
import { toServerEnv } from "./claims";
import { apiPost } from "./client";
import { apiSession } from "./session";
import type { ChannelInfo, GameSession, LauncherConfig, NewsItem, ServiceStatusRecord } from "./types";

export const GAME_LOGIN_PORT = "14453";

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

export function mapLauncherConfig(answer: unknown): LauncherConfig {
  const a = isObject(answer) ? answer : {};
  const minimum = typeof a.minimumLauncherVersion === "string" && a.minimumLauncherVersion ? a.minimumLauncherVersion : "0.0.0";
  const channels: ChannelInfo[] = (Array.isArray(a.channels) ? a.channels : []).filter(isObject).map((c) => {
    const info: ChannelInfo = {
      name: String(c.id ?? "").toLowerCase(),
      label: c.label == null ? "" : String(c.label),
      enabled: c.enabled === true,
      serverStatus: c.enabled === true ? "online" : "offline",
    };
    if (typeof c.gameHost === "string") info.gameHost = c.gameHost;
    if (typeof c.gamePort === "number") info.gamePort = c.gamePort;
    return info;
  });
  return {
    minimumLauncherVersion: minimum,
    // The answer carries no separate latest version.
    latestLauncherVersion: minimum,
    channels,
    maintenance: a.status === "maintenance",
    featureFlags: { telemetryEnabled: false, diagnosticsUploadEnabled: false },
    newsUrl: "",
    statusUrl: "",
  };
}

// Its own request: no "X-Client-Source", never refreshed or retried.
export async function fetchLauncherConfig(): Promise<LauncherConfig> {
  logger.info("config", "Fetching launcher config");
  const h: Record<string, string> = { "Content-Type": "application/json" };
  const token = apiSession().accessToken();
  if (token) h.Authorization = `Bearer ${token}`;
  const res = await fetch(`${apiBase()}/launcher/config`, { method: "GET", headers: h, cache: "no-store" });
  if (res.status < 200 || res.status > 299) throw new Error(`Failed to fetch launcher config: ${res.status}`);
  return mapLauncherConfig(await res.json());
}

export async function createGameSession(channel: string): Promise<GameSession> {
  if (!apiSession().accessToken()) throw new Error("Not authenticated — please log in first.");
  logger.info("game-session", `Creating game session (channel=${channel})`);
  const answer = await apiPost<Record<string, unknown> | null>("/game/session");
  const sessionId = answer && answer.sessionId != null ? String(answer.sessionId) : "";
  if (!sessionId)
    throw new Error(
      "Server returned an empty session ID. This usually means the game server session could not be created. Please try again or contact support.",
    );
  const session: GameSession = {
    sessionId,
    host: answer?.gameHost == null ? "" : String(answer.gameHost),
    port: GAME_LOGIN_PORT,
    serverEnv: toServerEnv(channel),
  };
  if (apiSession().gameSessionId() !== sessionId) apiSession().setGameSessionId(sessionId);
  logger.info("game-session", `Session ready: host=${session.host}, port=${session.port}, env=${session.serverEnv}`);
  return session;
}

export async function fetchNews(): Promise<NewsItem[]> {
  logger.info("news", "News endpoint not available on VX — returning empty");
  return [];
}

export async function fetchPatchNotes(): Promise<NewsItem[]> {
  logger.info("news", "Patch-notes endpoint not available on VX — returning empty");
  return [];
}

export async function fetchServiceStatus(): Promise<ServiceStatusRecord[]> {
  logger.info("status", "Service-status list not available on VX — returning empty");
  return [];
}
