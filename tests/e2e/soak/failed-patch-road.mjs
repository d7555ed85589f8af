// A soak run by hand, not a ctest entry: the player's road after a failed patch, played again and
// again in one real launcher (build/vx-launcher or $VX_LAUNCHER) until the minutes are up:
//
//   node tests/e2e/soak/failed-patch-road.mjs --minutes 30 [--seed N]
//
// A round, with an idle pause of 10-25 s at each step: Install at Home from an update server that
// answers 500 for one file (every attempt), the patch error; Home, Library, Settings, Support, Home;
// log out, sign in through the form; the launcher's process still running and the page answering.
// Exit 0: it ran throughout; 1: the launcher ended; 2: the road stopped with the launcher running.
import { randomBytes } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { basename } from "node:path";
import { parseArgs } from "node:util";
import { DEFAULT_PASSWORD, launcherPath, signIn, signInWithForm, startFakeApi, startLauncher } from "../harness.mjs";
import { dialogButton, nav } from "../page.mjs";
import { startUpdateServer } from "../update-server.mjs";

const { values: options } = parseArgs({
  options: { minutes: { type: "string", default: "30" }, seed: { type: "string" } },
});
const minutes = Number(options.minutes);
if (!(minutes > 0)) throw new Error(`--minutes takes a positive number, not ${options.minutes}`);
const seed = options.seed === undefined ? randomBytes(4).readUInt32LE() : Number(options.seed);

// The pauses are drawn from a seeded generator, so a run's pauses can be played again.
function mulberry32(a) {
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = mulberry32(seed);
const idleMs = () => 10000 + Math.floor(random() * 15001);

const MiB = 1024 * 1024;
const ATTEMPTS = 5; // the download loop's attempts for one file
const FAILING = "data/terrain.pak";
const started = Date.now();
const elapsedMinutes = () => (Date.now() - started) / 60000;
const say = (line) => console.log(`[${elapsedMinutes().toFixed(1).padStart(5)} min] ${line}`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

class LauncherEnded extends Error {}
class Stopped extends Error {}

// Ctrl-C (or SIGTERM) ends the run at its next pause, with its summary, closing what it started.
let stopRequested = false;
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => (stopRequested = true));

// The launcher's process: the child WebKitWebDriver started from the launcher's binary.
function processStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const close = stat.lastIndexOf(")");
    const [state, ppid] = stat.slice(close + 2).split(" ");
    return { comm: stat.slice(stat.indexOf("(") + 1, close), state, ppid: Number(ppid) };
  } catch {
    return null;
  }
}

function findLauncher(driverPid) {
  const comm = basename(launcherPath()).slice(0, 15);
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = processStat(entry);
    if (stat && stat.ppid === driverPid && stat.comm === comm) return Number(entry);
  }
  return null;
}

// Watches the launcher's process twice a second, without touching the page.
function watch(pid) {
  const watcher = { pid, endedAt: null, how: null };
  const look = () => {
    if (watcher.endedAt !== null) return;
    const stat = processStat(pid);
    if (stat && stat.state !== "Z" && stat.state !== "X") return;
    watcher.endedAt = elapsedMinutes();
    watcher.how = stat ? `a ${stat.state === "Z" ? "zombie" : "dead"} process` : "gone";
  };
  watcher.timer = setInterval(look, 500);
  watcher.check = () => {
    look();
    if (watcher.endedAt !== null) throw new LauncherEnded(`the launcher (${pid}) ended at ${watcher.endedAt.toFixed(1)} min (${watcher.how})`);
  };
  return watcher;
}

const api = await startFakeApi();
const upd = await startUpdateServer();
const files = { "DAZAvo.exe": randomBytes(256 * 1024), "data/world.pak": randomBytes(3 * MiB), [FAILING]: randomBytes(2 * MiB), "config.ini": Buffer.from("version=1\n") };
api.setManifest("manifest.json", upd.publish("manifest.json", "1.0.0", files));
upd.fail(FAILING);

say(`seed ${seed}, ${minutes} min, launcher ${launcherPath()}`);
const app = await startLauncher({ api, env: { UPDATER_API_URL: upd.base }, windowSize: { width: 1600, height: 1000 } });
const launcher = await app.until(async () => findLauncher(app.child.pid), "no launcher process under WebKitWebDriver");
const watcher = watch(launcher);
say(`launcher process ${launcher}, folders ${app.dirs.root}`);

// An idle pause: only the launcher's process is looked at; ends early when it ends.
async function idle(where) {
  const ms = idleMs();
  for (const until = Date.now() + ms; Date.now() < until; ) {
    watcher.check();
    if (stopRequested) throw new Stopped("stopped by a signal");
    await sleep(Math.min(500, until - Date.now()));
  }
  watcher.check();
  return `${where} ${Math.round(ms / 1000)} s`;
}

// Records in the page, from the bridge's own events, when it sent the launcher a message (the
// last minute of them); reading them sends the launcher nothing. The answer to start_patch is made
// right after the last attempt at the failing file: when the page had sent nothing for ten seconds
// before that, the web engine has dropped the context the page's messages came in by then.
// Installed again when a page load dropped it.
const RECORD_SENT = `if (window.__soakSent) return;
  const sent = (window.__soakSent = []);
  document.addEventListener("__vx_ipc_call__", () => {
    sent.push(Date.now());
    while (sent[0] < Date.now() - 60000) sent.shift();
  }, true);`;
const LATE_MS = 10000;
const lateAnswers = [];

