// The free space of the selected channel's installation folder, kept in the install store so
// every part of the page sees it. Checked when the user mounts and whenever the folder or the
// required amount changes; an answer for an earlier folder, or one arriving after the user went
// away, is dropped. The install controller makes the check and keeps its answer; the hook stands
// beside it, above the hooks it uses.
import { refreshDiskSpace } from "./installController";
import { useInstallStore } from "../stores/installStore";
import { useAsyncEffect } from "../hooks/useMounted";

export function useDiskSpaceCheck(requiredBytes: number): void {
  const installPath = useInstallStore((s) => s.installPath);
  useAsyncEffect((current) => {
    void refreshDiskSpace(installPath, requiredBytes, current);
  }, [installPath, requiredBytes]);
}
