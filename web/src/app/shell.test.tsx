import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { FakeBridge } from "../test/fakeBridge";
import { setUpPage } from "../test/page";
import { location, renderAt, signInAs } from "../test/render";
import { useLauncherStore } from "../stores/launcherStore";
import { useToastStore } from "../stores/toastStore";
import { useAuthStore } from "../stores/authStore";
import { useDiagnosticsStore } from "../stores/diagnosticsStore";
import { MAINTENANCE_TEXT } from "./AppLayout";
import { mapLauncherConfig } from "../lib/api/launcher";

let bridge: FakeBridge;
setUpPage((fakes) => {
  bridge = fakes.bridge;
  // The API server never answers here.
  vi.spyOn(globalThis, "fetch").mockImplementation(() => new Promise(() => {}));
});

describe("routes and guards", () => {
  it("a signed-out player is sent to /auth", () => {
    renderAt("/library");
    expect(location()).toBe("/auth");
    expect(screen.getByText("Sign in to your account")).toBeInTheDocument();
  });

  it.each([
    [14, false, "/"],
    [15, true, "/debug"],
    [undefined, false, "/"],
  ])("admin level %s: Debug item shown %s, /debug ends at %s", (adminLevel, shown, path) => {
    signInAs({ adminLevel });
    renderAt("/debug");
    expect(location()).toBe(path);
    expect(screen.queryByRole("link", { name: "Debug" }) !== null).toBe(shown);
  });

  it("on any screen a running client that ended unseen is dropped by the periodic check", async () => {
    vi.useFakeTimers();
    useLauncherStore.getState().addRunningClient(5, "live");
    useLauncherStore.getState().setGameState("running");
    bridge.reply("validate_running_clients", 0).reply("get_game_state", { clients: [], lastExitCode: null, lastCrashed: false, lastCrashAt: null });
    signInAs();
    renderAt("/settings");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.callsOf("validate_running_clients")).toHaveLength(1);
    expect(useLauncherStore.getState()).toMatchObject({ clientCount: 0, gameState: "installed-current" });
    await act(() => vi.advanceTimersByTimeAsync(10000));
    expect(bridge.callsOf("validate_running_clients")).toHaveLength(1); // no client, no check
    vi.useRealTimers();
  });

  it("highlights Home only on exactly /", () => {
    signInAs();
    renderAt("/settings");
    expect(screen.getByRole("link", { name: "Settings" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByRole("link", { name: "Home" })).not.toHaveAttribute("aria-current");
  });

  it("Log out signs out and the guard sends the page to /auth", async () => {
    signInAs({ username: "", email: "p@x.io" });
    renderAt("/");
    expect(screen.getByTestId("sidebar-user")).toHaveTextContent("p@x.io");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Log out" })));
    expect(useAuthStore.getState().status).toBe("unauthenticated");
    expect(location()).toBe("/auth");
    expect(bridge.callsOf("save_auth_tokens")).toEqual([{ accessToken: null, refreshToken: null, expiresAt: null }]);
  });

  it("signing in on /auth goes to /", () => {
    renderAt("/auth");
    act(() => signInAs());
    expect(location()).toBe("/");
  });
});

describe("title bar", () => {
  it("shows the version and drives the window", async () => {
    bridge.reply("window:is_maximized", true);
    act(() => useDiagnosticsStore.getState().setLauncherVersion("0.2.4"));
    signInAs();
    renderAt("/");
    expect(screen.getByTestId("launcher-version")).toHaveTextContent("VER: 0.2.4");
    fireEvent.click(screen.getByRole("button", { name: "Minimize" }));
    fireEvent.click(screen.getByRole("button", { name: "Maximize" }));
    fireEvent.click(screen.getAllByRole("button", { name: "Close" })[0]);
    await vi.waitFor(() => expect(bridge.calls.map((c) => c.cmd)).toEqual(expect.arrayContaining(["window:minimize", "window:unmaximize", "window:close"])));
    expect(bridge.callsOf("window:maximize")).toEqual([]);
  });

  it("a press on the bar drags the window, a double press maximises, a press on a button does neither", async () => {
    signInAs();
    renderAt("/");
    const bar = screen.getByText("Vexmoor");
    fireEvent.mouseDown(bar, { button: 0, detail: 1 });
    fireEvent.mouseDown(bar, { button: 0, detail: 2 });
    fireEvent.mouseDown(screen.getByRole("button", { name: "Minimize" }), { button: 0, detail: 1 });
    await vi.waitFor(() => expect(bridge.callsOf("window:internal_toggle_maximize")).toHaveLength(1));
    expect(bridge.callsOf("window:start_dragging")).toHaveLength(1);
  });
});

describe("banners and toasts", () => {
  it("maintenance wins over a degraded service; the warning can be dismissed", () => {
    signInAs();
    useLauncherStore.setState({ serviceStatus: [{ service: "Login", status: "degraded" }] });
    const view = renderAt("/");
    expect(screen.getByText("Login is experiencing issues.")).toBeInTheDocument();
    act(() => useLauncherStore.getState().setConfig(mapLauncherConfig({ status: "maintenance" })));
    expect(screen.getByText(MAINTENANCE_TEXT)).toBeInTheDocument();
    expect(screen.queryByText("Login is experiencing issues.")).toBeNull();
    expect(screen.queryByRole("button", { name: "Dismiss" })).toBeNull();
    act(() => useLauncherStore.getState().setConfig(null));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByText("Login is experiencing issues.")).toBeNull();
    view.unmount();
  });

  it("toasts show oldest first as plain text and go on Dismiss", () => {
    signInAs();
    renderAt("/");
    act(() => {
      useToastStore.getState().addToast("success", "<b>saved</b>");
      useToastStore.getState().addToast("error", "failed");
    });
    const toasts = screen.getAllByText(/saved|failed/);
    expect(toasts.map((t) => t.textContent)).toEqual(["<b>saved</b>", "failed"]);
    fireEvent.click(screen.getAllByRole("button", { name: "Dismiss" })[0]);
    expect(screen.queryByText("<b>saved</b>")).toBeNull();
  });
});
