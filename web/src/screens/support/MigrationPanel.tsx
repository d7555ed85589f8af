// Finalise Migration: an older launcher's leftovers in the stable data folder, removed on a
// confirmed second click once the game has been launched through this launcher.
import { CheckCircle2, File, Folder, Lock, Sparkles, Trash2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { Button } from "../../components/Button";
import { cleanupLegacyAppdata, inspectLegacyAppdata, type LegacyItem } from "../../framework/commands/fs";
import { getLocalState } from "../../framework/commands/state";
import { useMounted } from "../../hooks/useMounted";
import { logger } from "../../lib/logger";
import { useToast } from "../../stores/toastStore";
import { PanelTitle } from "./parts";
import { errorText, playerErrorText } from "../../lib/errorText";

interface LegacyLeftovers {
  present: boolean;
  items: LegacyItem[];
}

const NOTHING: LegacyLeftovers = { present: false, items: [] };

export const MIGRATION_TEXT =
  "Old launcher files are still in your AppData folder. Once you've launched the game through this launcher and confirmed everything works, you can clean these up safely. Your saved sessions and launcher settings stay untouched.";
export const LAUNCH_FIRST_TEXT =
  "Launch the game once through this launcher first. That way we know the new launcher is working for you before removing the old launcher's files.";

const names = (list: unknown): string[] => (Array.isArray(list) ? list.map(String) : []);

export function MigrationPanel() {
  const toast = useToast();
  const [report, setReport] = useState<LegacyLeftovers>(NOTHING);
  const [launched, setLaunched] = useState(false);
  const [armed, setArmed] = useState(false);
  const [busy, setBusy] = useState(false);
  const mounted = useMounted();

  const inspect = useCallback(async () => {
    try {
      const [record, state] = await Promise.all([
        inspectLegacyAppdata(),
        getLocalState(),
      ]);
      if (!mounted()) return;
      setReport({
        present: record?.present === true,
        items: Array.isArray(record?.items) ? record.items : [],
      });
      setLaunched(state?.hasLaunchedFromTauri === true);
    } catch (e) {
      logger.warn("support", `Legacy inspect failed: ${errorText(e)}`);
      if (mounted()) setReport(NOTHING);
    }
  }, [mounted]);

  useEffect(() => {
    void inspect();
  }, [inspect]);

  const cleanUp = async () => {
    if (!armed) {
      setArmed(true);
      return;
    }
    setBusy(true);
    try {
      const result = await cleanupLegacyAppdata();
      const removed = names(result?.removed);
      const failed = names(result?.failed);
      if (failed.length > 0)
        toast.error(
          `Removed ${removed.length}, but ${failed.length} failed (${failed.join(", ")}). Close any old launcher processes and try again.`,
        );
      else toast.success(`Removed ${removed.length} legacy item${removed.length === 1 ? "" : "s"}.`);
      logger.info("support", `Legacy cleanup result: removed=${removed.join(",")} failed=${failed.join(",")}`);
      await inspect();
    } catch (e) {
      toast.error(`Cleanup failed: ${playerErrorText(e)}`);
      logger.error("support", "Legacy cleanup failed", e);
    } finally {
      if (mounted()) {
        setBusy(false);
        setArmed(false);
      }
    }
  };

  if (!report.present) return null;

  return (
    <section className="holo-panel corner-brackets p-5" aria-label="Finalise Migration">
      <PanelTitle icon={<Sparkles size={18} aria-hidden="true" />}>Finalise Migration</PanelTitle>
      <p className="mb-3 text-sm text-text-secondary">{MIGRATION_TEXT}</p>
      <div className="mb-4 rounded border border-border/70 bg-background/60">
        <div className="border-b border-border/60 px-3 py-2 text-xs font-semibold uppercase tracking-wider text-text-secondary">
          Will be removed ({report.items.length})
        </div>
        <ul className="max-h-[200px] overflow-y-auto" data-testid="legacy-items">
          {report.items.map((item, i) => (
            <li key={`${item.path}-${i}`} title={item.path} className="flex items-center gap-2 px-3 py-1.5 text-sm">
              {item.kind === "dir" ? (
                <Folder size={14} className="shrink-0 text-accent-gold" aria-hidden="true" />
              ) : (
                <File size={14} className="shrink-0 text-text-secondary" aria-hidden="true" />
              )}
              <span className="min-w-0 flex-1 truncate text-text-primary">{item.name}</span>
              <span className="shrink-0 text-[10px] uppercase tracking-wider text-text-secondary">{item.kind}</span>
            </li>
          ))}
        </ul>
      </div>
      {launched ? (
        <Button
          variant="danger"
          loading={busy}
          onClick={() => void cleanUp()}
          icon={armed ? <CheckCircle2 size={16} aria-hidden="true" /> : <Trash2 size={16} aria-hidden="true" />}
        >
          {busy ? "Removing..." : armed ? "Confirm cleanup?" : "Finalise & Clean Up"}
        </Button>
      ) : (
        <p className="flex items-start gap-2 text-sm text-accent-gold">
          <Lock size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
          <span>{LAUNCH_FIRST_TEXT}</span>
        </p>
      )}
    </section>
  );
}
