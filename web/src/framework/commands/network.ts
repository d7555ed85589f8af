// The connection test's ping of a game login server.
import { arg, command, keysOf, reply } from "./declare";

export interface GameConnectionResult {
  reachable?: boolean;
  latencyMs?: number;
  error?: string | null;
}

export const testGameConnection = command(
  "test_game_connection",
  { host: arg.text, port: arg.optU16 },
  reply.record<GameConnectionResult | null>(
    "ConnectionTestResult",
    keysOf<GameConnectionResult>()("reachable", "latencyMs", "error"),
  ),
);
