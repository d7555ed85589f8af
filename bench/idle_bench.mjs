// Idle cost: the processor time of the launcher and all its web processes while the window is
// shown and nobody touches it, per screen, with and without accelerated compositing, against the
// same page with every animation paused, the video paused and the noise stopped (the floor).
// The launcher is a test build driven through WebKitWebDriver against the fake community API
// server, as the end-to-end tests run it; sides alternate run by run.
// Usage (under a display and a session bus; scripts/bench.sh gives both):
//   node bench/idle_bench.mjs [--runs N] [--seconds S] [--settle S] [--only TEXT]...
// Built and run by scripts/bench.sh, never by CI.
import { loadavg, cpus } from "node:os";
import { signIn, startFakeApi, startLauncher } from "../tests/e2e/harness.mjs";
import { processTree, TICKS_PER_SECOND } from "./proc_tree.mjs";

// Holds the edge light where it is: its ticks find no span to move (and, in a build that placed it
// by a custom property, can no longer set it).
const HOLD_LIGHT = `
  const light = document.querySelector("[data-testid='border-light']");
  if (light) {
    light.querySelectorAll = () => [];
    light.style.setProperty = () => {};
  }`;

// A patch that failed: the launcher's patch:error event, delivered to the page as the launcher
// delivers it; the Patch Status bar stays with its pulsing dot until another run starts.
const FAILED_PATCH = `
  window.__VX_IPC__.deliver([["patch:error", { code: "network", message: "Download failed: connection reset" }]]);`;

// Holds the background layer: its tick is a 16 ms timer (TICK_MS in BackgroundLayer.tsx) that
// schedules itself again; a timer of that delay is not started any more.
const HOLD_LAYER = `
  const startTimer = window.setTimeout;
  window.setTimeout = (fn, ms, ...rest) => (ms === 16 ? 0 : startTimer(fn, ms, ...rest));`;

// Home with the video playing and nothing else moving or drawn over it: every layer above the
// video and the News and Patch Notes panels removed, the layer's frames and the edge light held.
// Not a screen of its own: it shows how much of Home's cost is the video's.
const VIDEO_ONLY_SCRIPT = `
  ${HOLD_LAYER}
  const layer = document.querySelector("[data-testid='background-layer']");
  for (const child of [...layer.children]) if (child.tagName !== "VIDEO") child.remove();
  for (const child of [...layer.parentElement.children]) if (child !== layer) child.remove();
  ${HOLD_LIGHT}`;

const SCREENS = [
  { name: "sign-in", path: "/auth", ready: "[data-testid='auth-subtitle']" },
  { name: "home", path: "/", ready: "[data-testid='home'] video[src]" },
  { name: "home video", path: "/", ready: "[data-testid='home'] video[src]", live: VIDEO_ONLY_SCRIPT, reference: true },
  // Home with its window hidden to the tray, as its Close button does, once it showed.
  { name: "home, hidden", path: "/", ready: "[data-testid='home'] video[src]", hide: true },
  { name: "library", path: "/library", ready: "[data-testid='screen'] > *" },
  // The Library with a failed patch's status bar standing (set up before both sides).
  { name: "library, failed patch", path: "/library", ready: "[data-testid='screen'] > *", setup: FAILED_PATCH, shows: "[data-testid='patch-dot']" },
  { name: "settings", path: "/settings", ready: "[data-testid='screen'] > *" },
  { name: "support", path: "/support", ready: "[data-testid='screen'] > *" },
  { name: "debug", path: "/debug", ready: "[data-testid='screen'] > *" },
];
// How far above its floor a screen may stay, in shares of one core, without compositing.
const GOAL = { home: 0.2 };
const DEFAULT_GOAL = 0.05;
const MODES = [
  { name: "no compositing", env: { WEBKIT_DISABLE_COMPOSITING_MODE: "1" } },
  // An undefined value leaves the variable out of the launcher's environment.
  { name: "compositing", env: { WEBKIT_DISABLE_COMPOSITING_MODE: undefined } },
];
const WINDOW = { width: 1600, height: 1000 };

