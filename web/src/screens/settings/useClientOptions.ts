// The working copy of `options.cfg`: read when the Game tab is shown and whenever the folder or
// the channel changes, edited in the page, written whole by Save.
//
// After a failed read the copy holds the page's defaults, not the player's options: Save stays
// off until a read succeeds (a missing file reads as the launcher's defaults, which counts as a
// success), so the defaults are never written over a file that could not be read.
import { useCallback, useEffect, useRef, useState } from "react";
import { commandErrorText, invokeCommand } from "../../framework/bridge";
import { playerErrorText } from "../../lib/errorText";
import { logger } from "../../lib/logger";
import { type ClientOptions, PAGE_DEFAULT_OPTIONS } from "./clientOptions";

const C = "settings";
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
  const loadId = useRef(0);
  const alive = useRef(true);
  const clearTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Counts edits, so a save keeps the unsaved mark of edits made while it ran.
  const edits = useRef(0);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (clearTimer.current) clearTimeout(clearTimer.current);
    };
  }, []);

  useEffect(() => {
    if (!installPath) return;
    const id = ++loadId.current;
    const current = () => alive.current && id === loadId.current;
    setLoading(true);
    invokeCommand<unknown>("read_options_cfg", { installPath })
      .then((result) => {
        if (!current()) return;
        if (!isRecord(result)) throw new Error("the answer is not an options record");
        setOptions({ ...PAGE_DEFAULT_OPTIONS, ...(result as Partial<ClientOptions>) });
        setDirty(false);
        setLoadError(null);
        logger.info(C, `Loaded options.cfg for ${channel ?? "unknown"} from ${installPath}`);
      })
      .catch((e: unknown) => {
        if (!current()) return;
        logger.error(C, `Failed to load options.cfg: ${commandErrorText(e)}`);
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
      await invokeCommand("write_options_cfg", { installPath, options });
    } catch (e) {
      logger.error(C, `Failed to save options.cfg: ${commandErrorText(e)}`);
      if (alive.current) {
        setSaveError(playerErrorText(e));
        setOutcome("error");
        setSaving(false);
      }
      return;
    }
    try {
      await invokeCommand("mark_settings_configured");
    } catch (e) {
      logger.warn(C, `mark_settings_configured failed: ${commandErrorText(e)}`);
    }
    logger.info(C, "Saved options.cfg");
    if (!alive.current) return;
    setOutcome("success");
    if (edits.current === editsAtStart) setDirty(false);
    setSaving(false);
    clearTimer.current = setTimeout(() => {
      clearTimer.current = null;
      if (alive.current) setOutcome((o) => (o === "success" ? "none" : o));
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
