// The migration from an older launcher: after each sign-in (once per launcher state) the older
// launcher's installations are looked for; those the player ticks are recorded as the channels'
// folders in place, and the files their manifests do not list may be removed. Every way of
// closing the dialog marks the migration handled.
import { useCallback, useRef, useState } from "react";
import { deleteInstallFiles, detectLegacyInstalls, scanInstallExtras } from "../../framework/commands/fs";
import { adoptInstallFolder } from "../../controllers/installController";
import { getLocalState, markLegacyMigrationHandled } from "../../framework/commands/state";
import { useAsyncEffect } from "../../hooks/useMounted";
import { errorText, playerErrorText } from "../../lib/errorText";
import { storedInstallPath } from "../../lib/localState";
import { logger } from "../../lib/logger";
import { useAuthStore } from "../../stores/authStore";
import { type AdoptedInstall, channelNameOf, type DetectedInstall, readDetected, readExtras } from "./migration";

const CATEGORY = "migration";

export type MigrationStep = "detect" | "extras" | "done";

export interface MigrationState {
  open: boolean;
  step: MigrationStep;
  installs: DetectedInstall[];
  ticked: ReadonlySet<string>;
  adopting: boolean;
  error: string | null;
  results: AdoptedInstall[];
  removing: boolean;
}

const CLOSED: MigrationState = { open: false, step: "detect", installs: [], ticked: new Set(), adopting: false, error: null, results: [], removing: false };

async function markHandled(warnOnFailure: boolean): Promise<void> {
  try {
    await markLegacyMigrationHandled();
  } catch (e) {
    if (warnOnFailure) logger.warn(CATEGORY, `Failed to mark migration handled: ${errorText(e)}`);
  }
}

export function useLegacyMigration() {
  const status = useAuthStore((s) => s.status);
  const [state, setState] = useState<MigrationState>(CLOSED);
  const live = useRef(state);
  live.current = state;

  useAsyncEffect((current) => {
    if (status !== "authenticated") return;
    void (async () => {
      try {
        const local = await getLocalState();
        if (!current()) return;
        if (local?.legacyMigrationHandled === true) {
          logger.debug(CATEGORY, "Legacy migration already handled — skipping prompt");
          return;
        }
        const detected = readDetected(await detectLegacyInstalls());
        if (!current()) return;
        const kept = detected.filter((i) => storedInstallPath(local, channelNameOf(i.channel)) !== i.sourcePath);
        if (kept.length === 0) {
          logger.info(CATEGORY, "No legacy installs to migrate");
          await markHandled(false);
          return;
        }
        logger.info(CATEGORY, `Detected ${kept.length} legacy install(s)`, { channels: kept.map((i) => i.channel) });
        setState({ ...CLOSED, open: true, installs: kept, ticked: new Set(kept.map((i) => i.channel)) });
      } catch (e) {
        if (current()) logger.warn(CATEGORY, `Legacy detection failed: ${errorText(e)}`);
      }
    })();
  }, [status]);

  const toggleInstall = useCallback((channel: string) => {
    setState((s) => {
      const ticked = new Set(s.ticked);
      if (ticked.has(channel)) ticked.delete(channel);
      else ticked.add(channel);
      return { ...s, ticked };
    });
  }, []);

  const adopt = useCallback(async () => {
    const { installs, ticked, adopting } = live.current;
    if (ticked.size === 0 || adopting) return;
    setState((s) => ({ ...s, adopting: true, error: null }));
    const results: AdoptedInstall[] = [];
    let failure: string | null = null;
    for (const install of installs) {
      if (!ticked.has(install.channel)) continue;
      const tag = install.channel;
      const name = channelNameOf(tag);
      try {
        await adoptInstallFolder(name, install.sourcePath);
      } catch (e) {
        logger.error(CATEGORY, `Adoption failed: ${errorText(e)}`);
        failure = playerErrorText(e);
        break;
      }
      logger.info(CATEGORY, `Adopted ${tag} → ${install.sourcePath}`);
      let extras: AdoptedInstall["extras"] = [];
      try {
        extras = readExtras(await scanInstallExtras({ installPath: install.sourcePath, channel: tag, allowedFiles: [] }));
      } catch (e) {
        logger.warn(CATEGORY, `Extras scan failed for ${tag}: ${errorText(e)}`);
      }
      results.push({ channel: tag, sourcePath: install.sourcePath, extras, toRemove: new Set() });
    }
    setState((s) => {
      if (failure !== null) return { ...s, adopting: false, error: failure };
      return { ...s, adopting: false, results, step: results.some((r) => r.extras.length > 0) ? "extras" : "done" };
    });
  }, []);

  const toggleExtra = useCallback((index: number, path: string) => {
    setState((s) => ({
      ...s,
      results: s.results.map((r, i) => {
        if (i !== index) return r;
        const toRemove = new Set(r.toRemove);
        if (toRemove.has(path)) toRemove.delete(path);
        else toRemove.add(path);
        return { ...r, toRemove };
      }),
    }));
  }, []);

  const toggleAllExtras = useCallback((index: number) => {
    setState((s) => ({
      ...s,
      results: s.results.map((r, i) => {
        if (i !== index) return r;
        const all = r.extras.every((f) => r.toRemove.has(f.path));
        return { ...r, toRemove: all ? new Set<string>() : new Set(r.extras.map((f) => f.path)) };
      }),
    }));
  }, []);

  const removeExtras = useCallback(async () => {
    const { results, removing } = live.current;
    if (removing) return;
    setState((s) => ({ ...s, removing: true }));
    for (const r of results) {
      if (r.toRemove.size === 0) continue;
      const files = Array.from(r.toRemove);
      try {
        const answer = await deleteInstallFiles({ installPath: r.sourcePath, files });
        const removed = Array.isArray(answer?.removed) ? answer.removed.length : 0;
        const failed = Array.isArray(answer?.failed) ? answer.failed.length : 0;
        logger.info(CATEGORY, `Removed ${removed}/${files.length} extras from ${r.channel} (${failed} failed)`);
      } catch (e) {
        logger.error(CATEGORY, `delete_install_files failed for ${r.channel}: ${errorText(e)}`);
      }
    }
    setState((s) => ({ ...s, step: "done", removing: false }));
  }, []);

  const skipExtras = useCallback(() => setState((s) => (s.removing ? s : { ...s, step: "done" })), []);

  const close = useCallback(() => {
    if (live.current.adopting || live.current.removing) return;
    setState((s) => ({ ...s, open: false, step: "detect", results: [], error: null }));
    void markHandled(true);
  }, []);

  return { state, toggleInstall, adopt, toggleExtra, toggleAllExtras, removeExtras, skipExtras, close };
}

export type LegacyMigration = ReturnType<typeof useLegacyMigration>;
