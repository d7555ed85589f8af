import { render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeBridge } from "../test/fakeBridge";
import { json, type FakeFetch } from "../test/fakeFetch";
import { signInAs } from "../test/render";
import { getLogSnapshot } from "../lib/logger";
import { useInstallStore } from "../stores/installStore";
import { installFixture } from "../test/installFixture";
import { useLauncherStore } from "../stores/launcherStore";
import { usePatchStore } from "../stores/patchStore";
import { useSettingsStore } from "../stores/settingsStore";
import { cancelPatch, pausePatch, resumePatch, startPatch, startRepair, usePatchController } from "./patchController";
import { launchGame, splitLaunchArgs, useGameController } from "./gameController";
import { readRunningClients, useRunningClientsCheck } from "./gameClients";
import { playerErrorText } from "../lib/errorText";
import { setUpPage } from "../test/page";

let bridge: FakeBridge;
let api: FakeFetch;
setUpPage((fakes) => ({ bridge, api } = fakes));

const launcher = () => useLauncherStore.getState();
const patch = () => usePatchStore.getState();
const logged = (message: string) => getLogSnapshot().find((e) => e.message === message);

// Home's controllers inside the signed-in layout, which checks the running clients on every screen.
function Controllers() {
  useRunningClientsCheck();
  usePatchController();
  useGameController();
  return null;
}

const patchError = JSON.stringify({ code: "CDN_UNAVAILABLE", message: "The update server is temporarily unreachable. Please try again in a few minutes.", detail: "URL: x, status: 503", recoverable: true });

