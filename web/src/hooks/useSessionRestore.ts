// Restores a session the launcher keeps when the page starts; `restoring` is true until it ends.
// Up to three attempts to read the profile (waits of 2 and 4 s between them), a refresh when
// the access token has expired; only a refused refresh clears the kept tokens.
import { useEffect, useState } from "react";
import { commandErrorText, invokeCommand } from "../framework/bridge";
import { getMe, refresh } from "../lib/api/auth";
import { emptyProfile } from "../lib/api/claims";
import type { LocalStateSnapshot } from "../lib/localState";
import { logger } from "../lib/logger";
import { clearKeptSession, isSessionExpiredError } from "../lib/session";
import { useAuthStore } from "../stores/authStore";

export const RESTORE_ATTEMPTS = 3;
export const RESTORE_WAIT_MS = 2000;

const C = "auth";
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const ignore = () => {};

function failureText(e: unknown): string {
  return e instanceof Error ? e.message : commandErrorText(e);
}

export async function restoreSession(): Promise<void> {
  const auth = useAuthStore.getState();
  if (auth.status === "authenticated") return;
  try {
    const state = await invokeCommand<LocalStateSnapshot | null>("get_local_state");
    const kept = state?.auth ?? null;
    const accessToken = kept?.accessToken;
    if (!accessToken) {
      logger.info(C, "No stored session to restore");
      return;
    }
    const expiresAt = typeof kept?.expiresAt === "number" ? kept.expiresAt : null;
    if (expiresAt !== null && expiresAt < Math.floor(Date.now() / 1000)) {
      logger.info(C, "Stored session expired, clearing");
      await clearKeptSession().catch(ignore);
      return;
    }
    const refreshToken = kept?.refreshToken;
    if (!refreshToken) {
      logger.info(C, "Stored session found but cannot be server-validated without refresh token; requiring re-login");
      await clearKeptSession().catch(ignore);
      return;
    }
    useAuthStore.getState().setAuthenticated(emptyProfile(), accessToken, refreshToken);

    let last: unknown = null;
    for (let k = 0; k < RESTORE_ATTEMPTS; k++) {
      if (k > 0) {
        logger.info(C, `Session restore retry ${k}/${RESTORE_ATTEMPTS - 1}`);
        await sleep(RESTORE_WAIT_MS * k);
      }
      try {
        const user = await getMe();
        useAuthStore.getState().setAuthenticated(user, accessToken, refreshToken);
        logger.info(C, "Session restored successfully", { username: user.username });
        return;
      } catch (e) {
        if (!isSessionExpiredError(e)) {
          logger.warn(C, `getMe failed (attempt ${k + 1}), may retry`, { error: failureText(e) });
          last = e;
          continue;
        }
      }
      logger.info(C, "Access token expired, attempting refresh");
      try {
        const tokens = await refresh(refreshToken);
        const newRefresh = typeof tokens.refreshToken === "string" && tokens.refreshToken ? tokens.refreshToken : refreshToken;
        useAuthStore.getState().setAuthenticated(emptyProfile(), tokens.accessToken, newRefresh);
        const user = await getMe();
        useAuthStore.getState().setAuthenticated(user, tokens.accessToken, newRefresh);
        await invokeCommand("save_auth_tokens", { accessToken: tokens.accessToken, refreshToken: newRefresh, expiresAt }).catch(ignore);
        logger.info(C, "Session refreshed and restored", { username: user.username });
        return;
      } catch (e) {
        if (!isSessionExpiredError(e)) {
          logger.warn(C, `Refresh failed (attempt ${k + 1}), may retry`, { error: failureText(e) });
          last = e;
          continue;
        }
        logger.info(C, "Refresh token expired, clearing stored tokens");
        await useAuthStore.getState().logout();
        await clearKeptSession().catch(ignore);
        return;
      }
    }
    logger.warn(C, "Session restore failed after retries (keeping tokens for next attempt)", { error: failureText(last) });
    useAuthStore.getState().setUnauthenticated();
  } catch (e) {
    logger.error(C, "Failed to read stored session", { error: failureText(e) });
  }
}

// One restore per page, shared by every user of the hook.
let run: Promise<void> | null = null;

export function useSessionRestore(): { restoring: boolean } {
  const [restoring, setRestoring] = useState(() => useAuthStore.getState().status !== "authenticated");
  useEffect(() => {
    let alive = true;
    if (!run) run = restoreSession();
    void run.finally(() => {
      if (alive) setRestoring(false);
    });
    return () => {
      alive = false;
    };
  }, []);
  return { restoring };
}

// Tests only: the next mount restores again.
export function resetSessionRestore(): void {
  run = null;
}
