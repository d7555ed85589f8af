import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { getLogSnapshot } from "../../lib/logger";
import { useDiagnosticsStore } from "../../stores/diagnosticsStore";
import { installFixture } from "../../test/installFixture";
import { useLauncherStore } from "../../stores/launcherStore";
import { useToastStore } from "../../stores/toastStore";
import { type FakeBridge } from "../../test/fakeBridge";
import { json, type FakeFetch } from "../../test/fakeFetch";
import { renderAt, signInAs, location } from "../../test/render";
import { gameLoginHost } from "../../lib/config";
import { SupportScreen } from "./SupportScreen";
import { formatAge } from "./supportText";
import { LAUNCH_FIRST_TEXT } from "./MigrationPanel";
import { setUpPage } from "../../test/page";

let bridge: FakeBridge;
let api: FakeFetch;
setUpPage((fakes) => ({ bridge, api } = fakes));

const flush = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });

async function show() {
  const view = render(<SupportScreen />);
  await flush();
  return view;
}

const toasts = () => useToastStore.getState().toasts.map((t) => [t.type, t.message]);
const logs = (module: string) => getLogSnapshot().filter((e) => e.module === module).map((e) => [e.level, e.message]);
const rowValue = (label: string) => screen.getByText(label).nextElementSibling?.textContent;
const click = (name: string | RegExp) => act(async () => fireEvent.click(screen.getByRole("button", { name })));

const LEGACY = {
  present: true,
  items: [
    { name: "config.json", kind: "file", path: "/home/p/.config/Vexmoor/config.json" },
    { name: "Live", kind: "dir", path: "/home/p/.config/Vexmoor/Live" },
  ],
};

describe("System Information", () => {
  it("shows the launcher's environment record", async () => {
    bridge.reply("get_environment_info", {
      launcherVersion: "0.2.4",
      osName: "Linux",
      osVersion: "6.1.0",
      osArch: "x86_64",
      selectedChannel: "live",
      installPath: "/games/Vexmoor/Live",
      manifestVersion: "1.4.0",
      buildId: "b-77",
    });
    await show();
    expect(rowValue("Launcher Version")).toBe("0.2.4");
    expect(rowValue("OS")).toBe("Linux 6.1.0 (x86_64)");
    expect(rowValue("Channel")).toBe("Live");
    expect(rowValue("Install Path")).toBe("/games/Vexmoor/Live");
    expect(rowValue("Game Version")).toBe("1.4.0");
    expect(rowValue("Build ID")).toBe("b-77");
  });

  it("falls back to the stores, then to the fixed texts, and drops an empty build id", async () => {
    bridge.fail("get_environment_info", "boom");
    useDiagnosticsStore.getState().setLauncherVersion("0.2.3");
    useDiagnosticsStore.getState().setChannelInfo("Live (info)");
    const view = await show();
    expect(rowValue("Launcher Version")).toBe("0.2.3");
    expect(rowValue("OS")).toBe(navigator.platform || navigator.userAgent);
    expect(rowValue("Channel")).toBe("Live (info)");
    expect(rowValue("Install Path")).toBe("Not set");
    expect(rowValue("Game Version")).toBe("N/A");
    expect(screen.queryByText("Build ID")).toBeNull();
    view.unmount();

    bridge.reply("get_environment_info", { launcherVersion: "0.2.4", osName: "Linux", osVersion: "6", osArch: "x86_64", selectedChannel: null, installPath: null, manifestVersion: null, buildId: "" });
    useLauncherStore.getState().selectChannel("tc");
    installFixture({ installPath: "/g/TC" });
    installFixture({ installedVersion: "1.3.9" });
    await show();
    expect(rowValue("Channel")).toBe("Test Center");
    expect(rowValue("Install Path")).toBe("/g/TC");
    expect(rowValue("Game Version")).toBe("1.3.9");
    expect(screen.queryByText("Build ID")).toBeNull();
  });
});

