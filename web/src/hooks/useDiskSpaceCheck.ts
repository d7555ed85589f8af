// The free space of the selected channel's installation folder, kept in the install store so
// every part of the page sees it. Checked when the user mounts and whenever the folder or the
// required amount changes; an answer for an earlier folder, or one arriving after the user went
// away, is dropped.
import { checkDiskSpace } from "../framework/commands/fs";
import { errorText } from "../lib/errorText";
import { logger } from "../lib/logger";
import { useInstallStore } from "../stores/installStore";
import { useAsyncEffect } from "./useMounted";

export function useDiskSpaceCheck(requiredBytes: number): void {
  const installPath = useInstallStore((s) => s.installPath);
  useAsyncEffect((current) => {
    const store = useInstallStore.getState();
    if (!installPath) {
      store.setDiskSpace(null, true);
      return;
    }
    checkDiskSpace({ path: installPath, requiredBytes })
      .then((r) => {
        if (!current()) return;
        const available = typeof r?.available === "number" ? r.available : null;
        const sufficient = r?.sufficient === true;
        useInstallStore.getState().setDiskSpace(available, sufficient);
        logger.debug("diskSpace", "Disk space checked", { path: installPath, available, sufficient });
      })
      .catch((e: unknown) => {
        if (current()) logger.error("diskSpace", "Failed to check disk space", { error: errorText(e) });
      });
  }, [installPath, requiredBytes]);
}
