// A line into the launcher's log facility. Levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
import { invoke } from "./core";

export type LogLevelNumber = 1 | 2 | 3 | 4 | 5;

export function writeLog(level: LogLevelNumber, message: string): Promise<null> {
  return invoke<null>("log:write", { level, message });
}
