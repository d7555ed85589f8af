// The working copy of `options.cfg`: read when the Game tab is shown and whenever the folder or
// the channel changes, edited in the page, written whole by Save.
//
// After a failed read the copy holds the page's defaults, not the player's options: Save stays
// off until a read succeeds (a missing file reads as the launcher's defaults, which counts as a
// success), so the defaults are never written over a file that could not be read.
import { useCallback, useEffect, useRef, useState } from "react";
import { readOptionsCfg, writeOptionsCfg } from "../../framework/commands/launch";
import { markSettingsConfigured } from "../../framework/commands/state";
import { useAsyncEffect, useMounted } from "../../hooks/useMounted";
import { errorText, playerErrorText } from "../../lib/errorText";
import { logger } from "../../lib/logger";
import { type ClientOptions, PAGE_DEFAULT_OPTIONS } from "./clientOptions";

const CATEGORY = "settings";
export const SAVED_SHOWN_MS = 3000;

export type SaveOutcome = "none" | "success" | "error";

export interface ClientOptionsState {
  options: ClientOptions;
  loading: boolean;
  loadError: string | null;
  saving: boolean;
  outcome: SaveOutcome;
  saveError: string | null;
  dirty: boolean;
  canSave: boolean;
  edit: (changes: Partial<ClientOptions>) => void;
  save: () => Promise<void>;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

export function useClientOptions(installPath: string | null, channel: string | null): ClientOptionsState {
  const [options, setOptions] = useState<ClientOptions>(PAGE_DEFAULT_OPTIONS);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [outcome, setOutcome] = useState<SaveOutcome>("none");
  const [saveError, setSaveError] = useState<string | null>(null);
  const [dirty, setDirty] = useState(false);
  const mounted = useMounted();
  const clearTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Counts edits, so a save keeps the unsaved mark of edits made while it ran.
  const edits = useRef(0);

  useEffect(
    () => () => {
      if (clearTimer.current) clearTimeout(clearTimer.current);
    },
    [],
  );

  useAsyncEffect((current) => {
    if (!installPath) return;
    setLoading(true);
    readOptionsCfg({ installPath })
      .then((result) => {
        if (!current()) return;
        if (!isRecord(result)) throw new Error("the answer is not an options record");
        setOptions({ ...PAGE_DEFAULT_OPTIONS, ...(result as Partial<ClientOptions>) });
        setDirty(false);
        setLoadError(null);
        logger.info(CATEGORY, `Loaded options.cfg for ${channel ?? "unknown"} from ${installPath}`);
      })
      .catch((e: unknown) => {
        if (!current()) return;
        logger.error(CATEGORY, `Failed to load options.cfg: ${errorText(e)}`);
        setOptions(PAGE_DEFAULT_OPTIONS);
        setDirty(false);
        setLoadError(playerErrorText(e));
      })
      .finally(() => {
        if (current()) setLoading(false);
      });
  }, [installPath, channel]);

  const edit = useCallback((changes: Partial<ClientOptions>) => {
    edits.current++;
    setOptions((o) => ({ ...o, ...changes }));
    setDirty(true);
    setOutcome("none");
  }, []);

  const save = async () => {
    if (!installPath || saving || loadError !== null) return;
    if (clearTimer.current) clearTimeout(clearTimer.current);
    const editsAtStart = edits.current;
    setSaving(true);
    setOutcome("none");
    setSaveError(null);
    try {
      await writeOptionsCfg({ installPath, options });
    } catch (e) {
      logger.error(CATEGORY, `Failed to save options.cfg: ${errorText(e)}`);
      if (mounted()) {
        setSaveError(playerErrorText(e));
        setOutcome("error");
        setSaving(false);
      }
      return;
    }
    try {
      await markSettingsConfigured();
    } catch (e) {
      logger.warn(CATEGORY, `mark_settings_configured failed: ${errorText(e)}`);
    }
    logger.info(CATEGORY, "Saved options.cfg");
    if (!mounted()) return;
    setOutcome("success");
    if (edits.current === editsAtStart) setDirty(false);
    setSaving(false);
    clearTimer.current = setTimeout(() => {
      clearTimer.current = null;
      if (mounted()) setOutcome((o) => (o === "success" ? "none" : o));
    }, SAVED_SHOWN_MS);
  };

  return {
    options,
    loading,
    loadError,
    saving,
    outcome,
    saveError,
    dirty,
    canSave: dirty && !saving && loadError === null,
    edit,
    save,
  };
}
