// The patch controller: starts, pauses, resumes and cancels a patch run, starts a repair, and
// while mounted (Home, Library) turns the launcher's patch events into store changes.
import { create } from "zustand";
import { clearStaging } from "../framework/commands/fs";
import { readOptionsCfg, writeOptionsCfg } from "../framework/commands/launch";
import type { EventPayload, PatchProgress } from "../framework/commands/events";
import * as patchCommands from "../framework/commands/patch";
import { useEvents } from "../hooks/useEvents";
import { logger } from "../lib/logger";
import { useInstallStore } from "../stores/installStore";
import { markPatched } from "./installController";
import { useLauncherStore } from "../stores/launcherStore";
import { usePatchStore } from "../stores/patchStore";
import { errorText, playerErrorText } from "../lib/errorText";

const CATEGORY = "patch";

interface PatchRun {
  // Set by a successful cancel until the next start: the launcher notices a cancel only between
  // files, so progress of the ending run may still arrive and must not bring the bar back.
  cancelled: boolean;
  // The run the page started last (a patch, a resumed patch or a repair): its channel, and its
  // command, which settles when the run has ended and saved its session.
  run: { channel: string; ended: Promise<unknown> } | null;
}

const patchRun = create<PatchRun>(() => ({ cancelled: false, run: null }));

function showFailure(text: string): void {
  usePatchStore.getState().setError(playerErrorText(text));
  useLauncherStore.getState().setGameState("error");
}

function failed(prefix: string, e: unknown): void {
  const text = errorText(e);
  logger.error(CATEGORY, `${prefix}: ${text}`);
  showFailure(text);
}

// Starts a run (a patch or a repair) of the channel; answers when the run has ended.
function runCommand(channel: string, start: () => Promise<unknown>): Promise<unknown> {
  patchRun.setState({ cancelled: false });
  useLauncherStore.getState().setGameState("downloading");
  usePatchStore.getState().setStatus("downloading");
  const call = start();
  patchRun.setState({ run: { channel, ended: call.catch(() => {}) } });
  return call;
}

// Resolves when the run ends (completed, paused, cancelled or failed); never rejects.
export async function startPatch(channel: string, installPath: string): Promise<void> {
  usePatchStore.getState().reset();
  try {
    await runCommand(channel, () => patchCommands.startPatch({ channel, installPath }));
  } catch (e) {
    failed("start_patch failed", e);
  }
}

// Repairs the files a verification report names. The run reports through the patch events, so
// the Patch Status bar follows it as it follows a patch. Resolves when it ends; rejects with the
// launcher's text when the repair was refused or failed (the bar shows it too).
export async function startRepair(channel: string, installPath: string, report: unknown): Promise<void> {
  usePatchStore.getState().reset();
  try {
    await runCommand(channel, () => patchCommands.startRepair({ channel, installPath, report }));
  } catch (e) {
    showFailure(errorText(e));
    throw e;
  }
}

export async function pausePatch(): Promise<void> {
  usePatchStore.getState().setStatus("paused");
  useLauncherStore.getState().setGameState("paused");
  try {
    await patchCommands.pausePatch();
  } catch (e) {
    usePatchStore.getState().setStatus("downloading");
    useLauncherStore.getState().setGameState("downloading");
    logger.error(CATEGORY, `pause_patch failed: ${errorText(e)}`);
  }
}

// Starts the run again; the launcher carries on from its download session. The last progress
// stays on screen until the next progress event.
export async function resumePatch(channel: string, installPath: string): Promise<void> {
  try {
    await runCommand(channel, () => patchCommands.startPatch({ channel, installPath }));
  } catch (e) {
    failed("resume failed", e);
  }
}

