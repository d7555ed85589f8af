// JWT-shaped tokens (HS256 over base64url header and claims) with a key made per server.
import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";

const b64url = (value) => Buffer.from(value).toString("base64url");

export class TokenIssuer {
  constructor() {
    this.key = randomBytes(32);
  }

  sign(claims) {
    const head = b64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
    const body = b64url(JSON.stringify(claims));
    const mac = createHmac("sha256", this.key).update(`${head}.${body}`).digest("base64url");
    return `${head}.${body}.${mac}`;
  }

  // The claims of a token this issuer signed, or null (wrong shape or signature). Expiry is the
  // caller's business.
  verify(token) {
    if (typeof token !== "string") return null;
    const parts = token.split(".");
    if (parts.length !== 3) return null;
    const expected = createHmac("sha256", this.key).update(`${parts[0]}.${parts[1]}`).digest();
    const given = Buffer.from(parts[2], "base64url");
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
    try {
      return JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8"));
    } catch {
      return null;
    }
  }
}

// An opaque refresh token.
export const opaqueToken = (prefix) => `${prefix}_${randomBytes(24).toString("base64url")}`;
