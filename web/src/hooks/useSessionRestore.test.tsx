import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { type FakeBridge } from "../test/fakeBridge";
import { json, text, tokenWith, type FakeFetch } from "../test/fakeFetch";
import { location, renderAt } from "../test/render";
import { AppRoot } from "../app/AppRoot";
import { UNREACHABLE_TITLE } from "../screens/auth/SessionRestoreScreen";
import { getLogSnapshot } from "../lib/logger";
import { isSessionExpiredError, persistSession } from "../lib/session";
import { useAuthStore } from "../stores/authStore";
import { restoreSession, useSessionRestore } from "./useSessionRestore";
import { setUpPage } from "../test/page";

let bridge: FakeBridge;
let api: FakeFetch;
setUpPage((fakes) => ({ bridge, api } = fakes));

const now = () => Math.floor(Date.now() / 1000);
const me = () => json(200, { id: "u1", username: "player", email: "p@example.test", adminLevel: 0 });
const netFail = () => {
  throw new TypeError("Load failed");
};
const expired = () => json(401, { error: "UNAUTHORIZED", message: "Session expired", code: "TOKEN_EXPIRED" });
const messages = () => getLogSnapshot().map((e) => e.message);

function keep(auth: Record<string, unknown>) {
  bridge.reply("get_local_state", { auth });
}

