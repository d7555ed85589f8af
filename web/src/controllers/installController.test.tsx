import { act, render, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { FakeBridge } from "../test/fakeBridge";
import { setUpPage } from "../test/page";
import { getLogSnapshot } from "../lib/logger";
import type { StoreApi } from "zustand";
import { type InstallStoreState, useInstallStore } from "../stores/installStore";
import { installFixture } from "../test/installFixture";
import { useLauncherStore } from "../stores/launcherStore";
import {
  adoptInstallFolder,
  checkInstallState,
  loadChannelState,
  moveInstallFolder,
  refreshInstallState,
  uninstallInstallation,
  useInstallState,
  type InstallStateCheck,
} from "./installController";

let bridge: FakeBridge;
setUpPage((fakes) => ({ bridge } = fakes));

const remote = (state: string, filesValid: boolean, remoteVersion = "2.0.0") => ({
  state,
  remoteVersion,
  filesValid,
  missingFiles: filesValid ? 0 : 2,
  wrongSizeFiles: 0,
  totalFiles: 10,
});

function select(channel: string | null, path: string | null, version: string | null) {
  useLauncherStore.getState().selectChannel(channel);
  installFixture({ installPath: path });
  installFixture({ installedVersion: version });
}

describe("install-state check", () => {
  it.each([
    // launcher answer, installed version, page state, version afterwards
    [remote("installed-current", true), "2.0.0", "installed-current", "2.0.0"],
    [remote("installed-outdated", true), "1.0.0", "installed-outdated", "1.0.0"],
    [remote("installed-outdated", false), "1.0.0", "installed-outdated", "1.0.0"],
    [remote("installed-unknown", true), null, "installed-current", "2.0.0"],
    [remote("not-installed", false), null, "not-installed", null],
  ])("%j with version %s gives %s", async (answer, version, state, after) => {
    select("live", "/g/Live", version);
    bridge.reply("check_install_state_remote", answer);
    expect((await checkInstallState()).state).toBe(state);
    expect(bridge.callsOf("check_install_state_remote")).toEqual([{ channel: "live", installPath: "/g/Live", installedVersion: version }]);
    expect(useInstallStore.getState().installedVersion).toBe(after);
  });

  it("an outdated installation with files of the right size is never promoted", async () => {
    select("live", "/g/Live", "1.0.0");
    bridge.reply("check_install_state_remote", remote("installed-outdated", true));
    await checkInstallState();
    expect(getLogSnapshot().some((e) => e.message.includes("auto-promoting"))).toBe(false);
    expect(bridge.callsOf("update_installed_manifest")).toHaveLength(0);
  });

  it.each([
    ["1.0.0", { valid: true }, "installed-current"],
    ["1.0.0", { valid: false }, "installed-unknown"],
    ["1.0.0", "boom", "installed-unknown"],
    [null, { valid: true }, "not-installed"],
  ])("an unreachable server with version %s and local answer %j gives %s", async (version, local, state) => {
    select("live", "/g/Live", version);
    bridge.fail("check_install_state_remote", '{"code":"CDN_UNAVAILABLE"}');
    if (local === "boom") bridge.fail("check_install_valid", "Failed to load manifest: x");
    else bridge.reply("check_install_valid", local);
    expect((await checkInstallState()).state).toBe(state);
  });

  it("without a channel or folder nothing is asked", async () => {
    select(null, "/g", null);
    expect((await checkInstallState()).state).toBe("not-installed");
    select("live", null, null);
    expect((await checkInstallState()).state).toBe("not-installed");
    expect(bridge.calls).toEqual([]);
  });

  it("the hook checks at mount, on a change and every 30 s; an adoption checks once more", async () => {
    vi.useFakeTimers();
    select("live", "/g/Live", null);
    bridge.reply("check_install_state_remote", (a: Record<string, unknown>) =>
      a.installedVersion ? remote("installed-current", true) : remote("installed-unknown", true),
    );
    let seen: InstallStateCheck | null = null;
    function Probe() {
      seen = useInstallState();
      return null;
    }
    render(<Probe />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(seen!.installState).toBe("installed-current");
    expect(seen!.remoteVersion).toBe("2.0.0");
    // mount (explicit; the first poll joins it) + the check after the adopted version
    const atStart = bridge.callsOf("check_install_state_remote").length;
    expect(atStart).toBe(2);
    await act(() => vi.advanceTimersByTimeAsync(30000));
    expect(bridge.callsOf("check_install_state_remote")).toHaveLength(atStart + 1);
    act(() => installFixture({ installPath: "/other" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.callsOf("check_install_state_remote").at(-1)).toMatchObject({ installPath: "/other" });
  });
});

describe("the install store's check", () => {
  it("a check asked again while it runs is joined; only the latest target's answer is kept", async () => {
    select("live", "/g/Live", "2.0.0");
    const answers: ((answer: unknown) => void)[] = [];
    bridge.reply("check_install_state_remote", () => new Promise((resolve) => answers.push(resolve)));
    const first = refreshInstallState(true);
    const joined = refreshInstallState(false);
    expect(bridge.callsOf("check_install_state_remote")).toHaveLength(1);
    expect(useInstallStore.getState().checkLoading).toBe(true);
    select("live", "/g/Other", "2.0.0");
    const second = refreshInstallState(false);
    expect(bridge.callsOf("check_install_state_remote")).toHaveLength(2);
    // The later check answers first; the earlier one's late answer changes nothing.
    answers[1](remote("installed-current", true));
    await second;
    answers[0](remote("installed-outdated", false));
    await Promise.all([first, joined]);
    expect(useInstallStore.getState()).toMatchObject({ installState: "installed-current", checkedFor: "live\n/g/Other", checkLoading: false });
  });
});

describe("channel-state load", () => {
  const state = {
    installPaths: { live: "/g/Vexmoor/Live", LIVE: "/wrong" },
    installedManifests: { live: { version: "1.0.0", buildId: "updater", manifestHash: "" } },
  };

  it("takes the stored folder and version under the channel key as given", async () => {
    await loadChannelState("live", state, "home");
    expect(useInstallStore.getState()).toMatchObject({ installPath: "/g/Vexmoor/Live", installedVersion: "1.0.0" });
    expect(bridge.calls).toEqual([]);
  });

  it("recovers the default folder under the home folder when its files are valid", async () => {
    bridge.reply("path:resolve_directory", "/home/p").reply("check_install_state_remote", remote("installed-unknown", true));
    await loadChannelState("tc", state, "channel");
    expect(bridge.callsOf("check_install_state_remote")).toEqual([{ channel: "tc", installPath: "/home/p/Vexmoor/Test Center", installedVersion: null }]);
    expect(bridge.callsOf("set_install_path")).toEqual([{ channel: "tc", path: "/home/p/Vexmoor/Test Center" }]);
    expect(useInstallStore.getState()).toMatchObject({ installPath: "/home/p/Vexmoor/Test Center", installedVersion: null });
  });

  it("the selector clears what it does not find; Home start-up keeps it", async () => {
    bridge.reply("path:resolve_directory", "/home/p").reply("check_install_state_remote", remote("not-installed", false));
    select("live", "/kept", "9");
    await loadChannelState("tc", {}, "home");
    expect(useInstallStore.getState()).toMatchObject({ installPath: "/kept", installedVersion: "9" });
    await loadChannelState("tc", {}, "channel");
    expect(useInstallStore.getState()).toMatchObject({ installPath: null, installedVersion: null });
    expect(bridge.callsOf("set_install_path")).toHaveLength(0);
  });

  it("a failed state read clears both for the selector", async () => {
    select("live", "/kept", "9");
    bridge.fail("get_local_state", "Failed to open store: x");
    await loadChannelState("live", undefined, "channel");
    expect(useInstallStore.getState()).toMatchObject({ installPath: null, installedVersion: null });
    expect(getLogSnapshot().find((e) => e.message === "Failed to load channel state")?.level).toBe("error");
  });
});

describe("what the player does to the installation", () => {
  it("a folder chosen in the Library or adopted is recorded before it is shown; a refused adoption shows nothing", async () => {
    select("live", "/old/Live", "1.0.0");
    bridge.hold("set_install_path");
    const moved = moveInstallFolder("live", "/new/Live");
    expect(bridge.callsOf("set_install_path")).toEqual([{ channel: "live", path: "/new/Live" }]);
    expect(useInstallStore.getState().installPath).toBe("/old/Live");
    bridge.release("set_install_path");
    await moved;
    expect(useInstallStore.getState().installPath).toBe("/new/Live");

    bridge.fail("set_install_path", "State lock poisoned");
    await expect(adoptInstallFolder("live", "/legacy/Live")).rejects.toBe("State lock poisoned");
    expect(useInstallStore.getState().installPath).toBe("/new/Live");
    // Another channel's folder is recorded only.
    bridge.reply("set_install_path", null);
    await adoptInstallFolder("tc", "/legacy/TC");
    expect(useInstallStore.getState().installPath).toBe("/new/Live");
  });

  it("an uninstall clears the installation once the launcher has removed it, and only while its channel is selected", async () => {
    select("live", "/g/Live", "1.0.0");
    installFixture({ installState: "installed-current", installedManifest: { version: "1.0.0", buildId: "b", manifestHash: "h" } });
    bridge.hold("uninstall_channel");
    const first = uninstallInstallation("live", "/g/Live");
    expect(useInstallStore.getState()).toMatchObject({ installState: "installed-current", installedVersion: "1.0.0" });
    bridge.release("uninstall_channel");
    await first;
    expect(useInstallStore.getState()).toMatchObject({ installState: "not-installed", installedVersion: null, installedManifest: null, installPath: "/g/Live" });

    select("live", "/g/Live", "1.0.0");
    installFixture({ installState: "installed-current" });
    bridge.hold("uninstall_channel");
    const second = uninstallInstallation("live", "/g/Live");
    select("tc", "/g/TC", "3.0.0");
    bridge.release("uninstall_channel");
    await second;
    expect(useInstallStore.getState()).toMatchObject({ installState: "installed-current", installedVersion: "3.0.0", installPath: "/g/TC" });
  });

  it("only the install controller sets the install store", () => {
    // Every page module's source (tests included; the test support folder sets fixtures).
    const sources = import.meta.glob(["../**/*.{ts,tsx}", "!../test/**", "!**/node_modules/**"], {
      query: "?raw",
      import: "default",
      eager: true,
    }) as Record<string, string>;
    expect(Object.keys(sources).length).toBeGreaterThan(100);
    // A write: the store's writer or its own setState; in a page module, a test fixture too.
    const writes = (path: string, text: string) =>
      /\bwriteInstallStore\b|\buseInstallStore\b[^;]*\.setState\b/.test(text) || (!/\.test\.tsx?$/.test(path) && /\binstallFixture\b/.test(text));
    const writers = Object.keys(sources).filter((path) => path !== "../stores/installStore.ts" && writes(path, sources[path]));
    expect(writers).toEqual(["./installController.ts"]);
  });

  it("the store the page reads cannot be written through it, a cast included", () => {
    const reader = useInstallStore as unknown as StoreApi<InstallStoreState>;
    expect(Object.keys(reader).sort()).toEqual(["getInitialState", "getState", "subscribe"]);
    expect(reader.setState).toBeUndefined();
    expect(() => Object.assign(reader, { setState: () => {} })).toThrow(TypeError);
    // What its readers answer holds no function that could lead back to the store.
    const values = [...Object.values(reader.getState()), ...Object.values(reader.getInitialState())];
    expect(values.some((v) => typeof v === "function")).toBe(false);
    // It still follows the store the controller writes.
    const seen = vi.fn();
    const stop = reader.subscribe(seen);
    installFixture({ installPath: "/g/Live" });
    stop();
    expect(reader.getState().installPath).toBe("/g/Live");
    expect(seen).toHaveBeenCalledTimes(1);
    const { result } = renderHook(() => useInstallStore((s) => s.installPath));
    expect(result.current).toBe("/g/Live");
  });
});
