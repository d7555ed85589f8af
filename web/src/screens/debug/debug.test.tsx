import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { getLogSnapshot, logger } from "../../lib/logger";
import { useAuthStore } from "../../stores/authStore";
import { useLauncherStore } from "../../stores/launcherStore";
import type { FakeBridge } from "../../test/fakeBridge";
import { tokenWith } from "../../test/fakeFetch";
import { location, renderAt, signInAs } from "../../test/render";
import { setUpPage } from "../../test/page";
import { DebugConsole } from "./DebugScreen";
import { maskTokens, TOKEN_MASK } from "./mask";

let bridge: FakeBridge;
let clipboard: string[];

setUpPage(
  (fakes) => {
    bridge = fakes.bridge;
    clipboard = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: (t: string) => (clipboard.push(t), Promise.resolve()) },
    });
  },
  { unknownCommand: "reject" },
);

const flush = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
const tab = (name: string) => act(async () => fireEvent.click(screen.getByRole("tab", { name })));
const click = (name: string) => act(async () => fireEvent.click(screen.getByRole("button", { name })));

async function show() {
  const view = render(<DebugConsole />);
  await flush();
  return view;
}

// Secrets in every place the console could pick them up: the session store, the launcher's kept
// state and command answers.
const ACCESS = tokenWith({ sub: "u1", username: "staffer", adminLevel: 20 });
const REFRESH = "refresh-secret-7f3a9c";
const KEPT = { selectedChannel: "live", auth: { accessToken: ACCESS, refreshToken: REFRESH, expiresAt: 1900000000 } };