describe("Finalise Migration", () => {
  it("is absent when nothing is left, and when the inspection fails", async () => {
    bridge.reply("inspect_legacy_appdata", { present: false, items: [] });
    const view = await show();
    expect(screen.queryByText("Finalise Migration")).toBeNull();
    view.unmount();

    bridge.reply("inspect_legacy_appdata", LEGACY).fail("get_local_state", "state unreadable");
    await show();
    expect(screen.queryByText("Finalise Migration")).toBeNull();
    expect(logs("support")).toEqual([["warn", "Legacy inspect failed: state unreadable"]]);
  });

  it("lists the leftovers but offers no clean-up before a first launch", async () => {
    bridge.reply("inspect_legacy_appdata", LEGACY).reply("get_local_state", { hasLaunchedFromTauri: false });
    await show();
    expect(screen.getByText("Will be removed (2)")).toBeInTheDocument();
    expect(screen.getByText("Live").closest("li")).toHaveAttribute("title", "/home/p/.config/Vexmoor/Live");
    expect(screen.getByText(LAUNCH_FIRST_TEXT)).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Clean Up|cleanup/ })).toBeNull();
  });

  it("arms on the first click, stays armed however long it waits, and cleans up on the second", async () => {
    vi.useFakeTimers();
    let inspections = 0;
    bridge
      .reply("inspect_legacy_appdata", () => (++inspections === 1 ? LEGACY : { present: false, items: [] }))
      .reply("get_local_state", { hasLaunchedFromTauri: true })
      .hold("cleanup_legacy_appdata");
    await show();
    await click("Finalise & Clean Up");
    expect(bridge.callsOf("cleanup_legacy_appdata")).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(10 * 60 * 1000));
    await click("Confirm cleanup?");
    expect(bridge.callsOf("cleanup_legacy_appdata")).toHaveLength(1);
    expect(screen.getByRole("button", { name: /Removing\.\.\./ })).toBeDisabled();
    await act(async () => bridge.release("cleanup_legacy_appdata", { removed: ["config.json", "Live"], failed: [] }));
    await flush();
    expect(toasts()).toEqual([["success", "Removed 2 legacy items."]]);
    expect(logs("support")).toContainEqual(["info", "Legacy cleanup result: removed=config.json,Live failed="]);
    expect(screen.queryByText("Finalise Migration")).toBeNull();
  });

  it("a partial removal names the failures and keeps what is left; a failed command leaves the button usable", async () => {
    let inspections = 0;
    const left = { present: true, items: [LEGACY.items[1]] };
    bridge
      .reply("inspect_legacy_appdata", () => (++inspections === 1 ? LEGACY : left))
      .reply("get_local_state", { hasLaunchedFromTauri: true })
      .reply("cleanup_legacy_appdata", { removed: ["config.json"], failed: ["Live"] });
    await show();
    await click("Finalise & Clean Up");
    await click("Confirm cleanup?");
    await flush();
    expect(toasts()).toEqual([["error", "Removed 1, but 1 failed (Live). Close any old launcher processes and try again."]]);
    expect(screen.getByText("Will be removed (1)")).toBeInTheDocument();

    bridge.fail("cleanup_legacy_appdata", "Access denied");
    await click("Finalise & Clean Up");
    await click("Confirm cleanup?");
    await flush();
    expect(toasts()[1]).toEqual(["error", "Cleanup failed: Access denied"]);
    expect(logs("support")).toContainEqual(["error", "Legacy cleanup failed"]);
    expect(screen.getByRole("button", { name: "Finalise & Clean Up" })).toBeEnabled();
  });

  it("leaving the screen forgets the armed state", async () => {
    bridge.reply("inspect_legacy_appdata", LEGACY).reply("get_local_state", { hasLaunchedFromTauri: true });
    const view = await show();
    await click("Finalise & Clean Up");
    expect(screen.getByRole("button", { name: "Confirm cleanup?" })).toBeInTheDocument();
    view.unmount();
    await show();
    expect(screen.getByRole("button", { name: "Finalise & Clean Up" })).toBeInTheDocument();
  });
});

