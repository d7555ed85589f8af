// The API error: a message for the player, the HTTP status, and every field of the server's
// error body when it has an `error` or a `code`.

export class ApiError extends Error {
  statusCode: number;
  error?: string;
  code?: string;
  email?: string;
  [field: string]: unknown;

  constructor(message: string, statusCode: number) {
    super(message);
    this.name = "ApiError";
    this.statusCode = statusCode;
  }
}

const RESERVED = new Set(["message", "name", "stack", "statusCode"]);

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function copyFields(err: ApiError, body: Record<string, unknown>): void {
  for (const [k, v] of Object.entries(body)) {
    if (!RESERVED.has(k)) (err as Record<string, unknown>)[k] = v;
  }
}

// The first rule that applies: a body with `error` (message: its `message`, else its `error`;
// every field copied); with `code` (message: its `message`, else its `code`; every field copied); with `message`
// (that message, nothing copied); else "Request failed with status {status}".
export function toApiError(status: number, body?: unknown): ApiError {
  if (isObject(body)) {
    if ("error" in body) {
      const text = body.message !== undefined && body.message !== null ? body.message : body.error;
      const err = new ApiError(String(text), status);
      copyFields(err, body);
      return err;
    }
    if ("code" in body) {
      const text = body.message !== undefined && body.message !== null ? body.message : body.code;
      const err = new ApiError(String(text), status);
      copyFields(err, body);
      return err;
    }
    if ("message" in body) return new ApiError(String(body.message), status);
  }
  return new ApiError(`Request failed with status ${status}`, status);
}

// The error of a request that met a 401 which no refresh could mend.
export function sessionExpiredError(): ApiError {
  return toApiError(401, { code: "TOKEN_EXPIRED", message: "Session expired", recoverable: true });
}
