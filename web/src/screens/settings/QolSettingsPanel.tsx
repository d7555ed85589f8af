// The Quality of Life tab: the options of the QoL client library drawn from the launcher's schema,
// one collapsible group per category and one control per key.
import { AlertTriangle, ChevronDown, ChevronRight } from "lucide-react";
import { useMemo, useState } from "react";
import { Spinner } from "../../components/Spinner";
import { useInstallStore } from "../../stores/installStore";
import { CheckRow, SelectField, SettingsPanel, Slider } from "./controls";
import { controlOf, fromChoice, fromNumberField, groupEntries, type QolEntry, type QolGroup, type QolValue, sliderPosition } from "./qol";
import { useQolSettings } from "./useQolSettings";

interface ControlProps {
  id: string;
  entry: QolEntry;
  value: unknown;
  onChange: (value: QolValue) => void;
}

function QolControl({ id, entry, value, onChange }: ControlProps) {
  const labelId = `qol-${id}`;
  const disabled = entry.deprecated;
  switch (controlOf(entry)) {
    case "switch": {
      const on = Boolean(value);
      return (
        <button
          type="button"
          role="switch"
          aria-checked={on}
          aria-labelledby={labelId}
          disabled={disabled}
          onClick={() => onChange(!on)}
          className={`relative h-6 w-11 shrink-0 rounded-full border transition-colors disabled:opacity-50 ${
            on ? "border-accent/60 bg-accent/60" : "border-border bg-background"
          }`}
        >
          <span className={`absolute top-0.5 h-4 w-4 rounded-full bg-text-primary transition-all ${on ? "left-6" : "left-0.5"}`} />
        </button>
      );
    }
    case "select":
      return (
        <SelectField
          aria-labelledby={labelId}
          disabled={disabled}
          value={String(value)}
          onChange={(e) => {
            const v = fromChoice(entry, e.target.value);
            if (v !== null) onChange(v);
          }}
        >
          {(entry.enum ?? []).map((option) => (
            <option key={String(option)} value={String(option)}>
              {String(option)}
            </option>
          ))}
        </SelectField>
      );
    case "slider": {
      const [min, max] = entry.range ?? [0, 0];
      const isFloat = entry.kind === "float";
      const position = sliderPosition(value);
      return (
        <Slider
          id={`qol-slider-${id}`}
          labelledBy={labelId}
          min={min}
          max={max}
          step={isFloat ? 0.1 : 1}
          value={position}
          shown={isFloat ? position.toFixed(1) : String(position)}
          disabled={disabled}
          onChange={(n) => onChange(isFloat ? n : Math.round(n))}
        />
      );
    }
    case "text":
      return (
        <input
          type="text"
          className="vx-input"
          aria-labelledby={labelId}
          disabled={disabled}
          value={value === undefined || value === null ? "" : String(value)}
          onChange={(e) => onChange(e.target.value)}
        />
      );
    default:
      return <NumberField labelId={labelId} entry={entry} value={value} disabled={disabled} onChange={onChange} />;
  }
}

// Keeps what is typed; sends an edit only when it reads as the key's kind of number.
function NumberField({ labelId, entry, value, disabled, onChange }: { labelId: string; entry: QolEntry; value: unknown; disabled: boolean; onChange: (v: QolValue) => void }) {
  const [text, setText] = useState(value === undefined || value === null ? "" : String(value));
  return (
    <input
      type="number"
      className="vx-input font-mono"
      aria-labelledby={labelId}
      disabled={disabled}
      step={entry.kind === "int" ? 1 : "any"}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        const v = fromNumberField(entry, e.target.value);
        if (v !== null) onChange(v);
      }}
    />
  );
}

function Group({ group, open, onToggle, values, setValue }: { group: QolGroup; open: boolean; onToggle: () => void; values: Record<string, QolValue>; setValue: (k: string, v: QolValue) => void }) {
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <div className="rounded border border-border">
      <button
        type="button"
        aria-expanded={open}
        onClick={onToggle}
        className="flex w-full items-center gap-3 px-4 py-2.5 text-left transition-colors hover:bg-surface-hover"
      >
        <span className="flex-1 text-xs font-semibold uppercase tracking-[0.2em] text-text-primary [font-variant:small-caps]">{group.category}</span>
        <span className="font-mono text-xs text-text-secondary" data-testid="qol-group-count">
          {group.entries.length}
        </span>
        <Chevron size={16} className="text-text-secondary" aria-hidden="true" />
      </button>
      {open && (
        <div className="grid grid-cols-1 gap-4 border-t border-border p-4 xl:grid-cols-2">
          {group.entries.map(({ key, entry }) => (
            <div key={key} className="flex items-center gap-4 max-sm:flex-col max-sm:items-stretch">
              <div className="min-w-0 flex-1">
                <label id={`qol-${key}`} className={`block text-sm ${entry.deprecated ? "text-text-secondary" : "text-text-primary"}`}>
                  <span className={entry.deprecated ? "line-through" : undefined}>{entry.display_name}</span>
                  {entry.deprecated && <span className="ml-2 rounded border border-amber-500/50 px-1 text-[10px] uppercase text-amber-400">deprecated</span>}
                </label>
                <p className="plain-text text-xs text-text-secondary">{entry.description}</p>
              </div>
              <div className="min-w-[140px] shrink-0 sm:w-56">
                <QolControl id={key} entry={entry} value={key in values ? values[key] : entry.default} onChange={(v) => setValue(key, v)} />
              </div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

export function QolSettingsPanel() {
  const installPath = useInstallStore((s) => s.installPath);
  const { schema, values, loading, error, setValue } = useQolSettings(installPath);
  const [showAdvanced, setShowAdvanced] = useState(false);
  const [showDeprecated, setShowDeprecated] = useState(false);
  const [openGroups, setOpenGroups] = useState<ReadonlySet<string>>(new Set());
  const groups = useMemo(() => (schema ? groupEntries(schema, showAdvanced, showDeprecated) : []), [schema, showAdvanced, showDeprecated]);

  const toggle = (category: string) =>
    setOpenGroups((s) => {
      const next = new Set(s);
      if (next.has(category)) next.delete(category);
      else next.add(category);
      return next;
    });

  let body;
  if (!installPath) body = <p className="text-sm text-text-secondary">Install the game first to configure QoL options.</p>;
  else if (error !== null)
    body = (
      <p className="flex items-start gap-2 text-sm text-amber-400" role="alert">
        <AlertTriangle size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
        <span className="plain-text min-w-0">{error}</span>
      </p>
    );
  else if (!schema) body = <p className="text-sm text-text-secondary">Loading schema…</p>;
  else
    body = (
      <div className="flex flex-col gap-4">
        <p className="text-sm text-text-secondary">
          Per-feature toggles for the Vexmoor QoL DLL. Changes save automatically and take effect the next time the game starts.
        </p>
        {groups.map((g) => (
          <Group key={g.category} group={g} open={openGroups.has(g.category)} onToggle={() => toggle(g.category)} values={values} setValue={setValue} />
        ))}
        <div className="glow-separator" />
        <div className="flex flex-wrap gap-x-6">
          <CheckRow label="Show advanced" checked={showAdvanced} onChange={setShowAdvanced} />
          <CheckRow label="Show deprecated" checked={showDeprecated} onChange={setShowDeprecated} />
        </div>
      </div>
    );

  return (
    <SettingsPanel title="Quality of Life" aside={loading ? <Spinner size={14} className="text-text-secondary" /> : undefined}>
      {body}
    </SettingsPanel>
  );
}