describe("Network Test", () => {
  const apiAnswers = {
    ok: () => json(200, { status: "ok" }),
    "503": () => json(503, { message: "down" }),
    refused: () => {
      throw new TypeError("Load failed");
    },
  };
  const gameAnswers = {
    reachable: (b: FakeBridge) => b.reply("test_game_connection", { reachable: true, latencyMs: 23, error: null }),
    unreachable: (b: FakeBridge) => b.reply("test_game_connection", { reachable: false, latencyMs: 8000, error: "Request timed out" }),
    failed: (b: FakeBridge) => b.fail("test_game_connection", "ping not found"),
  };
  const cases: [keyof typeof apiAnswers, keyof typeof gameAnswers, RegExp, RegExp, boolean][] = [
    ["ok", "reachable", /^API Server — \d+ms \(HTTP 200\)$/, /^Game Login Server — 23ms$/, false],
    ["503", "reachable", /^API Server — HTTP 503 \(\d+ms\)$/, /^Game Login Server — 23ms$/, true],
    ["refused", "unreachable", /^API Server — Load failed \(\d+ms\)$/, /^Game Login Server — Request timed out \(8000ms\)$/, true],
    ["ok", "failed", /^API Server — \d+ms \(HTTP 200\)$/, /^Game Login Server — ping not found \(0ms\)$/, true],
  ];

  it.each(cases)("API %s, game server %s", async (apiCase, gameCase, apiRow, gameRow, trouble) => {
    api.route("GET", "/status", apiAnswers[apiCase]);
    gameAnswers[gameCase](bridge);
    await show();
    await click("Test Connection");
    await flush();
    expect(screen.getByTestId("api-result").textContent).toMatch(apiRow);
    expect(screen.getByTestId("api-result")).toHaveAttribute("data-good", String(apiCase === "ok"));
    expect(screen.getByTestId("game-result").textContent).toMatch(gameRow);
    expect(screen.getByTestId("game-result")).toHaveAttribute("data-good", String(gameCase === "reachable"));
    expect(screen.queryByText("Troubleshooting") !== null).toBe(trouble);
    const status = api.requests.find((r) => r.path === "/status")!;
    expect(status.method).toBe("GET");
    expect(status.headers).toEqual({});
    const net = logs("network-test");
    if (apiCase === "refused") expect(net).toContainEqual(["error", "API check failed"]);
    else expect(net.some(([level, m]) => level === "info" && /^API check: (200|503) in \d+ms$/.test(m))).toBe(true);
    if (gameCase === "failed") expect(net).toContainEqual(["error", "Game server check failed"]);
  });

  it("a request failing without a message reads Connection failed", async () => {
    api.route("GET", "/status", () => {
      throw new TypeError("");
    });
    bridge.reply("test_game_connection", { reachable: false, latencyMs: 0, error: null });
    await show();
    await click("Test Connection");
    await flush();
    expect(screen.getByTestId("api-result").textContent).toMatch(/^API Server — Connection failed \(\d+ms\)$/);
    expect(screen.getByTestId("game-result").textContent).toBe("Game Login Server — Connection failed (0ms)");
  });

  it("shows Testing... while the checks run and clears the last results on a new test", async () => {
    api.route("GET", "/status", () => json(200, {}));
    bridge.reply("test_game_connection", { reachable: true, latencyMs: 5, error: null });
    await show();
    await click("Test Connection");
    await flush();
    bridge.hold("test_game_connection");
    await click("Test Connection");
    expect(screen.getByRole("button", { name: /Testing\.\.\./ })).toBeDisabled();
    expect(screen.queryByTestId("api-result")).toBeNull();
    await act(async () => bridge.release("test_game_connection", { reachable: true, latencyMs: 7, error: null }));
    await flush();
    expect(screen.getByTestId("game-result").textContent).toBe("Game Login Server — 7ms");
    expect(screen.getByRole("button", { name: "Test Connection" })).toBeEnabled();
  });

  it.each([
    ["no channel selected: the LIVE record's host", null, [{ name: "live", label: "Live", enabled: true, serverStatus: "online", gameHost: "10.1.1.1", gamePort: 14000 }], "LIVE", "10.1.1.1", 14000, "launcherConfig"],
    ["a record without a host: the built-in server", "tc", [{ name: "tc", label: "TC", enabled: true, serverStatus: "online" }], "tc", null, 14453, "fallback"],
    ["an unknown channel: LIVE's built-in server", "qa", [], "qa", null, 14453, "fallback"],
  ] as const)("%s", async (_name, selected, channels, channel, host, port, source) => {
    useLauncherStore.getState().selectChannel(selected);
    useLauncherStore.getState().setChannels([...channels] as never);
    api.route("GET", "/status", () => json(200, {}));
    bridge.reply("test_game_connection", { reachable: true, latencyMs: 1, error: null });
    await show();
    await click("Test Connection");
    await flush();
    const expectedHost = host ?? gameLoginHost();
    expect(bridge.callsOf("test_game_connection")).toEqual([{ host: expectedHost, port }]);
    expect(logs("network-test")).toContainEqual([
      "info",
      `Game check: ${channel} → ping ${expectedHost} (game port ${port} — not used, kept for log context; source: ${source})`,
    ]);
  });
});

