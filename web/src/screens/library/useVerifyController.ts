// The verify controller of the Library screen: starts and cancels a verification and, while the
// screen is shown, follows its four events. Its state lives as long as the screen.
import { useCallback, useState } from "react";
import * as verifyCommands from "../../framework/commands/verify";
import type { CorruptFile, InvalidFile, VerifyError, VerifyProgress, VerifyReport } from "../../framework/commands/events";
import { useEvents } from "../../hooks/useEvents";
import { useMounted } from "../../hooks/useMounted";
import { logger } from "../../lib/logger";
import { errorText } from "../../lib/errorText";

const CATEGORY = "verify";

export type VerifyStatus = "idle" | "running" | "complete" | "error" | "cancelled";

export type { CorruptFile, InvalidFile, VerifyProgress, VerifyReport };

export interface VerifyState {
  status: VerifyStatus;
  progress: VerifyProgress | null;
  report: VerifyReport | null;
  invalidFiles: InvalidFile[];
  error: string | null;
}

export const IDLE_VERIFY: VerifyState = { status: "idle", progress: null, report: null, invalidFiles: [], error: null };

export interface VerifyController {
  state: VerifyState;
  startVerify: (channel: string, installPath: string) => Promise<void>;
  cancelVerify: () => Promise<void>;
  reset: () => void;
}

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

// The damaged files of a report: missing and corrupt.
export function damagedPaths(report: VerifyReport): string[] {
  return [...list<string>(report.missingFiles), ...list<CorruptFile>(report.corruptFiles).map((c) => c.path)];
}

export function useVerifyController(): VerifyController {
  const [state, setState] = useState<VerifyState>(IDLE_VERIFY);
  const mounted = useMounted();

  useEvents(CATEGORY, {
    "verify:progress": (progress: VerifyProgress) => setState((s) => ({ ...s, progress })),
    "verify:file-invalid": (file: InvalidFile) => {
      logger.warn(CATEGORY, `Invalid: ${file?.path} (${file?.reason})`);
      setState((s) => ({ ...s, invalidFiles: [...s.invalidFiles, file] }));
    },
    "verify:complete": (report: VerifyReport) => {
      logger.info(
        CATEGORY,
        `Complete: ${report?.okFiles}/${report?.totalFiles} OK, ${list(report?.missingFiles).length} missing, ${list(report?.corruptFiles).length} corrupt`,
      );
      setState((s) => ({ ...s, report, status: "complete" }));
    },
    "verify:error": (p: VerifyError) => {
      logger.error(CATEGORY, `Error [${p?.code ?? ""}]: ${p?.message ?? ""}`);
      setState((s) => ({ ...s, error: p?.message ?? "", status: "error" }));
    },
  });

  const startVerify = useCallback(async (channel: string, installPath: string) => {
    setState({ ...IDLE_VERIFY, status: "running" });
    try {
      await verifyCommands.startVerify({ channel, installPath });
    } catch (e) {
      const text = errorText(e);
      logger.error(CATEGORY, `start_verify failed: ${text}`);
      // A failure after the verification ended (its report already in) does not undo it.
      if (mounted()) setState((s) => (s.status === "running" ? { ...s, error: text, status: "error" } : s));
    }
  }, [mounted]);

  const cancelVerify = useCallback(async () => {
    try {
      await verifyCommands.cancelVerify();
      if (mounted()) setState((s) => ({ ...s, status: "cancelled" }));
    } catch (e) {
      logger.error(CATEGORY, `cancel_verify failed: ${errorText(e)}`);
    }
  }, [mounted]);

  const reset = useCallback(() => setState(IDLE_VERIFY), []);

  return { state, startVerify, cancelVerify, reset };
}
