// A scripted `fetch` for tests of the API client: each request is recorded and answered by the
// first matching route (method and path below the API base), or by a 404.
//
//   const api = installFakeFetch();
//   api.route("POST", "/auth/refresh", () => json(200, { accessToken: "a2", refreshToken: "r2" }));
//   api.route("GET", "/auth/me", () => { throw new TypeError("Failed to fetch"); });  // network failure
//   expect(api.requests.map((r) => r.path)).toEqual(["/auth/me"]);
import { vi } from "vitest";
import { apiBase } from "../lib/config";

export interface RecordedRequest {
  method: string;
  url: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
}

type Handler = (req: RecordedRequest, n: number) => Response | Promise<Response>;

export function json(status: number, body: unknown): Response {
  return new Response(body === undefined ? "" : JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json" },
  });
}

export function text(status: number, body: string): Response {
  return new Response(body, { status, headers: { "Content-Type": "text/plain" } });
}

export interface FakeFetch {
  requests: RecordedRequest[];
  route(method: string, path: string, handler: Handler): FakeFetch;
  // Answers the next calls of a route in turn; the last answer repeats.
  sequence(method: string, path: string, ...handlers: Handler[]): FakeFetch;
  restore(): void;
}

export function installFakeFetch(): FakeFetch {
  const routes: { method: string; path: string; handler: Handler; count: number }[] = [];
  const requests: RecordedRequest[] = [];
  const spy = vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    const base = apiBase();
    const path = url.startsWith(base) ? url.slice(base.length) : url;
    const headers: Record<string, string> = {};
    new Headers(init?.headers).forEach((v, k) => (headers[k] = v));
    let body: unknown = undefined;
    if (typeof init?.body === "string") {
      try {
        body = JSON.parse(init.body);
      } catch {
        body = init.body;
      }
    }
    const req: RecordedRequest = { method: (init?.method ?? "GET").toUpperCase(), url, path, headers, body };
    requests.push(req);
    const route = routes.find((r) => r.method === req.method && r.path === path);
    if (!route) return json(404, { message: `no route ${req.method} ${path}` });
    return route.handler(req, route.count++);
  });
  const fake: FakeFetch = {
    requests,
    route(method, path, handler) {
      routes.unshift({ method, path, handler, count: 0 });
      return fake;
    },
    sequence(method, path, ...handlers) {
      return fake.route(method, path, (req, n) => handlers[Math.min(n, handlers.length - 1)](req, n));
    },
    restore: () => spy.mockRestore(),
  };
  return fake;
}

// A token with the given claims (header and signature are placeholders).
export function tokenWith(claims: Record<string, unknown>): string {
  const b64 = btoa(String.fromCharCode(...new TextEncoder().encode(JSON.stringify(claims))))
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");
  return `eyJhbGciOiJIUzI1NiJ9.${b64}.sig`;
}
