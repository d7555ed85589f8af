// What the Play flow shows over the Home screen: the pre-flight dialog, the settings prompt, the
// "Launch Failed" banner and the crash notice.
import { AlertTriangle, RefreshCw, Settings, Skull, Wrench, X } from "lucide-react";
import { Button } from "../../components/Button";
import { Modal } from "../../components/Modal";

export function PreflightDialog({ lines, onCancel, onLaunch }: { lines: string[] | null; onCancel: () => void; onLaunch: () => void }) {
  return (
    <Modal
      open={lines !== null}
      onClose={onCancel}
      title={
        <span className="flex items-center gap-2">
          <AlertTriangle size={16} aria-hidden="true" className="text-accent-gold" />
          Preflight Warnings
        </span>
      }
      footer={
        <>
          <Button variant="secondary" onClick={onCancel}>
            Cancel
          </Button>
          <Button variant="gold" onClick={onLaunch}>
            Launch Anyway
          </Button>
        </>
      }
    >
      <ul className="flex flex-col gap-2" data-testid="preflight-lines">
        {(lines ?? []).map((line, i) => (
          <li key={i} className="plain-text flex items-start gap-2 text-sm text-text-primary">
            <AlertTriangle size={14} aria-hidden="true" className="mt-0.5 shrink-0 text-accent-gold" />
            <span>{line}</span>
          </li>
        ))}
      </ul>
    </Modal>
  );
}

export function SettingsPrompt({ open, onOpenSettings, onSkip, onClose }: { open: boolean; onOpenSettings: () => void; onSkip: () => void; onClose: () => void }) {
  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Configure Game Settings"
      footer={
        <>
          <Button variant="secondary" onClick={onSkip}>
            Skip
          </Button>
          <Button onClick={onOpenSettings} icon={<Settings size={16} aria-hidden="true" />}>
            Open Settings
          </Button>
        </>
      }
    >
      <p className="text-sm text-text-primary">
        Before your first launch, we recommend configuring your display settings (resolution, windowed/borderless mode, FPS limit) for the best experience.
      </p>
    </Modal>
  );
}

export function ErrorBanner({ text, onClose, onRepair }: { text: string; onClose: () => void; onRepair: (() => void) | null }) {
  return (
    <div role="alert" data-testid="launch-error" className="holo-panel-glow w-96 max-w-full border-status-error/70 p-4 animate-slide-up">
      <div className="flex items-start gap-3">
        <AlertTriangle size={18} aria-hidden="true" className="mt-0.5 shrink-0 text-status-error" />
        <div className="min-w-0 flex-1">
          <h3 className="font-display text-xs font-bold uppercase tracking-[0.2em] text-status-error">Launch Failed</h3>
          <p className="plain-text mt-1 text-sm text-text-primary">{text}</p>
          {onRepair && (
            <Button variant="danger" className="mt-3" onClick={onRepair} icon={<Wrench size={14} aria-hidden="true" />}>
              Repair Game Files
            </Button>
          )}
        </div>
        <button type="button" aria-label="Close" title="Close" onClick={onClose} className="rounded p-1 text-text-secondary hover:text-text-primary">
          <X size={16} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}

export function crashText(lastExitCode: number | null, lastCrashAt: string | null): string {
  let text = "The game exited unexpectedly";
  if (lastExitCode !== null) text += ` with exit code ${lastExitCode}`;
  text += ".";
  if (lastCrashAt) text += " Check the Support page for troubleshooting help.";
  return text;
}

// A strip above the Patch Status bar: it takes its own room, so nothing on Home is covered.
export function CrashNotice({ text, onRelaunch, onDismiss }: { text: string; onRelaunch: () => void; onDismiss: () => void }) {
  return (
    <section
      role="alert"
      data-testid="crash-notice"
      className="holo-panel-glow mx-4 mb-2 flex flex-wrap items-center gap-x-4 gap-y-2 border-status-error/70 px-4 py-2 animate-slide-up max-md:mx-2"
    >
      <div className="flex min-w-0 flex-1 items-start gap-3">
        <Skull size={18} aria-hidden="true" className="mt-0.5 shrink-0 text-status-error" />
        <div className="min-w-0">
          <h3 className="font-display text-xs font-bold uppercase tracking-[0.2em] text-status-error">Game Crashed</h3>
          <p className="mt-0.5 text-sm text-text-primary">{text}</p>
        </div>
      </div>
      <div className="flex shrink-0 gap-2">
        <Button variant="danger" onClick={onRelaunch} icon={<RefreshCw size={14} aria-hidden="true" />}>
          Relaunch
        </Button>
        <Button variant="secondary" onClick={onDismiss}>
          Dismiss
        </Button>
      </div>
    </section>
  );
}
