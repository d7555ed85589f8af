import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { getLogSnapshot } from "../../lib/logger";
import { useInstallStore } from "../../stores/installStore";
import { installFixture } from "../../test/installFixture";
import { useLauncherStore } from "../../stores/launcherStore";
import { useSettingsStore } from "../../stores/settingsStore";
import type { FakeBridge } from "../../test/fakeBridge";
import { signInAs } from "../../test/render";
import { setUpPage } from "../../test/page";
import { SettingsScreen } from "./SettingsScreen";

let bridge: FakeBridge;
setUpPage((fakes) => ({ bridge } = fakes));

const channel = (name: string, label: string, enabled = true) => ({ name, label, enabled, serverStatus: "online" as const });
const CHANNELS = [channel("live", "Live server"), channel("tc", "Test server"), channel("dev", "Development"), channel("ptu", "Public Test")];

function openList() {
  fireEvent.click(screen.getByRole("button", { name: /Select|Live|Test Center|Dev/ }));
  return screen.getByRole("listbox");
}

describe("Settings screen", () => {
  it("draws three tabs, the Launcher tab first, and draws only the selected tab", () => {
    render(<SettingsScreen />);
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["Launcher", "Game", "Quality of Life"]);
    expect(screen.getByRole("tab", { name: "Launcher" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByText("Launcher Updates")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "Game" }));
    expect(screen.queryByText("Launcher Updates")).toBeNull();
    expect(screen.getByText("Game Settings")).toBeInTheDocument();
    expect(bridge.callsOf("get_qol_schema")).toHaveLength(0);
  });
});

describe("channel selector", () => {
  it.each([
    // admin level, enabled channels, rows shown
    [0, CHANNELS, ["Live", "Test Center", "Public Test"]],
    [14, CHANNELS, ["Live", "Test Center", "Public Test"]],
    [15, CHANNELS, ["Live", "Test Center", "Development", "Public Test"]],
    [15, [channel("live", "Live", false), ...CHANNELS.slice(1)], ["Test Center", "Development", "Public Test"]],
  ])("case %#: level %s", (adminLevel, channels, rows) => {
    signInAs({ adminLevel });
    useLauncherStore.getState().setChannels(channels);
    render(<SettingsScreen />);
    expect(within(openList()).getAllByRole("option").map((o) => o.textContent)).toEqual(rows);
  });

  it("is not drawn when DEV is the only enabled channel and the user is not staff", () => {
    signInAs({ adminLevel: 3 });
    useLauncherStore.getState().setChannels([channel("live", "Live", false), channel("dev", "Dev")]);
    render(<SettingsScreen />);
    expect(screen.queryByText("Game Environment")).toBeNull();
  });

  it("choosing a channel records it and loads its folder and version; a click outside closes the list", async () => {
    signInAs();
    useLauncherStore.getState().setChannels(CHANNELS);
    useLauncherStore.getState().selectChannel("live");
    installFixture({ installedVersion: "1.0.0" });
    bridge.reply("get_local_state", { installPaths: { tc: "/g/Test Center" }, installedManifests: { tc: { version: "2.0.0", buildId: "b", manifestHash: "" } } });
    render(<SettingsScreen />);
    expect(screen.getByText("Currently selected:").textContent).toBe("Currently selected: Live");
    openList();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("listbox")).toBeNull();

    fireEvent.click(within(openList()).getByText("Test Center"));
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(useLauncherStore.getState().selectedChannel).toBe("tc");
    await waitFor(() => expect(useInstallStore.getState()).toMatchObject({ installPath: "/g/Test Center", installedVersion: "2.0.0" }));
    expect(bridge.callsOf("set_channel")).toEqual([{ channel: "tc" }]);
    expect(getLogSnapshot().find((e) => e.message === "Channel switched")).toMatchObject({
      module: "channel",
      data: { channel: "tc", installPath: "/g/Test Center", installedVersion: "2.0.0" },
    });

    // The same channel again runs the whole choice; a channel with nothing recorded clears both.
    bridge.reply("get_local_state", {});
    fireEvent.click(within(openList()).getByText("Test Center"));
    await waitFor(() => expect(useInstallStore.getState()).toMatchObject({ installPath: null, installedVersion: null }));
    expect(bridge.callsOf("set_channel")).toHaveLength(2);
  });

  it("a failed set_channel keeps the page's choice with that channel's folder and logs it", async () => {
    signInAs();
    useLauncherStore.getState().setChannels(CHANNELS);
    installFixture({ installPath: "/g/Live" });
    bridge.reply("get_local_state", { installPaths: { tc: "/g/Test Center" } });
    bridge.fail("set_channel", "State lock poisoned");
    render(<SettingsScreen />);
    fireEvent.click(within(openList()).getByText("Test Center"));
    await waitFor(() =>
      expect(getLogSnapshot().find((e) => e.message === "Failed to persist channel selection")).toMatchObject({ level: "error", data: { error: "State lock poisoned" } }),
    );
    expect(useLauncherStore.getState().selectedChannel).toBe("tc");
    // The other channel's folder never stays with the new channel.
    expect(useInstallStore.getState().installPath).toBe("/g/Test Center");
  });

  it("a channel with no recorded folder takes its default folder when the files there are valid, as on Home", async () => {
    signInAs();
    useLauncherStore.getState().setChannels(CHANNELS);
    bridge
      .reply("get_local_state", {})
      .reply("path:resolve_directory", "/home/p")
      .reply("check_install_state_remote", { state: "installed-unknown", filesValid: true, remoteVersion: "2.0.0" });
    render(<SettingsScreen />);
    fireEvent.click(within(openList()).getByText("Test Center"));
    await waitFor(() => expect(useInstallStore.getState().installPath).toBe("/home/p/Vexmoor/Test Center"));
    expect(bridge.callsOf("set_install_path")).toEqual([{ channel: "tc", path: "/home/p/Vexmoor/Test Center" }]);
    await waitFor(() => expect(bridge.callsOf("set_channel")).toEqual([{ channel: "tc" }]));
  });
});

