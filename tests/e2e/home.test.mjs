// Home in the real launcher against the fake API server, a loopback update server and the
// stand-in game client: pick a channel, the install dialog, a patch with live progress, pause,
// resume, cancel (also after a pause) and a failure, completion, the pre-flight dialog, running
// clients, a crash and Relaunch, a client that ends while another screen is shown, Close, and an
// outdated version patched before the game starts. The suite shares one launcher; each test
// brings it to what it needs first (the installation, the settings prompt answered, a running
// client), so that a test also runs alone (`--test-name-pattern`).
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, beforeEach, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { By, closeAll, signIn, startFakeApi, startLauncher, SUITE_MS } from "./harness.mjs";
import { byText, dialogButton, nav, textOf } from "./page.mjs";
import { assertReachableAtMinimumSize } from "./reachable.mjs";
import { shots } from "./shots.mjs";
import { startUpdateServer } from "./update-server.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const clientPath = process.env.VX_TEST_CLIENT ?? resolve(here, "../../build/tests/test_client");
const MiB = 1024 * 1024;
const configText = (v) => Buffer.from(`version=${v}\n`.padEnd(64, "#"));

describe("Home", { timeout: SUITE_MS }, () => {
  let api;
  let upd;
  let app;
  let install;
  const client = readFileSync(clientPath);
  const v1 = { "DAZAvo.exe": client, "data/world.pak": randomBytes(3 * MiB), "config.ini": configText(1) };
  const totalSize = `${(Object.values(v1).reduce((n, b) => n + b.length, 0) / MiB).toFixed(1)} MB`;

  function publish(version, files, updatedAt) {
    api.setManifest("manifest.json", upd.publish("manifest.json", version, files, updatedAt));
  }

  before(async () => {
    api = await startFakeApi();
    upd = await startUpdateServer();
    publish("1.0.0", v1);
    app = await startLauncher({ api, env: { UPDATER_API_URL: upd.base }, windowSize: { width: 1600, height: 1000 } });
    // The client is in the folder already (a download would not be executable here); the
    // launcher keeps a file whose size and digest match.
    install = join(app.dirs.root, "home", "Vexmoor", "Live");
    mkdirSync(install, { recursive: true });
    copyFileSync(clientPath, join(install, "DAZAvo.exe"));
    chmodSync(join(install, "DAZAvo.exe"), 0o755);
    await signIn(app, "player");
  });
  after(() => closeAll(app, upd, api));
  // The update server as the suite started it: every file at full speed, the manifest whole.
  beforeEach(() => {
    upd.throttle(0);
    upd.breakManifest("manifest.json", false);
  });

  const play = () => app.waitFor("[data-testid='play-button']", { visible: true });
  const state = async () => (await play()).getAttribute("data-state");
  async function untilState(s) {
    try {
      await app.until(async () => (await state()) === s);
    } catch {
      const label = await text("[data-testid='play-button']");
      const bar = await text("[data-testid='patch-status']");
      assert.fail(`the Play button never reached ${s}: it is ${await state()} "${label}"; patch status: ${bar}`);
    }
  }
  const text = (selector) => textOf(app, selector);
  const pressDialogButton = (label) => app.press(dialogButton(label));
  const untilNoPatchRuns = () =>
    app.until(
      () => app.invoke("cancel_patch").then(() => false, (e) => /No patch operation is running/.test(e.message)),
      "the patch run never ended",
    );
  const percent = async () => Number((await text("[data-testid='patch-percent']"))?.replace("%", "") ?? 0);
  // Whether the launcher still runs a patch: a pause request is refused once no run is left.
  const untilRunEnded = () =>
    app.until(
      () => app.invoke("pause_patch").then(() => false, (e) => /No patch operation is running/.test(e.message)),
      "the patch run never ended",
    );
  const gone = (pid) => !existsSync(`/proc/${pid}`);
  const clientPids = () =>
    existsSync(join(install, "client-runs"))
      ? readdirSync(join(install, "client-runs")).filter((f) => f.endsWith(".json")).map((f) => Number(f.slice(0, -5)))
      : [];
  // Waits for a client that is not among `before` (process ids) to record its start; answers it.
  const untilNewClient = (before, message) =>
    app.until(() => clientPids().find((pid) => !before.includes(pid)), message);
  // What the stand-in client does once started ({pid} is its process id).
  const control = (text) => writeFileSync(join(install, "client-control.txt"), text);

  // Home is shown.
  async function atHome() {
    if ((await app.path()) !== "/") await nav(app, "Home");
    await play();
  }
  // The channel installed and current (through the install dialog when it is not), and the
  // settings prompt of a first Play answered before.
  async function installed() {
    await atHome();
    await app.invoke("mark_settings_configured");
    if (!(await app.invoke("get_local_state")).installedManifests?.live) {
      await app.until(async () => ["not-installed", "error"].includes(await state()), "Home never offered the install");
      await app.press(await play());
      await pressDialogButton("Install");
    }
    await untilState("installed-current");
  }
  // A client started with Play that runs until the test writes `end-{pid}`; answers its id.
  async function runningClient() {
    await installed();
    control("wait-for end-{pid}\nexit 0\n");
    const before = clientPids();
    await app.press(await play());
    await untilState("running");
    return untilNewClient(before, "Play started no client");
  }

  test("picks a channel", async () => {
    await atHome();
    await untilState("not-installed");
    await app.press("[data-testid='channel-selector']");
    await app.press(By.xpath("//button[@role='option'][contains(., 'Test Center')]"));
    await app.until(async () => (await app.invoke("get_local_state")).selectedChannel === "tc");
    assert.equal(await text("[data-testid='channel-name']"), "Test Center");
    await app.press("[data-testid='channel-selector']");
    await app.press(By.xpath("//button[@role='option'][contains(., 'Live')]"));
    await app.until(async () => (await app.invoke("get_local_state")).selectedChannel === "live");
    await untilState("not-installed");
    // The News and Patch Notes panels, the navigation's labels and the player's name stay at the
    // smallest window size.
    await assertReachableAtMinimumSize(app, "Home", {
      shown: ["section[aria-label='News']", "section[aria-label='Patch Notes']", "nav a[aria-label='Library'] span", "[data-testid='sidebar-user']"],
    });
    await shots(app, "home-idle");
  });

  test("the install dialog shows the download size and the free space", async () => {
    await atHome();
    await untilState("not-installed");
    await app.press(await play());
    await app.waitFor("[data-testid='install-dialog']", { visible: true });
    await app.until(async () => (await text("[data-testid='install-required']")) === totalSize, "no size");
    await app.until(async () => /^\d+\.\d (GB|TB|MB) available$/.test(await text("[data-testid='install-available']")), "no free space");
    assert.equal(await text("[data-testid='install-target']"), install);
    await assertReachableAtMinimumSize(app, "the install dialog");
    await shots(app, "install-dialog");
  });

  test("a patch shows live progress and can be paused, resumed and cancelled", async () => {
    await atHome();
    await untilState("not-installed");
    upd.throttle(250, 16 * 1024); // slow enough for every step on a busy machine
    // The install dialog (open still when the test before left it so).
    if (!(await text("[data-testid='install-dialog']"))) await app.press(await play());
    await pressDialogButton("Install");
    await app.waitFor("[data-testid='patch-status']", { visible: true });
    await app.until(async () => (await percent()) > 0, "no progress");
    const first = await percent();
    await app.until(async () => (await percent()) > first, "progress never moved");
    const sizes = /^[\d.]+ [KM]?B \/ [\d.]+ MB • [\d.]+ [KM]B\/s • ETA (\d+m )?\d+s$/;
    await app.until(async () => sizes.test(await text("[data-testid='patch-sizes']")), "no speed or time left");
    await shots(app, "home-patching");

    await app.press(await play());
    await untilState("paused");
    await app.until(async () => (await text("[data-testid='patch-state']"))?.endsWith("Paused"), "not paused");
    await app.press(await play());
    await untilState("downloading");
    await app.until(async () => (await text("[data-testid='patch-state']"))?.endsWith("Downloading"), `not downloading: ${app.logText().split("\n").filter((l) => /patch/i.test(l)).slice(-8).join("\n")}`);
    await app.press(byText("button", "Cancel"));
    await untilState("not-installed");
    assert.equal(await text("[data-testid='patch-status']"), null);
    // The launcher ends a cancelled run after the file in flight: let that file finish.
    upd.throttle(0);
    await untilNoPatchRuns();
    assert.equal(await text("[data-testid='patch-status']"), null);
  });

  test("Cancel after Pause drops the paused download and returns to the install screen", async () => {
    await atHome();
    await untilState("not-installed");
    upd.throttle(250, 16 * 1024); // slow enough for every step on a busy machine
    await app.press(await play());
    await pressDialogButton("Install");
    await app.until(async () => (await percent()) > 0, "no progress");
    await app.press(await play());
    await untilState("paused");
    await untilRunEnded();
    assert.notEqual(await app.invoke("get_patch_session", { channel: "live" }), null, "the paused run keeps its session");
    // Paused: the figures stay, without a speed or a time left, and the dot rests.
    assert.match(await text("[data-testid='patch-sizes']"), /^[\d.]+ [KM]?B \/ [\d.]+ MB$/);
    assert.match(await text("[data-testid='patch-state']"), /Paused$/);
    assert.equal(await (await app.waitFor("[data-testid='patch-dot']")).getAttribute("data-pulsing"), "false");
    await shots(app, "home-paused");

    await app.press(byText("button", "Cancel"));
    await untilState("not-installed");
    assert.equal(await text("[data-testid='patch-status']"), null);
    assert.equal(await app.invoke("get_patch_session", { channel: "live" }), null);
  });

  test("a patch that fails says what happened, with the launcher's text after it", async () => {
    await atHome();
    await untilState("not-installed");
    upd.breakManifest("manifest.json");
    await app.press(await play());
    await pressDialogButton("Install");
    await app.waitFor("[data-testid='patch-error']", { visible: true });
    const shown = await text("[data-testid='patch-error']");
    assert.match(shown, /^The update server sent a list of game files the launcher cannot read\. .* Details: Failed to parse updater manifest: /);
    await shots(app, "home-error");
  });

  test("completion, the pre-flight dialog, running, a crash and Relaunch", async () => {
    await atHome();
    await app.until(async () => ["not-installed", "error"].includes(await state()), "Home never offered the install");
    control("wait-for crash-{pid}\ncrash 11\n");
    await app.press(await play());
    await pressDialogButton("Install");
    await untilState("installed-current");
    assert.equal(readFileSync(join(install, "data/world.pak")).length, 3 * MiB);

    // Without its manifest the installation launches only past the pre-flight warning.
    const manifest = readFileSync(join(install, ".manifest.json"));
    rmSync(join(install, ".manifest.json"));
    await app.press(await play());
    await app.waitForText("Configure Game Settings");
    await shots(app, "settings-prompt");
    await pressDialogButton("Skip");
    await app.waitForText("No manifest found. Files may be out of date.");
    await shots(app, "preflight-dialog");
    const before = clientPids();
    await pressDialogButton("Launch Anyway");
    await untilState("running");
    await app.until(async () => (await text("[data-testid='play-button']")) === "Play (1 Running)");
    assert.equal((await app.invoke("get_local_state")).settingsConfigured, true);
    await shots(app, "home-running");

    const pid = await untilNewClient(before, "the client never recorded its start");
    // The client crashes (SIGSEGV) while Home checks its clients: the check comes while the
    // launcher's watcher still confirms the end, as the page's own 5-second check may. Whichever
    // notices the end reports it, once, as the crash it was.
    writeFileSync(join(install, `crash-${pid}`), "");
    await app.until(() => gone(pid), "the client did not end");
    await app.invoke("validate_running_clients");
    await app.waitFor("[data-testid='crash-notice']", { visible: true });
    assert.match(await text("[data-testid='crash-notice']"), /The game exited unexpectedly with exit code 139\./);
    await untilState("crashed");
    assert.equal(await app.execute("return document.querySelector(\"[title='Force close all game clients']\");"), null);
    await shots(app, "home-crashed");

    writeFileSync(join(install, ".manifest.json"), manifest);
    control("wait-for end-{pid}\nexit 0\n");
    const crashed = clientPids();
    await app.press(byText("button", "Relaunch", { inside: "*[@data-testid='crash-notice']" }));
    await untilState("running");
    const relaunched = await untilNewClient(crashed, "Relaunch started no client");
    assert.equal(await text("[data-testid='crash-notice']"), null);
    writeFileSync(join(install, `end-${relaunched}`), "");
    await untilState("installed-current");
  });

  test("a client that ends while the Library is shown leaves no running client behind", async () => {
    const pid = await runningClient();
    await nav(app, "Library");
    await app.waitForPath("/library");
    await app.until(async () => (await app.execute("return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Verify')?.disabled;")) === true, "Verify is not disabled while the game runs");
    writeFileSync(join(install, `end-${pid}`), "");
    await app.until(async () => (await app.invoke("get_game_state")).clients.length === 0, "the launcher still lists the client");
    // The Library follows the launcher's clients too: Verify comes back without leaving it.
    await app.until(async () => (await app.execute("return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Verify')?.disabled;")) === false, "Verify stays disabled");
    await nav(app, "Home");
    await untilState("installed-current");
    // Home checks the installation again as it opens ("Checking…" until that answers).
    await app.until(async () => (await text("[data-testid='play-button']")) === "Play Now", "Play never read Play Now");
    assert.equal(await app.execute("return document.querySelector(\"[title='Force close all game clients']\");"), null);
    assert.equal(await text("[data-testid='crash-notice']"), null);
  });

  test("Close ends the game as the player's choice, not as a crash", async () => {
    const pid = await runningClient();
    await app.press("[title='Force close all game clients']");
    await untilState("installed-current");
    assert.ok(gone(pid));
    assert.equal(await text("[data-testid='crash-notice']"), null);
    assert.equal((await app.invoke("get_game_state")).lastCrashed, false);
  });

  test("an outdated version with files of the same size is patched, then the game starts", async () => {
    await installed();
    control("wait-for end-{pid}\nexit 0\n");
    const clients = clientPids();
    const before = (await app.invoke("get_local_state")).installedManifests.live.version;
    // A later updatedAt, so another version.
    publish("2.0.0", { ...v1, "config.ini": configText(2) }, new Date(Date.now() + 60000).toISOString());
    assert.equal(configText(1).length, configText(2).length);
    await app.press(await play());
    await app.until(async () => readFileSync(join(install, "config.ini"), "utf8").startsWith("version=2"), "config.ini was not patched");
    await untilState("running");
    try {
      await untilNewClient(clients);
    } catch {
      const listed = (await app.invoke("get_game_state")).clients.map((c) => c.pid);
      assert.fail(`the game did not start after the patch: client records ${clientPids()}, the launcher lists ${listed}`);
    }
    assert.notEqual((await app.invoke("get_local_state")).installedManifests.live.version, before);
    await app.press("[title='Force close all game clients']");
    await app.until(async () => (await state()) !== "running");
  });
});
