import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { setAppHidden } from "../framework/visibility";
import { mapLauncherConfig } from "../lib/api/launcher";
import { useLauncherStore } from "../stores/launcherStore";
import type { FakeBridge } from "../test/fakeBridge";
import { json, type FakeFetch } from "../test/fakeFetch";
import { setUpPage } from "../test/page";
import { useStatusPolls } from "./useStatusPolls";

function Polls() {
  useStatusPolls();
  return null;
}

let api: FakeFetch;
let bridge: FakeBridge;
setUpPage((fakes) => {
  ({ bridge, api } = fakes);
  vi.useFakeTimers();
  vi.spyOn(console, "debug").mockImplementation(() => {});
});

const configFetches = () => api.requests.filter((r) => r.path === "/launcher/config").length;

describe("useStatusPolls", () => {
  it("the configuration poll replaces the channels only, every 15 s, and keeps them on failure", async () => {
    const kept = mapLauncherConfig({ minimumLauncherVersion: "0.1.0" });
    useLauncherStore.getState().setConfig(kept);
    api.sequence(
      "GET",
      "/launcher/config",
      () => json(200, { minimumLauncherVersion: "9.9.9", channels: [{ id: "LIVE", label: "Live", enabled: true }] }),
      () => json(503, {}),
    );
    render(<Polls />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(useLauncherStore.getState().channels.map((c) => c.name)).toEqual(["live"]);
    expect(useLauncherStore.getState().config).toBe(kept);
    await act(() => vi.advanceTimersByTimeAsync(15000));
    expect(configFetches()).toBe(2);
    expect(useLauncherStore.getState().channels.map((c) => c.name)).toEqual(["live"]);
  });

  it("hidden: no poll at all; shown: both polls at once", async () => {
    api.route("GET", "/launcher/config", () => json(200, {}));
    render(<Polls />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(configFetches()).toBe(1);
    act(() => setAppHidden(true, "test"));
    await act(() => vi.advanceTimersByTimeAsync(120000));
    expect(configFetches()).toBe(1);
    act(() => setAppHidden(false, "test"));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(configFetches()).toBe(2);
    expect(bridge.callsOf("log:write").filter((c) => String(c.message).startsWith("[status] ")).length).toBe(2);
  });
});
