// Memory over time: the resident memory of the launcher and each of its web processes while the
// window is left alone, per screen, sampled for a long run. A launcher left open for a day must
// not grow; a fault that leaks a few hundred bytes a frame shows here as a straight line within
// minutes. The launcher is a test build driven through WebKitWebDriver against the fake community
// API server, as the end-to-end tests run it. Each screen runs in a process of its own with its own
// display and session bus (harness.mjs), so the screens are measured side by side in one run.
// The goal is on the memory no file backs (RssAnon + RssShmem: heaps, buffers, shared memory),
// which is what a leak grows; pages of libraries and other mapped files (RssFile) come in as code
// runs for the first time and the kernel can drop them, so the whole Rss is reported beside it.
// A verdict comes only from enough samples (memory_trend.mjs): a short run reports its figures
// and "too few samples to tell".
// Usage (no display needed):
//   node bench/memory_bench.mjs [--minutes M] [--every S] [--only TEXT]... [--compositing]
// The documented run is the default, an hour with a sample every 30 s: `node bench/memory_bench.mjs`.
// Built and run by scripts/bench.sh when named, never by CI.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { fileURLToPath } from "node:url";
import { BLOCK_MINUTES, fitLine, judgeGrowth } from "./memory_trend.mjs";
import { processTree, TICKS_PER_SECOND } from "./proc_tree.mjs";

const SCREENS = [
  { name: "sign-in", path: "/auth", ready: "[data-testid='auth-subtitle']" },
  { name: "home", path: "/", ready: "[data-testid='home'] video[src]", signIn: true },
  // Home, then the window hidden to the tray as its Close button does.
  { name: "home hidden", path: "/", ready: "[data-testid='home'] video[src]", signIn: true, hide: true },
];
const WINDOW = { width: 1600, height: 1000 };
// Samples before this are the screen's start (the video's buffers, the first requests): the
// growth is fitted from here to the end.
const FIT_FROM_MINUTES = 2;
// The goal: no process's resident memory that no file backs (RssAnon + RssShmem) grows by more
// than this an hour, on the line fitted from FIT_FROM_MINUTES to the end.
const GOAL_MB_PER_HOUR = 10;

