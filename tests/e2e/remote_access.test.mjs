// What the launcher gives the page for its own requests: the run-time configuration of a test
// build, cross-origin requests to the API server without CORS answers (the web view's allow-list),
// the fake server's certificate, the policy's connect-src, and byte ranges of the page's assets.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { closeAll, startFakeApi, startLauncher, SUITE_MS, WAIT_MS } from "./harness.mjs";

describe("the page's requests from the launcher", { timeout: SUITE_MS }, () => {
  let api;
  let other;
  let app;
  before(async () => {
    [api, other] = await Promise.all([startFakeApi(), startFakeApi()]);
    app = await startLauncher({ api });
  });
  after(() => closeAll(app, api, other));

  test("the test configuration names the fake server", async () => {
    assert.deepEqual(await app.execute("return window.__VX_TEST_CONFIG__;"), {
      apiBase: api.apiBase,
      updateHost: api.updateHost,
    });
  });

  test("API requests cross origins without a preflight; another port is outside the policy", async () => {
    const { accessToken } = api.issueTokens("player");
    api.clearLog();
    const r = await app.driver.executeAsyncScript(
      `const [base, token, otherBase, done] = arguments;
       const get = (url, headers) => fetch(url, { headers }).then(
         async (res) => ({ status: res.status, body: await res.json() }), (e) => ({ error: String(e) }));
       Promise.all([
         get(base + "/auth/me", { Authorization: "Bearer " + token, "X-Client-Source": "launcher", "Content-Type": "application/json" }),
         get(base + "/status", {}),
         get(otherBase + "/status", {}),
       ]).then(done);`,
      api.apiBase,
      accessToken,
      other.apiBase,
    );
    assert.equal(r[0].status, 200, JSON.stringify(r[0]));
    assert.equal(r[0].body.username, "player");
    assert.equal(r[1].status, 200);
    assert.ok(r[2].error, "a port the policy does not name is refused");
    assert.equal(other.requests().length, 0);

    const log = api.requests();
    assert.deepEqual(log.map((e) => e.method).sort(), ["GET", "GET"], "no OPTIONS preflight");
    const me = log.find((e) => e.path === "/auth/me");
    assert.equal(me.headers["x-client-source"], "launcher");
    assert.equal(me.headers.authorization, `Bearer ${accessToken}`);
  });

  test("the launcher's own manifest requests reach the fake update server", async () => {
    api.setManifest("manifest-tc.json", { version: "1.2.3", updatedAt: "2024-05-01T00:00:00Z", files: [] });
    const mark = api.seq;
    await app.invoke("check_install_state_remote", { channel: "tc", installPath: app.dirs.root + "/nowhere" }).catch(() => null);
    const request = await api.waitForRequest({ path: "/updater/manifest-tc.json", after: mark }, WAIT_MS);
    assert.equal(request.status, 200);
  });

  test("assets are served in byte ranges", async () => {
    const r = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const get = (range) => fetch("/index.html", range ? { headers: { Range: range } } : {}).then(async (res) => ({
         status: res.status, range: res.headers.get("Content-Range"), accept: res.headers.get("Accept-Ranges"),
         length: (await res.arrayBuffer()).byteLength }));
       Promise.all([get(null), get("bytes=0-9"), get("bytes=-5"), get("bytes=99999999-")]).then(done, (e) => done(String(e)));`,
    );
    const [whole, first, last, beyond] = r;
    assert.equal(whole.status, 200);
    assert.equal(whole.accept, "bytes");
    assert.deepEqual([first.status, first.range, first.length], [206, `bytes 0-9/${whole.length}`, 10]);
    assert.deepEqual([last.status, last.range, last.length], [206, `bytes ${whole.length - 5}-${whole.length - 1}/${whole.length}`, 5]);
    assert.deepEqual([beyond.status, beyond.range], [416, `bytes */${whole.length}`]);
  });
});
