// The player's main road through the whole launcher, in one place: sign in, Home, install, Play
// to a running (stand-in) client, hiding and showing the window, Library verify and repair,
// Settings, the Support screen's diagnostics export, a staff player's Debug console, and the
// page's content-security policy.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { closeAll, DEFAULT_PASSWORD, RECORD_CALLS, signIn, signInWithForm, startFakeApi, startLauncher, SUITE_MS, WAIT_MS } from "./harness.mjs";
import { bodyText, clickButton, nav, textOf } from "./page.mjs";
import { assertReachableAtMinimumSize } from "./reachable.mjs";
import { startUpdateServer } from "./update-server.mjs";

const md5 = (data) => createHash("md5").update(data).digest("hex");

// The LIVE channel's files, served by the loopback update server.
function gameFiles() {
  if (!process.env.VX_TEST_CLIENT) throw new Error("VX_TEST_CLIENT must name the stand-in game client");
  return {
    "DAZAvo.exe": readFileSync(process.env.VX_TEST_CLIENT),
    "data/world.pak": Buffer.from("world data ".repeat(4096)),
    "data/readme.txt": Buffer.from("Vexmoor test build\n"),
  };
}

// Answers the launcher's save-file dialog (a GTK window on the test display) with `path`.
function answerSaveDialog(path) {
  const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: WAIT_MS }).trim();
  const id = xdotool("search", "--sync", "--onlyvisible", "--name", "^Save$").split("\n")[0];
  xdotool("windowactivate", "--sync", id);
  // The name field has the focus and the proposed name; a full path replaces it.
  // Real (XTEST) key presses: GTK ignores keys sent to a window as synthetic events.
  xdotool("key", "--clearmodifiers", "ctrl+a");
  xdotool("type", "--delay", "5", path);
  xdotool("key", "Return");
}

// The entries of a zip archive as texts, read by Python's zipfile (an independent reader).
function readZip(path) {
  const script = "import json, sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\nprint(json.dumps({n: z.read(n).decode('utf-8', 'replace') for n in z.namelist()}))";
  const r = spawnSync("python3", ["-c", script, path], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`the archive does not open: ${r.stderr}`);
  return JSON.parse(r.stdout);
}

// Every access token the page sent and every refresh token the fake server issued.
function issuedSecrets(api) {
  const bearer = api
    .requests()
    .map((r) => /^Bearer (.+)$/.exec(r.headers?.authorization ?? "")?.[1])
    .filter(Boolean);
  return [...new Set([...bearer, ...api.refreshTokens.keys()])];
}

// Records in the page every launcher command it invokes (tests/support/record-calls.js) and
// every game:started and game:exited event.
const recordTraffic = (app) =>
  app.execute(`${RECORD_CALLS}
    window.__seen = [];
    for (const name of ["game:started", "game:exited"])
      window.__VX_IPC__.listen(name, (r) => window.__seen.push({ event: name, payload: r.payload }));`);

