// A fake of the community API server for tests: HTTPS on 127.0.0.1 with a certificate made at
// start, stateful accounts (verified or not, second factor on or off, admin levels), rotating
// refresh tokens, JWT-shaped access tokens, the launcher configuration, the status and update-feed
// endpoints, channel manifests, scripted answers and a request log. Tests drive it in process
// (the returned object) or over HTTP (the `/__control` routes, see README.md).
import { randomUUID } from "node:crypto";
import { createServer as createHttpServer } from "node:http";
import { createServer } from "node:https";
import { makeCertificate } from "./cert.mjs";
import { opaqueToken, TokenIssuer } from "./tokens.mjs";

export const API_PATH = "/api/v2";
export const DEFAULT_PASSWORD = "correct-horse-42";

// Accounts every server starts with.
export const DEFAULT_USERS = [
  { username: "player", email: "player@example.test", adminLevel: 0 },
  { username: "moderator", email: "moderator@example.test", adminLevel: 14, roles: ["moderator"] },
  { username: "staff", email: "staff@example.test", adminLevel: 15, roles: ["admin"] },
  { username: "mfa_player", email: "mfa@example.test", mfa: true, mfaCode: "246810" },
  { username: "unverified", email: "unverified@example.test", verified: false, verificationCode: "135790" },
];

export const defaultConfig = () => ({
  minimumLauncherVersion: "0.0.0",
  status: "online",
  channels: [
    { id: "LIVE", label: "Live", enabled: true, gameHost: "127.0.0.1", gamePort: 14453 },
    { id: "TC", label: "Test Center", enabled: true, gameHost: "127.0.0.1", gamePort: 14453 },
    { id: "DEV", label: "Development", enabled: false, gameHost: "127.0.0.1", gamePort: 14453 },
  ],
});

const sixDigits = () => String(Math.floor(Math.random() * 1e6)).padStart(6, "0");
const nowSeconds = () => Math.floor(Date.now() / 1000);
const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

