// The signed-in layout's two polls: the service status every minute and the launcher
// configuration's channels every 15 seconds. Failures never reach the player.
import { useCallback } from "react";
import { fetchLauncherConfig, fetchServiceStatus } from "../lib/api/launcher";
import { logger } from "../lib/logger";
import { useLauncherStore } from "../stores/launcherStore";
import { useVisibleInterval } from "./useVisibleInterval";

export const SERVICE_STATUS_PERIOD_MS = 60000;
export const CONFIG_PERIOD_MS = 15000;

export function useStatusPolls(): void {
  const pollStatus = useCallback(async () => {
    try {
      useLauncherStore.getState().setServiceStatus(await fetchServiceStatus());
    } catch (e) {
      logger.warn("status-poll", "Failed to fetch service status", e);
    }
  }, []);
  const pollConfig = useCallback(async () => {
    try {
      const config = await fetchLauncherConfig();
      useLauncherStore.getState().setChannels(config.channels);
    } catch {
      // The last good channels stay.
    }
  }, []);
  useVisibleInterval(pollStatus, SERVICE_STATUS_PERIOD_MS);
  useVisibleInterval(pollConfig, CONFIG_PERIOD_MS);
}
