// The fake API server over real HTTPS (its own certificate as the only trusted one).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync, existsSync, mkdtempSync } from "node:fs";
import { request as httpsRequest } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, beforeEach, describe, test } from "node:test";
import { DEFAULT_PASSWORD, startFakeApi } from "./server.mjs";

// One request; resolves { status, headers, text, json } or rejects with the transport's error.
function call(target, method, path, { body, headers = {}, raw } = {}) {
  const url = new URL(path.startsWith("/__control") || path.startsWith("/updater") ? path : "/api/v2" + path, target.origin);
  const data = raw ?? (body === undefined ? undefined : JSON.stringify(body));
  return new Promise((resolve, reject) => {
    const req = httpsRequest(url, {
      method,
      ca: readFileSync(target.caCertPath),
      headers: { "content-type": "application/json", ...headers },
    }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => {
        const text = Buffer.concat(chunks).toString("utf8");
        let json;
        try {
          json = text ? JSON.parse(text) : null;
        } catch {
          json = undefined;
        }
        resolve({ status: res.statusCode, headers: res.headers, text, json });
      });
    });
    req.on("error", reject);
    if (data !== undefined) req.write(data);
    req.end();
  });
}

const claimsOf = (token) => JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString("utf8"));
const bearer = (token) => ({ authorization: `Bearer ${token}` });

let api;
before(async () => {
  api = await startFakeApi();
});
after(() => api.close());
beforeEach(() => api.reset());

describe("accounts and sign-in", () => {
  test("login answers JWT-shaped tokens with the user's claims; bad passwords and unverified accounts are refused", async () => {
    const ok = await call(api, "POST", "/auth/login", { body: { username: "staff", password: DEFAULT_PASSWORD, mfaEnabled: true } });
    assert.equal(ok.status, 200);
    assert.equal(ok.json.accessToken.split(".").length, 3);
    const claims = claimsOf(ok.json.accessToken);
    assert.deepEqual(
      { sub: claims.sub, username: claims.username, adminLevel: claims.adminLevel, roles: claims.roles },
      { sub: ok.json.user.id, username: "staff", adminLevel: 15, roles: ["admin"] },
    );
    assert.ok(claims.exp > claims.iat);
    assert.equal((await call(api, "GET", "/auth/me", { headers: bearer(ok.json.accessToken) })).json.adminLevel, 15);

    const cases = [
      [{ username: "staff", password: "wrong" }, 401, { error: "INVALID_CREDENTIALS" }],
      [{ username: "nobody", password: DEFAULT_PASSWORD }, 401, { error: "INVALID_CREDENTIALS" }],
      [{ username: "unverified", password: DEFAULT_PASSWORD }, 403, { error: "EMAIL_NOT_VERIFIED", email: "unverified@example.test" }],
    ];
    for (const [body, status, fields] of cases) {
      const r = await call(api, "POST", "/auth/login", { body });
      assert.equal(r.status, status, JSON.stringify(body));
      for (const [k, v] of Object.entries(fields)) assert.equal(r.json[k], v);
      assert.equal(typeof r.json.message, "string");
    }
  });

  test("a second factor: login asks for it, a wrong code is refused, the right one signs in once", async () => {
    const first = await call(api, "POST", "/auth/login", { body: { username: "mfa_player", password: DEFAULT_PASSWORD, mfaEnabled: true } });
    assert.deepEqual(Object.keys(first.json).sort(), ["mfaRequired", "mfaToken"]);
    const wrong = await call(api, "POST", "/auth/mfa/verify", { body: { mfaToken: first.json.mfaToken, code: "111111" } });
    assert.equal(wrong.status, 401);
    const right = await call(api, "POST", "/auth/mfa/verify", { body: { mfaToken: first.json.mfaToken, code: "246810" } });
    assert.equal(right.status, 200);
    assert.equal(right.json.user.username, "mfa_player");
    const again = await call(api, "POST", "/auth/mfa/verify", { body: { mfaToken: first.json.mfaToken, code: "246810" } });
    assert.equal(again.status, 401);
  });

  test("register, resend a code, verify the address, then log in", async () => {
    const reg = await call(api, "POST", "/auth/register", { body: { username: "new_one", email: "new@example.test", password: "abcdefgh" } });
    assert.equal(reg.status, 201);
    assert.equal(typeof reg.json.message, "string");
    assert.equal((await call(api, "POST", "/auth/register", { body: { username: "NEW_ONE", email: "x@example.test", password: "abcdefgh" } })).status, 409);
    assert.equal((await call(api, "POST", "/auth/login", { body: { username: "new_one", password: "abcdefgh" } })).json.error, "EMAIL_NOT_VERIFIED");

    const oldCode = api.user("new_one").verificationCode;
    await call(api, "POST", "/auth/resend-verification", { body: { email: "new@example.test" } });
    const user = api.user("new_one");
    assert.equal(user.resendCount, 1);
    if (user.verificationCode !== oldCode)
      assert.equal((await call(api, "POST", "/auth/verify-email", { body: { email: "new@example.test", code: oldCode } })).status, 400);
    const verified = await call(api, "POST", "/auth/verify-email", { body: { email: "new@example.test", code: user.verificationCode } });
    assert.equal(verified.status, 200);
    assert.equal((await call(api, "POST", "/auth/login", { body: { username: "new_one", password: "abcdefgh" } })).status, 200);
    assert.equal((await call(api, "POST", "/auth/forgot-password", { body: { email: "new@example.test" } })).status, 200);
    assert.equal(api.user("new_one").resetRequests, 1);
  });

  test("refresh tokens rotate: each works once; revoked access tokens answer Session expired", async () => {
    const { accessToken, refreshToken } = api.issueTokens("player");
    const first = await call(api, "POST", "/auth/refresh", { body: { refreshToken } });
    assert.equal(first.status, 200);
    assert.notEqual(first.json.refreshToken, refreshToken);
    const reused = await call(api, "POST", "/auth/refresh", { body: { refreshToken } });
    assert.equal(reused.status, 401);
    assert.equal(reused.json.code, "TOKEN_EXPIRED");
    assert.equal((await call(api, "POST", "/auth/refresh", { body: { refreshToken: first.json.refreshToken } })).status, 200);

    assert.equal((await call(api, "GET", "/auth/me", { headers: bearer(accessToken) })).status, 200);
    api.revokeTokens("player");
    const me = await call(api, "GET", "/auth/me", { headers: bearer(accessToken) });
    assert.equal(me.status, 401);
    assert.deepEqual([me.json.code, me.json.message], ["TOKEN_EXPIRED", "Session expired"]);
    assert.equal((await call(api, "POST", "/game/session")).status, 401);
    const fresh = api.issueTokens("player");
    const session = await call(api, "POST", "/game/session", { headers: bearer(fresh.accessToken) });
    assert.equal(session.status, 200);
    assert.ok(session.json.sessionId && session.json.gameHost);
  });
});

