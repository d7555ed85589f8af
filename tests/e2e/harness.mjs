// End-to-end harness: the real launcher (a test build) driven through WebKitWebDriver with
// selenium-webdriver, pointed at the fake community API server. Tests run under
// `dbus-run-session -- xvfb-run` (scripts/test.sh does that for ctest, which runs these files).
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
import { By, Capabilities, until, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

export { By, until } from "selenium-webdriver";
export { DEFAULT_PASSWORD, startFakeApi } from "../support/fake-api/server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");

// The launcher binary: $VX_LAUNCHER (ctest sets it) or build/vx-launcher of this work tree.
export const launcherPath = () => process.env.VX_LAUNCHER ?? join(repo, "build", "vx-launcher");
// Screenshots go to $VX_E2E_ARTIFACTS (ctest: build/e2e-artifacts) or a temporary folder.
export const artifactsDir = () => process.env.VX_E2E_ARTIFACTS ?? join(tmpdir(), "vx-e2e-artifacts");
// Whether an X display and a session bus are there; suites skip without them.
export const desktopAvailable = () => Boolean(process.env.DISPLAY && process.env.DBUS_SESSION_BUS_ADDRESS);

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

async function waitForDriver(port, child, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${child.exitCode}`);
    try {
      const r = await fetch(`http://127.0.0.1:${port}/status`);
      if (r.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(30);
  }
  throw new Error("WebKitWebDriver did not start");
}

// A small window manager on the test display, so that minimising and maximising have an effect
// (a bare X server ignores both). One at a time: the GUI suites hold one ctest lock.
async function startWindowManager(dir) {
  const config = join(dir, "jwmrc");
  writeFileSync(config, '<?xml version="1.0"?>\n<JWM><Desktops width="1" height="1"/><FocusModel>click</FocusModel></JWM>\n');
  const wm = spawn("jwm", ["-f", config], { stdio: "ignore" });
  await new Promise((resolveSpawn, reject) => {
    wm.once("spawn", resolveSpawn);
    wm.once("error", reject);
  });
  await sleep(150); // it takes over the root window before the launcher maps its own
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
  });
  if (api) {
    env.VX_TEST_API_BASE = api.apiBase;
    env.VX_TEST_UPDATE_HOST = api.updateHost;
    env.VX_TEST_CA_CERT = api.caCertPath;
    // The launcher's own requests to the update server go to the fake one as well, over its
    // plain-HTTP listener (the launcher's HTTP client takes http on loopback only, and trusts
    // no test certificate).
    env.UPDATER_API_URL = `${api.httpOrigin}/updater`;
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
      timeout: 20000,
      message: `the page never loaded ${path}`,
    });
  }

  // The page's current path ("/auth").
  async path() {
    return new URL(await this.driver.getCurrentUrl()).pathname;
  }

  // Waits for an element by CSS selector (or a selenium locator); with `visible`, until it is
  // displayed too. Resolves with the element.
  async waitFor(selector, { timeout = 10000, visible = false } = {}) {
    const locator = typeof selector === "string" ? By.css(selector) : selector;
    const element = await this.driver.wait(until.elementLocated(locator), timeout, `no element ${selector}`);
    if (visible) await this.driver.wait(until.elementIsVisible(element), timeout, `${selector} not visible`);
    return element;
  }

  // Clicks an element from the page's own script (`element.click()`, React handlers run as for a
  // real click). Use it for controls that hide or minimise the window: WebDriver's click waits
  // for a frame after the click, and a hidden window draws none, so that click can hang.
  async press(selector, { timeout = 10000 } = {}) {
    await this.waitFor(selector, { timeout });
    await this.execute("document.querySelector(arguments[0]).click();", selector);
  }

  // Waits for an element whose text contains `text` (optionally within a CSS selector).
  waitForText(text, { selector = "*", timeout = 10000 } = {}) {
    const literal = JSON.stringify(text);
    return this.driver.wait(async () => {
      const found = await this.driver.executeScript(
        `return [...document.querySelectorAll(arguments[0])].find((e) => e.children.length === 0 && e.textContent.includes(${literal})) ?? null;`,
        selector,
      );
      return found || null;
    }, timeout, `no text ${text}`);
  }

  // Waits until a script (a function body returning a value) gives a truthy value; resolves it.
  waitUntil(script, { timeout = 10000, message } = {}, ...args) {
    return this.driver.wait(async () => (await this.driver.executeScript(script, ...args)) || null, timeout,
      message ?? `timed out: ${script}`);
  }

  // Waits until the page's path is `path`.
  waitForPath(path, { timeout = 10000 } = {}) {
    return this.driver.wait(async () => (await this.path()) === path, timeout, `path never became ${path}`);
  }

  // Saves a PNG of the window's page to the artifacts folder and answers its path.
  async screenshot(name) {
    const dir = artifactsDir();
    mkdirSync(dir, { recursive: true });
    const file = join(dir, `${name}.png`);
    writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), "base64"));
    return file;
  }

  // The window's outer size in logical pixels.
  async setWindowSize(width, height) {
    await this.driver.manage().window().setRect({ width, height });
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

// Starts WebKitWebDriver and a session, which starts the launcher with private folders and, when
// `api` (a fake API server) is given, the test endpoints pointing at it. `env` adds variables;
// `state` is written as the launcher's stored state before it starts; `windowSize` resizes the
// window once the page shows; `windowManager: false` runs it on the bare X server; `dirs` (an
// earlier launcher's, closed with `keepDirs`) restarts with the same folders. Waits until the
// page's document has loaded.
export async function startLauncher({ api, env = {}, state, windowSize, windowManager = true, dirs: reuse } = {}) {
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
    await driver.manage().setTimeouts({ script: 30000 });
  } catch (e) {
    child.kill("SIGKILL");
    wm?.kill("SIGTERM");
    throw new Error(`${e.message}\n${existsSync(dirs.output) ? readFileSync(dirs.output, "utf8") : ""}`);
  }
  const launcher = new Launcher({ driver, child, dirs, env: fullEnv, api, wm });
  await launcher.waitUntil("return document.readyState === 'complete' && !!window.__VX_IPC__;", { timeout: 20000 });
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
  const user = await launcher.waitFor("input[autocomplete='username'], input[name='username'], #username", { visible: true });
  await user.clear();
  await user.sendKeys(username);
  const pass = await launcher.waitFor("input[type='password']");
  await pass.clear();
  await pass.sendKeys(password);
  await pass.submit();
}
