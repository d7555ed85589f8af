// The framework's path operations granted to the page: the per-user folders it may name.
import { invoke } from "./core";

export type BaseDirectory = "home" | "appData" | "appLocalData" | "appLog";

export function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invoke<string>("path:resolve_directory", { directory });
}

let home: Promise<string> | null = null;

// The player's home folder, the default parent of the installation folders. Asked once.
export function homeDir(): Promise<string> {
  if (!home) {
    home = resolveDirectory("home");
    home.catch(() => {
      home = null;
    });
  }
  return home;
}

// Tests only.
export function resetHomeDir(): void {
  home = null;
}
