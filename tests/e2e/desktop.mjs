// A private desktop for one test process: its own X server (Xvfb picks a free display itself) and
// its own session bus. Suites that each have one run side by side without sharing a display, a
// window manager or the tray watcher's bus name, and none depends on the display it was started
// from. Both end with the process.
import { spawn } from "node:child_process";

let desktop = null;

// The first line a child writes to `stream`, or an error with what it wrote on standard error
// when it ends (or `limitMs` passes) first.
function firstLine(child, stream, what, limitMs) {
  return new Promise((resolve, reject) => {
    let out = "";
    let err = "";
    const timer = setTimeout(() => fail(`${what} did not start within ${limitMs} ms`), limitMs);
    const fail = (why) => {
      clearTimeout(timer);
      reject(new Error(`${why}${err ? `: ${err.trim()}` : ""}`));
    };
    child.stderr.on("data", (d) => (err += d));
    child.once("error", (e) => fail(`${what} cannot be started (${e.message})`));
    child.once("exit", (code, signal) => fail(`${what} ended with ${code ?? signal}`));
    stream.on("data", (d) => {
      out += d;
      const end = out.indexOf("\n");
      if (end < 0) return;
      clearTimeout(timer);
      child.removeAllListeners("exit");
      resolve(out.slice(0, end).trim());
    });
  });
}

// Xvfb compiles its keymap with a child program at start; on a busy machine that start now and
// then fails ("XKB: Failed to compile keymap") and the next one succeeds. A server that ends
// before it names its display is started again, a few times, before the suite fails.
const kDisplayStarts = 3;

async function startDisplay(limitMs) {
  for (let attempt = 1; ; attempt++) {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    try {
      const number = await firstLine(xvfb, xvfb.stdio[3], "Xvfb", limitMs);
      return { child: xvfb, display: `:${number}` };
    } catch (e) {
      xvfb.kill("SIGKILL");
      if (attempt >= kDisplayStarts || !/ended with/.test(e.message)) throw e;
    }
  }
}

async function startBus(limitMs) {
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "pipe"] });
  const address = await firstLine(bus, bus.stdout, "dbus-daemon", limitMs);
  return { child: bus, address };
}

// Starts the display and the bus once per process and points this process's environment at
// them (`DISPLAY`, `DBUS_SESSION_BUS_ADDRESS`), so every program a test starts uses them.
export function startDesktop(limitMs) {
  desktop ??= (async () => {
    const children = [];
    process.once("exit", () => children.forEach((c) => c.kill("SIGKILL")));
    const x = await startDisplay(limitMs);
    children.push(x.child);
    const bus = await startBus(limitMs);
    children.push(bus.child);
    delete process.env.XAUTHORITY;
    delete process.env.WAYLAND_DISPLAY;
    process.env.DISPLAY = x.display;
    process.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    return { display: x.display, bus: bus.address };
  })();
  return desktop;
}