describe("Live Logs", () => {
  it("starts from the ring, follows new entries and keeps the newest 500", async () => {
    for (let i = 0; i < 499; i++) logger.info("boot", `line ${i}`);
    await show();
    expect(screen.getByTestId("log-count")).toHaveTextContent("499 entries");
    await act(async () => {
      logger.info("boot", "line 499");
      logger.info("boot", "line 500");
    });
    const rows = screen.getAllByTestId("log-row");
    expect(rows).toHaveLength(500);
    expect(rows[0]).toHaveTextContent("line 1");
    expect(rows[499]).toHaveTextContent("line 500");
  });

  it("filters by text and level, counts the total, and copies only what it shows", async () => {
    logger.info("patch", "Downloading");
    logger.error("launch", "Patch failed here", { code: 7 });
    logger.warn("auth", "slow refresh");
    logger.error("auth", "no token", { accessToken: "abc-secret-token" });
    await show();
    await act(async () => fireEvent.change(screen.getByPlaceholderText("Filter logs..."), { target: { value: "patch" } }));
    expect(screen.getAllByTestId("log-row")).toHaveLength(2);
    await act(async () => fireEvent.change(screen.getByRole("combobox", { name: "Level" }), { target: { value: "error" } }));
    const rows = screen.getAllByTestId("log-row");
    expect(rows).toHaveLength(1);
    expect(rows[0]).toHaveTextContent('ERRORlaunchPatch failed here{"code":7}');
    expect(screen.getByTestId("log-count")).toHaveTextContent("1 entries (4 total)");
    await click("Copy logs");
    const entry = getLogSnapshot()[1];
    expect(clipboard).toEqual([`${entry.timestamp} [ERROR] [launch] Patch failed here {"code":7}`]);

    await act(async () => fireEvent.change(screen.getByPlaceholderText("Filter logs..."), { target: { value: "" } }));
    expect(screen.getByTestId("log-count")).toHaveTextContent("2 entries (4 total)");
    expect(document.body.textContent).not.toContain("abc-secret-token");
  });

  it("shows the time of day, toggles auto-scroll, and clear empties only the view", async () => {
    logger.info("auth", "hello");
    await show();
    const time = getLogSnapshot()[0].timestamp.slice(11, 23);
    expect(screen.getByTestId("log-row")).toHaveTextContent(`${time}INFOauthhello`);
    expect(screen.getByText("AUTO-SCROLL")).toBeInTheDocument();
    await click("Auto-scroll ON");
    expect(screen.getByText("PAUSED")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Auto-scroll OFF" })).toBeInTheDocument();

    await click("Clear logs");
    expect(screen.getByText("No log entries")).toBeInTheDocument();
    await tab("State");
    await tab("Live Logs");
    expect(screen.getAllByTestId("log-row")).toHaveLength(1);
    expect(screen.getByText("AUTO-SCROLL")).toBeInTheDocument();
  });
});

describe("State", () => {
  it("shows the stores and the persisted state with every token masked, also in Copy All", async () => {
    vi.useFakeTimers();
    signInAs({ username: "staffer", adminLevel: 20, roles: ["admin"] }, ACCESS, REFRESH);
    useLauncherStore.getState().setChannels([
      { name: "live", label: "Live", enabled: true, serverStatus: "online" },
      { name: "dev", label: "Dev", enabled: false, serverStatus: "offline" },
    ]);
    bridge.reply("get_local_state", KEPT);
    const view = await show();
    await tab("State");
    await flush();
    const text = () => view.container.textContent ?? "";
    expect(text()).toContain("Live store state (refreshes every 1s)");
    for (const title of ["Auth", "Launcher", "Install", "Download", "Diagnostics", "Launcher State (persisted)"])
      expect(screen.getByRole("heading", { name: title })).toBeInTheDocument();
    expect(text()).toContain('"hasAccessToken": true');
    expect(text()).toContain('"dev (disabled)"');
    expect(text()).toContain(TOKEN_MASK);
    expect(view.container.innerHTML).not.toContain(ACCESS);
    expect(view.container.innerHTML).not.toContain(REFRESH);

    await click("Copy All");
    const copied = JSON.parse(clipboard[0]);
    expect(Object.keys(copied)).toEqual(["Auth", "Launcher", "Install", "Download", "Diagnostics", "Launcher State (persisted)"]);
    expect(copied.Auth).toEqual({
      status: "authenticated",
      user: { id: "u1", username: "staffer", adminLevel: 20, roles: ["admin"] },
      hasAccessToken: true,
      hasRefreshToken: true,
    });
    expect(copied["Launcher State (persisted)"].auth).toEqual({ accessToken: TOKEN_MASK, refreshToken: TOKEN_MASK, expiresAt: 1900000000 });
    expect(clipboard[0]).not.toContain(ACCESS);
    expect(clipboard[0]).not.toContain(REFRESH);

    // Redrawn from the stores within a second.
    await act(async () => useLauncherStore.getState().selectChannel("tc"));
    expect(text()).not.toContain('"selectedChannel": "tc"');
    await act(async () => vi.advanceTimersByTime(1000));
    expect(text()).toContain('"selectedChannel": "tc"');
  });

  it("a failed get_local_state only hides the persisted section", async () => {
    bridge.fail("get_local_state", "State lock poisoned: x");
    await show();
    await tab("State");
    await flush();
    expect(screen.getByRole("heading", { name: "Auth" })).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "Launcher State (persisted)" })).toBeNull();
  });

  it("masks at any depth and leaves absent and null tokens alone", () => {
    expect(
      maskTokens({ a: [{ accessToken: "x", refreshToken: null }], b: { c: { refreshToken: "y" } }, accessToken: 5 }),
    ).toEqual({ a: [{ accessToken: TOKEN_MASK, refreshToken: null }], b: { c: { refreshToken: TOKEN_MASK } }, accessToken: 5 });
  });
});

