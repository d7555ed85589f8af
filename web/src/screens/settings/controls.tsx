// Building blocks of the Settings tabs: a titled panel, a labelled field, tick boxes, lists,
// sliders and rows of choice buttons, all drawn with the theme's tokens.
import { ChevronDown } from "lucide-react";
import type { ReactNode, SelectHTMLAttributes } from "react";

export function SettingsPanel({ title, children, aside }: { title: ReactNode; children: ReactNode; aside?: ReactNode }) {
  return (
    <section className="holo-panel p-5 max-lg:p-4">
      <div className="mb-4 flex items-center gap-2">
        <h2 className="font-display text-xs font-semibold uppercase tracking-[0.2em] text-text-primary">{title}</h2>
        {aside}
      </div>
      {children}
    </section>
  );
}

export function FieldLabel({ children, htmlFor, id }: { children: ReactNode; htmlFor?: string; id?: string }) {
  return (
    <label htmlFor={htmlFor} id={id} className="mb-1.5 block text-xs font-semibold uppercase tracking-widest text-text-secondary">
      {children}
    </label>
  );
}

export function Note({ children }: { children: ReactNode }) {
  return <p className="mt-1.5 text-xs text-text-secondary">{children}</p>;
}

export function CheckRow({
  label,
  note,
  checked,
  onChange,
  disabled,
}: {
  label: string;
  note?: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
}) {
  return (
    <label className="flex cursor-pointer items-start gap-3 py-1.5">
      <input
        type="checkbox"
        className="mt-0.5 h-4 w-4 shrink-0 cursor-pointer accent-accent"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span className="min-w-0">
        <span className="block text-sm text-text-primary">{label}</span>
        {note && <span className="block text-xs text-text-secondary">{note}</span>}
      </span>
    </label>
  );
}

// A drop-down list drawn by the theme rather than the system (whose light list would clash).
export function SelectField({ className = "", children, ...rest }: SelectHTMLAttributes<HTMLSelectElement>) {
  return (
    <div className={`relative ${className}`}>
      <select
        className="vx-input cursor-pointer appearance-none pr-9 [color-scheme:dark] disabled:cursor-not-allowed disabled:opacity-50 [&>option]:bg-surface [&>option]:text-text-primary"
        {...rest}
      >
        {children}
      </select>
      <ChevronDown size={16} className="pointer-events-none absolute right-3 top-1/2 -translate-y-1/2 text-text-secondary" aria-hidden="true" />
    </div>
  );
}

export function Slider({
  value,
  min,
  max,
  step,
  onChange,
  label,
  shown,
  disabled,
  id,
  labelledBy,
}: {
  value: number;
  min: number;
  max: number;
  step: number;
  onChange: (value: number) => void;
  label?: string;
  shown?: string;
  disabled?: boolean;
  id?: string;
  labelledBy?: string;
}) {
  return (
    <div className="flex items-center gap-3">
      <input
        id={id}
        type="range"
        className="h-1.5 min-w-0 flex-1 cursor-pointer accent-accent disabled:cursor-not-allowed"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        aria-label={label}
        aria-labelledby={labelledBy}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <span className="w-12 shrink-0 text-right font-mono text-sm text-text-primary" data-testid={id ? `${id}-value` : undefined}>
        {shown ?? value}
      </span>
    </div>
  );
}

export interface Choice<T extends string | number> {
  label: string;
  value: T;
}

// A row of buttons of which one is highlighted.
export function ChoiceButtons<T extends string | number>({
  choices,
  value,
  onChange,
  label,
}: {
  choices: Choice<T>[];
  value: T;
  onChange: (value: T) => void;
  label: string;
}) {
  return (
    <div role="group" aria-label={label} className="flex flex-wrap gap-2">
      {choices.map((c) => {
        const active = c.value === value;
        return (
          <button
            key={String(c.value)}
            type="button"
            aria-pressed={active}
            onClick={() => onChange(c.value)}
            className={`rounded border px-3 py-1.5 text-sm font-semibold transition-colors ${
              active
                ? "border-accent/60 bg-accent/15 text-text-primary shadow-glow-sm"
                : "border-border bg-background/60 text-text-secondary hover:border-accent/40 hover:text-text-primary"
            }`}
          >
            {c.label}
          </button>
        );
      })}
    </div>
  );
}
