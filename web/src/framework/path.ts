// The framework's path operations granted to the page: the per-user folders it may name.
import { create } from "zustand";
import { invoke } from "./core";

export type BaseDirectory = "home" | "appData" | "appLocalData" | "appLog";

export function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invoke<string>("path:resolve_directory", { directory });
}

// The answer for the home folder, kept for the page's life; dropped when it fails.
const useHomeDir = create<{ home: Promise<string> | null }>(() => ({ home: null }));

// The player's home folder, the default parent of the installation folders. Asked once.
export function homeDir(): Promise<string> {
  const kept = useHomeDir.getState().home;
  if (kept) return kept;
  const home = resolveDirectory("home");
  useHomeDir.setState({ home });
  home.catch(() => {
    if (useHomeDir.getState().home === home) useHomeDir.setState({ home: null });
  });
  return home;
}