describe("launcher endpoints", () => {
  test("config with three channels and maintenance, status, update feed, manifests", async () => {
    const config = await call(api, "GET", "/launcher/config");
    assert.deepEqual(config.json.channels.map((c) => [c.id, c.enabled]), [["LIVE", true], ["TC", true], ["DEV", false]]);
    assert.equal(config.json.status, "online");
    api.setConfig({ status: "maintenance", minimumLauncherVersion: "0.3.0" });
    api.setChannel("dev", { enabled: true });
    const changed = (await call(api, "GET", "/launcher/config")).json;
    assert.deepEqual([changed.status, changed.minimumLauncherVersion, changed.channels[2].enabled], ["maintenance", "0.3.0", true]);

    assert.equal((await call(api, "GET", "/status")).status, 200);

    assert.equal((await call(api, "GET", "/launcher/update-check?current=0.2.4")).status, 204);
    api.setFeed({ version: "0.2.5", notes: "This update is mandatory." });
    const offer = await call(api, "GET", "/launcher/update-check?current=0.2.4");
    assert.equal(offer.status, 200);
    assert.deepEqual([offer.json.version, offer.json.notes], ["0.2.5", "This update is mandatory."]);
    assert.equal((await call(api, "GET", "/launcher/update-check?current=0.2.5")).status, 204);

    assert.equal((await call(api, "GET", "/updater/manifest.json")).status, 404);
    api.setManifest("manifest.json", { version: "1.0", updatedAt: "2024-01-01", files: [] });
    assert.equal((await call(api, "GET", "/updater/manifest.json")).json.version, "1.0");
    // The same state over plain HTTP, for the launcher's own requests.
    const plain = await fetch(`${api.httpOrigin}/updater/manifest.json`);
    assert.equal((await plain.json()).version, "1.0");
  });
});

