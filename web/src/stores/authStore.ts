// The signed-in session: the user, the tokens and the latest game session id.
import { create } from "zustand";
import { quiet } from "./quiet";
import { dropAccountState } from "./accountState";
import { getLocalState, saveAuthTokens } from "../framework/commands/state";
import { decodeTokenClaims, profileWithClaims } from "../lib/api/claims";
import { refresh as refreshTokens } from "../lib/api/auth";
import { provideApiSession } from "../lib/api/session";
import type { UserProfile } from "../lib/api/types";
import { logger } from "../lib/logger";
import { clearKeptSession } from "../lib/session";
import { errorText } from "../lib/errorText";

export type AuthStatus = "unauthenticated" | "authenticated";

export interface AuthState {
  user: UserProfile | null;
  accessToken: string | null;
  refreshToken: string | null;
  sessionId: string | null;
  status: AuthStatus;
  setAuthenticated: (user: UserProfile, accessToken: string, refreshToken: string | null) => void;
  setUnauthenticated: () => void;
  // Signs out and asks the launcher to forget the kept tokens (a failure there is ignored).
  logout: () => Promise<void>;
  // Renews the tokens with the refresh token. Concurrent calls share one refresh. A refresh that
  // the server refuses (401 or TOKEN_EXPIRED) signs out and resolves; any other failure keeps the
  // session and rejects with it. New tokens replace the kept ones when the launcher keeps this
  // session. The new token's claims update the profile; fields they lack stay as held.
  refresh: () => Promise<void>;
  setSessionId: (sessionId: string | null) => void;
}

const signedOut = {
  user: null,
  accessToken: null,
  refreshToken: null,
  sessionId: null,
  status: "unauthenticated" as AuthStatus,
};

let inflight: Promise<void> | null = null;
let persistChain: Promise<void> = Promise.resolve();

// The server refused the refresh token itself (as opposed to a network or server failure).
export function isRefreshRefused(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const e = error as { statusCode?: unknown; code?: unknown };
  return e.statusCode === 401 || e.code === "TOKEN_EXPIRED";
}

// When the launcher keeps the session that was just refreshed (its refresh token is the one
// that was used), the kept tokens are replaced, with the kept expiry. A session the player
// chose not to remember stays unremembered.
function persistRefreshed(oldRefresh: string, accessToken: string, refreshToken: string): Promise<void> {
  persistChain = persistChain.then(async () => {
    try {
      const state = await getLocalState();
      const kept = state?.auth;
      if (!kept || kept.refreshToken !== oldRefresh) return;
      if (useAuthStore.getState().refreshToken !== refreshToken) return; // signed out meanwhile
      await saveAuthTokens({ accessToken, refreshToken, expiresAt: kept.expiresAt ?? null });
    } catch (e) {
      logger.warn("auth", `Failed to persist refreshed tokens: ${errorText(e)}`);
    }
  });
  return persistChain;
}

export const useAuthStore = create<AuthState>()(
  quiet((set, get) => ({
  ...signedOut,

  setAuthenticated: (user, accessToken, refreshToken) =>
    set({ user, accessToken, refreshToken, status: "authenticated" }),

  setUnauthenticated: () => {
    set({ ...signedOut });
    dropAccountState();
  },

  logout: async () => {
    set({ ...signedOut });
    dropAccountState();
    try {
      await clearKeptSession();
    } catch {
      // The page is signed out whatever the launcher answers.
    }
  },

  refresh: () => {
    if (inflight) return inflight;
    const used = get().refreshToken;
    if (!used) return Promise.resolve();
    const run = async () => {
      try {
        const reply = await refreshTokens(used);
        if (!reply || typeof reply.accessToken !== "string" || reply.accessToken === "")
          throw new Error("The refresh answer carried no access token");
        if (get().refreshToken !== used) return; // signed out or replaced meanwhile
        const newRefresh = typeof reply.refreshToken === "string" && reply.refreshToken ? reply.refreshToken : used;
        const claims = decodeTokenClaims(reply.accessToken);
        set({
          accessToken: reply.accessToken,
          refreshToken: newRefresh,
          user: claims ? profileWithClaims(get().user, claims) : get().user,
        });
        void persistRefreshed(used, reply.accessToken, newRefresh);
      } catch (e) {
        if (isRefreshRefused(e)) {
          logger.info("auth", "Refresh token refused, signing out");
          await get().logout();
          return;
        }
        logger.warn("auth", "Token refresh failed, keeping the session", e);
        throw e;
      }
    };
    inflight = run().finally(() => {
      inflight = null;
    });
    return inflight;
  },

  setSessionId: (sessionId) => set({ sessionId }),
  })),
);

// The API client sends its requests under this store's tokens.
provideApiSession({
  accessToken: () => useAuthStore.getState().accessToken,
  refreshToken: () => useAuthStore.getState().refreshToken,
  refresh: () => useAuthStore.getState().refresh(),
  gameSessionId: () => useAuthStore.getState().sessionId,
  setGameSessionId: (sessionId) => useAuthStore.getState().setSessionId(sessionId),
});

// Tests only: waits for the kept-token writes started by refreshes.
export function persistedRefreshesSettled(): Promise<void> {
  return persistChain;
}
