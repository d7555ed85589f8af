// Records the page exchanges with the community API server.

export interface UserProfile {
  id: string;
  username: string;
  email?: string;
  roles: string[];
  adminLevel?: number;
  createdAt: string;
}

export interface ChannelInfo {
  name: string;
  label: string;
  enabled: boolean;
  gameHost?: string;
  gamePort?: number;
  serverStatus: "online" | "offline";
}

export interface LauncherConfig {
  minimumLauncherVersion: string;
  latestLauncherVersion: string;
  channels: ChannelInfo[];
  maintenance: boolean;
  featureFlags: { telemetryEnabled: boolean; diagnosticsUploadEnabled: boolean };
  newsUrl: string;
  statusUrl: string;
}

export type ServerEnv = "live" | "test" | "dev";

export interface GameSession {
  sessionId: string;
  host: string;
  port: string;
  serverEnv: ServerEnv;
}

export interface TokenClaims {
  sub?: unknown;
  username?: unknown;
  adminLevel?: unknown;
  roles?: unknown;
  [key: string]: unknown;
}

// The answer of "/auth/login" and "/auth/mfa/verify" as the page reads it.
export interface LoginReply {
  mfaRequired?: boolean;
  mfaToken?: string;
  accessToken?: string;
  refreshToken?: string;
  sessionId?: string;
  user?: Record<string, unknown>;
  [key: string]: unknown;
}

export interface TokenPair {
  accessToken: string;
  refreshToken?: string;
  [key: string]: unknown;
}

export interface MessageResult {
  message: string;
}

export interface RegisterResult {
  message: string;
  username: string;
}

export interface NewsItem {
  id: string;
  title: string;
  body?: string;
  url?: string;
  publishedAt?: string;
}

export interface ServiceStatusRecord {
  service: string;
  status: string;
}
