import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { endlessAnimations } from "../../test/animations";
import type { FakeBridge } from "../../test/fakeBridge";
import { json, type FakeFetch } from "../../test/fakeFetch";
import { location, renderAt, signInAs } from "../../test/render";
import { setUpPage } from "../../test/page";
import { refreshInstallState } from "../../controllers/installController";
import { getLogSnapshot } from "../../lib/logger";
import { useInstallStore } from "../../stores/installStore";
import { useLauncherStore } from "../../stores/launcherStore";
import { usePatchStore } from "../../stores/patchStore";

let bridge: FakeBridge;
let api: FakeFetch;

const config = {
  minimumLauncherVersion: "0.0.0",
  status: "online",
  channels: [
    { id: "LIVE", label: "Live", enabled: true },
    { id: "TC", label: "Test Center", enabled: true },
    { id: "DEV", label: "Development", enabled: true },
  ],
};
const remote = (state: string, filesValid = true, remoteVersion = "2.0.0") => ({ state, remoteVersion, filesValid, missingFiles: 0, wrongSizeFiles: 0, totalFiles: 4 });
const installed = {
  selectedChannel: "live",
  installPaths: { live: "/g/Vexmoor/Live" },
  installedManifests: { live: { version: "2.0.0", buildId: "updater", manifestHash: "" } },
  settingsConfigured: true,
  settings: { launchArgs: "", game: { ramMb: 4096, zoom: 12, allowMultiInstance: false, renderer: "opengl" } },
};

setUpPage((fakes) => {
  ({ bridge, api } = fakes);
  api.route("GET", "/launcher/config", () => json(200, config));
  api.route("POST", "/game/session", () => json(200, { sessionId: "s1", gameHost: "127.0.0.1" }));
  bridge.reply("path:resolve_directory", "/home/p").reply("validate_running_clients", 0);
});

async function openHome(state: Record<string, unknown> = installed, answer: unknown = remote("installed-current")) {
  bridge.reply("get_local_state", state).reply("check_install_state_remote", answer);
  signInAs({ email: "player@example.test" });
  renderAt("/");
  await waitFor(() => expect(useLauncherStore.getState().selectedChannel).not.toBeNull());
}
const playButton = () => screen.getByTestId("play-button");
const waitLabel = (label: string) => waitFor(() => expect(playButton()).toHaveTextContent(label));
// Pauses the held run from the button, lets it end paused and presses Cancel: the launcher then
// has no run to cancel.
async function pauseThenCancel() {
  await waitLabel("Pause");
  fireEvent.click(playButton());
  await waitLabel("Resume");
  await act(() => bridge.emit("patch:paused", { bytesDownloaded: 1, totalBytes: 4 }));
  bridge.release("start_patch");
  bridge.fail("cancel_patch", "No patch operation is running");
  fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
}

describe("Home start-up", () => {
  it("restores the stored channel, its folder and game settings, and shows the user's address", async () => {
    await openHome();
    await waitLabel("Play Now");
    expect(screen.getByTestId("channel-name")).toHaveTextContent("Live");
    expect(useInstallStore.getState()).toMatchObject({ installPath: "/g/Vexmoor/Live", installedVersion: "2.0.0" });
    expect(screen.getByTestId("home-footer")).toHaveTextContent("player@example.test");
    expect(screen.getByText("No announcements right now. Check back soon!")).toBeInTheDocument();
    expect(getLogSnapshot().find((e) => e.message === "Home page initialized")?.data).toEqual({ channelCount: 3, newsCount: 0, restoredChannel: "live" });
  });

  it("a failed config fetch leaves SELECT and Install", async () => {
    api.route("GET", "/launcher/config", () => json(503, {}));
    bridge.reply("get_local_state", installed);
    signInAs();
    renderAt("/");
    await waitFor(() => expect(getLogSnapshot().some((e) => e.message === "Failed to initialize home page")).toBe(true));
    expect(screen.getByTestId("channel-name")).toHaveTextContent("SELECT");
    await waitLabel("Install");
  });
});

