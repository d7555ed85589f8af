// The connection test's ping of a game login server.
import { arg, command, recordOf, reply } from "./declare";

export interface GameConnectionResult {
  reachable: boolean;
  latencyMs: number;
  error: string | null;
}

export const testGameConnection = command(
  "test_game_connection",
  { host: arg.text, port: arg.optU16 },
  recordOf<GameConnectionResult>()("ConnectionTestResult", { reachable: reply.bool, latencyMs: reply.number, error: reply.optional(reply.text) }),
);
