// Small pieces shared by the Support screen's panels.
import type { ReactNode } from "react";

export function PanelTitle({ icon, children }: { icon?: ReactNode; children: ReactNode }) {
  return (
    <h2 className="mb-3 flex items-center gap-2 font-display text-sm font-bold uppercase tracking-[0.15em] text-text-primary">
      {icon && <span className="text-accent">{icon}</span>}
      {children}
    </h2>
  );
}