describe("the Play button", () => {
  it("an outdated installation whose files have the right sizes is patched, not promoted", async () => {
    await openHome(installed, remote("installed-outdated", true, "2.1.0"));
    await waitLabel("Update");
    bridge.hold("start_patch");
    fireEvent.click(playButton());
    expect(bridge.callsOf("start_patch")).toEqual([{ channel: "live", installPath: "/g/Vexmoor/Live" }]);
    expect(useInstallStore.getState().installedVersion).toBe("2.0.0");
    await waitLabel("Pause");
  });

  it("Play validates, checks and launches; the Play sequence patches an outdated version first and launches after it", async () => {
    await openHome();
    await waitLabel("Play Now");
    bridge.reply("preflight_check", { passed: true, warnings: [], failures: [] }).reply("options_cfg_exists", true).reply("launch_game", 77);
    fireEvent.click(playButton());
    await waitFor(() => expect(bridge.callsOf("launch_game")).toHaveLength(1));
    expect(bridge.callsOf("launch_game")[0]).toMatchObject({ channel: "live", installPath: "/g/Vexmoor/Live", loginPort: 14453, sessionId: "s1" });
    await act(() => bridge.emit("game:started", { pid: 77, channel: "live", version: "2.0.0" }));
    await waitLabel("Play (1 Running)");
    expect(screen.getByTitle("Force close all game clients")).toHaveTextContent(/^Close$/);

    // The channel moved on since the last poll: the sequence patches, then launches 500 ms later.
    bridge.reply("check_install_state_remote", remote("installed-outdated", true, "2.1.0"));
    bridge.hold("start_patch");
    fireEvent.click(playButton());
    await waitFor(() => expect(bridge.callsOf("start_patch")).toHaveLength(1));
    expect(bridge.callsOf("launch_game")).toHaveLength(1);
    bridge.reply("check_install_state_remote", remote("installed-current"));
    vi.useFakeTimers();
    await act(() => bridge.emit("patch:complete", { channel: "live", version: "2.1.0", filesPatched: 1, duration: 1 }));
    bridge.release("start_patch");
    await act(() => vi.advanceTimersByTimeAsync(499));
    expect(bridge.callsOf("launch_game")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    vi.useRealTimers();
    await waitFor(() => expect(bridge.callsOf("launch_game")).toHaveLength(2));
    expect(getLogSnapshot().some((e) => e.message === "Patch complete — auto-launching game")).toBe(true);
  });

  it("pre-flight failures open the dialog; Launch Anyway launches; a launch failure shows in the banner", async () => {
    await openHome();
    await waitLabel("Play Now");
    bridge
      .reply("preflight_check", { passed: false, warnings: [], failures: [{ check: "game_exe", message: "Game executable is missing. Use Repair to fix this." }] })
      .fail("launch_game", "Failed to launch game: integrity check failed");
    fireEvent.click(playButton());
    expect(await screen.findByText("Game executable is missing. Use Repair to fix this.")).toBeInTheDocument();
    expect(bridge.callsOf("launch_game")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "Launch Anyway" }));
    const banner = await screen.findByTestId("launch-error");
    expect(banner).toHaveTextContent("Launch Failed");
    expect(banner).toHaveTextContent("Failed to launch game: integrity check failed");
    expect(bridge.callsOf("preflight_check")).toHaveLength(1);
    bridge.hold("start_patch");
    fireEvent.click(screen.getByRole("button", { name: "Repair Game Files" }));
    expect(bridge.callsOf("start_patch")).toEqual([{ channel: "live", installPath: "/g/Vexmoor/Live" }]);
    expect(screen.queryByTestId("launch-error")).toBeNull();
  });

  it("the settings prompt: Skip records the choice and goes on", async () => {
    await openHome({ ...installed, settingsConfigured: false });
    await waitLabel("Play Now");
    bridge.reply("preflight_check", { passed: true, warnings: ["Low disk space. The game may not run correctly."], failures: [] });
    fireEvent.click(playButton());
    expect(await screen.findByText("Configure Game Settings")).toBeInTheDocument();
    bridge.reply("get_local_state", { ...installed, settingsConfigured: true });
    fireEvent.click(screen.getByRole("button", { name: "Skip" }));
    await waitFor(() => expect(bridge.callsOf("mark_settings_configured")).toHaveLength(1));
    expect(await screen.findByText("Low disk space. The game may not run correctly.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByText("Preflight Warnings")).toBeNull();
  });

  it("Open Settings goes to the settings screen", async () => {
    await openHome({ ...installed, settingsConfigured: false });
    await waitLabel("Play Now");
    fireEvent.click(playButton());
    fireEvent.click(await screen.findByRole("button", { name: "Open Settings" }));
    await waitFor(() => expect(location()).toBe("/settings"));
  });

  it("a crash on the selected channel shows the notice; Relaunch plays again; one elsewhere shows nothing", async () => {
    await openHome();
    await waitLabel("Play Now");
    await act(async () => {
      await bridge.emit("game:started", { pid: 5, channel: "tc", version: "1" });
      await bridge.emit("game:crashed", { pid: 5, exitCode: 3, signal: null, duration: 1 });
    });
    expect(screen.queryByTestId("crash-notice")).toBeNull();
    await act(async () => {
      await bridge.emit("game:started", { pid: 6, channel: "live", version: "1" });
      await bridge.emit("game:crashed", { pid: 6, exitCode: 139, signal: "SIGSEGV", duration: 1 });
    });
    const notice = await screen.findByTestId("crash-notice");
    expect(notice).toHaveTextContent("The game exited unexpectedly with exit code 139. Check the Support page for troubleshooting help.");
    await waitLabel("Relaunch");
    bridge.reply("preflight_check", { passed: true, warnings: [], failures: [] }).reply("launch_game", 8);
    fireEvent.click(within(notice).getByRole("button", { name: "Relaunch" }));
    expect(screen.queryByTestId("crash-notice")).toBeNull();
    await waitFor(() => expect(bridge.callsOf("launch_game")).toHaveLength(1));
  });

  it("a dismissed crash notice stays dismissed when Home shows again, an uninstall between; the next crash shows it", async () => {
    await openHome();
    await waitLabel("Play Now");
    const crash = (pid: number) =>
      act(async () => {
        await bridge.emit("game:started", { pid, channel: "live", version: "1" });
        await bridge.emit("game:crashed", { pid, exitCode: 139, signal: "SIGSEGV", duration: 1 });
      });
    await crash(6);
    fireEvent.click(within(await screen.findByTestId("crash-notice")).getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByTestId("crash-notice")).toBeNull();

    // To the Library, where the game is uninstalled, and back to Home: no new crash, no notice.
    fireEvent.click(screen.getByRole("link", { name: "Library" }));
    fireEvent.click(await screen.findByRole("button", { name: "Uninstall" }));
    bridge.reply("check_install_state_remote", remote("not-installed", false));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Uninstall" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    fireEvent.click(screen.getByRole("link", { name: "Home" }));
    await waitLabel("Relaunch");
    expect(screen.queryByTestId("crash-notice")).toBeNull();

    await crash(7);
    expect(await screen.findByTestId("crash-notice")).toHaveTextContent("The game exited unexpectedly with exit code 139.");
  });

  it("a run that Relaunch started and the player cancelled takes the auto-launch mark with it", async () => {
    await openHome();
    await waitLabel("Play Now");
    await act(async () => {
      await bridge.emit("game:started", { pid: 6, channel: "live", version: "1" });
      await bridge.emit("game:crashed", { pid: 6, exitCode: 139, signal: null, duration: 1 });
    });
    // Relaunch finds the files out of date: it patches first, to launch afterwards.
    bridge.reply("check_install_state_remote", remote("installed-outdated", false)).hold("start_patch");
    fireEvent.click(within(await screen.findByTestId("crash-notice")).getByRole("button", { name: "Relaunch" }));
    await pauseThenCancel();
    await waitFor(() => expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull());
    // The next poll finds the update the Relaunch found.
    await act(() => refreshInstallState(false));
    await waitLabel("Update");

    // A later patch from the button completes: the game is not started.
    bridge.reply("preflight_check", { passed: true, warnings: [], failures: [] }).reply("launch_game", 8);
    fireEvent.click(playButton());
    await waitFor(() => expect(bridge.callsOf("start_patch")).toHaveLength(2));
    vi.useFakeTimers();
    await act(() => bridge.emit("patch:complete", { channel: "live", version: "2.0.0", filesPatched: 1, duration: 1 }));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    vi.useRealTimers();
    expect(getLogSnapshot().some((e) => e.message === "Patch complete — auto-launching game")).toBe(false);
    expect(bridge.callsOf("launch_game")).toHaveLength(0);
  });

  it("the next account sees nothing of the last one's patch failure, on Home or in the Library", async () => {
    await openHome(installed, remote("installed-outdated", false));
    await waitLabel("Update");
    bridge.fail("start_patch", JSON.stringify({ code: "NETWORK_ERROR", message: "Download interrupted", detail: "status: N/A", recoverable: true }));
    fireEvent.click(playButton());
    expect(await screen.findByTestId("patch-error")).toHaveTextContent("Download interrupted");

    fireEvent.click(screen.getByRole("button", { name: "Log out" }));
    await waitFor(() => expect(location()).toBe("/auth"));
    act(() => signInAs({ id: "u2", username: "other", email: "other@example.test" }));
    await waitFor(() => expect(screen.getByTestId("home-footer")).toHaveTextContent("other@example.test"));
    expect(screen.queryByTestId("patch-status")).toBeNull();
    fireEvent.click(screen.getByRole("link", { name: "Library" }));
    await screen.findByRole("button", { name: "Uninstall" });
    expect(screen.queryByTestId("patch-status")).toBeNull();
    expect(usePatchStore.getState()).toMatchObject({ status: "idle", errorMessage: null });
  });

  it("a disk that fills during the download is said to be full", async () => {
    await openHome(installed, remote("installed-outdated", false));
    await waitLabel("Update");
    const full = {
      code: "PERMISSION_DENIED",
      message: "Cannot write to install folder",
      detail: "Path: /g/Vexmoor/Live/data/a.pak.tmp: No space left on device (os error 28)",
      recoverable: false,
    };
    bridge.hold("start_patch");
    fireEvent.click(playButton());
    await act(() => bridge.emit("patch:error", full));
    const text =
      "There is not enough free disk space. Free up space or choose a different drive. Details: Cannot write to install folder (Path: /g/Vexmoor/Live/data/a.pak.tmp: No space left on device (os error 28))";
    expect(screen.getByTestId("patch-error")).toHaveTextContent(text);
    bridge.rejectHeld("start_patch", JSON.stringify(full));
    await waitFor(() => expect(getLogSnapshot().some((e) => e.message.startsWith("start_patch failed:"))).toBe(true));
    expect(screen.getByTestId("patch-error")).toHaveTextContent(text);
  });

  // A failed patch stays on screen while the player does nothing: its dot pulses by the page's
  // own ticks, and nothing runs a CSS animation without end (the web view would draw every frame
  // for it). The background layer's animations are held and moved with the video's frames.
  it("a failed patch stands still on Home and in the Library: no endless animation, the dot pulsing by ticks", async () => {
    await openHome(installed, remote("installed-outdated", false));
    await waitLabel("Update");
    const failure = { code: "CDN_UNAVAILABLE", message: "The update server is temporarily unreachable.", detail: "status: 500", recoverable: true };
    bridge.hold("start_patch");
    fireEvent.click(playButton());
    await act(() => bridge.emit("patch:progress", { bytesDownloaded: 1048576, totalBytes: 4194304, speedBps: 1048576, etaSeconds: 3, currentFile: "data/a.pak", chunksComplete: 1, chunksTotal: 4 }));
    await act(() => bridge.emit("patch:error", failure));
    bridge.rejectHeld("start_patch", JSON.stringify(failure));
    await waitFor(() => expect(getLogSnapshot().some((e) => e.message.startsWith("start_patch failed:"))).toBe(true));
    await waitLabel("Update");

    const layer = "[data-testid=background-layer]";
    // The check sees animations the style sheet defines: the background layer's.
    expect(endlessAnimations(document.querySelector(layer)!)).not.toEqual([]);
    for (const place of ["Home", "Library"]) {
      if (place === "Library") {
        fireEvent.click(screen.getByRole("link", { name: "Library" }));
        await screen.findByRole("button", { name: "Uninstall" });
      }
      expect(screen.getByTestId("patch-error")).toHaveTextContent("The update server is temporarily unreachable.");
      const dot = screen.getByTestId("patch-dot");
      expect(dot).toHaveAttribute("data-pulsing", "true");
      const opacity = dot.style.opacity;
      await waitFor(() => expect(dot.style.opacity).not.toBe(opacity));
      expect(endlessAnimations(document.body, layer), place).toEqual([]);
    }
  });

  it("the Patch Status bar shows a start_patch failure's message, not its JSON", async () => {
    await openHome(installed, remote("installed-outdated", false));
    await waitLabel("Update");
    bridge.fail("start_patch", JSON.stringify({ code: "INSUFFICIENT_DISK", message: "Not enough disk space", detail: null, recoverable: false }));
    fireEvent.click(playButton());
    expect(await screen.findByTestId("patch-error")).toHaveTextContent(/^Not enough disk space$/);
    expect(usePatchStore.getState().status).toBe("error");
  });

  it("progress, pause, resume and cancel through the button group", async () => {
    await openHome(installed, remote("installed-outdated", false));
    await waitLabel("Update");
    bridge.hold("start_patch");
    fireEvent.click(playButton());
    await act(() => bridge.emit("patch:progress", { bytesDownloaded: 1048576, totalBytes: 4194304, speedBps: 1048576, etaSeconds: 3, currentFile: "data/a.pak", chunksComplete: 1, chunksTotal: 4 }));
    expect(screen.getByTestId("patch-percent")).toHaveTextContent("25%");
    expect(screen.getByTestId("patch-sizes")).toHaveTextContent("1.0 MB / 4.0 MB • 1.0 MB/s • ETA 3s");
    expect(screen.getByTestId("patch-state")).toHaveTextContent("1/4 chunks • Downloading");
    expect(screen.getByTestId("patch-dot")).toHaveAttribute("data-pulsing", "true");
    fireEvent.click(playButton());
    await waitLabel("Resume");
    expect(bridge.callsOf("pause_patch")).toHaveLength(1);
    // Paused: the last figures stay, without a speed, a time left or a pulse.
    expect(screen.getByTestId("patch-sizes")).toHaveTextContent(/^1\.0 MB \/ 4\.0 MB$/);
    expect(screen.getByTestId("patch-state")).toHaveTextContent("1/4 chunks • Paused");
    expect(screen.getByTestId("patch-dot")).toHaveAttribute("data-pulsing", "false");
    fireEvent.click(playButton());
    await waitLabel("Pause");
    expect(bridge.callsOf("start_patch")).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(bridge.callsOf("cancel_patch")).toHaveLength(1));
    await waitFor(() => expect(screen.queryByTestId("patch-status")).toBeNull());
  });

  it("Cancel after Pause drops the paused download and shows the install screen", async () => {
    await openHome(installed, remote("installed-outdated", false));
    await waitLabel("Update");
    bridge.hold("start_patch");
    fireEvent.click(playButton());
    await pauseThenCancel();
    await waitLabel("Update");
    expect(bridge.callsOf("clear_staging")).toEqual([{ channel: "live" }]);
    expect(screen.queryByTestId("patch-status")).toBeNull();
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
  });

  it("a client that ended while another screen was shown is gone when Home shows again", async () => {
    const launcher = useLauncherStore.getState();
    launcher.addRunningClient(41, "live");
    launcher.addRunningClient(42, "live");
    launcher.setGameState("running");
    bridge.reply("get_game_state", { clients: [], lastExitCode: 139, lastCrashed: true, lastCrashAt: "2025-03-07T09:05:00Z" });
    await openHome();
    await waitLabel("Relaunch");
    expect(screen.queryByTitle("Force close all game clients")).toBeNull();
    expect(await screen.findByTestId("crash-notice")).toHaveTextContent("The game exited unexpectedly with exit code 139.");
  });
});

