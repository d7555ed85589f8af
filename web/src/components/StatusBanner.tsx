// A full-width notice strip with an icon by type and, when dismissible, a "Dismiss" button that
// hides it until the layout is drawn anew.
import { AlertTriangle, Info, X } from "lucide-react";
import { useState, type ReactNode } from "react";

export type BannerType = "info" | "warning" | "error" | "maintenance";

const STYLE: Record<BannerType, { bg: string; border: string; text: string }> = {
  info: { bg: "rgba(0,229,255,.05)", border: "rgba(0,229,255,.25)", text: "#7fefff" },
  warning: { bg: "rgba(200,168,78,.05)", border: "rgba(200,168,78,.3)", text: "#e0c27a" },
  error: { bg: "rgba(255,23,68,.05)", border: "rgba(255,23,68,.3)", text: "#ff8a9b" },
  maintenance: { bg: "rgba(124,77,255,.05)", border: "rgba(124,77,255,.35)", text: "#b9a2ff" },
};

export function StatusBanner({ type, message, dismissible = true }: { type: BannerType; message: ReactNode; dismissible?: boolean }) {
  const [hidden, setHidden] = useState(false);
  if (hidden) return null;
  const s = STYLE[type];
  const Icon = type === "info" ? Info : AlertTriangle;
  return (
    <div
      role={type === "info" ? "status" : "alert"}
      data-banner={type}
      className="flex shrink-0 items-center gap-3 border-b px-4 py-2 text-sm"
      style={{ background: s.bg, borderColor: s.border, color: s.text }}
    >
      <Icon size={16} className="shrink-0" aria-hidden="true" />
      <span className="plain-text min-w-0 flex-1">{message}</span>
      {dismissible && (
        <button
          type="button"
          aria-label="Dismiss"
          title="Dismiss"
          onClick={() => setHidden(true)}
          className="shrink-0 rounded p-1 opacity-80 transition-opacity hover:opacity-100"
        >
          <X size={14} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