function parseOptions(argv) {
  const options = { minutes: 60, every: 30, only: [], compositing: false, screen: null };
  for (let i = 0; i < argv.length; i++) {
    const [arg, value] = [argv[i], argv[i + 1]];
    if (arg === "--minutes" && value) options.minutes = Math.max(FIT_FROM_MINUTES + 1, Number(argv[++i]));
    else if (arg === "--every" && value) options.every = Math.max(5, Number(argv[++i]));
    else if (arg === "--only" && value) options.only.push(argv[++i]);
    else if (arg === "--compositing") options.compositing = true;
    else if (arg === "--screen" && value) options.screen = argv[++i]; // one screen, in a child process
    else {
      console.error(`usage: memory_bench.mjs [--minutes M] [--every S] [--only TEXT]... [--compositing]\nunknown argument ${arg}`);
      process.exit(2);
    }
  }
  if (!(options.minutes > 0) || !(options.every > 0)) {
    console.error("--minutes and --every take positive numbers");
    process.exit(2);
  }
  return options;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A process's memory in MiB, or null once it has ended: resident (Rss) and its parts from
// /proc/<pid>/status (anon: RssAnon, private and copy-on-write heaps and buffers; shmem: RssShmem,
// shared memory such as the web view's drawing buffers; file: RssFile, pages of mapped files and
// libraries), and proportional (Pss, which divides shared pages among their sharers) from
// smaps_rollup.
function memoryOf(pid) {
  let status;
  let rollup;
  try {
    status = readFileSync(`/proc/${pid}/status`, "utf8");
    rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  } catch {
    return null;
  }
  const field = (text, key) => Number(text.match(new RegExp(`^${key}:\\s+(\\d+) kB`, "m"))?.[1] ?? NaN) / 1024;
  return {
    rss: field(status, "VmRSS"),
    anon: field(status, "RssAnon"),
    shmem: field(status, "RssShmem"),
    file: field(status, "RssFile"),
    pss: field(rollup, "Pss"),
  };
}

// The figure the goal is on: resident memory that no file backs.
const unbacked = (m) => m.anon + m.shmem;

// The launcher's processes by kind: the launcher itself, its web process(es) and its network
// process. WebKitWebDriver and the helpers it starts are left out.
const KINDS = [
  ["launcher", /^vx-launcher/],
  ["web", /^WebKitWebProces/],
  ["network", /^WebKitNetworkPr/],
];

function sample(root) {
  const tree = processTree(root);
  const kinds = {};
  let ticks = 0;
  for (const [pid, info] of tree) {
    ticks += info.ticks;
    const kind = KINDS.find(([, pattern]) => pattern.test(info.name))?.[0];
    if (!kind) continue;
    const m = memoryOf(pid);
    if (!m) continue;
    const k = (kinds[kind] ??= { rss: 0, pss: 0, anon: 0, shmem: 0, file: 0 });
    for (const key of Object.keys(k)) k[key] += m[key];
  }
  return { kinds, ticks };
}

// One screen, in this process: starts the launcher, opens the screen, then samples every
// `every` seconds for `minutes`, printing each sample as a JSON line.
async function runScreen(options) {
  const screen = SCREENS.find((s) => s.name === options.screen);
  const { signIn, startFakeApi, startLauncher } = await import("../tests/e2e/harness.mjs");
  const api = await startFakeApi();
  const env = options.compositing ? { WEBKIT_DISABLE_COMPOSITING_MODE: undefined } : { WEBKIT_DISABLE_COMPOSITING_MODE: "1" };
  const app = await startLauncher({ api, env, windowSize: WINDOW });
  // Stopped by the benchmark: the launcher ends with the session, the display and bus with this process.
  process.once("SIGTERM", () => app.close().finally(() => process.exit(1)));
  try {
    if (screen.signIn) await signIn(app, "staff", { path: screen.path });
    else await app.navigate(screen.path);
    await app.waitFor(screen.ready);
    if (screen.hide) await app.hide();
    const root = app.child.pid; // WebKitWebDriver: the launcher and its web processes are below it
    const started = Date.now();
    const first = sample(root);
    for (let n = 0; ; n++) {
      const due = started + n * options.every * 1000;
      await sleep(Math.max(0, due - Date.now()));
      const s = sample(root);
      const minutes = (Date.now() - started) / 60000;
      console.log(JSON.stringify({ minutes, kinds: s.kinds, cpu: (s.ticks - first.ticks) / TICKS_PER_SECOND }));
      if (minutes >= options.minutes) break;
    }
  } finally {
    await app.close();
    await api.close();
  }
}

const mb = (x) => `${x.toFixed(0)}`.padStart(5);

const perHour = (x) => `${x.toFixed(1)}`.padStart(6);

function report(results, options) {
  console.log(`\nmemory of the launcher's processes, MiB, window ${WINDOW.width} x ${WINDOW.height}, ${options.compositing ? "with" : "without"} accelerated compositing, sampled every ${options.every} s for ${options.minutes} min`);
  console.log("screen       process    Rss at 1 min / at end (max)   of it files 1 min / end   no file (anon + shmem) 1 min / end   growth from minute 2: Rss; no file (95 % interval)   goal");
  for (const { screen, samples, error } of results) {
    if (error) {
      console.log(`${screen.padEnd(12)} failed: ${error}`);
      continue;
    }
    const last = samples.at(-1);
    const atOne = samples.find((s) => s.minutes >= 1) ?? samples[0];
    const fitted = samples.filter((s) => s.minutes >= FIT_FROM_MINUTES);
    for (const [kind] of KINDS) {
      if (!last.kinds[kind] || !atOne.kinds[kind]) continue;
      const series = fitted.filter((s) => s.kinds[kind]);
      const rssPerHour = 60 * fitLine(series.map((s) => [s.minutes, s.kinds[kind].rss])).slope;
      const judged = judgeGrowth(series.map((s) => [s.minutes, unbacked(s.kinds[kind])]), GOAL_MB_PER_HOUR);
      const max = Math.max(...samples.filter((s) => s.kinds[kind]).map((s) => s.kinds[kind].rss));
      const [a, z] = [atOne.kinds[kind], last.kinds[kind]];
      const interval = Number.isFinite(judged.low) ? `(${judged.low.toFixed(1)} to ${judged.high.toFixed(1)})` : "";
      console.log(
        `${screen.padEnd(12)} ${kind.padEnd(9)} ${mb(a.rss)} / ${mb(z.rss)} (${mb(max).trim()})        ${mb(a.file)} / ${mb(z.file)}               ${mb(unbacked(a))} / ${mb(unbacked(z))}` +
          `              ${perHour(rssPerHour)}; ${perHour(judged.slope)} MiB/h ${interval.padEnd(16)}   ${judged.verdict}${judged.why ? ` (${judged.why})` : ""}`,
      );
    }
    console.log(`${screen.padEnd(12)} processor time of the launcher and every process below it: ${((100 * last.cpu) / (last.minutes * 60)).toFixed(1)} % of one core`);
  }
  console.log(`\ngoal: no process's resident memory that no file backs (RssAnon + RssShmem) grows by more than ${GOAL_MB_PER_HOUR} MiB an hour,`);
  console.log(`on the samples from minute ${FIT_FROM_MINUTES} to the end: their means over blocks of ${BLOCK_MINUTES} min (longer than the swings of Home's`);
  console.log("video buffers) and the least-squares line through them. \"met\" when the slope's 95 % interval lies at or below the goal,");
  console.log("\"NOT met\" when it lies above it, otherwise too few samples to tell (a run of an hour or more gives Home's swings room).");
  console.log("Rss also holds the pages of libraries and other mapped files (\"files\", RssFile), which come in as code first runs and");
  console.log("which the kernel can drop: its growth is shown, not judged. Each screen runs in a process of its own (own X server and");
  console.log("session bus) at the same time as the others; \"home hidden\" is Home with its window hidden to the tray once it showed.");
  console.log("\nsamples (web process: Rss, no file), every 5 minutes:");
  for (const { screen, samples } of results) {
    if (!samples?.length) continue;
    const picked = samples.filter((s, i) => i === 0 || Math.floor(s.minutes / 5) > Math.floor(samples[i - 1].minutes / 5) || s === samples.at(-1));
    console.log(`${screen.padEnd(12)} ${picked.map((s) => `${s.minutes.toFixed(0)}m ${s.kinds.web ? `${s.kinds.web.rss.toFixed(0)} ${unbacked(s.kinds.web).toFixed(0)}` : "-"}`).join(", ")}`);
  }
}

// Starts one child process per screen and collects their samples.
async function main() {
  const options = parseOptions(process.argv.slice(2));
  if (options.screen) {
    // Ending this process ends the display and the bus the harness started for it.
    await runScreen(options).then(
      () => process.exit(0),
      (e) => {
        console.error(e);
        process.exit(1);
      },
    );
  }
  const screens = SCREENS.filter((s) => !options.only.length || options.only.some((t) => s.name.includes(t)));
  const load = loadavg().map((x) => x.toFixed(2)).join(" ");
  console.log(`${screens.length} screens side by side for ${options.minutes} min; ${cpus().length} online CPUs, load average ${load}`);
  const self = fileURLToPath(import.meta.url);
  // No accessibility bus is started for the programs of the run.
  process.env.NO_AT_BRIDGE = "1";
  const children = [];
  for (const signal of ["SIGINT", "SIGTERM"])
    process.once(signal, () => {
      for (const child of children) child.kill("SIGTERM");
      process.exit(1);
    });
  const passOn = ["--minutes", String(options.minutes), "--every", String(options.every), ...(options.compositing ? ["--compositing"] : [])];
  const results = await Promise.all(
    screens.map(
      (screen) =>
        new Promise((resolve) => {
          const child = spawn(process.execPath, [self, ...passOn, "--screen", screen.name], { stdio: ["ignore", "pipe", "pipe"] });
          children.push(child);
          const samples = [];
          let out = "";
          let err = "";
          child.stdout.on("data", (d) => {
            out += d;
            for (let end; (end = out.indexOf("\n")) >= 0; out = out.slice(end + 1)) {
              const s = JSON.parse(out.slice(0, end));
              samples.push(s);
              const web = s.kinds.web;
              console.error(`  ${screen.name.padEnd(12)} ${s.minutes.toFixed(1).padStart(5)} min  web Rss ${web?.rss.toFixed(0) ?? "-"} MiB, no file ${web ? unbacked(web).toFixed(0) : "-"} MiB`);
            }
          });
          child.stderr.on("data", (d) => (err += d));
          child.once("exit", (code) =>
            resolve(code === 0 && samples.length ? { screen: screen.name, samples } : { screen: screen.name, error: `ended with ${code}: ${err.trim().slice(-500)}` }),
          );
        }),
    ),
  );
  report(results, options);
  if (results.some((r) => r.error)) process.exitCode = 1;
}

await main();