describe("Commands", () => {
  const entries = () => screen.queryAllByTestId("history-entry");
  const typeName = (name: string) => act(async () => fireEvent.change(screen.getByLabelText("Command name"), { target: { value: name } }));
  const typeArgs = (args: string) => act(async () => fireEvent.change(screen.getByLabelText("Arguments"), { target: { value: args } }));

  async function openCommands() {
    const view = await show();
    await tab("Commands");
    return view;
  }

  it("runs a typed command with its arguments, by button and by Enter", async () => {
    bridge.reply("check_disk_space", (args: Record<string, unknown>) => ({ availableBytes: 10, sufficient: true, path: args.path }));
    await openCommands();
    expect(screen.getByText("Run a command to see results")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Run" })).toBeDisabled();
    await typeName("check_disk_space");
    await typeArgs('{"path": "/g", "requiredBytes": 5}');
    await click("Run");
    await flush();
    expect(bridge.callsOf("check_disk_space")).toEqual([{ path: "/g", requiredBytes: 5 }]);
    const [entry] = entries();
    expect(within(entry).getByText('check_disk_space({"path":"/g","requiredBytes":5})')).toBeInTheDocument();
    expect(entry.querySelector("pre")!.textContent).toBe(JSON.stringify({ availableBytes: 10, sufficient: true, path: "/g" }, null, 2));
    expect(getLogSnapshot().at(-1)).toMatchObject({ level: "debug", module: "debug-cmd", message: "Invoked check_disk_space" });

    await act(async () => fireEvent.keyDown(screen.getByLabelText("Command name"), { key: "Enter" }));
    await flush();
    expect(bridge.callsOf("check_disk_space")).toHaveLength(2);
  });

  it("a quick button sends empty arguments; an answer of nothing reads null; failures are red", async () => {
    bridge.reply("get_game_state", null);
    await openCommands();
    await typeArgs("{not json");
    await click("Get Game State");
    await flush();
    expect(bridge.callsOf("get_game_state")).toEqual([{}]);
    expect(within(entries()[0]).getByText("get_game_state({})")).toBeInTheDocument();
    expect(entries()[0].querySelector("pre")!.textContent).toBe("null");

    await typeName(" get_game_state");
    await typeArgs("{}");
    await click("Run");
    await flush();
    expect(bridge.calls.at(-1)).toEqual({ cmd: " get_game_state", args: {} });
    const failed = entries()[0].querySelector("pre")!;
    expect(failed.textContent).toBe("Command  get_game_state not found");
    expect(failed.className).toContain("text-status-error");
    expect(getLogSnapshot().filter((e) => e.module === "debug-cmd")).toHaveLength(1);
  });

  it("arguments that are not JSON are refused without invoking anything", async () => {
    await openCommands();
    await typeName("start_patch");
    await typeArgs("{channel: 'LIVE'}");
    const before = bridge.calls.length;
    await click("Run");
    expect(bridge.calls.length).toBe(before);
    expect(within(entries()[0]).getByText("start_patch")).toBeInTheDocument();
    expect(entries()[0].querySelector("pre")!.textContent).toBe("Invalid JSON args");
  });

  it("keeps the newest 50 entries of any kind", async () => {
    bridge.reply("get_environment_info", { osName: "Linux" });
    await openCommands();
    await typeName("x");
    await typeArgs("nope");
    // The buttons are looked up once: a query by role over a growing history costs more than
    // the clicks themselves.
    const run = screen.getByRole("button", { name: "Run" });
    const quick = screen.getByRole("button", { name: "Get Environment Info" });
    for (let i = 0; i < 30; i++) await act(async () => fireEvent.click(run));
    for (let i = 0; i < 30; i++) {
      await act(async () => fireEvent.click(quick));
      await flush();
    }
    const list = entries();
    expect(list).toHaveLength(50);
    expect(list.filter((e) => e.textContent!.includes("Invalid JSON args"))).toHaveLength(20);
    expect(list[0]).toHaveTextContent("get_environment_info({})");
    expect(list[49]).toHaveTextContent("Invalid JSON args");
  });

  it("never shows or logs a token: answers, typed arguments and the debug log line", async () => {
    signInAs({ adminLevel: 20 }, ACCESS, REFRESH);
    bridge.reply("get_local_state", KEPT).reply("save_auth_tokens", null);
    const view = await openCommands();
    await click("Get Local State");
    await flush();
    await typeName("save_auth_tokens");
    await typeArgs(JSON.stringify({ accessToken: ACCESS, refreshToken: REFRESH, expiresAt: null }));
    await click("Run");
    await flush();
    expect(bridge.callsOf("save_auth_tokens")).toEqual([{ accessToken: ACCESS, refreshToken: REFRESH, expiresAt: null }]);
    await tab("Live Logs");
    for (const secret of [ACCESS, REFRESH]) {
      expect(view.container.innerHTML).not.toContain(secret);
      expect(JSON.stringify(getLogSnapshot())).not.toContain(secret);
    }
    await click("Copy logs");
    expect(clipboard[0]).toContain("Invoked get_local_state");
    expect(clipboard[0]).not.toContain(REFRESH);
  });

  it("the history is dropped when another tab is shown", async () => {
    await openCommands();
    await typeName("x");
    await typeArgs("?");
    await click("Run");
    expect(entries()).toHaveLength(1);
    await tab("Live Logs");
    await tab("Commands");
    expect(entries()).toHaveLength(0);
  });
});

describe("the route", () => {
  it.each([
    [14, "/"],
    [15, "/debug"],
  ])("admin level %s ends at %s", async (adminLevel, path) => {
    signInAs({ adminLevel });
    renderAt("/debug");
    await flush();
    expect(location()).toBe(path);
    expect(screen.queryByText("Debug Console") !== null).toBe(path === "/debug");
    if (path === "/debug") expect(screen.getByRole("tab", { name: "Live Logs" })).toHaveAttribute("aria-selected", "true");
  });
});

// Keeps the session store honest across tests.
afterEach(() => useAuthStore.getState().setUnauthenticated());
