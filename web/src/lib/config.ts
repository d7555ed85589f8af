// Build settings of the page: the API server, the update server and the community's site.
// Vite settings VITE_API_BASE, VITE_UPDATE_HOST and VITE_SITE_HOST, with the community's
// HTTPS defaults. A test build of the launcher may set `window.__VX_TEST_CONFIG__.apiBase`
// before the page's scripts run; it takes the place of VITE_API_BASE (and `updateHost` that of
// VITE_UPDATE_HOST).

declare global {
  interface Window {
    __VX_TEST_CONFIG__?: { apiBase?: string; updateHost?: string };
  }
}

export const DEFAULT_API_SERVER = "https://api.vexmoor.com";
export const DEFAULT_UPDATE_HOST = "https://updates.vexmoor.net";
export const DEFAULT_SITE_HOST = "https://vexmoor.com";
const API_PATH = "/api/v2";

export const HTTPS_REQUIRED = "HTTPS is required for production API connections";

// The API base: the server's address followed by "/api/v2". An address given without the base
// path gets it appended, so both "https://host" and "https://host/api/v2" name the same base.
export function normalizeApiBase(address: string): string {
  let base = address.trim().replace(/\/+$/, "");
  if (!base.endsWith(API_PATH)) base += API_PATH;
  return base;
}

function env(name: string): string | undefined {
  const value = (import.meta.env as Record<string, string | undefined>)[name];
  return value && value.trim() !== "" ? value.trim() : undefined;
}

function origin(address: string): string {
  const a = address.trim().replace(/\/+$/, "");
  return /^[a-z][a-z0-9+.-]*:\/\//i.test(a) ? a : `https://${a}`;
}

export function resolveApiBase(): string {
  const test = typeof window !== "undefined" ? window.__VX_TEST_CONFIG__?.apiBase : undefined;
  const chosen = typeof test === "string" && test.trim() !== "" ? test : (env("VITE_API_BASE") ?? DEFAULT_API_SERVER);
  return normalizeApiBase(chosen);
}

// Read on every use so that a test can change it; the launcher's value is fixed before load.
export function apiBase(): string {
  return resolveApiBase();
}

// The update server's address (the page adds "/updater" and the manifest file). A test build's
// `__VX_TEST_CONFIG__.updateHost` takes the place of VITE_UPDATE_HOST.
export function updateHost(): string {
  const test = typeof window !== "undefined" ? window.__VX_TEST_CONFIG__?.updateHost : undefined;
  return origin(typeof test === "string" && test.trim() !== "" ? test : (env("VITE_UPDATE_HOST") ?? DEFAULT_UPDATE_HOST));
}

// The community's web site.
export function siteHost(): string {
  return origin(env("VITE_SITE_HOST") ?? DEFAULT_SITE_HOST);
}

// The check made at load, before anything renders: a plain-http base stops the page.
export function checkApiBase(base: string = apiBase()): void {
  if (/^http:\/\//i.test(base)) throw new Error(HTTPS_REQUIRED);
}

// The game login server's host name (VITE_GAME_LOGIN_HOST), which the Support screen's network
// test pings when the launcher configuration names no host for the channel.
export const DEFAULT_GAME_LOGIN_HOST = "login.vexmoor.com";

export function gameLoginHost(): string {
  return env("VITE_GAME_LOGIN_HOST") ?? DEFAULT_GAME_LOGIN_HOST;
}
