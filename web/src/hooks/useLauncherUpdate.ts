// The launcher's self-update as the page drives it: the minimum-version rule, checks 5 s after
// start and then every 10 minutes (a failed check is repeated 30 s later), the update events,
// the download and the dismissal. A plain timer: it does not pause while the window is hidden.
import { useCallback, useRef, useState } from "react";
import { getLauncherVersion } from "../framework/bridge";
import type { UpdateProgress } from "../framework/commands/events";
import { checkForUpdate, dismissUpdate, downloadAndInstallUpdate } from "../framework/commands/updater";
import { logger } from "../lib/logger";
import { compareVersions } from "../lib/version";
import { useLauncherStore } from "../stores/launcherStore";
import { useEvents } from "./useEvents";
import { useAsyncEffect, useMounted } from "./useMounted";
import { errorText } from "../lib/errorText";

export interface UpdateState {
  available: boolean;
  version: string | null;
  mandatory: boolean;
  notes: string | null;
  downloading: boolean;
  progress: UpdateProgress | null;
  restarting: boolean;
  error: string | null;
  belowMinimum: boolean;
}

export const INITIAL_UPDATE_STATE: UpdateState = {
  available: false,
  version: null,
  mandatory: false,
  notes: null,
  downloading: false,
  progress: null,
  restarting: false,
  error: null,
  belowMinimum: false,
};

export const FIRST_CHECK_DELAY_MS = 5000;
export const CHECK_PERIOD_MS = 600000;
export const RETRY_DELAY_MS = 30000;
export const BELOW_MINIMUM_NOTES = "Your launcher version is no longer supported. Please update to continue.";

const text = (v: unknown) => (v === undefined || v === null ? null : String(v));

// An offer from a check or an event: version and notes take the latest value; mandatory, once
// true, stays true.
function offer(s: UpdateState, o: { version: string | null; notes: string | null; mandatory: boolean }): UpdateState {
  return { ...s, available: true, version: text(o.version), notes: text(o.notes), mandatory: s.mandatory || o.mandatory === true };
}

export function useLauncherUpdate() {
  const [updateState, setUpdateState] = useState<UpdateState>(INITIAL_UPDATE_STATE);
  const latest = useRef(updateState);
  latest.current = updateState;
  const mounted = useMounted();
  const config = useLauncherStore((s) => s.config);

  // The minimum version, again whenever the configuration changes.
  useAsyncEffect((current) => {
    const minimum = config?.minimumLauncherVersion;
    if (!config || !minimum) return;
    getLauncherVersion()
      .then((running) => {
        if (!current()) return;
        if (compareVersions(String(running), minimum) < 0) {
          logger.warn("updater", `Current version ${running} is below minimum ${minimum}`);
          setUpdateState((s) => ({
            ...s,
            available: true,
            mandatory: true,
            belowMinimum: true,
            version: config.latestLauncherVersion,
            notes: BELOW_MINIMUM_NOTES,
          }));
        }
      })
      .catch((e) => {
        if (current()) logger.error("updater", `Failed to check version: ${errorText(e)}`);
      });
  }, [config]);

  // Checks.
  useAsyncEffect((current) => {
    let retry: ReturnType<typeof setTimeout> | null = null;
    let every: ReturnType<typeof setInterval> | null = null;
    const check = async () => {
      try {
        const answer = await checkForUpdate();
        if (!current()) return;
        if (answer && answer.available === true) {
          logger.info("updater", `Update available: v${answer.version}`, { mandatory: answer.mandatory === true });
          setUpdateState((s) => offer(s, answer));
        }
      } catch (e) {
        if (!current()) return;
        logger.error("updater", `Update check failed: ${errorText(e)}`);
        if (retry === null)
          retry = setTimeout(() => {
            retry = null;
            void check();
          }, RETRY_DELAY_MS);
      }
    };
    const first = setTimeout(() => {
      void check();
      every = setInterval(() => void check(), CHECK_PERIOD_MS);
    }, FIRST_CHECK_DELAY_MS);
    return () => {
      clearTimeout(first);
      if (every !== null) clearInterval(every);
      if (retry !== null) clearTimeout(retry);
    };
  }, []);

  useEvents("updater", {
    "update:available": (p) => setUpdateState((s) => offer(s, p)),
    "update:download-progress": (p) => setUpdateState((s) => ({ ...s, downloading: true, progress: p })),
    "update:ready": () => setUpdateState((s) => ({ ...s, downloading: false, restarting: true })),
  });

  const downloadAndInstall = useCallback(async () => {
    setUpdateState((s) => ({ ...s, downloading: true, error: null }));
    try {
      await downloadAndInstallUpdate();
    } catch (e) {
      const message = errorText(e);
      logger.error("updater", `Download failed: ${message}`);
      if (mounted()) setUpdateState((s) => ({ ...s, downloading: false, error: message }));
    }
  }, [mounted]);

  const dismiss = useCallback(async () => {
    const s = latest.current;
    if (s.mandatory) return;
    if (s.version) {
      try {
        await dismissUpdate({ version: s.version });
      } catch (e) {
        logger.error("updater", `Dismiss failed: ${errorText(e)}`);
      }
    }
    // An offer that turned mandatory meanwhile stays.
    if (mounted()) setUpdateState((now) => (now.mandatory ? now : INITIAL_UPDATE_STATE));
  }, [mounted]);

  return { updateState, downloadAndInstall, dismiss };
}
