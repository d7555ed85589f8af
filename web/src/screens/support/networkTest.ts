// The network test's two checks: the API server's /status (the page's own request, no headers,
// no token) and a ping of the game login server through the launcher.
import { testGameConnection } from "../../framework/commands/network";
import { GAME_LOGIN_PORT } from "../../lib/api/launcher";
import type { ChannelInfo } from "../../lib/api/types";
import { apiBase, gameLoginHost } from "../../lib/config";
import { logger } from "../../lib/logger";
import { errorText } from "../../lib/errorText";

export interface ApiCheckResult {
  status: "ok" | "error";
  responseTimeMs: number;
  statusCode?: number;
  error?: string;
}

export interface GameCheckResult {
  reachable: boolean;
  latencyMs: number;
  error?: string | null;
}

// The built-in game login servers, one per channel, all on the build's host and port 14453.
export function fallbackGameServers(): Record<string, { host: string; port: number }> {
  const server = { host: gameLoginHost(), port: Number(GAME_LOGIN_PORT) };
  return { LIVE: server, TC: server, DEV: server };
}

export interface GameTarget {
  channel: string;
  host: string;
  port: number;
  source: "launcherConfig" | "fallback";
}

// Which server the game check pings: the selected channel (LIVE when none), its configuration
// record's host and port when it names a host, else the built-in server of that channel (of
// LIVE for a channel without one). Channel names are compared ignoring case: the page names
// channels in lower case, the launcher's tags are upper case.
export function gameTarget(selected: string | null, channels: ChannelInfo[]): GameTarget {
  const channel = selected && selected !== "" ? selected : "LIVE";
  const key = channel.toUpperCase();
  const record = channels.find((c) => c.name === channel) ?? channels.find((c) => c.name.toUpperCase() === key);
  const fallbacks = fallbackGameServers();
  const fallback = fallbacks[key] ?? fallbacks.LIVE;
  if (record && typeof record.gameHost === "string" && record.gameHost !== "") {
    return { channel, host: record.gameHost, port: record.gamePort ?? fallback.port, source: "launcherConfig" };
  }
  return { channel, host: fallback.host, port: record?.gamePort ?? fallback.port, source: "fallback" };
}

export async function checkApi(): Promise<ApiCheckResult> {
  const started = performance.now();
  try {
    const response = await fetch(`${apiBase()}/status`, { method: "GET" });
    const ms = Math.round(performance.now() - started);
    logger.info("network-test", `API check: ${response.status} in ${ms}ms`);
    return { status: response.ok ? "ok" : "error", responseTimeMs: ms, statusCode: response.status };
  } catch (e) {
    const ms = Math.round(performance.now() - started);
    logger.error("network-test", "API check failed", e);
    return { status: "error", responseTimeMs: ms, error: errorText(e) || "Connection failed" };
  }
}

export async function checkGameServer(target: GameTarget): Promise<GameCheckResult> {
  logger.info(
    "network-test",
    `Game check: ${target.channel} → ping ${target.host} (game port ${target.port} — not used, kept for log context; source: ${target.source})`,
  );
  try {
    const result = await testGameConnection({ host: target.host, port: target.port });
    return {
      reachable: result?.reachable === true,
      latencyMs: Number(result?.latencyMs) || 0,
      error: typeof result?.error === "string" ? result.error : null,
    };
  } catch (e) {
    logger.error("network-test", "Game server check failed", e);
    return { reachable: false, latencyMs: 0, error: errorText(e) };
  }
}

// The text after "API Server — ".
export function apiRowText(r: ApiCheckResult): string {
  if (r.status === "ok") return `${r.responseTimeMs}ms (HTTP ${r.statusCode})`;
  return `${r.error ?? `HTTP ${r.statusCode}`} (${r.responseTimeMs}ms)`;
}

// The text after "Game Login Server — ".
export function gameRowText(r: GameCheckResult): string {
  if (r.reachable) return `${r.latencyMs}ms`;
  return `${r.error || "Connection failed"} (${r.latencyMs}ms)`;
}

export const TROUBLESHOOTING = [
  "Check your firewall is not blocking Vexmoor",
  "Disable VPN if active — some VPNs block game traffic",
  "Your ISP may be blocking the connection — try a different network",
  "Verify your antivirus is not interfering with the launcher",
  "Some networks block ping (ICMP) while still allowing the game — if everything else looks fine, try launching anyway",
];