describe("patch controller", () => {
  it("a failed start_patch shows the patch error's message, and the log keeps the whole text", async () => {
    bridge.fail("start_patch", patchError);
    await startPatch("live", "/g/Live");
    expect(bridge.callsOf("start_patch")).toEqual([{ channel: "live", installPath: "/g/Live" }]);
    expect(patch()).toMatchObject({
      status: "error",
      errorMessage: "The update server is temporarily unreachable. Please try again in a few minutes. Details: URL: x, status: 503",
    });
    expect(launcher().gameState).toBe("error");
    expect(logged(`start_patch failed: ${patchError}`)?.level).toBe("error");
  });

  it.each([
    ["Cannot patch while the game is running", "Cannot patch while the game is running"],
    [patchError, "The update server is temporarily unreachable. Please try again in a few minutes. Details: URL: x, status: 503"],
    ['{"message":"no code"}', '{"message":"no code"}'],
    ["{not json", "{not json"],
    ['{"code":"X","message":""}', '{"code":"X","message":""}'],
  ])("a failed patch command's text %s shows as %s", (text, shown) => expect(playerErrorText(text)).toBe(shown));

  it("pause, a failed pause, resume keeping the progress, cancel", async () => {
    bridge.hold("start_patch");
    void startPatch("live", "/g");
    expect(launcher().gameState).toBe("downloading");
    patch().updateProgress({ bytesDownloaded: 40, totalBytes: 100, speedBps: 1, etaSeconds: 60, currentFile: "a", chunksComplete: 1, chunksTotal: 2 });
    await pausePatch();
    expect([patch().status, launcher().gameState]).toEqual(["paused", "paused"]);
    bridge.release("start_patch");

    bridge.fail("pause_patch", "No patch operation is running");
    await pausePatch();
    expect([patch().status, launcher().gameState]).toEqual(["downloading", "downloading"]);
    expect(logged("pause_patch failed: No patch operation is running")).toBeDefined();

    void resumePatch("live", "/g");
    expect(patch()).toMatchObject({ status: "downloading", bytesDownloaded: 40 });
    expect(bridge.callsOf("start_patch")).toHaveLength(2);
    expect(bridge.callsOf("resume_patch")).toHaveLength(0);

    bridge.fail("cancel_patch", "No patch operation is running");
    await cancelPatch();
    expect(patch().bytesDownloaded).toBe(40);
    bridge.reply("cancel_patch", null);
    await cancelPatch();
    expect([patch().status, patch().bytesDownloaded, launcher().gameState]).toEqual(["idle", 0, "not-installed"]);
  });

  it("Cancel while paused drops the ended run's session and returns to the install screen", async () => {
    render(<Controllers />);
    await vi.waitFor(() => expect(bridge.listenerCount("patch:paused")).toBe(1));
    bridge.hold("start_patch");
    const run = startPatch("tc", "/g/Test Center");
    await pausePatch();
    await bridge.emit("patch:paused", { bytesDownloaded: 5, totalBytes: 10 });
    bridge.release("start_patch");
    await run;

    bridge.fail("cancel_patch", "No patch operation is running");
    await cancelPatch();
    expect(bridge.callsOf("clear_staging")).toEqual([{ channel: "tc" }]);
    expect([patch().status, launcher().gameState]).toEqual(["idle", "not-installed"]);
    expect(logged("cancel_patch failed: No patch operation is running")).toBeUndefined();
    await bridge.emit("patch:paused", {});
    expect(patch().status).toBe("idle");
  });

  it("a Cancel that lands while the paused run is still ending drops its session once it has ended", async () => {
    bridge.hold("start_patch");
    void startPatch("live", "/g");
    await pausePatch();
    const cancelling = cancelPatch();
    await vi.waitFor(() => expect(bridge.callsOf("cancel_patch")).toHaveLength(1));
    await Promise.resolve();
    expect(bridge.callsOf("clear_staging")).toHaveLength(0); // the run saves its session as it ends
    bridge.release("start_patch");
    await cancelling;
    expect(bridge.callsOf("clear_staging")).toEqual([{ channel: "live" }]);
    expect(patch().status).toBe("idle");

    // A session that cannot be dropped is logged; the player is back at the install screen.
    bridge.hold("start_patch").fail("clear_staging", "Failed to remove staging dir: busy");
    void startPatch("live", "/g");
    await pausePatch();
    bridge.release("start_patch");
    await cancelPatch();
    expect(logged("Could not drop the paused download: Failed to remove staging dir: busy")?.level).toBe("warn");
    expect(launcher().gameState).toBe("not-installed");
  });

  it("a repair runs like a patch: the bar follows it, a refusal shows and is passed on", async () => {
    render(<Controllers />);
    await vi.waitFor(() => expect(bridge.listenerCount("patch:progress")).toBe(1));
    usePatchStore.setState({ status: "paused", bytesDownloaded: 7, totalBytes: 9 });
    bridge.hold("start_repair");
    const report = { channel: "live", version: "1", missingFiles: ["a"] };
    const repairing = startRepair("live", "/g", report);
    expect(bridge.callsOf("start_repair")).toEqual([{ channel: "live", installPath: "/g", report }]);
    expect([patch().status, patch().bytesDownloaded, launcher().gameState]).toEqual(["downloading", 0, "downloading"]);
    await bridge.emit("patch:progress", { bytesDownloaded: 3, totalBytes: 6, speedBps: 1, etaSeconds: 3, currentFile: "a", chunksComplete: 0, chunksTotal: 1 });
    expect(patch()).toMatchObject({ status: "downloading", bytesDownloaded: 3, totalBytes: 6 });
    await bridge.emit("patch:complete", { channel: "live", version: "1", filesPatched: 1, duration: 1 });
    bridge.release("start_repair");
    await repairing;
    expect(patch().status).toBe("idle");

    bridge.fail("start_repair", "Cannot repair while the game is running");
    await expect(startRepair("live", "/g", report)).rejects.toBe("Cannot repair while the game is running");
    expect(patch()).toMatchObject({ status: "error", errorMessage: "Cannot repair while the game is running" });
  });

  it("progress of a cancelled run that is still ending does not bring the bar back", async () => {
    render(<Controllers />);
    await vi.waitFor(() => expect(bridge.listenerCount("patch:progress")).toBe(1));
    bridge.hold("start_patch");
    void startPatch("live", "/g");
    await cancelPatch();
    await bridge.emit("patch:progress", { bytesDownloaded: 9, totalBytes: 10, speedBps: 1, etaSeconds: 1, currentFile: "a", chunksComplete: 0, chunksTotal: 1 });
    await bridge.emit("patch:paused", {});
    expect(patch().status).toBe("idle");
    void startPatch("live", "/g");
    await bridge.emit("patch:progress", { bytesDownloaded: 1, totalBytes: 10, speedBps: 1, etaSeconds: 1, currentFile: "a", chunksComplete: 0, chunksTotal: 1 });
    expect(patch()).toMatchObject({ status: "downloading", bytesDownloaded: 1 });
  });

  it("follows the patch events while mounted and rewrites options.cfg after completion", async () => {
    const options = { screenWidth: 1024, fpsLimit: 0 };
    bridge.reply("read_options_cfg", options);
    installFixture({ installPath: "/g/Live" });
    const view = render(<Controllers />);
    await vi.waitFor(() => expect(bridge.listenerCount("patch:complete")).toBe(1));

    await bridge.emit("patch:progress", { bytesDownloaded: 5, totalBytes: 10, speedBps: 2, etaSeconds: 3, currentFile: "x", chunksComplete: 0, chunksTotal: 1 });
    expect(patch()).toMatchObject({ status: "downloading", bytesDownloaded: 5 });
    await bridge.emit("patch:paused", { bytesDownloaded: 5, totalBytes: 10 });
    expect([patch().status, launcher().gameState]).toEqual(["paused", "paused"]);
    await bridge.emit("patch:error", { code: "FILE_LOCKED", message: "File is locked" });
    expect([patch().errorMessage, launcher().gameState]).toEqual(["File is locked", "error"]);
    expect(logged("Patch error [FILE_LOCKED]: File is locked")).toBeDefined();
    // The event's record is said as the failed command's answer is: a full disk in its own words.
    await bridge.emit("patch:error", { code: "PERMISSION_DENIED", message: "Cannot write to install folder", detail: "Path: /g/a.tmp: No space left on device (os error 28)" });
    expect(patch().errorMessage).toBe(
      "There is not enough free disk space. Free up space or choose a different drive. Details: Cannot write to install folder (Path: /g/a.tmp: No space left on device (os error 28))",
    );
    await bridge.emit("patch:locked-file", { path: "DAZAvo.exe" });
    expect(logged("File locked: DAZAvo.exe")?.level).toBe("warn");

    await bridge.emit("patch:complete", { channel: "live", version: "1.2.0", filesPatched: 3, duration: 12.345 });
    expect(patch().status).toBe("idle");
    expect(launcher().gameState).toBe("installed-current");
    expect(useInstallStore.getState()).toMatchObject({ installState: "installed-current", installedVersion: "1.2.0" });
    expect(logged("Patch complete: 3 files in 12.3s")).toBeDefined();
    await vi.waitFor(() => expect(bridge.callsOf("write_options_cfg")).toEqual([{ installPath: "/g/Live", options }]));

    view.unmount();
    expect(bridge.listenerCount("patch:progress")).toBe(0);
    expect(bridge.listenerCount("game:started")).toBe(0);
    await bridge.emit("patch:paused", {});
    expect(patch().status).toBe("idle");
  });
});

