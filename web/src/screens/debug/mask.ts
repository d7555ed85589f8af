// Token masking for everything the Debug console shows, copies or logs: every field named
// `accessToken` or `refreshToken` that holds a text, at any depth, carries the mask instead.
export const TOKEN_MASK = "•••• masked ••••";
const TOKEN_KEYS = new Set(["accessToken", "refreshToken"]);

export function maskTokens<T>(value: T): T {
  return mask(value, new WeakSet()) as T;
}

function mask(value: unknown, seen: WeakSet<object>): unknown {
  if (typeof value !== "object" || value === null) return value;
  if (seen.has(value)) return null;
  seen.add(value);
  let out: unknown;
  if (Array.isArray(value)) out = value.map((v) => mask(v, seen));
  else {
    const copy: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) copy[k] = TOKEN_KEYS.has(k) && typeof v === "string" ? TOKEN_MASK : mask(v, seen);
    out = copy;
  }
  seen.delete(value);
  return out;
}
