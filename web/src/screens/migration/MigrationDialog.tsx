// The migration dialog, part of the signed-in layout: older launchers' installations used in
// place (detect), files outside the manifest offered for removal (extras), and the summary (done).
import { AlertTriangle, CheckCircle2, Folder } from "lucide-react";
import { Button } from "../../components/Button";
import { Modal } from "../../components/Modal";
import { formatBytes } from "../../lib/format";
import { channelName } from "../../lib/channels";
import { type AdoptedInstall, plural } from "./migration";
import { type LegacyMigration, useLegacyMigration } from "./useLegacyMigration";

function DetectStep({ m }: { m: LegacyMigration }) {
  const { installs, ticked } = m.state;
  const n = installs.length;
  return (
    <div className="flex flex-col gap-3 text-sm">
      <p className="text-text-primary">
        We found {n} game {plural(n, "install", "installs")} from your previous Vexmoor launcher. We can use {plural(n, "it", "them")} in place — no
        files will be moved or copied, and your characters, profiles, macros, screenshots, and any add-ons stay exactly where they are.
      </p>
      <ul className="flex flex-col gap-2">
        {installs.map((install, i) => (
          <li key={`${install.channel}-${i}`}>
            <label className="flex cursor-pointer items-start gap-3 rounded border border-border bg-background/60 px-3 py-2 hover:border-accent/40">
              <input
                type="checkbox"
                className="mt-1 h-4 w-4 shrink-0 cursor-pointer accent-accent"
                checked={ticked.has(install.channel)}
                onChange={() => m.toggleInstall(install.channel)}
              />
              <span className="min-w-0 flex-1">
                <span className="flex flex-wrap items-baseline gap-2">
                  <span className="font-semibold text-text-primary">{channelName(install.channel)}</span>
                  <span className="text-xs uppercase tracking-wider text-text-secondary [font-variant:small-caps]">{install.legacyFolder}</span>
                </span>
                <span className="mt-0.5 flex items-center gap-1.5 text-xs text-text-secondary" title={install.sourcePath}>
                  <Folder size={12} className="shrink-0" aria-hidden="true" />
                  <span className="truncate font-mono">{install.sourcePath}</span>
                </span>
              </span>
            </label>
          </li>
        ))}
      </ul>
      <p className="text-xs text-text-secondary">Skip if you'd rather start fresh — you can always do a clean install from the Library tab later.</p>
    </div>
  );
}

function ExtrasBlock({ result, index, m }: { result: AdoptedInstall; index: number; m: LegacyMigration }) {
  const all = result.extras.every((f) => result.toRemove.has(f.path));
  const n = result.extras.length;
  return (
    <div className="rounded border border-border" data-testid={`extras-${result.channel}`}>
      <div className="flex items-center gap-3 border-b border-border px-3 py-2">
        <span className="font-semibold text-text-primary">{channelName(result.channel)}</span>
        <span className="flex-1 text-xs text-text-secondary">
          {n} {plural(n, "file", "files")}
        </span>
        <button type="button" className="text-xs font-semibold uppercase tracking-wider text-accent-hover hover:underline" onClick={() => m.toggleAllExtras(index)}>
          {all ? "Deselect all" : "Select all"}
        </button>
      </div>
      <ul className="max-h-[240px] overflow-y-auto text-xs">
        {result.extras.map((f) => (
          <li key={f.path}>
            <label className="flex cursor-pointer items-center gap-3 border-b border-border/30 px-3 py-1.5 last:border-b-0 hover:bg-surface-hover">
              <input type="checkbox" className="h-3.5 w-3.5 shrink-0 accent-accent" checked={result.toRemove.has(f.path)} onChange={() => m.toggleExtra(index, f.path)} />
              <span className="min-w-0 flex-1 break-all font-mono text-text-primary">{f.path}</span>
              <span className="shrink-0 font-mono text-text-secondary">{formatBytes(f.size, "TB")}</span>
            </label>
          </li>
        ))}
      </ul>
    </div>
  );
}

function ExtrasStep({ m }: { m: LegacyMigration }) {
  return (
    <div className="flex flex-col gap-3 text-sm">
      <div className="flex items-start gap-2 rounded border border-accent-gold/50 bg-accent-gold/10 px-3 py-2 text-accent-gold">
        <AlertTriangle size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
        <p className="font-semibold">Files outside the official manifest</p>
      </div>
      {m.state.results.map((r, i) => (r.extras.length > 0 ? <ExtrasBlock key={`${r.channel}-${i}`} result={r} index={i} m={m} /> : null))}
    </div>
  );
}

function DoneStep({ m }: { m: LegacyMigration }) {
  return (
    <div className="flex flex-col gap-3 text-sm">
      <p className="text-text-primary">Your existing installs are ready to use.</p>
      <p className="text-text-secondary">No game files were moved. Everything stays in place.</p>
      <ul className="flex flex-col gap-1.5">
        {m.state.results.map((r, i) => (
          <li key={`${r.channel}-${i}`} className="flex items-center gap-2">
            <CheckCircle2 size={16} className="shrink-0 text-status-success" aria-hidden="true" />
            <span className="font-semibold text-text-primary">{channelName(r.channel)}</span>
            <span className="min-w-0 truncate font-mono text-xs text-text-secondary" title={r.sourcePath}>
              {r.sourcePath}
            </span>
          </li>
        ))}
      </ul>
      <p className="text-text-secondary">On your next Play, the launcher will check for any patches and apply them as normal.</p>
    </div>
  );
}

export function MigrationDialog() {
  const m = useLegacyMigration();
  const { open, step, ticked, adopting, error, results, removing } = m.state;
  if (!open) return null;

  const toRemove = results.reduce((n, r) => n + r.toRemove.size, 0);
  let footer;
  if (step === "detect")
    footer = (
      <>
        {error !== null && (
          <p role="alert" className="plain-text mr-auto min-w-0 self-center text-xs text-status-error">
            {error}
          </p>
        )}
        <Button variant="secondary" disabled={adopting} onClick={m.close}>
          Skip
        </Button>
        <Button loading={adopting} disabled={ticked.size === 0} onClick={() => void m.adopt()}>
          {adopting ? "Adopting..." : `Use Existing Install${ticked.size > 1 ? "s" : ""}`}
        </Button>
      </>
    );
  else if (step === "extras")
    footer = (
      <>
        <Button variant="secondary" disabled={removing} onClick={m.skipExtras}>
          Skip — keep all files
        </Button>
        <Button variant="danger" disabled={removing || toRemove === 0} onClick={() => void m.removeExtras()}>
          {removing ? "Removing..." : `Remove ${toRemove} ${plural(toRemove, "file", "files")}`}
        </Button>
      </>
    );
  else
    footer = (
      <Button onClick={m.close}>Done</Button>
    );

  return (
    // Closing marks the migration handled for good, so only the dialog's own buttons close it, and
    // none while installs are being adopted or files removed.
    <Modal
      open
      onClose={m.close}
      closeOnOutside={false}
      locked={adopting || removing}
      title={step === "done" ? "Migration Complete" : "Existing Install Detected"}
      footer={footer}
      width="lg"
    >
      <div data-testid="migration-dialog" data-step={step} className="[color-scheme:dark]">
        {step === "detect" && <DetectStep m={m} />}
        {step === "extras" && <ExtrasStep m={m} />}
        {step === "done" && <DoneStep m={m} />}
      </div>
    </Modal>
  );
}