describe("game controller", () => {
  it("game events: no duplicate pid, exit, crash of a listed and an unlisted client", async () => {
    render(<Controllers />);
    await vi.waitFor(() => expect(bridge.listenerCount("game:crashed")).toBe(1));
    await bridge.emit("game:started", { pid: 7, channel: "live", version: "1" });
    await bridge.emit("game:started", { pid: 7, channel: "live", version: "1" });
    await bridge.emit("game:started", { pid: 8, channel: "tc", version: "1" });
    expect(launcher()).toMatchObject({ gameState: "running", clientCount: 2 });

    await bridge.emit("game:exited", { pid: 8, exitCode: 0, duration: 3.21 });
    expect(launcher()).toMatchObject({ gameState: "running", clientCount: 1, lastExitCode: 0 });
    expect(logged("Game exited: PID=8, exitCode=0, duration=3.2s, remaining=1")).toBeDefined();

    await bridge.emit("game:crashed", { pid: 99, exitCode: 3, signal: null, duration: 1 });
    expect(launcher().lastCrashChannel).toBeNull();
    expect(launcher().gameState).toBe("running");

    await bridge.emit("game:crashed", { pid: 7, exitCode: 139, signal: "SIGSEGV", duration: 2 });
    expect(launcher()).toMatchObject({ gameState: "crashed", clientCount: 0, lastExitCode: 139, lastCrashChannel: "live" });
    expect(launcher().lastCrashAt).toMatch(/^\d{4}-\d\d-\d\dT/);
    expect(logged("Game crashed: PID=7, exitCode=139, signal=SIGSEGV, duration=2.0s, remaining=0")?.level).toBe("warn");
  });

  describe("the launcher's table of running clients", () => {
    const table = (clients: { pid: number; channel: string }[], crash: { code: number; at: string } | null = null) => ({
      clients: clients.map((c) => ({ ...c, version: "1", launchedAt: "2025-03-07T09:00:00Z" })),
      lastExitCode: crash?.code ?? null,
      lastCrashed: crash !== null,
      lastCrashAt: crash?.at ?? null,
    });

    it("drops clients that ended unseen and adds ones the page missed", async () => {
      render(<Controllers />);
      await vi.waitFor(() => expect(bridge.listenerCount("game:exited")).toBe(1));
      await bridge.emit("game:started", { pid: 7, channel: "live", version: "1" });
      bridge.reply("get_game_state", table([]));
      await readRunningClients();
      expect(launcher()).toMatchObject({ runningClients: [], clientCount: 0, gameState: "installed-current", lastExitCode: null });
      // The watcher's late report of the same end changes nothing more.
      await bridge.emit("game:exited", { pid: 7, exitCode: -1, duration: 0 });
      expect(launcher().lastExitCode).toBeNull();

      bridge.reply("get_game_state", table([{ pid: 3, channel: "tc" }]));
      await readRunningClients();
      expect(launcher()).toMatchObject({ runningClients: [{ pid: 3, channel: "tc" }], clientCount: 1, gameState: "running" });
    });

    it("a crash it shows first is the selected channel's crash, and its late event keeps it", async () => {
      render(<Controllers />);
      await vi.waitFor(() => expect(bridge.listenerCount("game:crashed")).toBe(1));
      await bridge.emit("game:started", { pid: 7, channel: "live", version: "1" });
      bridge.reply("get_game_state", table([], { code: 139, at: "2025-03-07T09:05:00Z" }));
      await readRunningClients();
      expect(launcher()).toMatchObject({ gameState: "crashed", lastExitCode: 139, lastCrashAt: "2025-03-07T09:05:00Z", lastCrashChannel: "live" });
      await bridge.emit("game:crashed", { pid: 7, exitCode: 139, signal: null, duration: 4 });
      expect(launcher()).toMatchObject({ gameState: "crashed", lastExitCode: 139, lastCrashChannel: "live" });

      // The same crash read again is not a new one: a client that exits after it is no crash.
      await bridge.emit("game:started", { pid: 8, channel: "live", version: "1" });
      bridge.reply("get_game_state", table([], { code: 139, at: "2025-03-07T09:05:00Z" }));
      await readRunningClients();
      expect(launcher().gameState).toBe("installed-current");
    });

    it("an answer that a game event overtook is not applied", async () => {
      render(<Controllers />);
      await vi.waitFor(() => expect(bridge.listenerCount("game:started")).toBe(1));
      bridge.hold("get_game_state");
      const reading = readRunningClients();
      await bridge.emit("game:started", { pid: 9, channel: "live", version: "1" });
      bridge.release("get_game_state", table([]));
      await reading;
      expect(launcher().runningClients).toEqual([{ pid: 9, channel: "live" }]);
    });

    it.each([
      ["null", null],
      ["no list", { clients: "7" }],
      ["a negative id", { clients: [{ pid: -1, channel: "live" }] }],
      ["a channel that is no text", { clients: [{ pid: 1, channel: 5 }] }],
    ])("an answer with %s changes nothing", async (_name, answer) => {
      launcher().addRunningClient(7, "live");
      bridge.reply("get_game_state", answer);
      await readRunningClients();
      expect(launcher().runningClients).toEqual([{ pid: 7, channel: "live" }]);
      expect(logged("get_game_state answered no game state")?.level).toBe("warn");
    });

    it("is read after each check of the running clients and after a refused Close", async () => {
      vi.useFakeTimers();
      launcher().addRunningClient(7, "live");
      launcher().setGameState("running");
      bridge.reply("get_game_state", table([{ pid: 7, channel: "live" }]));
      render(<Controllers />);
      await vi.advanceTimersByTimeAsync(0);
      const reads = () => bridge.callsOf("get_game_state").length;
      const afterMount = reads();
      expect(afterMount).toBeGreaterThanOrEqual(1);
      await vi.advanceTimersByTimeAsync(5000);
      expect(reads()).toBe(afterMount + 1);
      bridge.reply("get_game_state", table([])).fail("force_kill_game", "No game clients are currently running");
      const { forceKillGame } = await import("./gameController");
      await expect(forceKillGame()).rejects.toBe("No game clients are currently running");
      await vi.advanceTimersByTimeAsync(0);
      expect(launcher()).toMatchObject({ clientCount: 0, gameState: "installed-current" });
    });
  });

  it("checks the running clients at mount, on a settings change, and every 5 s while clients run", async () => {
    vi.useFakeTimers();
    render(<Controllers />);
    expect(bridge.callsOf("validate_running_clients")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10000);
    expect(bridge.callsOf("validate_running_clients")).toHaveLength(1);
    launcher().addRunningClient(5, "live");
    await vi.advanceTimersByTimeAsync(5000);
    expect(bridge.callsOf("validate_running_clients")).toHaveLength(2);
    useSettingsStore.getState().setLaunchArgs("-x");
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf("validate_running_clients")).toHaveLength(3);
    launcher().selectChannel("tc");
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf("validate_running_clients")).toHaveLength(4);
    // The game events stay subscribed once through the changes.
    const listens = bridge.callsOf("event:listen").filter((c) => String(c.event).startsWith("game:"));
    expect(listens).toHaveLength(3);
    expect(bridge.callsOf("event:unlisten")).toEqual([]);
  });

  it.each([
    ["", []],
    ["  ", []],
    ["-windowed \t\t -fps 60", ["-windowed", "-fps", "60"]],
    ["a    b", ["a", "b"]],
  ])("splitLaunchArgs(%j)", (setting, args) => expect(splitLaunchArgs(setting)).toEqual(args));

  describe("launch", () => {
    beforeEach(() => {
      api.route("POST", "/game/session", () => json(200, { sessionId: "s-1", gameHost: "10.0.0.2", gamePort: 1 }));
      launcher().selectChannel("tc");
      installFixture({ installPath: "/g/Test Center" });
    });

    it("creates a session, seeds a missing options.cfg, launches and marks the launch", async () => {
      signInAs({ username: "player", adminLevel: 0 });
      useSettingsStore.getState().setLaunchArgs("-a  -b");
      bridge.reply("options_cfg_exists", false).reply("read_options_cfg", { fpsLimit: 0 }).reply("launch_game", 4242);
      await launchGame();
      expect(bridge.callsOf("write_options_cfg")).toEqual([{ installPath: "/g/Test Center", options: { fpsLimit: 0 } }]);
      expect(bridge.callsOf("launch_game")).toEqual([
        {
          channel: "tc",
          installPath: "/g/Test Center",
          args: ["-a", "-b"],
          safeMode: false,
          loginHost: "10.0.0.2",
          loginPort: 14453,
          sessionId: "s-1",
          loginUsername: "player",
          adminLevel: null,
          serverEnv: "test",
        },
      ]);
      await vi.waitFor(() => expect(bridge.callsOf("mark_tauri_launch")).toHaveLength(1));
      expect(logged("launch_game returned PID=4242")).toBeDefined();
    });

    it("keeps an existing options.cfg, sends a staff level, and passes a launch failure on", async () => {
      signInAs({ username: "staff", adminLevel: 20 });
      bridge.reply("options_cfg_exists", true).fail("launch_game", "Maximum of 3 simultaneous clients reached");
      await expect(launchGame()).rejects.toBe("Maximum of 3 simultaneous clients reached");
      expect(bridge.callsOf("write_options_cfg")).toHaveLength(0);
      expect(bridge.callsOf("launch_game")[0].adminLevel).toBe(20);
      expect(bridge.callsOf("mark_tauri_launch")).toHaveLength(0);
      expect(logged("launch_game failed: Maximum of 3 simultaneous clients reached")?.level).toBe("error");
    });

    it("without a session token it fails before any launch", async () => {
      await expect(launchGame()).rejects.toThrow("Not authenticated — please log in first.");
      expect(bridge.callsOf("launch_game")).toHaveLength(0);
      expect(logged("Game session creation failed: Not authenticated — please log in first.")).toBeDefined();
    });
  });
});
