// The shared dialog: a darkened layer over the whole page with a centred panel, its title and a
// "Close" button. Escape, a click on the backdrop and the button call onClose, unless the
// dialog is locked (it then cannot be closed by the player). A dialog whose closing means a
// choice (`closeOnOutside` false) closes only through its own buttons.
import { X } from "lucide-react";
import { useEffect, useId, useRef, type ReactNode } from "react";

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  locked?: boolean;
  closeOnOutside?: boolean;
  footer?: ReactNode;
  width?: "sm" | "md" | "lg";
}

const WIDTH = { sm: "max-w-sm", md: "max-w-lg", lg: "max-w-2xl" };

export function Modal({ open, onClose, title, children, locked = false, closeOnOutside = true, footer, width = "md" }: ModalProps) {
  const titleId = useId();
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const panel = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open || locked || !closeOnOutside) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onCloseRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, locked, closeOnOutside]);

  useEffect(() => {
    if (open) panel.current?.focus();
  }, [open]);

  if (!open) return null;
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/70 p-4 backdrop-blur-[4px] animate-fade-in"
      data-testid="modal-backdrop"
      onMouseDown={(e) => {
        if (!locked && closeOnOutside && e.target === e.currentTarget) onCloseRef.current();
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className={`holo-panel-glow corner-brackets flex max-h-[calc(100vh-2rem)] w-full ${WIDTH[width]} flex-col outline-none animate-slide-up`}
      >
        <div className="flex shrink-0 items-center justify-between gap-3 border-b border-[rgba(0,229,255,0.12)] px-5 py-3">
          <h2 id={titleId} className="font-display text-sm font-semibold uppercase tracking-widest text-text-primary">
            {title}
          </h2>
          {!locked && (
            <button
              type="button"
              aria-label="Close"
              title="Close"
              onClick={() => onCloseRef.current()}
              className="rounded p-1 text-text-secondary transition-colors hover:bg-surface-hover hover:text-text-primary"
            >
              <X size={16} aria-hidden="true" />
            </button>
          )}
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4">{children}</div>
        {footer && <div className="flex shrink-0 flex-wrap justify-end gap-2 border-t border-border/60 px-5 py-3">{footer}</div>}
      </div>
    </div>
  );
}
