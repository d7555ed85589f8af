// A screen that is not built yet: its title and a line saying so.
import type { ReactNode } from "react";

export function Placeholder({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <section className="relative flex h-full min-h-full flex-col p-6 max-lg:p-4" aria-label={title}>
      <h1 className="font-display text-lg font-bold uppercase tracking-[0.2em] text-text-primary text-glow">{title}</h1>
      <div className="glow-separator my-4" />
      <div className="holo-panel corner-brackets p-5 text-text-secondary">{children ?? "This screen is not available yet."}</div>
    </section>
  );
}
