// What the window shows while a kept session is restored: the title bar (so the window can be
// moved and closed) and the frame, a note once an attempt has failed, and, when the server could not be
// reached at all, a notice with "Try Again" (the kept session stays for it).
import { RefreshCw, WifiOff } from "lucide-react";
import { TitleBar, useDragRegion } from "../../app/TitleBar";
import { BorderFrame } from "../../components/BorderFrame";
import { Button } from "../../components/Button";
import { Spinner } from "../../components/Spinner";
import { explainError } from "../../lib/errorText";
import { RESTORE_ATTEMPTS, type SessionRestore } from "../../hooks/useSessionRestore";
import { LinkButton } from "./formParts";

export const UNREACHABLE_TITLE = "Cannot reach the server";
export const UNREACHABLE_TEXT =
  "Your saved session could not be checked because the Vexmoor server cannot be reached. You are still signed in: try again once the server is back.";

function Detail({ error }: { error: unknown }) {
  const { summary, detail } = explainError(error);
  return (
    <p className="plain-text break-words text-xs text-text-secondary" data-testid="restore-detail">
      {summary}
      {detail !== null && <span className="mt-1 block font-mono">{detail}</span>}
    </p>
  );
}

function Retrying({ restore }: { restore: SessionRestore }) {
  if (restore.failedAttempts === 0) return null;
  return (
    <div className="flex flex-col gap-3" role="status" data-testid="restore-retrying">
      <p className="flex items-center justify-center gap-2 text-sm text-text-primary">
        <Spinner />
        Cannot reach the server. Trying again ({restore.failedAttempts + 1} of {RESTORE_ATTEMPTS})…
      </p>
      <Detail error={restore.error} />
    </div>
  );
}

function Unreachable({ restore }: { restore: SessionRestore }) {
  return (
    <div className="flex flex-col gap-4" role="alert" data-testid="restore-unreachable">
      <h1 className="flex items-center justify-center gap-2 font-display text-base font-bold uppercase tracking-[0.2em] text-text-primary">
        <WifiOff size={18} className="shrink-0 text-status-error" aria-hidden="true" />
        {UNREACHABLE_TITLE}
      </h1>
      <p className="text-sm text-text-primary">{UNREACHABLE_TEXT}</p>
      <Detail error={restore.error} />
      <Button className="w-full justify-center" onClick={restore.retry} icon={<RefreshCw size={16} aria-hidden="true" />}>
        Try Again
      </Button>
      <div className="flex justify-center">
        <LinkButton onClick={restore.signInInstead}>Sign in with another account</LinkButton>
      </div>
      <BorderFrame />
    </div>
  );
}

export function SessionRestoreScreen({ restore }: { restore: SessionRestore }) {
  const onDrag = useDragRegion();
  const unreachable = restore.phase === "unreachable";
  const shown = unreachable || restore.failedAttempts > 0;
  return (
    <div className="relative flex h-full flex-col bg-background bg-space-gradient" data-testid="session-restore">
      <TitleBar />
      <div data-drag-region onMouseDown={onDrag} className="drag-region flex min-h-0 flex-1 overflow-y-auto p-6 max-sm:p-3">
        {shown && (
          <div className="holo-panel-glow corner-brackets m-auto w-full max-w-md p-6 text-center" data-no-drag>
            {unreachable ? <Unreachable restore={restore} /> : <Retrying restore={restore} />}
          </div>
        )}
      </div>
      <BorderFrame />
    </div>
  );
}
