// Keeps the install store's `installedManifest` for the Library's information panel (the install
// controller reads and keeps it): read when the screen is shown and whenever the channel, the
// installed version or the install state changes.
import { loadInstalledManifest } from "../../controllers/installController";
import { useAsyncEffect } from "../../hooks/useMounted";
import { useInstallStore } from "../../stores/installStore";
import { useLauncherStore } from "../../stores/launcherStore";

export function useInstalledManifest(): void {
  const channel = useLauncherStore((s) => s.selectedChannel);
  const installedVersion = useInstallStore((s) => s.installedVersion);
  const installState = useInstallStore((s) => s.installState);

  useAsyncEffect((current) => {
    void loadInstalledManifest(channel, installState, current);
  }, [channel, installedVersion, installState]);
}
