// Requests to the community API server: headers, the bearer token, and one refresh followed by
// one retry when a request meets a 401.
import { apiBase } from "../config";
import { sessionExpiredError, toApiError } from "./errors";
import { apiSession } from "./session";

export type HttpMethod = "GET" | "POST" | "PUT" | "PATCH" | "DELETE";

function headers(token: string | null): Record<string, string> {
  const h: Record<string, string> = { "Content-Type": "application/json", "X-Client-Source": "launcher" };
  if (token) h.Authorization = `Bearer ${token}`;
  return h;
}

function send(method: HttpMethod, path: string, body: unknown, token: string | null): Promise<Response> {
  return fetch(apiBase() + path, {
    method,
    headers: headers(token),
    body: body === undefined ? undefined : JSON.stringify(body),
    cache: "no-store",
  });
}

// The body read as JSON; undefined when it is empty or not JSON.
export async function readJsonOrNone(res: Response): Promise<unknown> {
  try {
    const text = await res.text();
    return text.trim() === "" ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

// The body of a good answer: its JSON (null when empty); a body that is not JSON rejects.
async function readJson(res: Response): Promise<unknown> {
  const text = await res.text();
  return text.trim() === "" ? null : JSON.parse(text);
}

async function settle<T>(res: Response): Promise<T> {
  if (res.status < 200 || res.status > 299) throw toApiError(res.status, await readJsonOrNone(res));
  return (await readJson(res)) as T;
}

export async function apiRequest<T = unknown>(method: HttpMethod, path: string, body?: unknown): Promise<T> {
  const session = apiSession();
  const sentToken = session.accessToken();
  const res = await send(method, path, body, sentToken);
  if (res.status !== 401) return settle<T>(res);

  const isAuthPath = path.startsWith("/auth/");
  if (!isAuthPath && session.refreshToken()) {
    const current = session.accessToken();
    // A refresh that ended while this request was out already gave a new token: use it.
    if (!current || current === sentToken) {
      // Shared with every other request that meets a 401 meanwhile. A network or server failure
      // of the refresh rejects here and keeps the session; a refused refresh signs out.
      await session.refresh();
    }
    const token = session.accessToken();
    if (token) return settle<T>(await send(method, path, body, token));
  }

  const errorBody = await readJsonOrNone(res);
  if (isAuthPath && errorBody !== undefined) throw toApiError(401, errorBody);
  throw sessionExpiredError();
}

export function apiGet<T = unknown>(path: string): Promise<T> {
  return apiRequest<T>("GET", path);
}

export function apiPost<T = unknown>(path: string, body?: unknown): Promise<T> {
  return apiRequest<T>("POST", path, body);
}