// Numeric comparison of "a.b.c" versions (a leading "v" and a suffix after "-" are ignored).
export function compareVersions(a, b) {
  const parts = (v) => String(v).replace(/^v/, "").split("-")[0].split(".").map((x) => Number(x) || 0);
  const pa = parts(a);
  const pb = parts(b);
  for (let i = 0; i < 3; i++) {
    const d = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

class HttpAnswer {
  constructor(status, body) {
    this.status = status;
    this.body = body;
  }
}
const answer = (status, body) => new HttpAnswer(status, body);
const apiError = (status, error, message, extra = {}) => answer(status, { error, message, ...extra });

export class FakeApi {
  constructor() {
    this.issuer = new TokenIssuer();
    this.settings = { accessTtlSeconds: 900, cors: false };
    this.reset();
  }

  // --- state ---------------------------------------------------------------------------------

  reset() {
    this.users = new Map();
    this.mfaTokens = new Map();
    this.refreshTokens = new Map();
    this.scripts = [];
    this.log = [];
    this.seq = 0;
    this.config = defaultConfig();
    this.feed = null;
    this.manifests = new Map();
    this.listeners = new Set();
    for (const u of DEFAULT_USERS) this.addUser(u);
  }

  // Adds (or replaces) an account. Fields: username, password, email, verified (true), mfa
  // (false), mfaCode, adminLevel (0), roles ([]), verificationCode.
  addUser(spec) {
    if (!spec || typeof spec.username !== "string" || !spec.username) throw new Error("username required");
    const user = {
      id: spec.id ?? randomUUID(),
      username: spec.username,
      email: spec.email ?? `${spec.username}@example.test`,
      password: spec.password ?? DEFAULT_PASSWORD,
      verified: spec.verified ?? true,
      mfa: spec.mfa ?? false,
      mfaCode: spec.mfaCode ?? "000000",
      adminLevel: spec.adminLevel ?? 0,
      roles: spec.roles ?? [],
      createdAt: spec.createdAt ?? "2024-01-15T12:00:00.000Z",
      verificationCode: spec.verificationCode ?? sixDigits(),
      accessGeneration: 0,
      resendCount: 0,
      resetRequests: 0,
    };
    this.users.set(user.username.toLowerCase(), user);
    return this.user(user.username);
  }

  updateUser(username, changes) {
    const user = this.#user(username);
    if (!user) throw new Error(`no user ${username}`);
    for (const key of ["email", "password", "verified", "mfa", "mfaCode", "adminLevel", "roles", "verificationCode"])
      if (key in changes) user[key] = changes[key];
    return this.user(username);
  }

  // A copy of an account's state, codes and counters included.
  user(username) {
    const user = this.#user(username);
    if (!user) return null;
    const { accessGeneration, ...rest } = user;
    const refresh = [...this.refreshTokens.entries()].filter(([, r]) => r.user === user && r.active);
    return { ...clone(rest), activeRefreshTokens: refresh.length };
  }

  #user(username) {
    return typeof username === "string" ? this.users.get(username.toLowerCase()) : undefined;
  }

  #userByEmail(email) {
    if (typeof email !== "string") return undefined;
    const e = email.trim().toLowerCase();
    return [...this.users.values()].find((u) => u.email.toLowerCase() === e);
  }

  // Signs a user in without a request: { accessToken, refreshToken, expiresIn, user }.
  issueTokens(username) {
    const user = this.#user(username);
    if (!user) throw new Error(`no user ${username}`);
    return this.#tokens(user);
  }

  // Makes every access token of the user fail from now on (the next request answers 401); with
  // `refresh` also every refresh token.
  revokeTokens(username, { refresh = false } = {}) {
    const user = this.#user(username);
    if (!user) throw new Error(`no user ${username}`);
    user.accessGeneration++;
    if (refresh) for (const r of this.refreshTokens.values()) if (r.user === user) r.active = false;
  }

  // Queues scripted answers for the next matching requests. One object or a list; fields:
  //   path     path below /api/v2 ("/auth/me"), a full path ("/updater/manifest.json") or "*"
  //   method   only this method (any when absent)
  //   times    how many requests it answers (1)
  //   delayMs  wait before answering (alone: then answer as usual)
  //   status   answer with this status and `body` as JSON, or `text` as it stands
  //   text, contentType   a body that is not JSON
  //   drop     close the connection without an answer
  script(entries) {
    for (const e of Array.isArray(entries) ? entries : [entries]) {
      if (!e || typeof e !== "object" || typeof e.path !== "string") throw new Error("script needs a path");
      this.scripts.push({ times: 1, ...clone(e) });
    }
  }

  clearScripts() {
    this.scripts = [];
  }

  // Replaces fields of the launcher configuration (minimumLauncherVersion, status, channels).
  setConfig(changes) {
    Object.assign(this.config, clone(changes));
    return clone(this.config);
  }

  // Sets a channel's fields by id: setChannel("DEV", { enabled: true }).
  setChannel(id, changes) {
    const ch = this.config.channels.find((c) => c.id.toLowerCase() === String(id).toLowerCase());
    if (!ch) throw new Error(`no channel ${id}`);
    Object.assign(ch, clone(changes));
  }

  // The update feed's offer: { version, notes, pub_date, url, signature } or null for none.
  setFeed(offer) {
    this.feed = offer ? { pub_date: new Date().toISOString(), url: "", signature: "", ...clone(offer) } : null;
  }

  // A channel manifest served at /updater/<file> ("manifest.json", "manifest-tc.json", ...).
  setManifest(file, body) {
    if (body === null || body === undefined) this.manifests.delete(file);
    else this.manifests.set(file, clone(body));
  }

  setSettings(changes) {
    Object.assign(this.settings, clone(changes));
  }

  // Logged requests (control requests excluded), oldest first. Filter by path and method.
  requests({ path, method } = {}) {
    return this.log.filter((r) => (!path || r.path === path) && (!method || r.method === method)).map(clone);
  }

  clearLog() {
    this.log = [];
  }

  // Resolves with the first logged request matching the filter (also one already logged).
  waitForRequest(filter = {}, timeoutMs = 15000) {
    const match = (r) => (!filter.path || r.path === filter.path) && (!filter.method || r.method === filter.method) &&
      (filter.after === undefined || r.seq > filter.after);
    const found = this.log.find(match);
    if (found) return Promise.resolve(clone(found));
    return new Promise((resolve, reject) => {
      const listener = (r) => {
        if (!match(r)) return;
        clearTimeout(timer);
        this.listeners.delete(listener);
        resolve(clone(r));
      };
      const timer = setTimeout(() => {
        this.listeners.delete(listener);
        reject(new Error(`no request ${JSON.stringify(filter)} within ${timeoutMs} ms`));
      }, timeoutMs);
      this.listeners.add(listener);
    });
  }

  // --- tokens --------------------------------------------------------------------------------

  #tokens(user) {
    const iat = nowSeconds();
    const expiresIn = this.settings.accessTtlSeconds;
    const accessToken = this.issuer.sign({
      sub: user.id, username: user.username, adminLevel: user.adminLevel, roles: user.roles,
      gen: user.accessGeneration, iat, exp: iat + expiresIn, jti: randomUUID(),
    });
    const refreshToken = opaqueToken("rt");
    this.refreshTokens.set(refreshToken, { user, active: true });
    return { accessToken, refreshToken, expiresIn, user: this.#profile(user) };
  }

  #profile(user) {
    return {
      id: user.id, username: user.username, email: user.email, roles: [...user.roles],
      adminLevel: user.adminLevel, createdAt: user.createdAt,
    };
  }

  // The user of a valid bearer token, or null.
  #bearer(headers) {
    const auth = headers.authorization;
    if (typeof auth !== "string" || !auth.startsWith("Bearer ")) return null;
    const claims = this.issuer.verify(auth.slice(7));
    if (!claims || typeof claims.exp !== "number" || claims.exp <= nowSeconds()) return null;
    const user = [...this.users.values()].find((u) => u.id === claims.sub);
    return user && claims.gen === user.accessGeneration ? user : null;
  }

  // --- API routes ----------------------------------------------------------------------------

  route(method, path, query, headers, body) {
    const key = `${method} ${path}`;
    const expired = () => apiError(401, "UNAUTHORIZED", "Session expired", { code: "TOKEN_EXPIRED" });
    switch (key) {
      case "POST /auth/login": {
        const user = this.#user(body?.username);
        if (!user || body?.password !== user.password)
          return apiError(401, "INVALID_CREDENTIALS", "Invalid username or password");
        if (!user.verified)
          return apiError(403, "EMAIL_NOT_VERIFIED", "Please verify your email address before logging in.", { email: user.email });
        if (user.mfa) {
          const mfaToken = opaqueToken("mfa");
          this.mfaTokens.set(mfaToken, user);
          return answer(200, { mfaRequired: true, mfaToken });
        }
        return answer(200, { ...this.#tokens(user), sessionId: randomUUID() });
      }
      case "POST /auth/mfa/verify": {
        const user = this.mfaTokens.get(body?.mfaToken);
        if (!user) return apiError(401, "INVALID_MFA_TOKEN", "Your sign-in has expired. Please log in again.");
        if (String(body?.code ?? "") !== user.mfaCode) return apiError(401, "INVALID_MFA_CODE", "Invalid verification code");
        this.mfaTokens.delete(body.mfaToken);
        return answer(200, this.#tokens(user));
      }
      case "POST /auth/register": {
        const { username, email, password } = body ?? {};
        if (typeof username !== "string" || !/^[A-Za-z0-9_]{3,20}$/.test(username))
          return apiError(400, "VALIDATION_ERROR", "Username must be 3 to 20 letters, numbers or underscores");
        if (typeof email !== "string" || !/^[^@\s]+@[^@\s]+$/.test(email))
          return apiError(400, "VALIDATION_ERROR", "A valid email address is required");
        if (typeof password !== "string" || password.length < 8)
          return apiError(400, "VALIDATION_ERROR", "Password must be at least 8 characters");
        if (this.#user(username)) return apiError(409, "USERNAME_TAKEN", "That username is already taken");
        if (this.#userByEmail(email)) return apiError(409, "EMAIL_TAKEN", "An account with that email already exists");
        this.addUser({ username, email, password, verified: false });
        return answer(201, { message: "Account created. Check your email for a verification code." });
      }
      case "POST /auth/verify-email": {
        const user = this.#userByEmail(body?.email);
        if (!user || String(body?.code ?? "") !== user.verificationCode)
          return apiError(400, "INVALID_CODE", "Invalid or expired verification code");
        user.verified = true;
        return answer(200, { message: "Email verified." });
      }
      case "POST /auth/resend-verification": {
        const user = this.#userByEmail(body?.email);
        if (user && !user.verified) {
          user.verificationCode = sixDigits();
          user.resendCount++;
        }
        return answer(200, { message: "If an account exists, a new code has been sent." });
      }
      case "POST /auth/forgot-password": {
        const user = this.#userByEmail(body?.email);
        if (user) user.resetRequests++;
        return answer(200, { message: "If an account exists, a reset link has been sent." });
      }
      case "POST /auth/refresh": {
        const entry = this.refreshTokens.get(body?.refreshToken);
        if (!entry || !entry.active)
          return apiError(401, "TOKEN_EXPIRED", "Refresh token is invalid or expired", { code: "TOKEN_EXPIRED" });
        entry.active = false; // rotation: a refresh token works once
        const { accessToken, refreshToken, expiresIn } = this.#tokens(entry.user);
        return answer(200, { accessToken, refreshToken, expiresIn });
      }
      case "GET /auth/me": {
        const user = this.#bearer(headers);
        return user ? answer(200, this.#profile(user)) : expired();
      }
      case "POST /game/session": {
        const user = this.#bearer(headers);
        if (!user) return expired();
        return answer(200, { sessionId: randomUUID(), gameHost: "127.0.0.1", gamePort: 14453 });
      }
      case "GET /launcher/config":
        return answer(200, clone(this.config));
      case "GET /launcher/update-check": {
        const current = query.get("current") ?? "0.0.0";
        if (!this.feed || compareVersions(this.feed.version, current) <= 0) return answer(204, null);
        return answer(200, clone(this.feed));
      }
      case "GET /status":
        return answer(200, { status: "ok", time: new Date().toISOString() });
      default:
        return apiError(404, "NOT_FOUND", `No route for ${key}`);
    }
  }

  // --- control routes ------------------------------------------------------------------------

  control(method, path, query, body) {
    const parts = path.split("/").filter(Boolean).map(decodeURIComponent); // ["__control", ...]
    const [, area, name, action] = parts;
    const ok = (value = { ok: true }) => answer(200, value ?? null);
    switch (`${method} ${area}`) {
      case "POST reset":
        this.reset();
        return ok();
      case "GET state":
        return ok({ settings: this.settings, config: this.config, feed: this.feed,
          users: [...this.users.values()].map((u) => this.user(u.username)) });
      case "POST users":
        if (name && action === "revoke") return ok(this.revokeTokens(name, body ?? {}) ?? { ok: true });
        if (name && action === "tokens") return ok(this.issueTokens(name));
        return ok(this.addUser(body));
      case "GET users":
        return this.#user(name) ? ok(this.user(name)) : apiError(404, "NOT_FOUND", `no user ${name}`);
      case "PATCH users":
        return ok(this.updateUser(name, body ?? {}));
      case "POST script":
        this.script(body);
        return ok();
      case "DELETE script":
        this.clearScripts();
        return ok();
      case "PUT config":
        return ok(this.setConfig(body ?? {}));
      case "PUT channel":
        this.setChannel(name, body ?? {});
        return ok(this.config);
      case "PUT feed":
        this.setFeed(body);
        return ok(this.feed);
      case "PUT manifest":
        this.setManifest(name, body);
        return ok();
      case "PUT settings":
        this.setSettings(body ?? {});
        return ok(this.settings);
      case "GET log":
        return ok(this.requests({ path: query.get("path") ?? undefined, method: query.get("method") ?? undefined }));
      case "DELETE log":
        this.clearLog();
        return ok();
      default:
        return apiError(404, "NOT_FOUND", `No control route ${method} ${path}`);
    }
  }

  // --- HTTP ----------------------------------------------------------------------------------

  takeScript(method, path) {
    const i = this.scripts.findIndex((s) => (s.path === "*" || s.path === path) && (!s.method || s.method === method));
    if (i < 0) return null;
    const s = this.scripts[i];
    if (--s.times <= 0) this.scripts.splice(i, 1);
    return s;
  }

  async handle(req, res) {
    const url = new URL(req.url, "https://127.0.0.1");
    const raw = await readBody(req);
    const isControl = url.pathname.startsWith("/__control/");
    const apiPath = url.pathname.startsWith(API_PATH + "/") ? url.pathname.slice(API_PATH.length) : url.pathname;
    let body = null;
    let badJson = false;
    if (raw.length) {
      try {
        body = JSON.parse(raw.toString("utf8"));
      } catch {
        body = raw.toString("utf8");
        badJson = true;
      }
    }
    if (isControl) {
      let result;
      try {
        result = badJson ? apiError(400, "BAD_REQUEST", "Body is not JSON") : this.control(req.method, url.pathname, url.searchParams, body);
      } catch (e) {
        result = apiError(400, "BAD_REQUEST", String(e.message ?? e));
      }
      return send(res, result.status, result.body, {});
    }

    const entry = {
      seq: ++this.seq,
      time: Date.now(),
      method: req.method,
      path: apiPath,
      url: url.pathname + url.search,
      query: Object.fromEntries(url.searchParams),
      headers: pick(req.headers, ["authorization", "content-type", "x-client-source", "origin", "user-agent", "accept"]),
      body,
      status: null,
      outcome: "pending",
    };
    this.log.push(entry);
    for (const l of [...this.listeners]) l(entry);

    const cors = this.settings.cors ? corsHeaders(req.headers.origin) : {};
    if (req.method === "OPTIONS") {
      entry.status = this.settings.cors ? 204 : 405;
      entry.outcome = "answered";
      return send(res, entry.status, null, cors);
    }

    const scripted = this.takeScript(req.method, apiPath);
    if (scripted?.delayMs) await new Promise((r) => setTimeout(r, scripted.delayMs));
    if (scripted?.drop) {
      entry.outcome = "dropped";
      req.socket.destroy();
      return;
    }
    if (scripted && scripted.status !== undefined) {
      entry.status = scripted.status;
      entry.outcome = "scripted";
      if (scripted.text !== undefined)
        return sendRaw(res, scripted.status, scripted.text, scripted.contentType ?? "text/html", cors);
      return send(res, scripted.status, scripted.body ?? null, cors);
    }

    let result;
    if (badJson) result = apiError(400, "BAD_REQUEST", "Body is not JSON");
    else if (url.pathname.startsWith("/updater/") && req.method === "GET") {
      const file = url.pathname.slice("/updater/".length);
      result = this.manifests.has(file) ? answer(200, this.manifests.get(file)) : apiError(404, "NOT_FOUND", "No such manifest");
    } else if (!url.pathname.startsWith(API_PATH + "/")) result = apiError(404, "NOT_FOUND", "Not found");
    else result = this.route(req.method, apiPath, url.searchParams, req.headers, body);
    entry.status = result.status;
    entry.outcome = "answered";
    return send(res, result.status, result.body, cors);
  }
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

function pick(headers, names) {
  const out = {};
  for (const n of names) if (headers[n] !== undefined) out[n] = headers[n];
  return out;
}

function corsHeaders(origin) {
  return {
    "access-control-allow-origin": origin ?? "*",
    "access-control-allow-methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
    "access-control-allow-headers": "authorization, content-type, x-client-source",
    vary: "Origin",
  };
}

function send(res, status, body, headers) {
  if (res.destroyed) return;
  if (status === 204 || body === null || body === undefined) {
    res.writeHead(status, headers);
    res.end();
    return;
  }
  sendRaw(res, status, JSON.stringify(body), "application/json", headers);
}

function sendRaw(res, status, text, contentType, headers) {
  if (res.destroyed) return;
  res.writeHead(status, { ...headers, "content-type": contentType, "content-length": Buffer.byteLength(text) });
  res.end(text);
}

// Starts a server on 127.0.0.1 and a free port (or `port`). Resolves with the FakeApi state object
// extended by: port, origin ("https://127.0.0.1:PORT"), apiBase (origin + "/api/v2"),
// updateHost (the origin; manifests live under /updater), caCertPath, httpOrigin and close().
// `httpOrigin` is a second, plain-HTTP listener with the same routes and state, for the
// launcher's own requests (its HTTP client takes plain http on loopback and trusts no test
// certificate); the page always uses the HTTPS one.
export async function startFakeApi({ port = 0 } = {}) {
  const certificate = makeCertificate();
  const api = new FakeApi();
  const sockets = new Set();
  const handler = (req, res) => {
    api.handle(req, res).catch((e) => {
      if (!res.headersSent && !res.destroyed) send(res, 500, { error: "FAKE_SERVER_ERROR", message: String(e) }, {});
    });
  };
  const server = createServer({ key: certificate.key, cert: certificate.cert }, handler);
  const plain = createHttpServer(handler);
  const track = (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  };
  server.on("secureConnection", track);
  plain.on("connection", track);
  const listen = (s, p) =>
    new Promise((resolve, reject) => {
      s.once("error", reject);
      s.listen(p, "127.0.0.1", resolve);
    });
  await listen(server, port);
  await listen(plain, 0);
  const actual = server.address().port;
  api.port = actual;
  api.origin = `https://127.0.0.1:${actual}`;
  api.apiBase = api.origin + API_PATH;
  api.updateHost = api.origin;
  api.caCertPath = certificate.certPath;
  api.httpOrigin = `http://127.0.0.1:${plain.address().port}`;
  api.close = async () => {
    for (const s of sockets) s.destroy();
    await Promise.all([server, plain].map((s) => new Promise((resolve) => s.close(() => resolve()))));
    certificate.remove();
  };
  return api;
}
