// The sign-in the API client sends its requests under. The auth store holds the tokens and gives
// the client its way to read and refresh them (`provideApiSession`, when the store is made), so
// the client stands below the store and never imports it.
export interface ApiSession {
  accessToken(): string | null;
  refreshToken(): string | null;
  // Refreshes the tokens once for every request that meets a 401 meanwhile; rejects on a network
  // or server failure, signs out on a refused refresh.
  refresh(): Promise<void>;
  // The game session last created, kept beside the tokens.
  gameSessionId(): string | null;
  setGameSessionId(sessionId: string): void;
}

// No sign-in: requests go without a token and nothing is refreshed.
const signedOut: ApiSession = {
  accessToken: () => null,
  refreshToken: () => null,
  refresh: () => Promise.resolve(),
  gameSessionId: () => null,
  setGameSessionId: () => {},
};

let current: ApiSession = signedOut;

export function provideApiSession(session: ApiSession): void {
  current = session;
}

export function apiSession(): ApiSession {
  return current;
}
