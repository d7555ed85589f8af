// The Library, the migration dialog and the Settings tabs in the real launcher, against the fake
// API server and a loopback update server (the channel manifests for the launcher, which speaks
// plain HTTP to a loopback host, and the game files); the page reads the same manifests from the
// fake API server. Covered: an installation
// that exists at start, a verification that finds a file damaged on disk, a repair that fetches
// exactly that file, options.cfg and the QoL INI written through the Settings tabs (with the
// frame-rate bytes of the stand-in executable), an older launcher's installation adopted in
// place, and the uninstall. A test after the first answers the migration itself when it runs
// alone, and goes to its screen.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { closeSync, existsSync, ftruncateSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { By, closeAll, signIn, startFakeApi, startLauncher, SUITE_MS } from "./harness.mjs";
import * as page from "./page.mjs";
import { assertReachableAtMinimumSize } from "./reachable.mjs";
import { shots } from "./shots.mjs";
import { startUpdateServer } from "./update-server.mjs";

const md5 = (data) => createHash("md5").update(data).digest("hex");

// The stand-in client: the three marker bytes at 0x1153 and the frame-rate cap (float32) after them.
const FPS_OFFSET = 0x1156;
function standInExe(fps) {
  const exe = Buffer.alloc(0x1400, 0x90);
  exe.set([0xc7, 0x45, 0x94], 0x1153);
  exe.writeFloatLE(fps, FPS_OFFSET);
  return exe;
}

// The channel's version as the launcher reads it: the manifest's time with every character outside
// A-Z, a-z, 0-9, "." and "-" made "-".
const versionOf = (updatedAt) => updatedAt.replace(/[^A-Za-z0-9.-]/g, "-");

// A sparse file of zeros, large enough that hashing it keeps a verification running for a moment,
// and its MD5 digest (`head -c 536870912 /dev/zero | md5sum`).
const BIG_SIZE = 512 * 1048576;
const BIG_MD5 = "aa559b4e3523a6c931f08f4df52d58f2";

