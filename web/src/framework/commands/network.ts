// The connection test's ping of a game login server.
import { invokeCommand } from "../bridge";

export interface GameConnectionResult {
  reachable?: boolean;
  latencyMs?: number;
  error?: string | null;
}

export const testGameConnection = (args: { host: string; port: number }) =>
  invokeCommand<GameConnectionResult | null>("test_game_connection", args);
