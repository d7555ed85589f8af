// Fills the install store's `installedManifest` for the Library's information panel: the
// launcher's record of the selected channel's installation, with the size of the channel's
// manifest when the installed version is the version the launcher gives that manifest. Read when the screen is shown
// and whenever the channel, the installed version or the install state changes.
import { getLocalState, type LocalStateSnapshot } from "../../framework/commands/state";
import { useAsyncEffect } from "../../hooks/useMounted";
import { logger } from "../../lib/logger";
import { fetchChannelManifest, launcherVersionOf } from "../../lib/manifest";
import { type InstalledManifestInfo, useInstallStore } from "../../stores/installStore";
import { useLauncherStore } from "../../stores/launcherStore";
import { errorText } from "../../lib/errorText";

function recordOf(state: LocalStateSnapshot | null, channel: string): InstalledManifestInfo | null {
  const r = state?.installedManifests?.[channel];
  if (typeof r !== "object" || r === null || typeof r.version !== "string") return null;
  return { version: r.version, buildId: String(r.buildId ?? ""), manifestHash: String(r.manifestHash ?? "") };
}

export function useInstalledManifest(): void {
  const channel = useLauncherStore((s) => s.selectedChannel);
  const installedVersion = useInstallStore((s) => s.installedVersion);
  const installState = useInstallStore((s) => s.installState);

  useAsyncEffect((current) => {
    const install = () => useInstallStore.getState();
    if (!channel || installState === "not-installed") {
      install().setInstalledManifest(null);
      return;
    }
    void (async () => {
      let record: InstalledManifestInfo | null;
      try {
        record = recordOf(await getLocalState(), channel);
      } catch (e) {
        logger.warn("library", `Failed to read the installed manifest record: ${errorText(e)}`);
        return;
      }
      if (!current()) return;
      if (!record) {
        install().setInstalledManifest(null);
        return;
      }
      try {
        const plan = await fetchChannelManifest(channel);
        if (launcherVersionOf(plan) === record.version) record = { ...record, totalSize: plan.totalSize };
      } catch {
        // The size stays unknown.
      }
      if (current()) install().setInstalledManifest(record);
    })();
  }, [channel, installedVersion, installState]);
}
