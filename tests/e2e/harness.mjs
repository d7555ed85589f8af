// End-to-end harness: the real launcher (a test build) driven through WebKitWebDriver with
// selenium-webdriver, pointed at the fake community API server, on a display and session bus of
// the test process's own (desktop.mjs).
//
//   const api = await startFakeApi();
//   const app = await startLauncher({ api });
//   await signIn(app, "player");
//   await app.waitFor("nav");
//   await app.screenshot("home");
//   await app.close(); await api.close();
import { spawn } from "node:child_process";
import { createWriteStream, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { By, Capabilities, until, WebDriver, WebElement } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";
import { startDesktop } from "./desktop.mjs";

export { By, until } from "selenium-webdriver";
import { startFakeApi } from "../support/fake-api/server.mjs";
export { DEFAULT_PASSWORD, startFakeApi } from "../support/fake-api/server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");

// The launcher binary: $VX_LAUNCHER (ctest sets it) or build/vx-launcher of this work tree.
export const launcherPath = () => process.env.VX_LAUNCHER ?? join(repo, "build", "vx-launcher");
// Screenshots go to $VX_E2E_ARTIFACTS; without it none is taken (a picture of a busy page takes
// a second or two, and a run is for the checks).
export const artifactsDir = () => process.env.VX_E2E_ARTIFACTS;

// The one limit of every wait for a condition (an element, a text, a path, a script's answer, a
// program's start). A wait ends as soon as its condition holds; the limit only says when one that
// never does fails, and is generous for a two-core machine with four busy programs per core
// (where a launcher's start alone took over 30 s).
export const WAIT_MS = 90000;
// The limit of one suite (`describe(name, { timeout: SUITE_MS }, ...)`), below ctest's limit of
// the file: a hung WebDriver command fails the test it hangs in instead of holding the run.
export const SUITE_MS = 1140000;
// A script that records the page's launcher calls in `window.__calls` (shared with the GUI tests).
export const RECORD_CALLS = readFileSync(join(repo, "tests/support/record-calls.js"), "utf8");

async function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until `check()` answers something truthy (polling every `everyMs`); rejects with
// `message` after WAIT_MS.
async function poll(check, message, everyMs = 30) {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() >= deadline) throw new Error(message);
    await sleep(everyMs);
  }
}