function parseOptions(argv) {
  const options = { runs: 3, seconds: 60, settle: 3, only: [] };
  for (let i = 0; i < argv.length; i++) {
    const [arg, value] = [argv[i], argv[i + 1]];
    if (arg === "--runs" && value) options.runs = Math.max(1, Number(argv[++i]) | 0);
    else if (arg === "--seconds" && value) options.seconds = Math.max(1, Number(argv[++i]));
    else if (arg === "--settle" && value) options.settle = Math.max(0, Number(argv[++i]));
    else if (arg === "--only" && value) options.only.push(argv[++i]);
    else {
      console.error(`usage: idle_bench.mjs [--runs N] [--seconds S] [--settle S] [--only TEXT]...\nunknown argument ${arg}`);
      process.exit(2);
    }
  }
  return options;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Processor seconds used below `root` between two snapshots; a process started meanwhile counts
// from zero.
function cpuBetween(before, after) {
  let ticks = 0;
  for (const [pid, info] of after) {
    const earlier = before.get(pid);
    ticks += earlier && earlier.start === info.start ? info.ticks - earlier.ticks : info.ticks;
  }
  return ticks / TICKS_PER_SECOND;
}

// Pauses everything that moves: CSS animations (pseudo-elements included), media, the background
// layer's ticks that draw the noise, the edge light (its ticks can no longer place it) and pulsing
// dots. The page is reloaded before the next side, which undoes it.
const PAUSE_SCRIPT = `
  const style = document.createElement("style");
  style.textContent = "*, *::before, *::after { animation-play-state: paused !important; }";
  document.head.append(style);
  for (const media of document.querySelectorAll("video, audio")) media.pause();
  for (const animation of document.getAnimations()) animation.pause();
  ${HOLD_LAYER}
  ${HOLD_LIGHT}
  // A pulsing dot's ticks write into a style of no element.
  for (const dot of document.querySelectorAll("[data-pulsing='true']")) Object.defineProperty(dot, "style", { value: {} });`;

// Loads the screen anew and waits until it shows and its one-off animations have ended.
async function openScreen(app, screen, settle) {
  await app.navigate(screen.path);
  await app.waitUntil("return location.pathname === arguments[0];", { timeout: 20000, message: `never reached ${screen.path}` }, screen.path);
  await app.waitFor(screen.ready, { timeout: 20000 });
  if (screen.setup) {
    // The page subscribes to the launcher's events as the screen appears: deliver until it shows.
    await app.waitUntil(`${screen.setup}; return !!document.querySelector(arguments[0]);`, { message: `${screen.shows} never showed` }, screen.shows);
  }
  await app.waitUntil(
    `return document.fonts.status === "loaded" && document.getAnimations().every(
       (a) => a.playState !== "running" || a.effect.getComputedTiming().iterations === Infinity);`,
    { timeout: 20000, message: "one-off animations never ended" },
  );
  await sleep(settle * 1000); // the screen's first requests and renders come to rest
}

async function measure(app, seconds) {
  const root = app.child.pid; // WebKitWebDriver: its descendants are the launcher and its web processes
  const before = processTree(root);
  const started = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const after = processTree(root);
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  return cpuBetween(before, after) / wall;
}

function summarize(values) {
  const v = [...values].sort((a, b) => a - b);
  const n = v.length;
  return { min: v[0], median: n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, max: v[n - 1] };
}

const percent = (x) => `${(100 * x).toFixed(1)}`.padStart(6);

// A launcher in one mode, started when first needed and started anew after a failure (a
// WebDriver command that timed out on a loaded machine), signed in when a screen needs it.
class Session {
  constructor(api, mode) {
    this.api = api;
    this.mode = mode;
    this.app = null;
    this.signedIn = false;
  }
  async ready(screen) {
    this.app ??= await startLauncher({ api: this.api, env: this.mode.env, windowSize: WINDOW });
    if (screen.name !== "sign-in" && !this.signedIn) {
      await signIn(this.app, "staff");
      this.signedIn = true;
    }
    return this.app;
  }
  async close() {
    await this.app?.close();
    this.app = null;
    this.signedIn = false;
  }
}

const ATTEMPTS = 3;

// One measured side: the screen loaded anew, paused for the floor, measured; retried with a
// new launcher when a step fails.
async function measureSide(session, screen, side, options) {
  for (let attempt = 1; ; attempt++) {
    try {
      const app = await session.ready(screen);
      await openScreen(app, screen, options.settle);
      if (side === "paused") await app.execute(PAUSE_SCRIPT);
      else if (screen.live) await app.execute(screen.live);
      if (!screen.hide) return await measure(app, options.seconds);
      await app.hide();
      const cores = await measure(app, options.seconds);
      await app.show(); // the next side loads its screen in a shown window
      return cores;
    } catch (e) {
      console.error(`  ${screen.name} ${side}: ${e.name} ${e.message ?? ""} (attempt ${attempt} of ${ATTEMPTS})`);
      await session.close();
      if (attempt === ATTEMPTS) throw e;
    }
  }
}

// One run of one mode: a launcher started in that mode, every screen measured live and paused,
// in an order that alternates with the run.
async function runMode(api, mode, run, options, results) {
  const screens = SCREENS.filter((s) => selected(options, `${mode.name} ${s.name}`));
  const session = new Session(api, mode);
  try {
    for (const screen of screens) {
      for (const side of run % 2 ? ["paused", "live"] : ["live", "paused"]) {
        const cores = await measureSide(session, screen, side, options);
        (results[`${mode.name}|${screen.name}|${side}`] ??= []).push(cores);
        console.error(`  run ${run + 1}/${options.runs} ${mode.name.padEnd(15)} ${screen.name.padEnd(22)} ${side.padEnd(6)} ${percent(cores)} % of one core`);
      }
    }
  } finally {
    await session.close();
  }
}

function selected(options, name) {
  return !options.only.length || options.only.some((text) => name.includes(text));
}

function report(results, options) {
  console.log(`\nprocessor time of the launcher and its web processes, % of one core over ${options.seconds} s (min / median / max)`);
  console.log(`${"mode".padEnd(15)} ${"screen".padEnd(22)} ${"live".padStart(22)} ${"floor (paused)".padStart(22)}   above floor (median)   goal`);
  for (const mode of MODES) {
    for (const screen of SCREENS) {
      const live = results[`${mode.name}|${screen.name}|live`];
      const floor = results[`${mode.name}|${screen.name}|paused`];
      if (!live || !floor) continue;
      const [l, f] = [summarize(live), summarize(floor)];
      const above = l.median - f.median;
      const goal = GOAL[screen.name] ?? DEFAULT_GOAL;
      const verdict = mode.name === "no compositing" && !screen.reference ? `<= ${percent(goal).trim()} %: ${above <= goal ? "met" : "NOT met"}` : "";
      const triple = (s) => `${percent(s.min)}/${percent(s.median)}/${percent(s.max)}`;
      console.log(`${mode.name.padEnd(15)} ${screen.name.padEnd(22)} ${triple(l)} ${triple(f)}   ${percent(above)} %             ${verdict}`);
    }
  }
  console.log("\nlive: the screen as it runs, window shown (1600 x 1000) and idle (for \"home video\": Home with only its video");
  console.log("playing, nothing over it); floor: the same page with every CSS");
  console.log("animation paused, the video paused, frame callbacks (the noise) stopped and the edge light held. Each side loads the");
  console.log("screen anew, waits for it and for its one-off animations, settles, then measures the launcher");
  console.log("process and every process below it (web and network processes).");
  console.log("\"home, hidden\": Home hidden to the tray once it showed, measured while hidden; \"library, failed patch\": the");
  console.log("Library with the Patch Status bar of a failed patch standing (the launcher's patch:error event delivered to the page).");
}

async function main() {
  const options = parseOptions(process.argv.slice(2));
  if (!process.env.DISPLAY || !process.env.DBUS_SESSION_BUS_ADDRESS) {
    console.error("needs an X display and a session bus (scripts/bench.sh gives both)");
    process.exit(1);
  }
  const load = loadavg().map((x) => x.toFixed(2)).join(" ");
  console.log(`${options.runs} runs per side, sides alternating; ${cpus().length} online CPUs, load average ${load}`);
  // Each side measures for --seconds after settling for --settle, besides loading its screen
  // (a few seconds) and, once per run and mode, starting a launcher and signing in.
  const pairs = MODES.flatMap((mode) => SCREENS.filter((s) => selected(options, `${mode.name} ${s.name}`))).length;
  const sides = options.runs * pairs * 2;
  console.log(`${sides} sides of ${options.seconds} s measured after ${options.settle} s settling: ${((sides * (options.seconds + options.settle)) / 60).toFixed(0)} min and the loading`);
  const api = await startFakeApi();
  const results = {};
  try {
    for (let run = 0; run < options.runs; run++) {
      const modes = run % 2 ? [...MODES].reverse() : MODES;
      for (const mode of modes) await runMode(api, mode, run, options, results);
    }
  } finally {
    await api.close();
  }
  report(results, options);
}

await main();
// The private X server and session bus of the end-to-end harness (desktop.mjs) would keep Node
// running: they end with the process.
process.exit(0);
