// Restores a session the launcher keeps when the page starts. Up to three attempts to read the
// profile (waits of 2 and 4 s between them), a refresh when the access token has expired; only a
// refused refresh clears the kept tokens. When every attempt fails the kept tokens stay and the
// page says the server cannot be reached, with a way to try again.
import { useEffect, useState } from "react";
import { create } from "zustand";
import { getLocalState, saveAuthTokens } from "../framework/commands/state";
import { getMe, refresh } from "../lib/api/auth";
import { emptyProfile } from "../lib/api/claims";
import { logger } from "../lib/logger";
import { clearKeptSession, isSessionExpiredError } from "../lib/session";
import { useAuthStore } from "../stores/authStore";
import { errorText } from "../lib/errorText";

export const RESTORE_ATTEMPTS = 3;
export const RESTORE_WAIT_MS = 2000;

const CATEGORY = "auth";
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const ignore = () => {};

// "restoring" until the restore ends; "unreachable" when every attempt failed without the
// server refusing the session (the kept tokens stay); "done" otherwise.
export type RestorePhase = "restoring" | "unreachable" | "done";

export interface RestoreStatus {
  phase: RestorePhase;
  // Attempts that have failed so far in this run.
  failedAttempts: number;
  // The last failure, once an attempt has failed.
  error: unknown;
}

// The page's one restore: its status, and the run under way or ended (null until the first mount
// starts one), shared by every user of the hook.
interface Restore extends RestoreStatus {
  run: Promise<void> | null;
}

const useRestore = create<Restore>(() => ({ phase: "restoring", failedAttempts: 0, error: null, run: null }));

function attemptFailed(e: unknown): void {
  useRestore.setState((s) => ({ failedAttempts: s.failedAttempts + 1, error: e }));
}

interface Tokens {
  accessToken: string;
  refreshToken: string;
}

interface Session {
  // The newest tokens; a refresh renews them.
  tokens: Tokens;
  // The refresh token the launcher keeps, and the kept expiry.
  keptRefresh: string;
  expiresAt: number | null;
}

// Gives the launcher the newest tokens, with the kept expiry (a failure is ignored and the save
// is tried again at the end of the restore).
async function keepNewest(s: Session): Promise<void> {
  if (s.tokens.refreshToken === s.keptRefresh) return;
  try {
    await saveAuthTokens({ ...s.tokens, expiresAt: s.expiresAt });
    s.keptRefresh = s.tokens.refreshToken;
  } catch {
    // Kept in the page; tried again when the restore ends.
  }
}

// Reads the profile with the newest tokens and signs in with it.
async function signInWithProfile(s: Session, line: string): Promise<void> {
  const user = await getMe();
  useAuthStore.getState().setAuthenticated(user, s.tokens.accessToken, s.tokens.refreshToken);
  await keepNewest(s);
  logger.info(CATEGORY, line, { username: user.username });
}

// One attempt. Resolves true when it ended the restore (restored or signed out); rejects with a
// failure worth another attempt.
async function attempt(k: number, s: Session): Promise<boolean> {
  const auth = () => useAuthStore.getState();
  const { tokens } = s;
  try {
    await signInWithProfile(s, "Session restored successfully");
    return true;
  } catch (e) {
    if (!isSessionExpiredError(e)) {
      logger.warn(CATEGORY, `getMe failed (attempt ${k + 1}), may retry`, { error: errorText(e) });
      throw e;
    }
  }
  logger.info(CATEGORY, "Access token expired, attempting refresh");
  try {
    const pair = await refresh(tokens.refreshToken);
    tokens.accessToken = pair.accessToken;
    if (typeof pair.refreshToken === "string" && pair.refreshToken) tokens.refreshToken = pair.refreshToken;
    auth().setAuthenticated(emptyProfile(), tokens.accessToken, tokens.refreshToken);
    // Kept at once: the old refresh token is spent whatever happens next.
    await keepNewest(s);
    await signInWithProfile(s, "Session refreshed and restored");
    return true;
  } catch (e) {
    if (!isSessionExpiredError(e)) {
      logger.warn(CATEGORY, `Refresh failed (attempt ${k + 1}), may retry`, { error: errorText(e) });
      throw e;
    }
    logger.info(CATEGORY, "Refresh token expired, clearing stored tokens");
    await auth().logout();
    await clearKeptSession().catch(ignore);
    return true;
  }
}

// Resolves with the phase the restore ended in.
export async function restoreSession(): Promise<Exclude<RestorePhase, "restoring">> {
  const auth = useAuthStore.getState();
  if (auth.status === "authenticated") return "done";
  try {
    const state = await getLocalState();
    const kept = state?.auth ?? null;
    const accessToken = kept?.accessToken;
    if (!accessToken) {
      logger.info(CATEGORY, "No stored session to restore");
      return "done";
    }
    const expiresAt = typeof kept?.expiresAt === "number" ? kept.expiresAt : null;
    if (expiresAt !== null && expiresAt < Math.floor(Date.now() / 1000)) {
      logger.info(CATEGORY, "Stored session expired, clearing");
      await clearKeptSession().catch(ignore);
      return "done";
    }
    const refreshToken = kept?.refreshToken;
    if (!refreshToken) {
      logger.info(CATEGORY, "Stored session found but cannot be server-validated without refresh token; requiring re-login");
      await clearKeptSession().catch(ignore);
      return "done";
    }
    useAuthStore.getState().setAuthenticated(emptyProfile(), accessToken, refreshToken);

    const session: Session = { tokens: { accessToken, refreshToken }, keptRefresh: refreshToken, expiresAt };
    let last: unknown = null;
    for (let k = 0; k < RESTORE_ATTEMPTS; k++) {
      if (k > 0) {
        logger.info(CATEGORY, `Session restore retry ${k}/${RESTORE_ATTEMPTS - 1}`);
        await sleep(RESTORE_WAIT_MS * k);
      }
      try {
        if (await attempt(k, session)) return "done";
      } catch (e) {
        last = e;
        attemptFailed(e);
      }
    }
    await keepNewest(session);
    logger.warn(CATEGORY, "Session restore failed after retries (keeping tokens for next attempt)", { error: errorText(last) });
    useAuthStore.getState().setUnauthenticated();
    return "unreachable";
  } catch (e) {
    logger.error(CATEGORY, "Failed to read stored session", { error: errorText(e) });
    return "done";
  }
}

// Starts a restore (the first mount, and `retry`); the answer of an earlier one is dropped.
function startRestore(): void {
  useRestore.setState({ phase: "restoring", failedAttempts: 0, error: null });
  const current = restoreSession().then((phase) => {
    if (useRestore.getState().run === current) useRestore.setState({ phase });
  });
  useRestore.setState({ run: current });
}

export interface SessionRestore extends RestoreStatus {
  restoring: boolean;
  // Tries the kept session again (after the server could not be reached).
  retry: () => void;
  // Leaves the kept session for the sign-in form.
  signInInstead: () => void;
}

export function useSessionRestore(): SessionRestore {
  const { phase, failedAttempts, error } = useRestore();
  // A page that is already signed in restores nothing and is not restoring even for a moment.
  const [signedIn] = useState(() => !useRestore.getState().run && useAuthStore.getState().status === "authenticated");
  useEffect(() => {
    if (useRestore.getState().run) return;
    if (signedIn) useRestore.setState({ run: Promise.resolve(), phase: "done" });
    else startRestore();
  }, [signedIn]);
  return {
    phase,
    failedAttempts,
    error,
    restoring: phase === "restoring" && !signedIn,
    retry: startRestore,
    signInInstead: () => useRestore.setState({ phase: "done" }),
  };
}