describe("Library, migration and Settings in the launcher", { timeout: SUITE_MS }, () => {
  let api;
  let files;
  let app;
  let root;
  let install;
  let legacy;
  let version;
  const originals = new Map([
    ["DAZAvo.exe", standInExe(60)],
    ["data/a.pak", Buffer.from("first game archive ".repeat(300))],
    ["data/b.pak", Buffer.from("second game archive ".repeat(500))],
  ]);

  // Every control of the state reachable at the smallest window size, and its pictures.
  const shoot = async (name) => {
    await assertReachableAtMinimumSize(app, name);
    await shots(app, name);
  };
  // One picture at the present size (of a state that does not last long enough for both sizes).
  const snap = async (name) => {
    if (process.env.VX_E2E_SHOTS) writeFileSync(join(process.env.VX_E2E_SHOTS, `${name}.png`), Buffer.from(await app.driver.takeScreenshot(), "base64"));
  };
  const fileRequests = () => files.state.requests.filter((r) => r.path.startsWith("/files/")).map((r) => decodeURIComponent(r.path.slice("/files/".length)));
  // The page helpers (page.mjs) on this suite's launcher.
  const byText = (label, selector) => page.findByText(app, label, selector);
  const clickText = (label, selector) => page.clickText(app, label, selector);
  const nav = (label) => page.nav(app, label);
  const text = (selector) => page.textOf(app, selector);
  const until = (script, message, ...args) => app.waitUntil(script, { message }, ...args);
  // The older launcher's installation dealt with: the first test does it through the dialog; a
  // test run without it marks it handled and loads the page anew, which then offers nothing.
  async function migrationHandled() {
    if ((await app.invoke("get_local_state")).legacyMigrationHandled) return;
    await app.invoke("mark_legacy_migration_handled");
    await app.navigate("/");
  }

  before(async () => {
    root = mkdtempSync(join(tmpdir(), "vx-library-e2e-"));
    install = join(root, "games", "Live");
    legacy = join(root, "old-launcher", "TC");

    files = await startUpdateServer();
    api = await startFakeApi();
    // The manifest's own version is not what the launcher records (it takes the time).
    const live = files.publish("manifest.json", "3.1.0", Object.fromEntries(originals));
    // The large file is listed but never served: it is only ever hashed.
    live.files.push({ name: "data/big.pak", url: `${files.origin}/files/data%2Fbig.pak`, size: BIG_SIZE, md5: BIG_MD5 });
    const tc = files.publish("manifest-tc.json", undefined, { "DAZAvo.exe": originals.get("DAZAvo.exe") });
    api.setManifest("manifest.json", live);
    api.setManifest("manifest-tc.json", tc);
    version = versionOf(live.updatedAt);
    const entries = live.files;

    // The installation as an earlier patch left it.
    for (const [name, body] of originals) {
      mkdirSync(dirname(join(install, name)), { recursive: true });
      writeFileSync(join(install, name), body);
    }
    const big = openSync(join(install, "data/big.pak"), "w");
    ftruncateSync(big, BIG_SIZE);
    closeSync(big);
    const manifest = {
      schemaVersion: 1,
      channel: "live",
      version,
      buildId: "updater",
      generatedAt: "2025-01-02T03:04:05Z",
      totalSize: entries.reduce((n, e) => n + e.size, 0),
      files: entries.map((e) => ({ path: e.name, size: e.size, sha256: e.md5, chunks: [{ index: 0, offset: 0, size: e.size, sha256: e.md5, url: e.url }] })),
    };
    writeFileSync(join(install, ".manifest.json"), JSON.stringify(manifest, null, 2));

    // An older launcher's test-centre installation, with two files its manifest does not list.
    mkdirSync(join(legacy, "mods"), { recursive: true });
    writeFileSync(join(legacy, "DAZAvo.exe"), originals.get("DAZAvo.exe"));
    writeFileSync(join(legacy, "old-patcher.exe"), Buffer.alloc(2048, 1));
    writeFileSync(join(legacy, "mods", "extra.dll"), Buffer.alloc(512, 2));

    app = await startLauncher({
      api,
      env: { UPDATER_API_URL: files.base },
      windowSize: { width: 1600, height: 1000 },
      state: {
        installPaths: { live: install },
        installedManifests: { live: { version, buildId: "updater", manifestHash: "" } },
      },
    });
    const settingsFolder = join(app.dirs.root, "data", "Vexmoor", "TC");
    mkdirSync(settingsFolder, { recursive: true });
    writeFileSync(join(settingsFolder, "installDirectory.cfg"), `path=${legacy}\n`);
    await signIn(app, "player");
  });

  after(async () => {
    await closeAll(app, api, files);
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test("the migration dialog adopts an older installation in place and removes a ticked extra file", async () => {
    await app.waitFor("[data-testid=migration-dialog][data-step=detect]", { visible: true });
    assert.match(await text("[data-testid=migration-dialog]"), /We found 1 game install from your previous Vexmoor launcher\. We can use it in place/);
    await shoot("migration-detect");
    // Escape and a press beside the dialog leave it open: closing it marks the migration handled.
    await page.pressEscape(app);
    await page.clickBackdrop(app);
    await app.nextFrame(); // a dialog that closes goes at once
    await app.waitFor("[data-testid=migration-dialog][data-step=detect]", { visible: true });
    assert.notEqual((await app.invoke("get_local_state")).legacyMigrationHandled, true);
    await clickText("Use Existing Install");
    await app.waitFor("[data-testid=migration-dialog][data-step=extras]");
    const block = await text("[data-testid=extras-TC]");
    assert.match(block, /2 files/);
    assert.match(block, /old-patcher\.exe/);
    await app.press(By.xpath("//li[.//span[text()='old-patcher.exe']]//input"));
    await shoot("migration-extras");
    await clickText("Remove 1 file");
    await app.waitFor("[data-testid=migration-dialog][data-step=done]");
    await shoot("migration-done");
    await clickText("Done");
    await until("return !document.querySelector('[data-testid=migration-dialog]');", "the dialog never closed");

    assert.equal(existsSync(join(legacy, "old-patcher.exe")), false);
    assert.equal(existsSync(join(legacy, "mods", "extra.dll")), true);
    assert.equal(existsSync(join(legacy, "DAZAvo.exe")), true);
    const state = await app.invoke("get_local_state");
    assert.equal(state.installPaths.tc, legacy);
    assert.equal(state.legacyMigrationHandled, true);
  });

  test("the Launcher tab picks the channel; the Library shows the existing installation as installed", async () => {
    await migrationHandled();
    await nav("Settings");
    await app.press("[data-testid=settings-channel-selector] button");
    await clickText("Live", "[role=listbox] button");
    await until("return document.body.textContent.includes('Currently selected: Live');", "the channel was never selected");
    await shoot("settings-launcher");

    await nav("Library");
    await byText("Verify");
    await until("return document.querySelector('[data-testid=install-info]')?.textContent.includes('installed current');", "never installed current").catch(async (e) => {
      throw new Error(`${e.message}: ${await text("[data-testid=install-info]")}`);
    });
    // The manifest's version comes with the channel's manifest, which may answer after the state.
    await until("return document.querySelector('[data-testid=install-info]').textContent.includes(arguments[0]);",
      "the manifest's version never showed", `Manifest Version${version}`);
    const info = await text("[data-testid=install-info]");
    assert.match(info, /Install Path/);
    assert.ok(info.includes(install));
    await until("return /Install Size\\d/.test(document.querySelector('[data-testid=install-info]').textContent);", "the size never showed");
    assert.equal(await app.execute("return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Install');"), false);
    assert.match(await text("[data-testid=install-location-parent]"), new RegExp(`${join(root, "games").replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`));
    await until("return !!document.querySelector('[data-testid=install-location-space]');", "no free space line");
    await shoot("library-installed");
  });

  test("Verify streams progress and finds the file damaged on disk; Repair fetches exactly that file", async () => {
    await migrationHandled();
    await nav("Library");
    const damaged = Buffer.from(originals.get("data/b.pak"));
    damaged.fill(0x41, 100, 200);
    writeFileSync(join(install, "data/b.pak"), damaged);
    // Records the launcher's progress events as the page receives them.
    await app.execute(`window.__progress = [];
      window.__VX_IPC__.listen("verify:progress", (r) => window.__progress.push(r.payload));`);

    await clickText("Verify");
    await until("return document.body.textContent.includes('Verifying Files…') && !!document.querySelector('[data-testid=verify-count]');", "no progress shown");
    await snap("library-verifying-1600x1000");
    await byText("Verify Complete", "h2");
    const progress = await app.execute("return window.__progress;");
    assert.deepEqual(progress.map((p) => p.filesChecked), [0, 1, 2, 3]);
    assert.ok(progress.every((p) => p.totalFiles === 4));
    assert.equal(await text("[data-testid=verify-figures]"), "3 OK1 corrupt");
    assert.equal(await text("[data-testid=verify-invalid-list]"), "Corruptdata/b.pak");
    await shoot("library-verify-found");

    // The check after the repair runs at the small size when pictures are taken.
    files.state.requests.length = 0;
    if (process.env.VX_E2E_SHOTS) await app.setWindowSize(800, 500);
    // The file comes slowly and its last piece waits, so that the repair's progress shows as a
    // patch's does for as long as the test looks.
    files.throttle(150, 1024);
    files.hold();
    await clickText("Repair 1 file");
    await until("return Number(document.querySelector('[data-testid=patch-percent]')?.textContent.replace('%', '')) > 0;", "the repair showed no progress");
    assert.match(await text("[data-testid=patch-state]"), /^\d+\/1 chunks • Downloading$/);
    await snap(`library-repairing-${process.env.VX_E2E_SHOTS ? "800x500" : "1600x1000"}`);
    files.release();
    files.throttle(0);
    await until("return document.body.textContent.includes('Verifying Files…') && !!document.querySelector('[data-testid=verify-count]');", "the check after the repair never ran");
    assert.equal(await text("[data-testid=patch-status]"), null, "the bar leaves when the repair has completed");
    await snap("library-verifying-800x500");
    await app.waitFor("[data-testid=repair-result]");
    assert.equal(await text("[data-testid=repair-result-text]"), "1 file repaired. Your installation is healthy.");
    assert.match(await text("[data-testid=repair-result]"), /Repair Complete/);
    await shoot("library-result");
    assert.deepEqual(fileRequests(), ["data/b.pak"]);
    assert.ok(readFileSync(join(install, "data/b.pak")).equals(originals.get("data/b.pak")));
    await clickText("Done");

    // Without its installed manifest the check cannot run, and the panel says so and why.
    const manifestPath = join(install, ".manifest.json");
    const manifest = readFileSync(manifestPath);
    rmSync(manifestPath);
    try {
      await clickText("Verify");
      await byText("Verify Failed", "h2");
      assert.match(await text("[data-testid=verify-error]"), /^The check could not run\. No installed manifest found\./);
      assert.equal(await app.execute("return [...document.querySelectorAll('h2')].some((h) => h.textContent === 'Verify Complete');"), false);
      await shoot("library-verify-could-not-run");
      if (process.env.VX_E2E_SHOTS) {
        await app.setWindowSize(800, 500);
        await app.execute("document.querySelector('[data-testid=verify-panel]').scrollIntoView();");
        await snap("library-verify-could-not-run-800x500-scrolled");
        await app.setWindowSize(1600, 1000);
      }
    } finally {
      writeFileSync(manifestPath, manifest);
    }
  });

  test("the Game tab writes options.cfg and reads it back", async () => {
    await migrationHandled();
    await nav("Settings");
    await clickText("Game", "[role=tab]");
    await until("return document.querySelector('#game-resolution')?.value === '1024x768';", "options never loaded");
    await app.fill("#game-resolution", "1920x1080");
    await clickText("Borderless");
    await clickText("Low");
    await clickText("Save Client Options");
    await byText("Saved");
    const saved = await app.invoke("read_options_cfg", { installPath: install });
    assert.deepEqual(
      [saved.screenWidth, saved.screenHeight, saved.windowed, saved.borderless, saved.shaderMode, saved.safeRenderer],
      [1920, 1080, true, true, "low", false],
    );
    assert.match(readFileSync(join(install, "options.cfg"), "utf8"), /^# options\.cfg - Auto-generated by Vexmoor Launcher\./);

    await clickText("Launcher", "[role=tab]");
    await clickText("Game", "[role=tab]");
    await until("return document.querySelector('#game-resolution')?.value === '1920x1080';", "the saved size never came back");
    assert.equal(await app.execute("return document.querySelector('button[aria-pressed=true]')?.textContent;"), "Borderless");
    await shoot("settings-game");
  });

  test("the QoL slider writes the INI and patches the stand-in executable's frame-rate bytes", async () => {
    await migrationHandled();
    await nav("Settings");
    await clickText("Quality of Life", "[role=tab]");
    await clickText("Performance", "button span");
    const slider = "[role=slider][aria-labelledby=qol-fpsLimit], input[type=range][aria-labelledby=qol-fpsLimit]";
    await until(`return document.querySelector("${slider}")?.value === '60';`, "the seeded cap never showed");
    assert.match(readFileSync(join(install, "vexmoor_qol.ini"), "utf8"), /fpsLimit=60/);
    await app.execute(`const el = document.querySelector(arguments[0]);
      for (const v of ['100', '120', '144']) {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
        el.dispatchEvent(new Event('input', { bubbles: true }));
      }`, slider);
    await app.until(() => readFileSync(join(install, "DAZAvo.exe")).readFloatLE(FPS_OFFSET) === 144, "the frame-rate bytes were never patched");
    assert.match(readFileSync(join(install, "vexmoor_qol.ini"), "utf8"), /fpsLimit=144/);
    assert.equal(app.logText().match(/Wrote fpsLimit = /g)?.length ?? 0, 1, "one write for the quick moves");
    await shoot("settings-qol");
  });

  test("Uninstall removes the folder after confirmation", async () => {
    await migrationHandled();
    await nav("Library");
    await clickText("Uninstall");
    await app.waitFor("[data-testid=uninstall-dialog]", { visible: true });
    assert.match(await text("[role=dialog]"), /This will permanently delete all game files for Live at:/);
    await shoot("library-uninstall");
    await clickText("Uninstall", "[role=dialog] button");
    await until("return !document.querySelector('[data-testid=uninstall-dialog]');", "the dialog never closed");
    assert.equal(existsSync(install), false);
    await byText("Install");
    const state = await app.invoke("get_local_state");
    assert.equal(state.installedManifests?.live, undefined);
  });
});
