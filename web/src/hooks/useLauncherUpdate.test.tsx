import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { UpdateOverlay } from "../app/UpdateOverlay";
import { UpdateDialog } from "../app/UpdateDialog";
import { mapLauncherConfig } from "../lib/api/launcher";
import { getLogSnapshot } from "../lib/logger";
import { useLauncherStore } from "../stores/launcherStore";
import type { FakeBridge } from "../test/fakeBridge";
import { setUpPage } from "../test/page";
import { INITIAL_UPDATE_STATE } from "./useLauncherUpdate";

let bridge: FakeBridge;
setUpPage((fakes) => {
  bridge = fakes.bridge;
  vi.useFakeTimers();
});

const checks = () => bridge.callsOf("check_for_update").length;
async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe("update checks", () => {
  it("first after 5 s, then every 10 minutes", async () => {
    bridge.reply("check_for_update", { available: false });
    render(<UpdateOverlay />);
    await advance(4999);
    expect(checks()).toBe(0);
    await advance(1);
    expect(checks()).toBe(1);
    await advance(600000);
    expect(checks()).toBe(2);
    await advance(600000);
    expect(checks()).toBe(3);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a failed check is repeated 30 s later until one succeeds; the 10-minute timer goes on", async () => {
    let n = 0;
    bridge.reply("check_for_update", () => {
      n++;
      if (n <= 2) throw "network down";
      return { available: false };
    });
    render(<UpdateOverlay />);
    await advance(5000);
    expect(checks()).toBe(1);
    await advance(29999);
    expect(checks()).toBe(1);
    await advance(1);
    expect(checks()).toBe(2); // 35 s
    await advance(30000);
    expect(checks()).toBe(3); // 65 s, succeeds
    await advance(500000);
    expect(checks()).toBe(3);
    await advance(40000);
    expect(checks()).toBe(4); // 605 s
    expect(getLogSnapshot().filter((e) => e.message === "Update check failed: network down")).toHaveLength(2);
  });

  it("unmounting cancels the timers and a waiting retry", async () => {
    bridge.fail("check_for_update", "down");
    const view = render(<UpdateOverlay />);
    await advance(5000);
    view.unmount();
    await advance(1200000);
    expect(checks()).toBe(1);
  });

  it("an optional offer can be dismissed by Escape and tells the launcher the version", async () => {
    bridge.reply("check_for_update", { available: true, version: "0.3.0", mandatory: false, notes: "Line one\n<b>two</b>" });
    render(<UpdateOverlay />);
    await advance(5000);
    expect(screen.getByRole("dialog", { name: "Update Available" })).toBeInTheDocument();
    expect(screen.getByText("Version 0.3.0")).toBeInTheDocument();
    expect(screen.getByTestId("update-notes").textContent).toBe("Line one\n<b>two</b>");
    fireEvent.keyDown(window, { key: "Escape" });
    await advance(0);
    expect(bridge.callsOf("dismiss_update")).toEqual([{ version: "0.3.0" }]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a failed dismissal still closes the dialog", async () => {
    bridge.fail("dismiss_update", "Lock error: x");
    render(<UpdateOverlay />);
    await act(async () => bridge.emit("update:available", { version: "0.3.0", mandatory: false, notes: null }));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    await advance(0);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(getLogSnapshot().at(-1)?.message).toBe("Dismiss failed: Lock error: x");
  });

  it("below the minimum version the offer is required and cannot be dismissed", async () => {
    render(<UpdateOverlay />);
    act(() => useLauncherStore.getState().setConfig(mapLauncherConfig({ minimumLauncherVersion: "0.3.0" })));
    await advance(0);
    expect(screen.getByRole("dialog", { name: "Required Update" })).toBeInTheDocument();
    expect(screen.getByText("Your launcher version is no longer supported.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Dismiss" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.mouseDown(screen.getByTestId("modal-backdrop"));
    expect(screen.getByRole("dialog", { name: "Required Update" })).toBeInTheDocument();
    // An optional offer afterwards keeps it required.
    await act(async () => bridge.emit("update:available", { version: "0.3.1", mandatory: false, notes: "n" }));
    expect(screen.getByRole("dialog", { name: "Required Update" })).toBeInTheDocument();
    expect(screen.getByText("Version 0.3.1")).toBeInTheDocument();
    expect(getLogSnapshot().some((e) => e.message === "Current version 0.2.4 is below minimum 0.3.0")).toBe(true);
  });

  it("at or above the minimum nothing is offered", async () => {
    render(<UpdateOverlay />);
    act(() => useLauncherStore.getState().setConfig(mapLauncherConfig({ minimumLauncherVersion: "v0.2.4" })));
    await advance(0);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("download: progress, a failure with the button back, then ready restarts", async () => {
    bridge.hold("download_and_install_update");
    render(<UpdateOverlay />);
    await act(async () => bridge.emit("update:available", { version: "0.3.0", mandatory: false }));
    fireEvent.click(screen.getByRole("button", { name: "Download & Restart" }));
    await act(async () => bridge.emit("update:download-progress", { percent: 42.4, bytesDownloaded: 1536, totalBytes: 0 }));
    expect(screen.getByRole("button", { name: "Downloading..." })).toBeDisabled();
    expect(screen.queryByRole("button", { name: "Dismiss" })).toBeNull();
    expect(screen.getByText("42%")).toBeInTheDocument();
    expect(screen.getByText("1.5 KB")).toBeInTheDocument();
    await act(async () => bridge.rejectHeld("download_and_install_update", "Signature verification failed"));
    expect(screen.getByRole("alert")).toHaveTextContent("Signature verification failed");
    expect(screen.getByRole("button", { name: "Download & Restart" })).toBeEnabled();

    fireEvent.click(screen.getByRole("button", { name: "Download & Restart" }));
    await act(async () => bridge.emit("update:download-progress", { percent: 100, bytesDownloaded: 2048, totalBytes: 2048 }));
    expect(screen.getByText("2.0 KB / 2.0 KB")).toBeInTheDocument();
    await act(async () => bridge.emit("update:ready"));
    expect(screen.getByRole("dialog", { name: "Restarting" })).toHaveTextContent("Installing update and restarting...");
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
  });
});

describe("UpdateDialog", () => {
  it("shows nothing while no update is available", () => {
    render(<UpdateDialog state={INITIAL_UPDATE_STATE} onDownload={() => {}} onDismiss={() => {}} />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
