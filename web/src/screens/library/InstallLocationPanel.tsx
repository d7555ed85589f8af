// The install location panel: the parent folder of the selected channel's installation, Browse to
// point the channel at another parent, and the free space there.
import { FolderSearch } from "lucide-react";
import { Button } from "../../components/Button";
import { moveInstallFolder } from "../../controllers/installController";
import { useDiskSpaceCheck } from "../../controllers/useDiskSpaceCheck";
import { openFolderDialog } from "../../framework/dialog";
import { logger } from "../../lib/logger";
import { useInstallStore } from "../../stores/installStore";
import { useLauncherStore } from "../../stores/launcherStore";
import { formatFreeSpace, LOCATION_REQUIRED_BYTES, locationFolder, locationParent } from "./installLocation";
import { errorText } from "../../lib/errorText";

export async function browseInstallLocation(): Promise<void> {
  let chosen: string | null;
  try {
    chosen = await openFolderDialog();
  } catch (e) {
    logger.error("library", "Failed to open folder picker", { error: errorText(e) });
    return;
  }
  const channel = useLauncherStore.getState().selectedChannel;
  if (typeof chosen !== "string" || chosen === "" || !channel) return;
  const resolved = locationFolder(chosen, channel);
  logger.info("library", "Install path selected", { parent: chosen, resolved });
  await moveInstallFolder(channel, resolved);
}

export function InstallLocationPanel() {
  useDiskSpaceCheck(LOCATION_REQUIRED_BYTES);
  const installPath = useInstallStore((s) => s.installPath);
  const available = useInstallStore((s) => s.diskSpaceAvailable);
  const sufficient = useInstallStore((s) => s.diskSpaceSufficient);
  const channel = useLauncherStore((s) => s.selectedChannel);
  const parent = installPath ? locationParent(installPath, channel) : null;

  return (
    <section className="holo-panel p-5 max-lg:p-4" aria-labelledby="install-location-title">
      <h2 id="install-location-title" className="mb-3 font-display text-xs font-semibold uppercase tracking-[0.2em] text-text-primary">
        Install Location
      </h2>
      <div className="flex items-center gap-2">
        <div className="vx-input min-w-0 flex-1 truncate font-mono" title={parent ?? undefined} data-testid="install-location-parent">
          {parent ?? <span className="text-text-secondary">No path selected</span>}
        </div>
        <Button variant="secondary" onClick={() => void browseInstallLocation()} icon={<FolderSearch size={16} aria-hidden="true" />}>
          Browse
        </Button>
      </div>
      {installPath && channel && (
        <p className="mt-2 text-xs text-text-secondary">
          Files stored in: <span className="break-all font-mono text-text-primary">{installPath}</span>
        </p>
      )}
      {available !== null && (
        <p className={`mt-1 text-xs ${sufficient ? "text-status-success" : "text-status-error"}`} data-testid="install-location-space">
          {formatFreeSpace(available)} available{sufficient ? "" : " — insufficient disk space"}
        </p>
      )}
    </section>
  );
}
