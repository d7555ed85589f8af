// The Quality of Life tab's data: the schema (once per visit), the INI's values (seeded, then
// read, again whenever the folder changes) and the writes, one per key, 350 ms after its last
// change. A change of `fpsLimit` is followed by the frame-rate patch of the client executable.
//
// Leaving the tab writes the changes still waiting for their pause, so a change made just
// before leaving is not lost.
import { useCallback, useEffect, useRef, useState } from "react";
import { patchDazavoFps } from "../../framework/commands/launch";
import { getQolSchema, readQolIni, seedQolDefaults, writeQolIni } from "../../framework/commands/qol";
import { useMounted } from "../../hooks/useMounted";
import { errorText, playerErrorText } from "../../lib/errorText";
import { logger } from "../../lib/logger";
import { QOL_WRITE_DELAY_MS, type QolSchema, type QolValue, readSchema } from "./qol";

const CATEGORY = "qol-settings";

interface PendingWrite {
  timer: ReturnType<typeof setTimeout>;
  run: () => void;
}

export interface QolSettings {
  schema: QolSchema | null;
  values: Record<string, QolValue>;
  loading: boolean;
  error: string | null;
  setValue: (key: string, value: QolValue) => void;
}

export function useQolSettings(installPath: string | null): QolSettings {
  const [schema, setSchema] = useState<QolSchema | null>(null);
  const [values, setValues] = useState<Record<string, QolValue>>({});
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useMounted();
  const loadId = useRef(0);
  const pending = useRef(new Map<string, PendingWrite>());

  const loadValues = useCallback(async (folder: string | null) => {
    const id = ++loadId.current;
    const current = () => mounted() && id === loadId.current;
    if (!folder) {
      setValues({});
      setLoading(false);
      return;
    }
    setLoading(true);
    setError(null);
    try {
      const seeded = await seedQolDefaults({ installPath: folder });
      if (seeded === true) logger.info(CATEGORY, `Seeded default vexmoor_qol.ini at ${folder}`);
      const read = await readQolIni({ installPath: folder });
      const map = typeof read === "object" && read !== null && !Array.isArray(read) ? read : {};
      if (!current()) return;
      setValues(map);
      logger.info(CATEGORY, `Loaded ${Object.keys(map).length} QoL keys from ${folder}`);
    } catch (e) {
      logger.warn(CATEGORY, `read_qol_ini failed: ${errorText(e)}`);
      if (current()) setError(`Failed to read vexmoor_qol.ini: ${playerErrorText(e)}`);
    } finally {
      if (current()) setLoading(false);
    }
  }, [mounted]);

  // The schema, once per visit.
  useEffect(() => {
    getQolSchema()
      .then((answer) => {
        if (!mounted()) return;
        const parsed = readSchema(answer);
        if (!parsed) throw new Error("the schema has an unexpected shape");
        setSchema(parsed);
      })
      .catch((e: unknown) => {
        logger.warn(CATEGORY, `get_qol_schema failed: ${errorText(e)}`);
        if (mounted()) setError(`Failed to load QoL schema: ${playerErrorText(e)}`);
      });
    const writes = pending.current;
    return () => {
      // Leaving the tab: what waits for its pause is written now.
      for (const [key, write] of Array.from(writes)) {
        clearTimeout(write.timer);
        writes.delete(key);
        write.run();
      }
    };
  }, [mounted]);

  useEffect(() => {
    void loadValues(installPath);
  }, [installPath, loadValues]);

  const write = useCallback(
    async (folder: string, key: string, value: QolValue) => {
      try {
        await writeQolIni({ installPath: folder, key, value });
      } catch (e) {
        logger.warn(CATEGORY, `write_qol_ini ${key} failed: ${errorText(e)}`);
        if (mounted()) void loadValues(folder);
        return;
      }
      logger.info(CATEGORY, `Wrote ${key} = ${String(value)}`);
      if (key !== "fpsLimit") return;
      const fps = Number(value);
      try {
        await patchDazavoFps({ installPath: folder, fps });
        logger.info(CATEGORY, `Patched DAZAvo.exe FPS cap = ${fps}`);
      } catch (e) {
        logger.warn(CATEGORY, `patch_dazavo_fps failed: ${errorText(e)}`);
      }
    },
    [loadValues, mounted],
  );

  const setValue = useCallback(
    (key: string, value: QolValue) => {
      setValues((v) => ({ ...v, [key]: value }));
      if (!installPath) return;
      const folder = installPath;
      const writes = pending.current;
      const earlier = writes.get(key);
      if (earlier) clearTimeout(earlier.timer);
      const run = () => void write(folder, key, value);
      const timer = setTimeout(() => {
        writes.delete(key);
        run();
      }, QOL_WRITE_DELAY_MS);
      writes.set(key, { timer, run });
    },
    [installPath, write],
  );

  return { schema, values, loading, error, setValue };
}
