// Pieces shared by the sign-in forms: the error box, a labelled field, the link-styled button.
import type { ReactNode } from "react";
import { AlertCircle } from "lucide-react";

export function FormError({ message }: { message: string | null }) {
  if (!message) return null;
  return (
    <div role="alert" className="flex items-start gap-2 rounded border border-status-error/50 bg-status-error/10 px-3 py-2 text-left text-sm text-status-error [@media(max-height:560px)]:py-1">
      <AlertCircle size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
      <span className="plain-text">{message}</span>
    </div>
  );
}

export function Notice({ children }: { children: ReactNode }) {
  return <div className="rounded border border-accent-gold/50 bg-accent-gold/10 px-3 py-2 text-left text-sm text-accent-gold">{children}</div>;
}

export function Field({ label, htmlFor, children }: { label: string; htmlFor: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1 text-left [@media(max-height:560px)]:gap-0.5">
      <label htmlFor={htmlFor} className="text-xs font-semibold uppercase tracking-widest text-text-secondary">
        {label}
      </label>
      {children}
    </div>
  );
}

export function LinkButton({ onClick, children, disabled }: { onClick: () => void; children: ReactNode; disabled?: boolean }) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      className="text-sm text-text-secondary underline-offset-4 transition-colors hover:text-text-primary hover:underline disabled:cursor-not-allowed disabled:opacity-60 disabled:no-underline"
    >
      {children}
    </button>
  );
}