describe("scripted answers and the request log", () => {
  test("401, 503 without JSON, non-JSON text, delay and a dropped connection, each for the next request only", async () => {
    api.script([
      { path: "/auth/me", status: 401, body: { error: "UNAUTHORIZED", code: "TOKEN_EXPIRED", message: "Session expired" } },
      { path: "/launcher/config", method: "GET", status: 503, text: "" },
      { path: "/status", text: "<html>oops</html>", status: 200 },
      { path: "/auth/refresh", drop: true },
    ]);
    const { accessToken } = api.issueTokens("player");
    assert.equal((await call(api, "GET", "/auth/me", { headers: bearer(accessToken) })).status, 401);
    assert.equal((await call(api, "GET", "/auth/me", { headers: bearer(accessToken) })).status, 200);
    const unavailable = await call(api, "GET", "/launcher/config");
    assert.deepEqual([unavailable.status, unavailable.json], [503, null]);
    const html = await call(api, "GET", "/status");
    assert.deepEqual([html.status, html.json, html.headers["content-type"]], [200, undefined, "text/html"]);
    await assert.rejects(call(api, "POST", "/auth/refresh", { body: { refreshToken: "x" } }));

    api.script({ path: "/status", delayMs: 300, times: 2 });
    const started = Date.now();
    assert.equal((await call(api, "GET", "/status")).status, 200);
    assert.ok(Date.now() - started >= 280);

    const log = api.requests();
    assert.deepEqual(log.map((r) => [r.method, r.path, r.status, r.outcome]), [
      ["GET", "/auth/me", 401, "scripted"],
      ["GET", "/auth/me", 200, "answered"],
      ["GET", "/launcher/config", 503, "scripted"],
      ["GET", "/status", 200, "scripted"],
      ["POST", "/auth/refresh", null, "dropped"],
      ["GET", "/status", 200, "answered"],
    ]);
    assert.equal(log[0].headers.authorization, `Bearer ${accessToken}`);
    assert.deepEqual(log[4].body, { refreshToken: "x" });
    assert.equal(api.scripts.length, 1, "one delayed answer left");
  });

  test("the control API over HTTP", async () => {
    const made = await call(api, "POST", "/__control/users", { body: { username: "tester", adminLevel: 14, mfa: true, mfaCode: "123123" } });
    assert.equal(made.json.adminLevel, 14);
    assert.equal((await call(api, "GET", "/__control/users/tester")).json.mfaCode, "123123");
    await call(api, "PUT", "/__control/config", { body: { status: "maintenance" } });
    await call(api, "POST", "/__control/script", { body: { path: "/status", status: 503 } });
    assert.equal((await call(api, "GET", "/status")).status, 503);
    const tokens = (await call(api, "POST", "/__control/users/tester/tokens")).json;
    assert.equal(claimsOf(tokens.accessToken).adminLevel, 14);
    const log = (await call(api, "GET", "/__control/log?path=/status")).json;
    assert.deepEqual(log.map((r) => r.status), [503]);
    assert.equal((await call(api, "GET", "/launcher/config")).json.status, "maintenance");
    assert.equal((await call(api, "POST", "/__control/nothing")).status, 404);
  });
});

test("the command-line server writes its address and stops on SIGTERM", async () => {
  const dir = mkdtempSync(join(tmpdir(), "vx-fake-cli-"));
  const portFile = join(dir, "port.json");
  const child = spawn(process.execPath, [new URL("./cli.mjs", import.meta.url).pathname, "--port-file", portFile], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const line = await new Promise((resolve) => child.stdout.once("data", (d) => resolve(String(d))));
  const info = JSON.parse(line);
  assert.deepEqual(JSON.parse(readFileSync(portFile, "utf8")), info);
  assert.equal(info.apiBase, `https://127.0.0.1:${info.port}/api/v2`);
  const status = await call({ origin: info.origin, caCertPath: info.caCert }, "GET", "/status");
  assert.equal(status.status, 200);
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  assert.equal(await exited, 0);
  assert.equal(existsSync(info.caCert), false, "the certificate folder is removed");
});