describe("the player's main road", { timeout: SUITE_MS }, () => {
  let api;
  let files;
  let app;
  let content;
  let installPath;

  before(async () => {
    content = gameFiles();
    api = await startFakeApi();
    files = await startUpdateServer();
    api.setManifest("manifest.json", files.publish("manifest.json", "1.0.0", content, "2024-05-01T00:00:00Z"));
    app = await startLauncher({ api, env: { UPDATER_API_URL: files.base }, windowSize: { width: 1600, height: 1000 } });
    installPath = join(app.dirs.root, "home", "Vexmoor", "Live");
  });
  // VX_E2E_DEBUG=1: the page's text and a screenshot after every step.
  afterEach(async (t) => {
    if (!process.env.VX_E2E_DEBUG || !app) return;
    console.log(`---- after ${t.name}\n${await bodyText(app).catch(() => "")}`);
    await app.screenshot(`debug-${t.name.slice(0, 20).replace(/\W+/g, "-")}`).catch(() => {});
  });
  after(() => closeAll(app, files, api));

  test("signing in through the form lands on Home", async () => {
    await app.waitForPath("/auth");
    await signInWithForm(app, "player", DEFAULT_PASSWORD);
    await app.waitForPath("/");
    await app.waitFor("[data-testid=play-button]");
    await app.screenshot("main-road-home");
  });

  test("Install puts the channel's files in place", async () => {
    await app.waitUntil("return document.querySelector('[data-testid=play-button]')?.dataset.state === 'not-installed';");
    await clickButton(app, "Install", "[data-testid=home]");
    await app.waitFor("[data-testid=install-dialog]");
    await app.waitUntil("return document.querySelector('[data-testid=install-target]')?.textContent.endsWith('Live');");
    await app.screenshot("main-road-install-dialog");
    await clickButton(app, "Install", "[role=dialog]");
    await app.waitUntil("return document.querySelector('[data-testid=play-button]')?.dataset.state === 'installed-current';");
    for (const [name, data] of Object.entries(content)) assert.equal(md5(readFileSync(join(installPath, name))), md5(data), name);
  });

  test("Play starts the stand-in client and the page hears game:started", async () => {
    // The stand-in client is a Linux program started directly (a Windows client goes through
    // Wine, which needs no execute bit); downloads are written without one.
    chmodSync(join(installPath, "DAZAvo.exe"), 0o755);
    // The stand-in client stays until the test lets it go.
    writeFileSync(join(installPath, "client-control.txt"), "wait-for release-client\nexit 0\n");
    await recordTraffic(app);
    await app.waitUntil("return document.querySelector('[data-testid=play-button]')?.textContent.trim() === 'Play Now';");
    await clickButton(app, "Play Now", "[data-testid=home]");
    // First launch: the page offers the game settings; the player skips them.
    await clickButton(app, "Skip", "[role=dialog]");
    const started = await app.waitUntil("return window.__seen.find((e) => e.event === 'game:started');");
    assert.equal(started.payload.channel.toLowerCase(), "live");
    await app.waitUntil("return document.querySelector('[data-testid=play-button]')?.dataset.state === 'running';");
    const runs = readdirSync(join(installPath, "client-runs")).filter((f) => f.endsWith(".json"));
    assert.equal(runs.length, 1, "one client started");
    assert.equal(String(started.payload.pid), runs[0].replace(/\.json$/, ""));
    await app.screenshot("main-road-running");
  });

  test("hiding the window pauses the polls; showing runs them at once", async () => {
    const polls = (since) =>
      app.execute("return window.__calls.filter((c) => c.at >= arguments[0] && ['validate_running_clients', 'check_install_state_remote'].includes(c.cmd)).map((c) => c.cmd);", since);
    const pageNow = () => app.execute("return Date.now();");
    try {
      // The page's polls run on a clock of the test's: hidden once and shown, the page makes them
      // anew, and the running-clients check (every 5 s while a client runs) is among them.
      await app.installIntervalClock();
      await app.hide();
      await app.show();
      await app.until(async () => (await app.pageIntervals()).periods.includes(5000), "no running-clients check on the test's clock");

      await app.hide();
      const hiddenAt = await pageNow();
      const apiMark = api.seq;
      // Only the launcher's update check keeps its 10-minute timer while hidden.
      assert.deepEqual((await app.pageIntervals()).periods.filter((p) => p !== 600000), [], "no poll is left while hidden");
      // Longer than the running-clients period and the configuration poll's.
      await app.advanceIntervals(16000);
      assert.deepEqual(await polls(hiddenAt), [], "no poll while hidden");

      // Shown, the polls run at once: before the test's clock moves at all.
      await app.show();
      await app.waitUntil("return window.__calls.some((c) => c.cmd === 'validate_running_clients' && c.at >= arguments[0]);",
        { message: "the running-clients poll did not run at once" }, hiddenAt);
      await api.waitForRequest({ path: "/launcher/config", after: apiMark }, WAIT_MS);
    } finally {
      await app.restoreIntervalClock();
      writeFileSync(join(installPath, "release-client"), "");
    }
    await app.waitUntil("return window.__seen.some((e) => e.event === 'game:exited');");
    await app.waitUntil("return document.querySelector('[data-testid=play-button]')?.dataset.state === 'installed-current';");
  });

  test("Library finds a damaged file and repairs it", async () => {
    const damaged = join(installPath, "data", "readme.txt");
    writeFileSync(damaged, "Vexmoor tampered!!\n");
    const entered = await app.execute("return Date.now();");
    await nav(app, "Library");
    await app.waitForPath("/library");
    // The screen follows the verification's events once its subscriptions are in place.
    await app.waitUntil("return window.__calls.some((c) => c.cmd === 'event:listen' && c.event === 'verify:complete' && c.answered && c.at >= arguments[0]);", {}, entered);
    await clickButton(app, "Verify", "main");
    await app.waitUntil("return document.querySelector('[data-testid=verify-figures]')?.textContent.includes('1 corrupt');");
    assert.match(await textOf(app, "[data-testid=verify-invalid-list]"), /data\/readme\.txt/);
    await app.screenshot("main-road-verify");
    await clickButton(app, "Repair 1 file", "main");
    await app.waitUntil("return document.querySelector('[data-testid=repair-result]')?.textContent.includes('Repair Complete');");
    assert.equal(readFileSync(damaged, "utf8"), "Vexmoor test build\n");
  });

  test("Settings saves the client options into options.cfg", async () => {
    await nav(app, "Settings");
    await app.waitForPath("/settings");
    await app.press("#settings-tab-game");
    const options = join(installPath, "options.cfg");
    // Ticks the box once the options are loaded: the first edit makes Save available.
    const skipIntro = await app.waitUntil(
      `const label = [...document.querySelectorAll("label")].find((e) => e.textContent.trim() === "Skip Intro Video");
       const box = label && label.querySelector("input");
       const save = document.querySelector("[data-testid=save-client-options]");
       if (!box || !save) return null;
       if (!save.disabled) return { checked: box.checked };
       if (!box.disabled) box.click();
       return null;`,
      { message: "the client options never became editable" },
    );
    await app.press("[data-testid=save-client-options]");
    await app.waitUntil("return document.querySelector('[data-testid=save-client-options]').textContent.includes('Saved');");
    assert.equal(/skipIntro=1/.test(readFileSync(options, "utf8")), skipIntro.checked, "the saved file has the new choice");
  });

  test("Support exports a diagnostics archive that opens and holds no token", async () => {
    await nav(app, "Support");
    await app.waitForPath("/support");
    await app.waitFor("section[aria-label='Diagnostics']");
    await assertReachableAtMinimumSize(app, "Support");
    const target = join(app.dirs.root, "home", "diagnostics-export.zip");
    await clickButton(app, "Export Diagnostics", "section[aria-label='Diagnostics']");
    answerSaveDialog(target);
    await app.waitForText(`Diagnostics saved to ${target}`);
    const entries = readZip(target);
    assert.deepEqual(Object.keys(entries).sort(), ["diagnostics.json", "launcher.log", "summary.txt"]);
    const secrets = issuedSecrets(api);
    assert.ok(secrets.length >= 2, "the session's tokens are known");
    for (const [name, text] of Object.entries(entries))
      for (const secret of secrets) assert.ok(!text.includes(secret), `${name} holds a token`);
    await app.screenshot("main-road-support");
  });

  test("a staff player's Debug console runs a command", async () => {
    await app.press("button[aria-label='Log out']");
    await app.waitForPath("/auth");
    await signIn(app, "staff", { path: "/debug" });
    await app.waitFor("section[aria-label='Debug Console']");
    await app.press("[role=tablist] button:nth-child(3)");
    await app.fill("input[aria-label='Command name']", "get_game_state");
    await clickButton(app, "Run", "section[aria-label='Debug Console']");
    const entry = await app.waitUntil(
      "const e = document.querySelector('[data-testid=history-entry]'); return e && { command: e.querySelector('span + span').textContent, result: e.querySelector('pre').textContent };",
    );
    assert.equal(entry.command, "get_game_state({})");
    const state = JSON.parse(entry.result);
    assert.deepEqual(state.clients, [], "the stand-in client has ended");
    await clickButton(app, "Get Local State", "section[aria-label='Debug Console']");
    await app.waitUntil("return document.querySelectorAll('[data-testid=history-entry]').length === 2;");
    const html = await app.execute("return document.body.innerHTML;");
    for (const secret of issuedSecrets(api)) assert.ok(!html.includes(secret), "a token reached the console");
    await assertReachableAtMinimumSize(app, "the Debug console", { shown: ["nav a[aria-label='Debug'] span"] });
    await app.screenshot("main-road-debug");
  });

  test("the content-security policy blocks a request to a foreign origin", async () => {
    const fileRequests = () => files.state.requests.filter((r) => r.path.startsWith("/files/")).length;
    const before = fileRequests();
    await app.execute(
      `window.__csp = { outcome: null, seen: [] };
       document.addEventListener("securitypolicyviolation", (e) => window.__csp.seen.push({ directive: e.effectiveDirective, blocked: e.blockedURI }));
       fetch(arguments[0]).then(() => "fetched", (e) => "refused: " + e).then((outcome) => (window.__csp.outcome = outcome));`,
      `${files.origin}/files/data%2Freadme.txt`,
    );
    const r = await app.waitUntil("const c = window.__csp; return c.outcome && c.seen.length > 0 && c;", { message: "no outcome and report of the request" });
    assert.match(r.outcome, /^refused/);
    assert.ok(r.seen.some((v) => v.directive === "connect-src" && v.blocked.startsWith(files.origin)), JSON.stringify(r.seen));
    assert.equal(fileRequests(), before, "the request never reached the host");
  });
});
