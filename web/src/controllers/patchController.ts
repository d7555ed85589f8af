// The patch controller: starts, pauses, resumes and cancels a patch run, and while mounted
// (Home, Library) turns the launcher's patch events into store changes.
import { useEffect } from "react";
import { commandErrorText, invokeCommand, Subscriptions } from "../framework/bridge";
import { logger } from "../lib/logger";
import { useInstallStore } from "../stores/installStore";
import { useLauncherStore } from "../stores/launcherStore";
import { type PatchProgress, usePatchStore } from "../stores/patchStore";
import { patchErrorMessage } from "./patchErrors";

const CATEGORY = "patch";

export interface PatchCompletePayload {
  channel?: string;
  version?: string;
  filesPatched?: number;
  duration?: number;
}

export interface PatchErrorPayload {
  code?: string;
  message?: string;
}

// Set by a successful cancel until the next start: the launcher notices a cancel only between
// files, so progress of the ending run may still arrive and must not bring the bar back.
let cancelled = false;

function failed(prefix: string, e: unknown): void {
  const text = commandErrorText(e);
  logger.error(CATEGORY, `${prefix}: ${text}`);
  usePatchStore.getState().setError(patchErrorMessage(text));
  useLauncherStore.getState().setGameState("error");
}

// Resolves when the run ends (completed, paused, cancelled or failed); never rejects.
export async function startPatch(channel: string, installPath: string): Promise<void> {
  cancelled = false;
  usePatchStore.getState().reset();
  useLauncherStore.getState().setGameState("downloading");
  usePatchStore.getState().setStatus("downloading");
  try {
    await invokeCommand("start_patch", { channel, installPath });
  } catch (e) {
    failed("start_patch failed", e);
  }
}

export async function pausePatch(): Promise<void> {
  usePatchStore.getState().setStatus("paused");
  useLauncherStore.getState().setGameState("paused");
  try {
    await invokeCommand("pause_patch");
  } catch (e) {
    usePatchStore.getState().setStatus("downloading");
    useLauncherStore.getState().setGameState("downloading");
    logger.error(CATEGORY, `pause_patch failed: ${commandErrorText(e)}`);
  }
}

// Starts the run again; the launcher carries on from its download session. The last progress
// stays on screen until the next progress event.
export async function resumePatch(channel: string, installPath: string): Promise<void> {
  cancelled = false;
  useLauncherStore.getState().setGameState("downloading");
  usePatchStore.getState().setStatus("downloading");
  try {
    await invokeCommand("start_patch", { channel, installPath });
  } catch (e) {
    failed("resume failed", e);
  }
}

export async function cancelPatch(): Promise<void> {
  try {
    await invokeCommand("cancel_patch");
    cancelled = true;
    usePatchStore.getState().reset();
    useLauncherStore.getState().setGameState("not-installed");
  } catch (e) {
    logger.error(CATEGORY, `cancel_patch failed: ${commandErrorText(e)}`);
  }
}

async function rewriteOptionsCfg(): Promise<void> {
  const installPath = useInstallStore.getState().installPath;
  if (!installPath) return;
  try {
    const options = await invokeCommand<unknown>("read_options_cfg", { installPath });
    await invokeCommand("write_options_cfg", { installPath, options });
    logger.info(CATEGORY, "options.cfg written after install");
  } catch (e) {
    logger.warn(CATEGORY, `Failed to write options.cfg after install (non-fatal): ${commandErrorText(e)}`);
  }
}

export function onPatchProgress(payload: PatchProgress): void {
  if (cancelled) return;
  usePatchStore.getState().updateProgress(payload ?? ({} as PatchProgress));
}

export function onPatchComplete(payload: PatchCompletePayload): void {
  const p = payload ?? {};
  const duration = typeof p.duration === "number" ? p.duration : 0;
  logger.info(CATEGORY, `Patch complete: ${p.filesPatched ?? 0} files in ${duration.toFixed(1)}s`);
  usePatchStore.getState().reset();
  useLauncherStore.getState().setGameState("installed-current");
  const install = useInstallStore.getState();
  install.setInstallState("installed-current");
  install.setInstalledVersion(typeof p.version === "string" ? p.version : null);
  void rewriteOptionsCfg();
}

export function onPatchPaused(): void {
  if (cancelled) return;
  usePatchStore.getState().setStatus("paused");
  useLauncherStore.getState().setGameState("paused");
}

export function onPatchError(payload: PatchErrorPayload): void {
  const p = payload ?? {};
  const message = typeof p.message === "string" ? p.message : "";
  logger.error(CATEGORY, `Patch error [${p.code ?? ""}]: ${message}`);
  usePatchStore.getState().setError(message);
  useLauncherStore.getState().setGameState("error");
}

export function onPatchLockedFile(payload: { path?: string }): void {
  logger.warn(CATEGORY, `File locked: ${payload?.path ?? ""}`);
}

// Tests only.
export function resetPatchController(): void {
  cancelled = false;
}

export interface PatchController {
  startPatch: typeof startPatch;
  pausePatch: typeof pausePatch;
  resumePatch: typeof resumePatch;
  cancelPatch: typeof cancelPatch;
}

// Mounts the controller: follows the patch events while the calling screen is shown.
export function usePatchController(): PatchController {
  useEffect(() => {
    const subs = new Subscriptions();
    const follow = <T,>(event: string, handler: (payload: T) => void) =>
      subs.add<T>(event, handler).catch((e) => logger.warn(CATEGORY, `Could not follow ${event}: ${commandErrorText(e)}`));
    void follow("patch:progress", onPatchProgress);
    void follow("patch:complete", onPatchComplete);
    void follow("patch:paused", onPatchPaused);
    void follow("patch:error", onPatchError);
    void follow("patch:locked-file", onPatchLockedFile);
    return () => subs.dispose();
  }, []);
  return { startPatch, pausePatch, resumePatch, cancelPatch };
}