async function waitForDriver(port, child) {
  await poll(async () => {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${child.exitCode}`);
    return fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false);
  }, "WebKitWebDriver did not start");
}

// A small window manager on the test display, so that minimising and maximising have an effect
// (a bare X server ignores both). It runs its start-up command once it manages the screen: the
// launcher's window is mapped only after that.
async function startWindowManager(dir) {
  const config = join(dir, "jwmrc");
  const ready = join(dir, "jwm-ready");
  rmSync(ready, { force: true });
  writeFileSync(
    config,
    `<?xml version="1.0"?>\n<JWM><Desktops width="1" height="1"/><FocusModel>click</FocusModel><StartupCommand>touch '${ready}'</StartupCommand></JWM>\n`,
  );
  const wm = spawn("jwm", ["-f", config], { stdio: "ignore" });
  await new Promise((resolveSpawn, reject) => {
    wm.once("spawn", resolveSpawn);
    wm.once("error", reject);
  });
  await poll(() => existsSync(ready) || wm.exitCode !== null, "the window manager did not start");
  if (wm.exitCode !== null) throw new Error(`the window manager ended with ${wm.exitCode}`);
  return wm;
}

// Private folders for one launcher: home, data, config and runtime (single instance, store, log).
function makeDirs() {
  const root = mkdtempSync(join(tmpdir(), "vx-e2e-"));
  for (const sub of ["home", "data", "config", "runtime"]) mkdirSync(join(root, sub), { recursive: true, mode: 0o700 });
  return {
    root,
    data: join(root, "data", "com.vexmoor.launcher"),
    log: join(root, "data", "com.vexmoor.launcher", "logs", "vx-launcher.log"),
    output: join(root, "launcher-output.txt"),
  };
}

// The media stack's plugin registry, shared by every launcher started from one build: with a
// home folder of its own, each launcher's web process would scan every media plugin again before
// Home's video plays (a third of a second on a quiet machine, many seconds on a loaded one). The
// stack writes the file whole and renames it into place, so launchers side by side share it.
const mediaRegistry = () => process.env.GST_REGISTRY_1_0 ?? join(dirname(launcherPath()), "test-media-registry.bin");

function launcherEnv(dirs, api, extra) {
  const env = { ...process.env };
  delete env.APPDATA;
  Object.assign(env, {
    HOME: join(dirs.root, "home"),
    XDG_DATA_HOME: join(dirs.root, "data"),
    XDG_CONFIG_HOME: join(dirs.root, "config"),
    XDG_RUNTIME_DIR: join(dirs.root, "runtime"),
    NO_AT_BRIDGE: "1",
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    GST_REGISTRY_1_0: mediaRegistry(),
  });
  if (api) {
    env.VX_TEST_API_BASE = api.apiBase;
    env.VX_TEST_UPDATE_HOST = api.updateHost;
    env.VX_TEST_CA_CERT = api.caCertPath;
    // The launcher's own requests to the update server go to the fake one as well, over its
    // plain-HTTP listener (the launcher's HTTP client takes http on loopback only, and trusts
    // no test certificate).
    env.UPDATER_API_URL = `${api.httpOrigin}/updater`;
    // So does the launcher's own update check (its feed on the fake server).
    env.VX_TEST_UPDATE_ENDPOINT = `${api.httpOrigin}/api/v2/launcher/update-check?current={{current_version}}`;
  }
  return { ...env, ...extra };
}

export class Launcher {
  constructor({ driver, child, dirs, env, api, wm }) {
    this.driver = driver;
    this.child = child;
    this.wm = wm;
    this.dirs = dirs;
    this.env = env;
    this.api = api;
  }

  // Runs a script in the page; `args` arrive as `arguments[0..]`.
  execute(script, ...args) {
    return this.driver.executeScript(script, ...args);
  }

  // Invokes a launcher command or framework operation through the page's bridge. Resolves with
  // the value; rejects with an Error whose message is the command's error text.
  async invoke(cmd, args = {}) {
    const r = await this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__VX_IPC__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error: String(error) }));`,
      cmd,
      args,
    );
    if (!r.ok) throw new Error(r.error);
    return r.value;
  }

  // Loads a path of the page's origin ("/settings") or a full address as a new document. The
  // driver's own navigation never reports the load of the launcher's custom scheme, so the page
  // navigates itself and the new document is awaited.
  async navigate(path) {
    await this.execute("window.__vxOldDocument = true; location.assign(arguments[0]);", path);
    await this.waitUntil("return !window.__vxOldDocument && document.readyState === 'complete';", {
      message: `the page never loaded ${path}`,
    });
  }

  // The page's current path ("/auth").
  async path() {
    return new URL(await this.driver.getCurrentUrl()).pathname;
  }

  // Waits until `check()` (run here, in the test) answers something truthy; resolves with it.
  until(check, message = `timed out: ${check}`) {
    return this.driver.wait(async () => (await check()) || null, WAIT_MS, message);
  }

  // Waits for an element by CSS selector (or a selenium locator); with `visible`, until it is
  // displayed too. Resolves with the element.
  async waitFor(selector, { visible = false } = {}) {
    const locator = typeof selector === "string" ? By.css(selector) : selector;
    const element = await this.driver.wait(until.elementLocated(locator), WAIT_MS, `no element ${selector}`);
    if (visible) await this.driver.wait(until.elementIsVisible(element), WAIT_MS, `${selector} not visible`);
    return element;
  }

  // Runs `action` (a script body with the element as `e` and `arguments[1]`) on an element (a CSS
  // selector, a selenium locator or an element) once it is there, displayed and not disabled, and
  // resolves with what `answer` gives (an element the action removes cannot be answered). A
  // selector is looked up, checked and acted on in one round trip to the page, tried until it
  // succeeds.
  async #whenShown(target, action, arg, answer = "true") {
    const shown = "e && e.getClientRects().length > 0 && !e.disabled";
    const body = `if (!(${shown})) return null; ${action}; return ${answer};`;
    if (typeof target === "string")
      return this.waitUntil(`const e = document.querySelector(arguments[0]); ${body}`, { message: `no element ${target} shown` }, target, arg);
    const element = target instanceof WebElement ? target : await this.waitFor(target);
    return this.waitUntil(`const e = arguments[0]; ${body}`, { message: `${target} never shown` }, element, arg);
  }

  // Clicks an element (a CSS selector, a selenium locator or an element) once it can be clicked,
  // from the page's own script: `element.click()` runs React's handlers as a real click does.
  // WebDriver's own click waits for frames after the click, which costs half a second on a busy
  // machine and never ends when the click hides the window (a hidden window draws none); tests of
  // pointer input use `driver.actions()`.
  press(target) {
    return this.#whenShown(target, "e.click()");
  }

  // Puts `text` into an input, text area or select (a CSS selector, a locator or an element) the
  // way typing or choosing does for the page: the value through the element's own setter, then
  // the input and change events React listens to. One round trip instead of one key at a time;
  // tests of key handling send keys. Resolves with the element.
  fill(target, text) {
    return this.#whenShown(
      target,
      `e.focus();
       Object.getOwnPropertyDescriptor(Object.getPrototypeOf(e), "value").set.call(e, arguments[1]);
       e.dispatchEvent(new Event("input", { bubbles: true }));
       e.dispatchEvent(new Event("change", { bubbles: true }));`,
      text,
      "e",
    );
  }

  // Replaces the page's interval timers with ones that only this test's `advanceIntervals(ms)`
  // moves, so a test about the page's periods (polls) runs them at once instead of waiting for
  // the wall clock. Intervals the page made before keep the real clock: hiding and showing the
  // window makes the page's polls anew. `pageIntervals()` answers the periods of the intervals
  // that run on it and how many times they have fired; `restoreIntervalClock()` (in a `finally`)
  // gives every interval on it back to the real clock, so later tests run with real polls.
  installIntervalClock() {
    return this.execute(`if (window.__vxClock) return;
      const clock = (window.__vxClock = { now: 0, next: 1, fired: 0, timers: new Map(), moved: new Map(),
        realSet: window.setInterval.bind(window), realClear: window.clearInterval.bind(window) });
      window.setInterval = (fn, ms, ...args) => {
        const id = 2000000000 + clock.next++;
        const period = Math.max(1, Number(ms) || 0);
        clock.timers.set(id, { fn, period, due: clock.now + period, args });
        return id;
      };
      window.clearInterval = (id) => {
        if (clock.timers.delete(id)) return;
        clock.realClear(clock.moved.get(id) ?? id);
        clock.moved.delete(id);
      };`);
  }

  restoreIntervalClock() {
    return this.execute(`const c = window.__vxClock;
      if (!c || c.restored) return;
      c.restored = true;
      for (const [id, t] of c.timers) c.moved.set(id, c.realSet(t.fn, t.period, ...t.args));
      c.timers.clear();
      window.setInterval = c.realSet;`);
  }

  pageIntervals() {
    return this.execute(`const c = window.__vxClock;
      return { periods: [...c.timers.values()].map((t) => t.period).sort((a, b) => a - b), fired: c.fired };`);
  }

  // Moves the interval clock on by `ms`, running every interval that falls due, in time order.
  advanceIntervals(ms) {
    return this.execute(`const c = window.__vxClock;
      const end = c.now + arguments[0];
      for (;;) {
        let next = null;
        for (const [id, t] of c.timers) if (t.due <= end && (!next || t.due < next[1].due)) next = [id, t];
        if (!next) break;
        const [, t] = next;
        c.now = t.due;
        t.due += t.period;
        c.fired++;
        t.fn(...t.args);
      }
      c.now = end;`, ms);
  }

  // Waits until the page has drawn a frame after this call (for a picture of what it shows).
  nextFrame() {
    return this.driver.executeAsyncScript(
      "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));",
    );
  }

  // Waits for an element whose text contains `text` (optionally within a CSS selector).
  waitForText(text, { selector = "*" } = {}) {
    const literal = JSON.stringify(text);
    return this.driver.wait(async () => {
      const found = await this.driver.executeScript(
        `return [...document.querySelectorAll(arguments[0])].find((e) => e.children.length === 0 && e.textContent.includes(${literal})) ?? null;`,
        selector,
      );
      return found || null;
    }, WAIT_MS, `no text ${text}`);
  }

  // Waits until a script (a function body returning a value) gives a truthy value; resolves it.
  waitUntil(script, { message } = {}, ...args) {
    return this.until(() => this.driver.executeScript(script, ...args), message ?? `timed out: ${script}`);
  }

  // Waits until the page's path is `path`.
  waitForPath(path) {
    return this.until(async () => (await this.path()) === path, `path never became ${path}`);
  }

  // Saves a PNG of the window's page to the artifacts folder, when one is named, and answers its
  // path.
  async screenshot(name) {
    const dir = artifactsDir();
    if (!dir) return null;
    mkdirSync(dir, { recursive: true });
    const file = join(dir, `${name}.png`);
    writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), "base64"));
    return file;
  }

  // Sets the window's outer size in logical pixels and waits until the page has been laid out
  // and drawn at that size.
  async setWindowSize(width, height) {
    await this.driver.manage().window().setRect({ width, height });
    await this.waitUntil("return innerWidth === arguments[0] && innerHeight === arguments[1];",
      { message: `the page never took the size ${width} x ${height}` }, width, height);
    await this.nextFrame();
  }

  // Hides the window the way its Close button does (to the tray).
  async hide() {
    await this.invoke("window:close");
    await this.waitUntil("return document.visibilityState === 'hidden';", { message: "the page never became hidden" });
  }

  // Shows the window again the way a second start of the program does.
  async show() {
    const second = spawn(launcherPath(), [], { env: this.env, stdio: "ignore" });
    const code = await new Promise((r) => second.once("exit", r));
    if (code !== 0) throw new Error(`second start ended with ${code}`);
    await this.waitUntil("return document.visibilityState === 'visible';", { message: "the page never became visible" });
  }

  // The launcher's log file as text (empty when none yet).
  logText() {
    return existsSync(this.dirs.log) ? readFileSync(this.dirs.log, "utf8") : "";
  }

  // What the launcher and WebKitWebDriver printed.
  outputText() {
    return existsSync(this.dirs.output) ? readFileSync(this.dirs.output, "utf8") : "";
  }

  // Ends the session (which ends the launcher), the driver and, unless `keepDirs` (a restart
  // follows with `startLauncher({ dirs })`), the private folders.
  async close({ keepDirs = false } = {}) {
    // Ending the session may wait for a frame that a hidden window never draws: give it a bound.
    await Promise.race([this.driver.quit().catch(() => {}), sleep(5000)]);
    if (this.child.exitCode === null) {
      const exited = new Promise((r) => this.child.once("exit", r));
      this.child.kill("SIGTERM");
      await Promise.race([exited, sleep(3000)]);
      if (this.child.exitCode === null) this.child.kill("SIGKILL");
    }
    if (this.wm && this.wm.exitCode === null) {
      const ended = new Promise((r) => this.wm.once("exit", r));
      this.wm.kill("SIGTERM");
      await Promise.race([ended, sleep(2000)]);
    }
    if (!process.env.VX_E2E_KEEP && !keepDirs) rmSync(this.dirs.root, { recursive: true, force: true });
  }
}

