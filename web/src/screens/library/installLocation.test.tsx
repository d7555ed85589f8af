import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { getLogSnapshot } from "../../lib/logger";
import { useInstallStore } from "../../stores/installStore";
import { installFixture } from "../../test/installFixture";
import { useLauncherStore } from "../../stores/launcherStore";
import type { FakeBridge } from "../../test/fakeBridge";
import { setUpPage } from "../../test/page";
import { formatFreeSpace, locationFolder, locationParent } from "./installLocation";
import { InstallLocationPanel } from "./InstallLocationPanel";

let bridge: FakeBridge;
setUpPage((fakes) => ({ bridge } = fakes));

const GIB = 1073741824;

describe("install location rules", () => {
  it.each([
    ["/games/Live", "LIVE", "/games"],
    ["/games/Live", "live", "/games"],
    ["D:\\Games\\Live", "LIVE", "D:\\Games"],
    ["/games/Live", "tc", "/games/Live"],
    ["/games/Test Center", "tc", "/games"],
    ["/games/live", "live", "/games/live"],
    ["/games/OldLive", "live", "/games/OldLive"],
    ["/Live", "live", "/"],
    ["/games/ptu", "ptu", "/games"],
  ])("%s for %s shows %s", (folder, channel, parent) => expect(locationParent(folder, channel)).toBe(parent));

  it.each([
    ["/e/RUD", "dev", "/e/RUD/Dev"],
    ["/e/RUD/", "tc", "/e/RUD/Test Center"],
    ["/", "live", "/Live"],
  ])("%s for %s records %s", (parent, channel, folder) => expect(locationFolder(parent, channel)).toBe(folder));

  it.each([
    [15 * GIB, "15.0 GB"],
    [10 * GIB, "10.0 GB"],
    [0, "0.0 GB"],
  ])("%d bytes read %s", (bytes, text) => expect(formatFreeSpace(bytes)).toBe(text));
});

describe("install location panel", () => {
  it("shows the parent, the full folder and the free space against 15e9 bytes", async () => {
    useLauncherStore.getState().selectChannel("live");
    installFixture({ installPath: "/games/Live" });
    bridge.reply("check_disk_space", { available: 10 * GIB, sufficient: false });
    render(<InstallLocationPanel />);
    expect(screen.getByTestId("install-location-parent")).toHaveTextContent("/games");
    expect(screen.getByText(/^Files stored in:/)).toHaveTextContent("Files stored in: /games/Live");
    expect(await screen.findByTestId("install-location-space")).toHaveTextContent("10.0 GB available — insufficient disk space");
    expect(screen.getByTestId("install-location-space")).toHaveClass("text-status-error");
    expect(bridge.callsOf("check_disk_space")).toEqual([{ path: "/games/Live", requiredBytes: 15e9 }]);
    expect(useInstallStore.getState()).toMatchObject({ diskSpaceAvailable: 10 * GIB, diskSpaceSufficient: false });
  });

  it("without a folder: no path, no free-space line, nothing asked", async () => {
    installFixture({ diskSpaceAvailable: 5, diskSpaceSufficient: false });
    render(<InstallLocationPanel />);
    expect(screen.getByTestId("install-location-parent")).toHaveTextContent("No path selected");
    expect(useInstallStore.getState()).toMatchObject({ diskSpaceAvailable: null, diskSpaceSufficient: true });
    expect(screen.queryByTestId("install-location-space")).toBeNull();
    expect(bridge.callsOf("check_disk_space")).toHaveLength(0);
  });

  it("Browse records the chosen parent's channel folder and checks its space", async () => {
    useLauncherStore.getState().selectChannel("dev");
    bridge.reply("dialog:open", "/e/RUD").reply("check_disk_space", { available: 15 * GIB, sufficient: true });
    render(<InstallLocationPanel />);
    fireEvent.click(screen.getByRole("button", { name: "Browse" }));
    await waitFor(() => expect(bridge.callsOf("set_install_path")).toEqual([{ channel: "dev", path: "/e/RUD/Dev" }]));
    expect(useInstallStore.getState().installPath).toBe("/e/RUD/Dev");
    expect(await screen.findByTestId("install-location-space")).toHaveTextContent("15.0 GB available");
    expect(getLogSnapshot().find((e) => e.message === "Install path selected")?.data).toEqual({ parent: "/e/RUD", resolved: "/e/RUD/Dev" });
  });

  it("Browse without a channel or a choice records nothing; a failed save keeps the folder", async () => {
    bridge.reply("dialog:open", "/e/RUD");
    render(<InstallLocationPanel />);
    fireEvent.click(screen.getByRole("button", { name: "Browse" }));
    await act(async () => {});
    expect(useInstallStore.getState().installPath).toBeNull();

    act(() => useLauncherStore.getState().selectChannel("live"));
    bridge.reply("dialog:open", null);
    fireEvent.click(screen.getByRole("button", { name: "Browse" }));
    await act(async () => {});
    expect(bridge.callsOf("set_install_path")).toHaveLength(0);

    bridge.reply("dialog:open", "/x").fail("set_install_path", "State lock poisoned");
    fireEvent.click(screen.getByRole("button", { name: "Browse" }));
    await waitFor(() => expect(getLogSnapshot().some((e) => e.message === "Failed to persist install path")).toBe(true));
    expect(useInstallStore.getState().installPath).toBe("/x/Live");
  });

  it("an answer for an earlier folder never overwrites the free space of the current one", async () => {
    useLauncherStore.getState().selectChannel("live");
    installFixture({ installPath: "/slow/Live" });
    bridge.hold("check_disk_space");
    render(<InstallLocationPanel />);
    act(() => installFixture({ installPath: "/fast/Live" }));
    bridge.release("check_disk_space", { available: 1 * GIB, sufficient: false });
    await act(async () => {});
    expect(useInstallStore.getState().diskSpaceAvailable).toBeNull();
    bridge.release("check_disk_space", { available: 20 * GIB, sufficient: true });
    await waitFor(() => expect(useInstallStore.getState().diskSpaceAvailable).toBe(20 * GIB));
    expect(getLogSnapshot().filter((e) => e.message === "Disk space checked")).toHaveLength(1);
  });
});
