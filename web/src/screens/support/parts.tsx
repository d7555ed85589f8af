// Small pieces shared by the Support screen's panels.
import type { ReactNode } from "react";

export function PanelTitle({ icon, children, className = "mb-3" }: { icon?: ReactNode; children: ReactNode; className?: string }) {
  return (
    <h2 className={`${className} flex items-center gap-2 font-display text-sm font-bold uppercase tracking-[0.15em] text-text-primary`}>
      {icon && <span className="text-accent">{icon}</span>}
      {children}
    </h2>
  );
}