describe("session restore", () => {
  it.each([
    ["expired one second ago", { accessToken: "a", refreshToken: "r", expiresAt: -1 }, "Stored session expired, clearing"],
    ["no refresh token", { accessToken: "a", refreshToken: null, expiresAt: null }, "Stored session found but cannot be server-validated without refresh token; requiring re-login"],
  ])("%s: cleared without a request", async (_name, auth, line) => {
    keep({ ...auth, expiresAt: auth.expiresAt === -1 ? now() - 1 : auth.expiresAt });
    await restoreSession();
    expect(api.requests).toEqual([]);
    expect(bridge.callsOf("save_auth_tokens")).toEqual([{ accessToken: null, refreshToken: null, expiresAt: null }]);
    expect(messages()).toContain(line);
    expect(useAuthStore.getState().status).toBe("unauthenticated");
  });

  it("no kept token: nothing to restore", async () => {
    keep({ accessToken: null });
    await restoreSession();
    expect(messages()).toContain("No stored session to restore");
    expect(api.requests).toEqual([]);
  });

  it("two network failures then success: restored after waits of 2 and 4 s", async () => {
    vi.useFakeTimers();
    keep({ accessToken: "a1", refreshToken: "r1", expiresAt: now() + 3600 });
    api.sequence("GET", "/auth/me", netFail, netFail, me);
    const done = restoreSession();
    await vi.advanceTimersByTimeAsync(0);
    expect(api.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1999);
    expect(api.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(api.requests).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(3999);
    expect(api.requests).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(api.requests[2].headers.authorization).toBe("Bearer a1");
    expect(useAuthStore.getState()).toMatchObject({ status: "authenticated", accessToken: "a1", refreshToken: "r1" });
    expect(useAuthStore.getState().user?.username).toBe("player");
    expect(messages()).toEqual(expect.arrayContaining(["Session restore retry 1/2", "Session restore retry 2/2", "Session restored successfully"]));
  });

  it("three network failures: signed out, the kept tokens stay", async () => {
    vi.useFakeTimers();
    keep({ accessToken: "a1", refreshToken: "r1", expiresAt: null });
    api.route("GET", "/auth/me", netFail);
    const done = restoreSession();
    await vi.advanceTimersByTimeAsync(6000);
    await done;
    expect(api.requests).toHaveLength(3);
    expect(useAuthStore.getState().status).toBe("unauthenticated");
    expect(bridge.callsOf("save_auth_tokens")).toEqual([]);
    expect(getLogSnapshot().at(-1)).toMatchObject({
      level: "warn",
      message: "Session restore failed after retries (keeping tokens for next attempt)",
      data: { error: "Load failed" },
    });
  });

  it("an expired access token is refreshed; the new tokens are kept with the old expiry", async () => {
    const expiresAt = now() + 1000;
    keep({ accessToken: "a1", refreshToken: "r1", expiresAt });
    const a2 = tokenWith({ sub: "u1", username: "player" });
    api.sequence("GET", "/auth/me", expired, me);
    api.route("POST", "/auth/refresh", () => json(200, { accessToken: a2, refreshToken: "r2" }));
    await restoreSession();
    expect(api.requests.map((r) => r.path)).toEqual(["/auth/me", "/auth/refresh", "/auth/me"]);
    expect(api.requests[1].body).toEqual({ refreshToken: "r1" });
    expect(api.requests[2].headers.authorization).toBe(`Bearer ${a2}`);
    expect(bridge.callsOf("save_auth_tokens")).toEqual([{ accessToken: a2, refreshToken: "r2", expiresAt }]);
    expect(useAuthStore.getState()).toMatchObject({ status: "authenticated", accessToken: a2, refreshToken: "r2" });
    expect(messages()).toContain("Session refreshed and restored");
  });

  it("a refresh, a failed profile read and a good retry: the store holds and the launcher keeps the new tokens", async () => {
    vi.useFakeTimers();
    const expiresAt = now() + 1000;
    keep({ accessToken: "a1", refreshToken: "r1", expiresAt });
    const a2 = tokenWith({ sub: "u1", username: "player" });
    // A rotating server: r1 works once.
    api.route("POST", "/auth/refresh", (req) =>
      (req.body as { refreshToken: string }).refreshToken === "r1"
        ? json(200, { accessToken: a2, refreshToken: "r2" })
        : json(401, { code: "TOKEN_EXPIRED", message: "Refresh token is invalid or expired" }),
    );
    api.sequence("GET", "/auth/me", expired, netFail, me);
    const done = restoreSession();
    await vi.advanceTimersByTimeAsync(2000);
    await expect(done).resolves.toBe("done");
    expect(api.requests.map((r) => r.path)).toEqual(["/auth/me", "/auth/refresh", "/auth/me", "/auth/me"]);
    expect(api.requests[3].headers.authorization).toBe(`Bearer ${a2}`);
    expect(useAuthStore.getState()).toMatchObject({ status: "authenticated", accessToken: a2, refreshToken: "r2" });
    expect(bridge.callsOf("save_auth_tokens")).toEqual([{ accessToken: a2, refreshToken: "r2", expiresAt }]);
  });

  it("a failed save after a refresh is tried again, so the spent token is never what the launcher keeps", async () => {
    const expiresAt = now() + 1000;
    keep({ accessToken: "a1", refreshToken: "r1", expiresAt });
    let saves = 0;
    bridge.reply("save_auth_tokens", () => {
      if (saves++ === 0) throw "Failed to save store: busy";
      return null;
    });
    const a2 = tokenWith({ sub: "u1", username: "player" });
    api.sequence("GET", "/auth/me", expired, me);
    api.route("POST", "/auth/refresh", () => json(200, { accessToken: a2, refreshToken: "r2" }));
    await restoreSession();
    expect(bridge.callsOf("save_auth_tokens")).toEqual([
      { accessToken: a2, refreshToken: "r2", expiresAt },
      { accessToken: a2, refreshToken: "r2", expiresAt },
    ]);
    expect(useAuthStore.getState()).toMatchObject({ status: "authenticated", accessToken: a2, refreshToken: "r2" });
  });

  it("a refused refresh signs out and clears the kept tokens", async () => {
    keep({ accessToken: "a1", refreshToken: "r1", expiresAt: null });
    api.route("GET", "/auth/me", expired);
    api.route("POST", "/auth/refresh", () => json(401, { error: "TOKEN_EXPIRED", code: "TOKEN_EXPIRED", message: "Refresh token is invalid or expired" }));
    await restoreSession();
    expect(useAuthStore.getState().status).toBe("unauthenticated");
    expect(bridge.callsOf("save_auth_tokens")).toEqual([
      { accessToken: null, refreshToken: null, expiresAt: null },
      { accessToken: null, refreshToken: null, expiresAt: null },
    ]);
    expect(messages()).toContain("Refresh token expired, clearing stored tokens");
  });

  it("a failed state read ends the restore; the hook stops restoring in any case", async () => {
    bridge.fail("get_local_state", "Failed to open store: busy");
    let seen: boolean[] = [];
    function Probe() {
      seen.push(useSessionRestore().restoring);
      return null;
    }
    render(<Probe />);
    await vi.waitFor(() => expect(seen.at(-1)).toBe(false));
    expect(seen[0]).toBe(true);
    expect(getLogSnapshot().find((e) => e.message === "Failed to read stored session")).toMatchObject({ level: "error", data: { error: "Failed to open store: busy" } });
    seen = [];
  });

  it("an already signed-in page restores nothing", async () => {
    useAuthStore.getState().setAuthenticated({ id: "1", username: "a", roles: [], createdAt: "" }, "a", "r");
    await restoreSession();
    expect(bridge.calls).toEqual([]);
  });
});

describe("when the server cannot be reached", () => {
  it("says so with the detail, keeps the session, and Try Again restores it once the server is back", async () => {
    vi.useFakeTimers();
    keep({ accessToken: "a1", refreshToken: "r1", expiresAt: now() + 3600 });
    api.route("GET", "/auth/me", expired);
    api.route("POST", "/auth/refresh", () => text(503, "Service Unavailable"));
    renderAt("/", <AppRoot />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByTestId("restore-retrying")).toHaveTextContent("Trying again (2 of 3)");
    await act(() => vi.advanceTimersByTimeAsync(6000));

    const notice = screen.getByTestId("restore-unreachable");
    expect(notice).toHaveTextContent(UNREACHABLE_TITLE);
    expect(screen.getAllByTestId("border-frame")).toHaveLength(1);
    expect(screen.getByTestId("restore-detail")).toHaveTextContent("The server is having trouble right now");
    expect(screen.getByTestId("restore-detail")).toHaveTextContent("Request failed with status 503");
    expect(screen.queryByText("Sign in to your account")).not.toBeInTheDocument();
    expect(bridge.callsOf("save_auth_tokens")).toEqual([]);
    expect(api.requests.filter((r) => r.path === "/auth/refresh").map((r) => r.body)).toEqual([
      { refreshToken: "r1" },
      { refreshToken: "r1" },
      { refreshToken: "r1" },
    ]);

    const a2 = tokenWith({ sub: "u1", username: "player" });
    api.route("POST", "/auth/refresh", () => json(200, { accessToken: a2, refreshToken: "r2" }));
    api.sequence("GET", "/auth/me", expired, me);
    fireEvent.click(screen.getByRole("button", { name: "Try Again" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(useAuthStore.getState()).toMatchObject({ status: "authenticated", accessToken: a2, refreshToken: "r2" });
    expect(location()).toBe("/");
    expect(screen.queryByTestId("session-restore")).not.toBeInTheDocument();
  });

  it("Sign in with another account leaves the kept session for the sign-in form", async () => {
    vi.useFakeTimers();
    keep({ accessToken: "a1", refreshToken: "r1", expiresAt: null });
    api.route("GET", "/auth/me", netFail);
    renderAt("/", <AppRoot />);
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(screen.getByTestId("restore-detail")).toHaveTextContent("The server cannot be reached");
    fireEvent.click(screen.getByRole("button", { name: "Sign in with another account" }));
    expect(location()).toBe("/auth");
    expect(screen.getByText("Sign in to your account")).toBeInTheDocument();
    expect(bridge.callsOf("save_auth_tokens")).toEqual([]);
  });

  it("shows only the title bar while the first attempt runs", async () => {
    keep({ accessToken: "a1", refreshToken: "r1", expiresAt: null });
    api.route("GET", "/auth/me", () => new Promise<Response>(() => {}));
    renderAt("/", <AppRoot />);
    await vi.waitFor(() => expect(api.requests).toHaveLength(1));
    expect(screen.getByRole("button", { name: "Close" })).toBeInTheDocument();
    expect(screen.queryByTestId("restore-retrying")).not.toBeInTheDocument();
  });
});

describe("persistSession and isSessionExpiredError", () => {
  it("Never clears with three nulls, swallowing a failure; 30 days keeps the tokens until now + 30 days", async () => {
    // The clock stands still, half a second into a second: the expiry is in whole seconds.
    const at = Date.UTC(2025, 2, 7, 9, 5, 0, 500);
    vi.useFakeTimers({ now: at, toFake: ["Date"] });
    bridge.fail("save_auth_tokens", "denied");
    await persistSession(0, "a", "r");
    expect(bridge.callsOf("save_auth_tokens")).toEqual([{ accessToken: null, refreshToken: null, expiresAt: null }]);
    expect(getLogSnapshot().at(-1)?.message).toBe("Failed to clear persisted session (non-fatal): denied");
    await expect(persistSession(30, "a", "r")).rejects.toBe("denied");
    const sent = bridge.callsOf("save_auth_tokens")[1];
    expect(sent).toMatchObject({ accessToken: "a", refreshToken: "r" });
    expect(sent.expiresAt).toBe((at - 500) / 1000 + 30 * 86400);
  });

  it.each([
    [new Error("Session expired"), true],
    [new Error("HTTP 401"), true],
    [new Error("Unauthorized access"), true],
    [{ message: "x", code: "TOKEN_EXPIRED" }, true],
    [{ message: "x", statusCode: 401 }, true],
    [new Error("token_expired here"), true],
    [new TypeError("Load failed"), false],
    [{ statusCode: 500, message: "Server error" }, false],
    ["Session expired", false],
    [null, false],
  ])("isSessionExpiredError(%s) is %s", (e, expected) => expect(isSessionExpiredError(e)).toBe(expected));
});
