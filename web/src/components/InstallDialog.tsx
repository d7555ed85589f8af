// The install dialog: where a channel's game files go before its first installation, the
// download size from the channel's manifest against the free space, and the choice recorded in
// the launcher's state before the opener starts the patch.
import { AlertTriangle, FolderOpen, HardDrive } from "lucide-react";
import { useState } from "react";
import { Button } from "./Button";
import { Modal } from "./Modal";
import { chooseInstallFolder } from "../controllers/installController";
import { checkDiskSpace } from "../framework/commands/fs";
import { getLocalState } from "../framework/commands/state";
import { openFolderDialog } from "../framework/dialog";
import { homeDir } from "../framework/path";
import { useAsyncEffect } from "../hooks/useMounted";
import { DEFAULT_CHANNEL } from "../lib/channels";
import { errorText, playerErrorText } from "../lib/errorText";
import { formatBytes } from "../lib/format";
import { storedInstallPath } from "../lib/localState";
import { logger } from "../lib/logger";
import { fetchChannelManifest } from "../lib/manifest";
import { installTarget, parentFromStoredPath } from "../lib/paths";
import { useLauncherStore } from "../stores/launcherStore";

const CATEGORY = "install-dialog";
// Asked of the disk check while the download size is unknown.
export const FALLBACK_REQUIRED_BYTES = 15e9;

export interface InstallDialogProps {
  open: boolean;
  onConfirm: (channel: string, installPath: string) => void;
  onCancel: () => void;
}

const size = (n: number) => formatBytes(n, "TB");

// Each opening starts afresh from the stored folder: nothing of an earlier opening (a Browse
// choice, a size, a disk check) carries over.
export function InstallDialog({ open, onConfirm, onCancel }: InstallDialogProps) {
  if (!open) return null;
  return <InstallDialogBody onConfirm={onConfirm} onCancel={onCancel} />;
}

function InstallDialogBody({ onConfirm, onCancel }: Omit<InstallDialogProps, "open">) {
  const selected = useLauncherStore((s) => s.selectedChannel);
  const channel = selected || DEFAULT_CHANNEL;
  const [parent, setParent] = useState<string | null>(null);
  const [required, setRequired] = useState(0);
  const [sizeLoading, setSizeLoading] = useState(false);
  const [sizeError, setSizeError] = useState<string | null>(null);
  const [available, setAvailable] = useState<number | null>(null);

  // The parent folder: derived from the channel's stored folder, else the home folder.
  useAsyncEffect((current) => {
    void (async () => {
      let found: string | null = null;
      try {
        const state = await getLocalState();
        const stored = storedInstallPath(state, channel);
        if (stored) found = parentFromStoredPath(stored, channel);
      } catch {
        // The default parent stays.
      }
      if (!found) {
        try {
          found = await homeDir();
        } catch (e) {
          logger.warn(CATEGORY, `Failed to resolve the home folder: ${errorText(e)}`);
          found = "/";
        }
      }
      if (current()) setParent(found);
    })();
  }, [channel]);

  // The download size from the channel's manifest.
  useAsyncEffect((current) => {
    setSizeLoading(true);
    setSizeError(null);
    fetchChannelManifest(channel)
      .then((plan) => {
        if (current()) setRequired(plan.totalSize);
      })
      .catch((e: unknown) => {
        logger.warn(CATEGORY, `Failed to fetch manifest size: ${errorText(e)}`);
        if (current()) {
          setRequired(0);
          setSizeError(playerErrorText(e));
        }
      })
      .finally(() => {
        if (current()) setSizeLoading(false);
      });
  }, [channel]);

  // The free space where the files would go.
  useAsyncEffect((current) => {
    if (parent === null) return;
    setAvailable(null);
    checkDiskSpace({
      path: parent,
      requiredBytes: required > 0 ? required : FALLBACK_REQUIRED_BYTES,
    })
      .then((r) => {
        if (current()) setAvailable(typeof r?.available === "number" ? r.available : null);
      })
      .catch(() => {
        if (current()) setAvailable(null);
      });
  }, [parent, required]);

  const target = parent === null ? null : installTarget(parent, channel);
  const insufficient = available !== null && required > 0 && available < required;

  const browse = async () => {
    try {
      const chosen = await openFolderDialog({ defaultPath: parent ?? undefined });
      if (typeof chosen === "string" && chosen !== "") setParent(chosen);
    } catch (e) {
      logger.warn(CATEGORY, `Folder picker failed: ${errorText(e)}`);
    }
  };

  const install = async () => {
    if (target === null) return;
    await chooseInstallFolder(channel, target);
    onConfirm(channel, target);
  };

  const footer = (
    <>
      <Button variant="secondary" onClick={onCancel}>
        Cancel
      </Button>
      <Button variant="primary" onClick={() => void install()} disabled={insufficient || sizeLoading || target === null}>
        Install
      </Button>
    </>
  );

  return (
    <Modal open onClose={onCancel} title="Install Vexmoor" footer={footer}>
      <div className="flex flex-col gap-4" data-testid="install-dialog">
        <div>
          <p className="mb-2 text-xs font-semibold uppercase tracking-widest text-text-secondary">Install Location</p>
          <div className="flex items-center gap-2">
            <div
              className="vx-input min-w-0 flex-1 truncate font-mono text-sm"
              title={parent ?? ""}
              data-testid="install-parent"
            >
              {parent ?? "..."}
            </div>
            <Button variant="secondary" onClick={() => void browse()} icon={<FolderOpen size={16} aria-hidden="true" />}>
              Browse
            </Button>
          </div>
          <p className="mt-2 text-xs text-text-secondary">
            Files will be installed to: <span className="break-all font-mono text-text-primary" data-testid="install-target">{target ?? "..."}</span>
          </p>
        </div>
        <div
          className={`flex flex-wrap items-center justify-between gap-2 rounded border px-3 py-2 text-sm ${
            insufficient ? "border-status-error" : "border-border"
          }`}
          data-testid="install-size-row"
        >
          <span className="flex items-center gap-2 text-text-secondary">
            <HardDrive size={16} aria-hidden="true" />
            Required: <span className="text-text-primary" data-testid="install-required">{sizeLoading ? "Calculating..." : size(required)}</span>
          </span>
          <span data-testid="install-available" className={available === null ? "text-text-secondary" : insufficient ? "text-status-error" : "text-status-success"}>
            {available === null ? "Checking..." : `${size(available)} available`}
          </span>
        </div>
        {sizeError && (
          <p className="flex items-start gap-2 text-sm text-status-error" role="alert" data-testid="install-size-error">
            <AlertTriangle size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
            <span>{sizeError}</span>
          </p>
        )}
        {insufficient && (
          <p className="flex items-start gap-2 text-sm text-status-error" role="alert">
            <AlertTriangle size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
            <span>Not enough disk space. Free up space or choose a different drive.</span>
          </p>
        )}
      </div>
    </Modal>
  );
}