describe("channel selector", () => {
  it("lists the enabled channels (DEV for staff), picks one and loads its state", async () => {
    await openHome();
    await waitLabel("Play Now");
    fireEvent.click(screen.getByTestId("channel-selector"));
    expect(screen.getByText("Select Environment")).toBeInTheDocument();
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["LiveMain game server", "Test CenterPreview upcoming changes"]);
    bridge.reply("check_install_state_remote", remote("not-installed", false));
    fireEvent.click(screen.getByRole("option", { name: /Test Center/ }));
    await waitFor(() => expect(bridge.callsOf("set_channel")).toEqual([{ channel: "tc" }]));
    expect(screen.getByTestId("channel-name")).toHaveTextContent("Test Center");
    expect(useInstallStore.getState()).toMatchObject({ installPath: null, installedVersion: null });
    await waitLabel("Install");
    fireEvent.click(screen.getByTestId("channel-selector"));
    fireEvent.mouseDown(document.body);
    expect(screen.queryByText("Select Environment")).toBeNull();
  });
});

describe("install dialog", () => {
  const manifestUrl = "https://updates.vexmoor.net/updater/manifest.json";
  const GB = 1024 ** 3;

  async function openDialog(state: Record<string, unknown>) {
    await openHome(state, remote("not-installed", false));
    await waitLabel("Install");
    fireEvent.click(playButton());
    return screen.findByTestId("install-dialog");
  }

  it("20 GB to fetch with 10 GB free disables Install and warns", async () => {
    api.route("GET", manifestUrl, () => json(200, { updatedAt: "x", files: [{ name: "a", url: "https://u/a", size: 20 * GB, md5: "m" }] }));
    bridge.reply("check_disk_space", { available: 10 * GB, sufficient: false });
    await openDialog({ ...installed, installPaths: {} });
    await waitFor(() => expect(screen.getByTestId("install-required")).toHaveTextContent("20.0 GB"));
    await waitFor(() => expect(screen.getByTestId("install-available")).toHaveTextContent("10.0 GB available"));
    expect(screen.getByText("Not enough disk space. Free up space or choose a different drive.")).toBeInTheDocument();
    expect(within(screen.getByRole("dialog")).getByRole("button", { name: "Install" })).toBeDisabled();
    expect(screen.getByTestId("install-target")).toHaveTextContent("/home/p/Vexmoor/Live");
    expect(bridge.callsOf("check_disk_space").at(-1)).toEqual({ path: "/home/p", requiredBytes: 20 * GB });
  });

  it("a stored folder gives the parent; Browse changes it; Install records live and starts the patch", async () => {
    api.route("GET", manifestUrl, () => json(200, { updatedAt: "x", files: [{ name: "a", url: "https://u/a", size: GB, md5: "m" }] }));
    bridge.reply("check_disk_space", { available: 100 * GB, sufficient: true }).reply("dialog:open", "/mnt/games");
    await openDialog({ ...installed, installedManifests: {}, installPaths: { live: "/srv/Vexmoor/Live" } });
    await waitFor(() => expect(screen.getByTestId("install-parent")).toHaveTextContent("/srv"));
    fireEvent.click(screen.getByRole("button", { name: "Browse" }));
    await waitFor(() => expect(screen.getByTestId("install-target")).toHaveTextContent("/mnt/games/Vexmoor/Live"));
    await waitFor(() => expect(within(screen.getByRole("dialog")).getByRole("button", { name: "Install" })).toBeEnabled());
    bridge.hold("start_patch");
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Install" }));
    await waitFor(() => expect(bridge.callsOf("start_patch")).toEqual([{ channel: "live", installPath: "/mnt/games/Vexmoor/Live" }]));
    expect(bridge.callsOf("set_install_path")).toEqual([{ channel: "live", path: "/mnt/games/Vexmoor/Live" }]);
    expect(useInstallStore.getState().installPath).toBe("/mnt/games/Vexmoor/Live");
    expect(screen.queryByTestId("install-dialog")).toBeNull();
  });

  it("an unreadable manifest shows 0 B and its reason; the disk check asks for 15e9 bytes", async () => {
    api.route("GET", manifestUrl, () => json(503, {}));
    bridge.reply("check_disk_space", { available: GB, sufficient: false });
    await openDialog({ ...installed, installPaths: {} });
    expect(await screen.findByTestId("install-size-error")).toHaveTextContent(
      "The update server is temporarily unreachable. Please try again in a few minutes.",
    );
    expect(screen.getByTestId("install-required")).toHaveTextContent("0 B");
    await waitFor(() => expect(bridge.callsOf("check_disk_space").at(-1)).toEqual({ path: "/home/p", requiredBytes: 15e9 }));
    expect(within(screen.getByRole("dialog")).getByRole("button", { name: "Install" })).toBeEnabled();
  });

  it("with no channel selected it installs live; a failed disk check keeps Checking...", async () => {
    api.route("GET", manifestUrl, () => json(200, { updatedAt: "x", files: [] }));
    bridge.fail("check_disk_space", "No valid path found for: /home/p");
    bridge.reply("get_local_state", {}).reply("check_install_state_remote", remote("not-installed", false));
    api.route("GET", "/launcher/config", () => json(200, { ...config, channels: [] }));
    signInAs();
    renderAt("/");
    await waitLabel("Install");
    fireEvent.click(playButton());
    await screen.findByTestId("install-dialog");
    await waitFor(() => expect(screen.getByTestId("install-target")).toHaveTextContent("/home/p/Vexmoor/Live"));
    await waitFor(() => expect(bridge.callsOf("check_disk_space").length).toBeGreaterThan(0));
    expect(screen.getByTestId("install-available")).toHaveTextContent("Checking...");
    bridge.hold("start_patch");
    await waitFor(() => expect(within(screen.getByRole("dialog")).getByRole("button", { name: "Install" })).toBeEnabled());
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Install" }));
    await waitFor(() => expect(bridge.callsOf("set_channel")).toEqual([{ channel: "live" }]));
    expect(bridge.callsOf("set_install_path")).toEqual([{ channel: "live", path: "/home/p/Vexmoor/Live" }]);
    expect(useLauncherStore.getState().selectedChannel).toBe("live");
  });
});
