// The Library's information panel: channel, folder, versions, size and the install state of the
// screen's own check, with a button that opens the installation folder.
import { FolderOpen } from "lucide-react";
import { Button } from "../../components/Button";
import { openPath } from "../../framework/commands/fs";
import { channelName } from "../../lib/channels";
import { formatBytes } from "../../lib/format";
import { logger } from "../../lib/logger";
import { useInstallStore } from "../../stores/installStore";
import { useLauncherStore } from "../../stores/launcherStore";
import { errorText } from "../../lib/errorText";

export async function openInstallFolder(path: string): Promise<void> {
  try {
    await openPath({ path });
  } catch (e) {
    logger.error("fs", `Failed to open path: ${path}`, { error: errorText(e) });
  }
}

function Row({ label, value, mono = false }: { label: string; value: string; mono?: boolean }) {
  return (
    <div className="flex gap-4 border-b border-border/40 py-1.5 last:border-b-0">
      <dt className="w-40 shrink-0 text-xs font-semibold uppercase tracking-widest text-text-secondary max-sm:w-28">{label}</dt>
      <dd className={`min-w-0 flex-1 break-all text-sm text-text-primary ${mono ? "font-mono" : ""}`}>{value}</dd>
    </div>
  );
}

export const CHECKING_TEXT = "Checking…";

// `checkedState` is the screen's own check's answer, null until it has answered.
export function InstallInfoPanel({ checkedState }: { checkedState: string | null }) {
  const channel = useLauncherStore((s) => s.selectedChannel);
  const installPath = useInstallStore((s) => s.installPath);
  const installedVersion = useInstallStore((s) => s.installedVersion);
  const manifest = useInstallStore((s) => s.installedManifest);
  return (
    <section className="holo-panel p-5 max-lg:p-4" aria-labelledby="install-info-title">
      <h2 id="install-info-title" className="mb-3 font-display text-xs font-semibold uppercase tracking-[0.2em] text-text-primary">
        Installation Info
      </h2>
      <dl data-testid="install-info">
        <Row label="Channel" value={channel ? channelName(channel) : "None"} />
        <Row label="Install Path" value={installPath ?? "Not set"} mono />
        <Row label="Installed Version" value={installedVersion ?? "None"} mono />
        <Row label="Manifest Version" value={manifest?.version ?? "N/A"} mono />
        <Row label="Install Size" value={typeof manifest?.totalSize === "number" ? formatBytes(manifest.totalSize, "TB") : "N/A"} />
        <Row label="Status" value={checkedState === null ? CHECKING_TEXT : checkedState.replaceAll("-", " ")} />
      </dl>
      {installPath && (
        <Button variant="secondary" className="mt-3" onClick={() => void openInstallFolder(installPath)} icon={<FolderOpen size={16} aria-hidden="true" />}>
          Open Install Folder
        </Button>
      )}
    </section>
  );
}