describe("Recent Errors", () => {
  it("shows the empty text, or the records with their count", async () => {
    const view = await show();
    expect(screen.getByText("No recent errors. Everything is running smoothly.")).toBeInTheDocument();
    view.unmount();
    useDiagnosticsStore.getState().addError({ errorCode: "E_PATCH", message: "<b>disk</b> full", timestamp: "2024-05-01T10:00:00Z" });
    await show();
    expect(screen.getByText("Recent Errors (1)")).toBeInTheDocument();
    expect(screen.getByText("E_PATCH")).toBeInTheDocument();
    expect(screen.getByText("<b>disk</b> full")).toBeInTheDocument();
  });
});

describe("Diagnostics", () => {
  it("export: a cancelled dialog does nothing; a chosen path is exported and announced", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1714557600000);
    bridge.reply("dialog:save", null);
    await show();
    await click("Export Diagnostics");
    expect(bridge.callsOf("dialog:save")).toEqual([
      { defaultPath: "vexmoor-diagnostics-1714557600000.zip", filters: [{ name: "Zip Archive", extensions: ["zip"] }] },
    ]);
    expect(bridge.callsOf("export_diagnostics")).toEqual([]);
    expect(toasts()).toEqual([]);

    bridge.reply("dialog:save", "/home/p/d.zip").reply("export_diagnostics", "/home/p/d.zip");
    await click("Export Diagnostics");
    await flush();
    expect(bridge.callsOf("export_diagnostics")).toEqual([{ outputPath: "/home/p/d.zip" }]);
    expect(toasts()).toEqual([["success", "Diagnostics saved to /home/p/d.zip"]]);
    expect(logs("support")).toContainEqual(["info", "Diagnostics exported to /home/p/d.zip"]);

    bridge.fail("export_diagnostics", "Failed to create zip file: denied");
    await click("Export Diagnostics");
    await flush();
    expect(toasts()[1]).toEqual(["error", "Export failed: Failed to create zip file: denied"]);
    expect(logs("support")).toContainEqual(["error", "Export diagnostics failed"]);
  });

  it("clear cache and open logs report success and failure", async () => {
    bridge.fail("open_logs_folder", "no handler");
    await show();
    await click("Clear Cache");
    await click("Open Logs Folder");
    await flush();
    bridge.fail("clear_all_cache", "busy");
    await click("Clear Cache");
    await flush();
    expect(toasts()).toEqual([
      ["success", "Cache cleared successfully"],
      ["error", "Failed to open logs: no handler"],
      ["error", "Failed to clear cache: busy"],
    ]);
    expect(logs("support")).toEqual([
      ["info", "Cache cleared"],
      ["error", "Open logs folder failed"],
      ["error", "Clear cache failed"],
    ]);
  });

  it("the busy mark follows the latest action and is cleared only by that action", async () => {
    bridge.hold("clear_all_cache").hold("test_session_storage");
    await show();
    await click("Clear Cache");
    expect(screen.getByRole("button", { name: "Clear Cache" })).toBeDisabled();
    await click("Test Session Storage");
    expect(screen.getByRole("button", { name: "Clear Cache" })).toBeEnabled();
    expect(screen.getByRole("button", { name: "Test Session Storage" })).toBeDisabled();
    await act(async () => bridge.release("clear_all_cache"));
    await flush();
    expect(screen.getByRole("button", { name: "Test Session Storage" })).toBeDisabled();
    await act(async () => bridge.release("test_session_storage", { ok: true, path: "/p", authFileExists: false }));
    await flush();
    expect(screen.getByRole("button", { name: "Test Session Storage" })).toBeEnabled();
  });

  it("session storage: a passing, a failing and a failed probe", async () => {
    bridge.reply("test_session_storage", {
      ok: true,
      path: "/home/p/.config/Vexmoor/launcher-write-probe.tmp",
      authFileExists: true,
      authFileModifiedAt: "2024-05-01T10:00:00+00:00",
      authFileAgeSeconds: 7200,
      stage: null,
      error: null,
    });
    await show();
    await click("Test Session Storage");
    await flush();
    const result = () => screen.getByTestId("storage-result").textContent;
    expect(result()).toContain("Session storage is working");
    expect(result()).toContain("Path: /home/p/.config/Vexmoor/launcher-write-probe.tmp");
    expect(result()).toContain("Saved session file: present (last updated 2h ago)");
    expect(toasts()).toEqual([["success", "Session storage is working — writes succeeded."]]);
    expect(getLogSnapshot().at(-1)).toMatchObject({
      level: "info",
      message: "Session storage probe passed",
      data: { path: "/home/p/.config/Vexmoor/launcher-write-probe.tmp", authFileExists: true },
    });

    bridge.reply("test_session_storage", { ok: false, path: "/x/probe", authFileExists: false, stage: "write", error: "Permission denied\nline two" });
    await click("Test Session Storage");
    await flush();
    expect(result()).toContain("Session storage failed at stage: write");
    expect(result()).toContain("not found — no session has been written yet");
    expect(result()).toContain("Details: Permission denied\nline two");
    expect(toasts()[1]).toEqual([
      "error",
      "Session storage test failed: The launcher was not allowed to use these files. Check the folder's permissions, or choose a folder you own. Details: Permission denied\nline two",
    ]);
    expect(logs("support").at(-1)).toEqual(["warn", "Session storage probe failed"]);

    bridge.fail("test_session_storage", "bridge gone");
    await click("Test Session Storage");
    await flush();
    expect(result()).toContain("Session storage failed at stage: invoke");
    expect(result()).not.toContain("Path:");
    expect(result()).toContain("Details: bridge gone");
    expect(toasts()[2]).toEqual(["error", "Session storage test failed: bridge gone"]);
    expect(logs("support").at(-1)).toEqual(["error", "Session storage probe invoke error"]);
  });

  it.each([
    [null, "unknown"],
    [0, "0s ago"],
    [59, "59s ago"],
    [60, "1m ago"],
    [3599, "59m ago"],
    [3600, "1h ago"],
    [86399, "23h ago"],
    [86400, "1d ago"],
    [200000, "2d ago"],
  ])("an age of %s seconds reads %s", (seconds, text) => {
    expect(formatAge(seconds)).toBe(text);
  });

  it("reset: arms, waits without expiring, resets on the second click and clears the recent errors", async () => {
    vi.useFakeTimers();
    useDiagnosticsStore.getState().addError({ errorCode: "E", message: "m", timestamp: "2024-05-01T10:00:00Z" });
    bridge.hold("reset_launcher_state");
    await show();
    await click("Reset State");
    expect(bridge.callsOf("reset_launcher_state")).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(30 * 60 * 1000));
    await click("Confirm Reset?");
    expect(bridge.callsOf("reset_launcher_state")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Confirm Reset?" })).toBeDisabled();
    await act(async () => bridge.release("reset_launcher_state"));
    await flush();
    expect(useDiagnosticsStore.getState().recentErrors).toEqual([]);
    expect(toasts()).toEqual([["info", "Launcher state has been reset"]]);
    expect(logs("support")).toContainEqual(["info", "Launcher state reset"]);
    expect(screen.getByRole("button", { name: "Reset State" })).toBeEnabled();

    bridge.fail("reset_launcher_state", "State lock poisoned: x");
    await click("Reset State");
    await click("Confirm Reset?");
    await flush();
    expect(toasts()[1]).toEqual(["error", "Reset failed: State lock poisoned: x"]);
    expect(screen.getByRole("button", { name: "Reset State" })).toBeEnabled();
  });

  it("pressing Reset State once and leaving the screen forgets the armed state", async () => {
    signInAs();
    renderAt("/support");
    await flush();
    await click("Reset State");
    expect(screen.getByRole("button", { name: "Confirm Reset?" })).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole("link", { name: "Home" })));
    expect(location()).toBe("/");
    await act(async () => fireEvent.click(screen.getByRole("link", { name: "Support" })));
    await flush();
    expect(screen.getByRole("button", { name: "Reset State" })).toBeInTheDocument();
    expect(bridge.callsOf("reset_launcher_state")).toEqual([]);
  });
});
