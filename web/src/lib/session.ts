// Keeping the signed-in session in the launcher ("Remember Session") and recognising an
// expired session.
import { saveAuthTokens } from "../framework/commands/state";
import { logger } from "./logger";
import { errorText } from "./errorText";

export const SESSION_DAY_CHOICES = [0, 30, 60, 90] as const;
const DAY_SECONDS = 86400;

// The expiry of a session kept for `days` days: now in whole seconds plus the days.
export function sessionExpiry(days: number, nowMs: number = Date.now()): number {
  return Math.floor(nowMs / 1000) + days * DAY_SECONDS;
}

export function clearKeptSession(): Promise<unknown> {
  return saveAuthTokens({ accessToken: null, refreshToken: null, expiresAt: null });
}

// 0 days (or fewer) clears the kept session (a failure is logged and swallowed); more days keep
// both tokens until the expiry (a failure is passed to the caller).
export async function persistSession(days: number, accessToken: string, refreshToken: string | null): Promise<void> {
  if (!(days > 0)) {
    try {
      await clearKeptSession();
    } catch (e) {
      logger.warn("auth", `Failed to clear persisted session (non-fatal): ${errorText(e)}`);
    }
    return;
  }
  await saveAuthTokens({ accessToken, refreshToken, expiresAt: sessionExpiry(days) });
}

export function isSessionExpiredError(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const e = error as { message?: unknown; code?: unknown; statusCode?: unknown };
  if (typeof e.message === "string") {
    const m = e.message.toLowerCase();
    if (["session expired", "token_expired", "401", "unauthorized"].some((w) => m.includes(w))) return true;
  }
  return e.code === "TOKEN_EXPIRED" || e.statusCode === 401;
}
