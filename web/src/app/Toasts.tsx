// The toast area: a column at the bottom right, oldest first. It lies under an open dialog, so
// a notice never covers a dialog's buttons in a small window.
import { CheckCircle2, Info, X, XCircle } from "lucide-react";
import { useToastStore, type ToastType } from "../stores/toastStore";

const LOOK: Record<ToastType, { icon: typeof Info; color: string; border: string }> = {
  success: { icon: CheckCircle2, color: "text-status-success", border: "border-status-success/30" },
  error: { icon: XCircle, color: "text-status-error", border: "border-status-error/40" },
  info: { icon: Info, color: "text-[#7fefff]", border: "border-[rgba(0,229,255,0.3)]" },
};

export function Toasts() {
  const toasts = useToastStore((s) => s.toasts);
  const remove = useToastStore((s) => s.removeToast);
  if (toasts.length === 0) return null;
  return (
    <div className="pointer-events-none fixed bottom-4 right-4 z-40 flex w-[min(24rem,calc(100vw-2rem))] flex-col gap-2" aria-live="polite">
      {toasts.map((t) => {
        const look = LOOK[t.type];
        const Icon = look.icon;
        return (
          <div
            key={t.id}
            role={t.type === "error" ? "alert" : "status"}
            data-toast={t.type}
            className={`holo-panel pointer-events-auto flex items-start gap-3 border px-3 py-2.5 animate-slide-up ${look.border}`}
          >
            <Icon size={18} className={`mt-0.5 shrink-0 ${look.color}`} aria-hidden="true" />
            <p className="plain-text min-w-0 flex-1 text-sm text-text-primary">{t.message}</p>
            <button
              type="button"
              aria-label="Dismiss"
              title="Dismiss"
              onClick={() => remove(t.id)}
              className="shrink-0 rounded p-0.5 text-text-secondary hover:text-text-primary"
            >
              <X size={14} aria-hidden="true" />
            </button>
          </div>
        );
      })}
    </div>
  );
}
