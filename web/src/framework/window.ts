// Window operations of the custom title bar. Loaded on first use as its own module.
import { invoke } from "./core";

export const minimize = () => invoke<null>("window:minimize");
export const maximize = () => invoke<null>("window:maximize");
export const unmaximize = () => invoke<null>("window:unmaximize");
export const isMaximized = () => invoke<boolean>("window:is_maximized");
export const close = () => invoke<null>("window:close");
export const startDragging = () => invoke<null>("window:start_dragging");
// The framework's own toggle used by its drag region on a double click.
export const internalToggleMaximize = () => invoke<null>("window:internal_toggle_maximize");

export async function toggleMaximize(): Promise<void> {
  if (await isMaximized()) await unmaximize();
  else await maximize();
}
