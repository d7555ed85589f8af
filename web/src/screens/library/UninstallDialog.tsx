// The uninstall confirmation: what is deleted and where; stays open with the error when the
// launcher refuses or fails.
import { AlertTriangle, Trash2 } from "lucide-react";
import { Button } from "../../components/Button";
import { Modal } from "../../components/Modal";
import { channelName, DEFAULT_CHANNEL } from "../../lib/channels";


export interface UninstallDialogProps {
  channel: string | null;
  installPath: string | null;
  running: boolean;
  error: string | null;
  onConfirm: () => void;
  onCancel: () => void;
}

export function UninstallDialog({ channel, installPath, running, error, onConfirm, onCancel }: UninstallDialogProps) {
  const label = channelName(channel ?? DEFAULT_CHANNEL);
  const footer = (
    <>
      <Button variant="secondary" disabled={running} onClick={onCancel}>
        Cancel
      </Button>
      <Button variant="danger" loading={running} onClick={onConfirm} icon={<Trash2 size={16} aria-hidden="true" />}>
        {running ? "Uninstalling…" : "Uninstall"}
      </Button>
    </>
  );
  return (
    <Modal open locked={running} onClose={onCancel} title={<span className="text-status-error">Uninstall {label}</span>} footer={footer} width="md">
      <div className="flex flex-col gap-3 text-sm" data-testid="uninstall-dialog">
        <p className="text-text-primary">This will permanently delete all game files for {label} at:</p>
        <p className="break-all rounded border border-status-error/40 bg-status-error/5 px-3 py-2 font-mono text-text-primary">{installPath}</p>
        <p className="text-text-secondary">This action cannot be undone. You can reinstall later.</p>
        {error !== null && (
          <p role="alert" className="flex items-start gap-2 rounded border border-status-error/60 bg-status-error/10 px-3 py-2 text-status-error">
            <AlertTriangle size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
            <span className="plain-text min-w-0 break-words">{error}</span>
          </p>
        )}
      </div>
    </Modal>
  );
}