// VX_E2E_TRACE=1: every call of the Launcher's own methods is printed with its duration (where
// a slow suite spends its time).
if (process.env.VX_E2E_TRACE) {
  for (const name of Object.getOwnPropertyNames(Launcher.prototype)) {
    const method = Launcher.prototype[name];
    if (name === "constructor" || typeof method !== "function") continue;
    Launcher.prototype[name] = function traced(...args) {
      const started = Date.now();
      const done = () => {
        const what = args.map((a) => (typeof a === "string" ? a : typeof a)).join(", ").slice(0, 100);
        console.log(`[trace] ${Date.now() - started} ms ${name}(${what})`);
      };
      const result = method.apply(this, args);
      if (typeof result?.finally !== "function") return done(), result;
      return result.finally(done);
    };
  }
}

// The fake community API server and a launcher pointed at it, as most suites start them.
export async function startWithFakeApi(options = {}) {
  const api = await startFakeApi();
  return { api, app: await startLauncher({ api, ...options }) };
}

// Ends what a suite started, in the order given (a launcher before the servers it talks to),
// passing over what never started.
export async function closeAll(...started) {
  for (const s of started) await s?.close();
}

// Starts WebKitWebDriver and a session, which starts the launcher with private folders and, when
// `api` (a fake API server) is given, the test endpoints pointing at it. `env` adds variables;
// `state` is written as the launcher's stored state before it starts; `windowSize` resizes the
// window once the page shows; `windowManager: false` runs it on the bare X server; `dirs` (an
// earlier launcher's, closed with `keepDirs`) restarts with the same folders. Waits until the
// page's document has loaded.
export async function startLauncher({ api, env = {}, state, windowSize, windowManager = true, dirs: reuse } = {}) {
  await startDesktop(WAIT_MS);
  const dirs = reuse ?? makeDirs();
  const wm = windowManager ? await startWindowManager(dirs.root) : null;
  if (state) {
    mkdirSync(dirs.data, { recursive: true, mode: 0o700 });
    writeFileSync(join(dirs.data, "launcher-state.json"), JSON.stringify({ state }), { mode: 0o600 });
  }
  const fullEnv = launcherEnv(dirs, api, env);
  let port;
  let child;
  for (let attempt = 0; ; attempt++) {
    port = await freePort();
    const output = createWriteStream(dirs.output, { flags: "a" });
    await new Promise((r) => output.once("open", r));
    child = spawn("/usr/bin/WebKitWebDriver", ["--host=127.0.0.1", `--port=${port}`], {
      env: fullEnv,
      stdio: ["ignore", output, output],
    });
    try {
      await waitForDriver(port, child);
      break;
    } catch (e) {
      child.kill("SIGKILL");
      if (attempt >= 2) throw e;
    }
  }
  const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
  const caps = new Capabilities({ "webkitgtk:browserOptions": { binary: launcherPath(), args: [] } });
  let driver;
  try {
    driver = await WebDriver.createSession(executor, caps);
    await driver.manage().setTimeouts({ script: WAIT_MS });
  } catch (e) {
    child.kill("SIGKILL");
    wm?.kill("SIGTERM");
    throw new Error(`${e.message}\n${existsSync(dirs.output) ? readFileSync(dirs.output, "utf8") : ""}`);
  }
  const launcher = new Launcher({ driver, child, dirs, env: fullEnv, api, wm });
  await launcher.waitUntil("return document.readyState === 'complete' && !!window.__VX_IPC__;");
  if (windowSize) await launcher.setWindowSize(windowSize.width, windowSize.height);
  return launcher;
}

// Signs a user of the fake server in the way a remembered session comes back: the server issues
// tokens, the launcher keeps them (`save_auth_tokens`, valid for a day) and the page is loaded
// anew at `path`, so its session restore signs in. Resolves with the tokens.
export async function signIn(launcher, username, { path = "/" } = {}) {
  const tokens = launcher.api.issueTokens(username);
  await launcher.invoke("save_auth_tokens", {
    accessToken: tokens.accessToken,
    refreshToken: tokens.refreshToken,
    expiresAt: Math.floor(Date.now() / 1000) + 86400,
  });
  await launcher.navigate(path);
  return tokens;
}

// Signs in through the sign-in screen's form, as a player does.
export async function signInWithForm(launcher, username, password) {
  if ((await launcher.path()) !== "/auth") await launcher.navigate("/auth");
  await launcher.fill("input[autocomplete='username'], input[name='username'], #username", username);
  const pass = await launcher.fill("input[type='password']", password);
  await pass.submit();
}