// A paused run has ended, but its session would make the next start carry on from it: once the
// run has saved it, it is dropped (with the channel's staging folder, which nothing fills).
async function dropPausedSession(): Promise<void> {
  const paused = patchRun.getState().run;
  if (!paused) return;
  await paused.ended;
  try {
    await clearStaging({ channel: paused.channel });
    logger.info(CATEGORY, `Dropped the paused download of channel=${paused.channel}`);
  } catch (e) {
    logger.warn(CATEGORY, `Could not drop the paused download: ${errorText(e)}`);
  }
}

// Stops the run and returns to the install screen; a paused run's session is dropped too.
// Answers whether the run was stopped (false when the launcher refused to stop a running one).
export async function cancelPatch(): Promise<boolean> {
  const paused = usePatchStore.getState().status === "paused";
  try {
    await patchCommands.cancelPatch();
  } catch (e) {
    // While paused there is no run left to stop (or it is just ending): that is no failure.
    if (!paused) {
      logger.error(CATEGORY, `cancel_patch failed: ${errorText(e)}`);
      return false;
    }
  }
  patchRun.setState({ cancelled: true });
  if (paused) await dropPausedSession();
  usePatchStore.getState().reset();
  useLauncherStore.getState().setGameState("not-installed");
  return true;
}

async function rewriteOptionsCfg(): Promise<void> {
  const installPath = useInstallStore.getState().installPath;
  if (!installPath) return;
  try {
    const options = await readOptionsCfg({ installPath });
    await writeOptionsCfg({ installPath, options });
    logger.info(CATEGORY, "options.cfg written after install");
  } catch (e) {
    logger.warn(CATEGORY, `Failed to write options.cfg after install (non-fatal): ${errorText(e)}`);
  }
}

export function onPatchProgress(payload: PatchProgress): void {
  if (patchRun.getState().cancelled) return;
  usePatchStore.getState().updateProgress(payload ?? ({} as PatchProgress));
}

export function onPatchComplete(payload: EventPayload<"patch:complete">): void {
  const p = payload ?? {};
  const duration = typeof p.duration === "number" ? p.duration : 0;
  logger.info(CATEGORY, `Patch complete: ${p.filesPatched ?? 0} files in ${duration.toFixed(1)}s`);
  usePatchStore.getState().reset();
  useLauncherStore.getState().setGameState("installed-current");
  markPatched(typeof p.version === "string" ? p.version : null);
  void rewriteOptionsCfg();
}

export function onPatchPaused(): void {
  if (patchRun.getState().cancelled) return;
  usePatchStore.getState().setStatus("paused");
  useLauncherStore.getState().setGameState("paused");
}

export function onPatchError(payload: EventPayload<"patch:error">): void {
  const p = payload ?? {};
  const message = typeof p.message === "string" ? p.message : "";
  logger.error(CATEGORY, `Patch error [${p.code ?? ""}]: ${message}`);
  // Shown as the failed command's answer (the same record) is shown: in the player's words.
  const record = { code: typeof p.code === "string" ? p.code : "", message, detail: typeof p.detail === "string" ? p.detail : null };
  usePatchStore.getState().setError(message === "" ? "" : playerErrorText(JSON.stringify(record)));
  useLauncherStore.getState().setGameState("error");
}

export function onPatchLockedFile(payload: EventPayload<"patch:locked-file">): void {
  logger.warn(CATEGORY, `File locked: ${payload?.path ?? ""}`);
}

export interface PatchController {
  startPatch: typeof startPatch;
  startRepair: typeof startRepair;
  pausePatch: typeof pausePatch;
  resumePatch: typeof resumePatch;
  cancelPatch: typeof cancelPatch;
}

// Mounts the controller: follows the patch events while the calling screen is shown.
export function usePatchController(): PatchController {
  useEvents(CATEGORY, {
    "patch:progress": onPatchProgress,
    "patch:complete": onPatchComplete,
    "patch:paused": onPatchPaused,
    "patch:error": onPatchError,
    "patch:locked-file": onPatchLockedFile,
  });
  return { startPatch, startRepair, pausePatch, resumePatch, cancelPatch };
}
