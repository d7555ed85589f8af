// Token claims and the user profile made from a token, a log-in answer or "/auth/me".
import type { LoginReply, ServerEnv, TokenClaims, UserProfile } from "./types";

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// The middle part of a three-part token, base64url-decoded (UTF-8) and parsed as JSON; anything
// else gives null. Neither the signature nor the expiry is checked.
export function decodeTokenClaims(token: string | null | undefined): TokenClaims | null {
  if (typeof token !== "string") return null;
  const parts = token.split(".");
  if (parts.length !== 3) return null;
  try {
    const b64 = parts[1].replace(/-/g, "+").replace(/_/g, "/");
    const binary = atob(b64);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    const claims: unknown = JSON.parse(text);
    return isObject(claims) ? (claims as TokenClaims) : null;
  } catch {
    return null;
  }
}

function text(v: unknown): string {
  return v === undefined || v === null ? "" : String(v);
}

function roles(v: unknown): string[] {
  return Array.isArray(v) ? v.map((r) => String(r)) : [];
}

export function profileFromClaims(claims: TokenClaims): UserProfile {
  return {
    id: text(claims.sub),
    username: text(claims.username),
    adminLevel: typeof claims.adminLevel === "number" ? claims.adminLevel : 0,
    roles: roles(claims.roles),
    createdAt: new Date().toISOString(),
  };
}

// The profile after a refresh: what the new token's claims carry replaces the held profile's
// fields; the fields the claims lack (the e-mail address, the creation time, any claim left
// out) stay as held.
export function profileWithClaims(held: UserProfile | null, claims: TokenClaims): UserProfile {
  if (!held) return profileFromClaims(claims);
  const fresh = profileFromClaims(claims);
  const profile: UserProfile = { ...held };
  if (claims.sub !== undefined && claims.sub !== null) profile.id = fresh.id;
  if (claims.username !== undefined && claims.username !== null) profile.username = fresh.username;
  if (typeof claims.adminLevel === "number") profile.adminLevel = fresh.adminLevel;
  if (Array.isArray(claims.roles)) profile.roles = fresh.roles;
  return profile;
}

export function emptyProfile(): UserProfile {
  return { id: "", username: "", roles: [], createdAt: new Date().toISOString() };
}

export function profileFromLoginReply(reply: LoginReply): UserProfile {
  const user = reply.user;
  if (isObject(user) && (user.id != null || user.accountId != null)) {
    const claims = decodeTokenClaims(reply.accessToken);
    const adminLevel =
      typeof user.adminLevel === "number"
        ? user.adminLevel
        : claims && typeof claims.adminLevel === "number"
          ? claims.adminLevel
          : 0;
    const profile: UserProfile = {
      id: text(user.id ?? user.accountId),
      username: text(user.username),
      roles: roles(user.roles),
      adminLevel,
      createdAt: user.createdAt != null ? String(user.createdAt) : new Date().toISOString(),
    };
    if (user.email != null) profile.email = String(user.email);
    return profile;
  }
  const claims = decodeTokenClaims(reply.accessToken);
  return claims ? profileFromClaims(claims) : emptyProfile();
}

// The profile of a "/auth/me" answer.
export function profileFromMe(me: unknown): UserProfile {
  const m = isObject(me) ? me : {};
  const profile: UserProfile = {
    id: text(m.id ?? m.accountId),
    username: text(m.username),
    roles: roles(m.roles),
    adminLevel: typeof m.adminLevel === "number" ? m.adminLevel : 0,
    createdAt: m.createdAt != null ? String(m.createdAt) : new Date().toISOString(),
  };
  if (m.email != null) profile.email = String(m.email);
  return profile;
}

// Staff: an admin level of 15 or more (absent counts as 0).
export const STAFF_LEVEL = 15;
export function isStaffLevel(adminLevel: number | null | undefined): boolean {
  return (adminLevel ?? 0) >= STAFF_LEVEL;
}
export function isStaff(user: UserProfile | null | undefined): boolean {
  return isStaffLevel(user?.adminLevel);
}

export function toServerEnv(channel: string | null | undefined): ServerEnv {
  const c = (channel ?? "").toLowerCase();
  if (c === "tc" || c === "test" || c === "ptu" || c === "test center") return "test";
  if (c === "dev") return "dev";
  return "live";
}