const playButton = "[data-testid='play-button']";
const failing = () => upd.state.requests.filter((r) => r.path === `/files/${encodeURIComponent(FAILING)}`);
const failingRequests = () => failing().length;

async function atHome() {
  if ((await app.path()) !== "/") await nav(app, "Home");
  await app.waitFor("[data-testid='home']");
}

// Installs the channel from Home and waits for the patch error of the file that always fails.
async function failedPatch() {
  await atHome();
  // The Play button offers the install once Home has checked the installation.
  await app.waitUntil(
    `const b = document.querySelector(arguments[0]);
     return b && !b.disabled && ["not-installed", "installed-outdated", "installed-unknown"].includes(b.dataset.state);`,
    { message: "Home never offered the install" },
    playButton,
  );
  // The player looks at Home a while first: where the answer falls between the page's own
  // messages differs from round to round.
  const looked = await idle("Home before Install");
  await app.execute(RECORD_SENT);
  const before = failingRequests();
  await app.press(playButton);
  const next = await app.waitUntil(
    `if (document.querySelector("[data-testid='install-dialog']")) return "dialog";
     return document.querySelector(arguments[0])?.dataset.state === "downloading" ? "running" : null;`,
    { message: "Install opened no dialog and started no patch" },
    playButton,
  );
  if (next === "dialog") await app.press(dialogButton("Install"));
  watcher.check();
  // Every attempt at the file is answered 500; the error shows once the run has given up.
  await app.until(() => (watcher.check(), failingRequests() >= before + ATTEMPTS), `the failing file was not asked for ${ATTEMPTS} times`);
  const shown = await app.waitUntil(
    `const e = document.querySelector("[data-testid='patch-error']");
     const b = document.querySelector(arguments[0]);
     return e && e.getClientRects().length > 0 && b?.dataset.state !== "downloading" ? e.textContent : null;`,
    { message: "no patch error shown" },
    playButton,
  );
  // The page's last message before the last attempt.
  const lastAttempt = failing()[before + ATTEMPTS - 1].at;
  const sent = await app.execute("return window.__soakSent;");
  const quietMs = lastAttempt - Math.max(...sent.filter((t) => t <= lastAttempt));
  if (quietMs > LATE_MS) lateAnswers.push(quietMs);
  return { attempts: failingRequests() - before, shown, looked, quietMs };
}

async function screen(label, selector) {
  await nav(app, label);
  await app.waitFor(selector);
}

async function round(n) {
  const { attempts, shown, looked, quietMs } = await failedPatch();
  const pauses = [looked, await idle("Home")];
  for (const [label, selector] of [
    ["Library", "section[aria-label='Library']"],
    ["Settings", "section[aria-label='Settings']"],
    ["Support", "section[aria-label='Support']"],
    ["Home", "[data-testid='home']"],
  ]) {
    await screen(label, selector);
    watcher.check();
    pauses.push(await idle(label));
  }
  await app.press("button[aria-label='Log out']");
  await app.waitForPath("/auth");
  // The sign-in screen polls nothing: the page is quiet here.
  pauses.push(await idle("sign-in screen"));
  await signInWithForm(app, "player", DEFAULT_PASSWORD);
  await app.waitForPath("/");
  await app.waitFor(playButton);
  watcher.check();
  const version = await app.invoke("app:version");
  const seconds = (ms) => (ms / 1000).toFixed(1);
  say(`round ${n}: patch failed after ${attempts} attempts (${shown.slice(0, 60)}…), its last attempt ` +
    `${seconds(quietMs)} s after the page's last message; ` +
    `pauses ${pauses.join(", ")}; logged out and in; launcher ${launcher} running, app:version ${version}`);
}

let rounds = 0;
let failure = null;
const deadline = started + minutes * 60000;
try {
  await signIn(app, "player");
  while (Date.now() < deadline && !stopRequested) {
    await round(rounds + 1);
    rounds++;
  }
} catch (e) {
  failure = e;
}
clearInterval(watcher.timer);
try {
  watcher.check();
} catch (e) {
  if (!(failure instanceof LauncherEnded)) failure = e;
}
const running = watcher.endedAt === null;

if (failure instanceof Stopped) {
  say(`stopped in round ${rounds + 1} by a signal`);
  failure = null;
} else if (failure) {
  say(`stopped in round ${rounds + 1}: ${failure.message}`);
  const tail = (text, n) => text.trimEnd().split("\n").slice(-n).join("\n");
  console.log(`---- the launcher's log, last lines\n${tail(app.logText(), 25)}`);
  // The rest of what the launcher and WebKitWebDriver printed (the log's lines are above).
  const printed = app.outputText().split("\n").filter((l) => !/^\[\d{4}-\d\d-\d\d\]/.test(l)).join("\n");
  console.log(`---- WebKitWebDriver's and the launcher's other output, last lines\n${tail(printed, 15)}`);
}
console.log(`rounds done: ${rounds}`);
console.log(`failed runs whose last attempt came more than ${LATE_MS / 1000} s after the page's last message: ${lateAnswers.length}`);
console.log(`minutes: ${elapsedMinutes().toFixed(1)}`);
console.log(`launcher still running: ${running ? "yes" : `no (ended at ${watcher.endedAt.toFixed(1)} min, ${watcher.how})`}`);
// The folders stay when the launcher ended, for its log.
await app.close({ keepDirs: !running });
if (!running) console.log(`folders kept: ${app.dirs.root}`);
await upd.close();
await api.close();
process.exit(running ? (failure ? 2 : 0) : 1);