describe("launcher updates", () => {
  it.each([
    [{ reply: { available: true, version: "0.3.0" } }, "Update available: v0.3.0"],
    [{ reply: { available: false, version: "" } }, "You are running the latest version."],
    [{ error: "network down" }, "Failed to check for updates: network down"],
    [{ error: new Error("bad feed") }, "Failed to check for updates: bad feed"],
  ])("%j shows %s", async (answer, text) => {
    if ("reply" in answer) bridge.hold("check_for_update");
    else bridge.fail("check_for_update", answer.error);
    render(<SettingsScreen />);
    expect(screen.getByText(/^Current Version:/).textContent).toBe("Current Version: v...");
    fireEvent.click(screen.getByRole("button", { name: "Check Now" }));
    if ("reply" in answer) {
      expect(screen.getByRole("button", { name: "Checking..." })).toBeDisabled();
      bridge.release("check_for_update", answer.reply);
    }
    expect((await screen.findByTestId("update-check-message")).textContent).toBe(text);
    expect(screen.getByRole("button", { name: "Check Now" })).toBeEnabled();
  });
});

describe("downloads, launch options, privacy", () => {
  it.each([
    ["2", 2097152],
    ["0", 0],
    ["1.5", 1572864],
    ["", 0],
  ])("a speed limit of %j stores %d bytes per second", (typed, bps) => {
    useSettingsStore.getState().setSpeedLimit(123);
    render(<SettingsScreen />);
    fireEvent.change(screen.getByLabelText("Speed Limit (MB/s, 0 = unlimited)"), { target: { value: typed } });
    expect(useSettingsStore.getState().speedLimitBps).toBe(bps);
  });

  it("the slider, arguments, safe mode and usage data edit the store", () => {
    render(<SettingsScreen />);
    fireEvent.change(screen.getByRole("slider", { name: "Concurrent Downloads" }), { target: { value: "7" } });
    fireEvent.change(screen.getByPlaceholderText("e.g. -s Station fps=60"), { target: { value: "-s  Station" } });
    fireEvent.click(screen.getByLabelText(/Safe Mode/));
    fireEvent.click(screen.getByLabelText(/Share usage data/));
    expect(useSettingsStore.getState()).toMatchObject({ concurrentDownloads: 7, launchArgs: "-s  Station", safeModeEnabled: true, telemetryEnabled: false });
  });
});
