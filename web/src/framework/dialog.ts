// File dialogs and opening links with the system's handler. Each dialog resolves with the chosen
// path, or null when the player cancels it.
import { invoke } from "./core";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export function openFolderDialog(options: { title?: string; defaultPath?: string } = {}): Promise<string | null> {
  return invoke<string | null>("dialog:open", { ...options, directory: true, multiple: false });
}

export function saveFileDialog(
  options: { title?: string; defaultPath?: string; filters?: DialogFilter[] } = {},
): Promise<string | null> {
  return invoke<string | null>("dialog:save", { ...options });
}

// Opens an http(s), mailto: or tel: address with the system's default handler.
export function openUrl(url: string): Promise<null> {
  return invoke<null>("shell:open", { path: url });
}
