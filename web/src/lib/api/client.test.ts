import { beforeEach, describe, expect, it } from "vitest";
import type { FakeBridge } from "../../test/fakeBridge";
import { json, text, tokenWith, type FakeFetch } from "../../test/fakeFetch";
import { setUpPage } from "../../test/page";
import { persistedRefreshesSettled, useAuthStore } from "../../stores/authStore";
import { apiGet, apiPost } from "./client";
import { createGameSession, fetchLauncherConfig } from "./launcher";
import { login, getMe } from "./auth";

let api: FakeFetch;
let bridge: FakeBridge;

const A1 = tokenWith({ sub: "u1", username: "ann", adminLevel: 3 });
const A2 = tokenWith({ sub: "u1", username: "ann", adminLevel: 15 });

function signIn(access = A1, refresh: string | null = "r1") {
  useAuthStore.getState().setAuthenticated({ id: "u1", username: "ann", roles: [], createdAt: "" }, access, refresh);
}

setUpPage((fakes) => ({ bridge, api } = fakes));

const bearer = (token: string) => `Bearer ${token}`;

describe("apiRequest", () => {
  it("sends the JSON headers, the client source and the bearer token", async () => {
    signIn();
    api.route("POST", "/game/session", () => json(200, { sessionId: "s1", gameHost: "g.example", port: 9 }));
    const session = await createGameSession("TC");
    expect(session).toEqual({ sessionId: "s1", host: "g.example", port: "14453", serverEnv: "test" });
    expect(useAuthStore.getState().sessionId).toBe("s1");
    const req = api.requests[0];
    expect(req.url).toBe("https://api.vexmoor.com/api/v2/game/session");
    expect(req.headers).toMatchObject({
      "content-type": "application/json",
      "x-client-source": "launcher",
      authorization: bearer(A1),
    });
    expect(req.body).toBeUndefined();
  });

  it("a 401 refreshes once and repeats once; a second 401 rejects with that answer", async () => {
    signIn();
    api.route("POST", "/auth/refresh", () => json(200, { accessToken: A2, refreshToken: "r2" }));
    api.sequence(
      "POST",
      "/game/session",
      () => json(401, { message: "expired" }),
      () => json(401, { error: "STILL_NO", message: "Still refused" }),
    );
    await expect(apiPost("/game/session")).rejects.toMatchObject({ message: "Still refused", error: "STILL_NO", statusCode: 401 });
    expect(api.requests.map((r) => r.path)).toEqual(["/game/session", "/auth/refresh", "/game/session"]);
    expect(api.requests[1].body).toEqual({ refreshToken: "r1" });
    expect(api.requests[2].headers.authorization).toBe(bearer(A2));
    expect(useAuthStore.getState()).toMatchObject({ accessToken: A2, refreshToken: "r2", status: "authenticated" });
    expect(useAuthStore.getState().user?.adminLevel).toBe(15);
  });

  it("a 401 followed by a good repeat resolves with the repeat's answer", async () => {
    signIn();
    api.route("POST", "/auth/refresh", () => json(200, { accessToken: A2, refreshToken: "r2" }));
    api.sequence("GET", "/thing", () => json(401, {}), () => json(200, { ok: 1 }));
    await expect(apiGet("/thing")).resolves.toEqual({ ok: 1 });
  });

  it.each([
    ["/auth/me with an error body rejects with its message", json(401, { code: "TOKEN_EXPIRED", message: "Token has expired" }), "Token has expired"],
    ["/auth/me with a body that is not JSON rejects with Session expired", text(401, "<html>"), "Session expired"],
  ])("an /auth/ path never refreshes: %s", async (_name, answer, message) => {
    signIn();
    api.route("GET", "/auth/me", () => answer);
    await expect(getMe()).rejects.toMatchObject({ message, statusCode: 401 });
    expect(api.requests.map((r) => r.path)).toEqual(["/auth/me"]);
  });

  it("a 401 on log-in keeps the server's error fields for the form", async () => {
    api.route("POST", "/auth/login", () => json(401, { error: "EMAIL_NOT_VERIFIED", email: "p@x.io" }));
    await expect(login("ann", "pw")).rejects.toMatchObject({ message: "EMAIL_NOT_VERIFIED", email: "p@x.io" });
    expect(api.requests[0].body).toEqual({ username: "ann", password: "pw", mfaEnabled: true });
  });

  it("log-in with a second factor gives only the flag and the token", async () => {
    api.route("POST", "/auth/login", () => json(200, { mfaRequired: true, mfaToken: "m1", accessToken: "leak" }));
    await expect(login("ann", "pw")).resolves.toEqual({ mfaRequired: true, mfaToken: "m1" });
  });

  it("without a refresh token a 401 rejects with Session expired", async () => {
    signIn(A1, null);
    api.route("GET", "/x", () => json(401, { message: "nope" }));
    await expect(apiGet("/x")).rejects.toMatchObject({ message: "Session expired", code: "TOKEN_EXPIRED", recoverable: true, statusCode: 401 });
    expect(api.requests).toHaveLength(1);
  });

  it("concurrent 401s share one refresh and each repeats with the new token", async () => {
    signIn();
    // The refresh answers only once all three requests have asked for one while it runs.
    let asked = 0;
    let allAsked!: () => void;
    const joined = new Promise<void>((r) => (allAsked = r));
    const refresh = useAuthStore.getState().refresh;
    useAuthStore.setState({ refresh: () => (++asked === 3 && allAsked(), refresh()) });
    let refreshes = 0;
    api.route("POST", "/auth/refresh", async (req) => {
      refreshes++;
      // A rotating server: the second use of r1 would be refused.
      if ((req.body as { refreshToken: string }).refreshToken !== "r1") return json(401, { code: "TOKEN_EXPIRED", message: "used" });
      await joined;
      return json(200, { accessToken: A2, refreshToken: "r2" });
    });
    for (const p of ["/a", "/b", "/c"])
      api.route("GET", p, (req) => (req.headers.authorization === bearer(A2) ? json(200, { p }) : json(401, {})));
    const results = await Promise.all([apiGet("/a"), apiGet("/b"), apiGet("/c")]);
    expect(results).toEqual([{ p: "/a" }, { p: "/b" }, { p: "/c" }]);
    expect(refreshes).toBe(1);
    expect(useAuthStore.getState().status).toBe("authenticated");
  });

  it("a 401 for a token that a finished refresh already replaced repeats without refreshing again", async () => {
    signIn();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    api.route("GET", "/slow", async (req) => {
      await gate;
      return req.headers.authorization === bearer(A2) ? json(200, { ok: true }) : json(401, {});
    });
    api.route("POST", "/auth/refresh", () => json(200, { accessToken: A2, refreshToken: "r2" }));
    const slow = apiGet("/slow");
    await useAuthStore.getState().refresh();
    release();
    await expect(slow).resolves.toEqual({ ok: true });
    expect(api.requests.filter((r) => r.path === "/auth/refresh")).toHaveLength(1);
  });

  it("a network failure of the refresh keeps the tokens and rejects with that failure", async () => {
    signIn();
    api.route("POST", "/auth/refresh", () => {
      throw new TypeError("Failed to fetch");
    });
    api.route("GET", "/x", () => json(401, {}));
    await expect(apiGet("/x")).rejects.toThrow("Failed to fetch");
    expect(useAuthStore.getState()).toMatchObject({ status: "authenticated", accessToken: A1, refreshToken: "r1" });
    expect(bridge.callsOf("save_auth_tokens")).toEqual([]);
  });

  it.each([
    ["a server failure", json(503, { message: "down" })],
    ["an answer without a token", json(200, {})],
  ])("%s of the refresh keeps the session", async (_name, answer) => {
    signIn();
    api.route("POST", "/auth/refresh", () => answer);
    api.route("GET", "/x", () => json(401, {}));
    await expect(apiGet("/x")).rejects.toBeTruthy();
    expect(useAuthStore.getState()).toMatchObject({ status: "authenticated", accessToken: A1, refreshToken: "r1" });
    await persistedRefreshesSettled();
    expect(bridge.callsOf("save_auth_tokens")).toEqual([]);
  });

  it.each([
    ["401", json(401, { message: "bad refresh" })],
    ["TOKEN_EXPIRED", json(400, { code: "TOKEN_EXPIRED", message: "expired" })],
  ])("a refresh refused with %s signs out and the request fails with Session expired", async (_name, answer) => {
    signIn();
    api.route("POST", "/auth/refresh", () => answer);
    api.route("GET", "/x", () => json(401, {}));
    await expect(apiGet("/x")).rejects.toMatchObject({ message: "Session expired", code: "TOKEN_EXPIRED" });
    expect(useAuthStore.getState()).toMatchObject({ status: "unauthenticated", accessToken: null, refreshToken: null });
    expect(bridge.callsOf("save_auth_tokens")).toEqual([{ accessToken: null, refreshToken: null, expiresAt: null }]);
  });

  it.each([
    ["a 503 without JSON", text(503, "Service Unavailable"), "Request failed with status 503"],
    ["a 400 with a message", json(400, { message: "Bad" }), "Bad"],
  ])("other failures: %s", async (_name, answer, message) => {
    api.route("GET", "/x", () => answer);
    await expect(apiGet("/x")).rejects.toMatchObject({ message });
  });

  it("a good answer that is not JSON rejects with the parse error", async () => {
    api.route("GET", "/x", () => text(200, "<html>"));
    await expect(apiGet("/x")).rejects.toBeInstanceOf(SyntaxError);
  });
});

describe("refreshed tokens are kept by the launcher", () => {
  beforeEach(() => {
    api.route("POST", "/auth/refresh", () => json(200, { accessToken: A2, refreshToken: "r2" }));
  });

  it("replaces the kept tokens of this session, with the kept expiry", async () => {
    signIn();
    bridge.reply("get_local_state", { auth: { accessToken: A1, refreshToken: "r1", expiresAt: 1900000000 } });
    await useAuthStore.getState().refresh();
    await persistedRefreshesSettled();
    expect(bridge.callsOf("save_auth_tokens")).toEqual([{ accessToken: A2, refreshToken: "r2", expiresAt: 1900000000 }]);
  });

  it("does not remember a session the player chose not to keep", async () => {
    signIn();
    bridge.reply("get_local_state", { auth: { accessToken: null, refreshToken: null, expiresAt: null } });
    await useAuthStore.getState().refresh();
    await persistedRefreshesSettled();
    expect(bridge.callsOf("save_auth_tokens")).toEqual([]);
  });

  it("the profile takes what the new token's claims carry and keeps what they lack", async () => {
    useAuthStore
      .getState()
      .setAuthenticated({ id: "u1", username: "ann", email: "ann@example.test", roles: ["player"], adminLevel: 3, createdAt: "2024-01-01T00:00:00Z" }, A1, "r1");
    await useAuthStore.getState().refresh();
    expect(useAuthStore.getState().user).toEqual({
      id: "u1",
      username: "ann",
      email: "ann@example.test",
      roles: ["player"],
      adminLevel: 15,
      createdAt: "2024-01-01T00:00:00Z",
    });
  });

  it("a failed save keeps the new tokens in the page", async () => {
    signIn();
    bridge.reply("get_local_state", { auth: { refreshToken: "r1", expiresAt: 5 } }).fail("save_auth_tokens", "disk full");
    await useAuthStore.getState().refresh();
    await persistedRefreshesSettled();
    expect(useAuthStore.getState()).toMatchObject({ accessToken: A2, refreshToken: "r2", status: "authenticated" });
  });
});

describe("fetchLauncherConfig", () => {
  it("sends no client source, never refreshes, and names the status on failure", async () => {
    signIn();
    api.route("GET", "/launcher/config", () => json(401, {}));
    await expect(fetchLauncherConfig()).rejects.toThrow("Failed to fetch launcher config: 401");
    expect(api.requests).toHaveLength(1);
    expect(api.requests[0].headers["x-client-source"]).toBeUndefined();
    expect(api.requests[0].headers.authorization).toBe(bearer(A1));
  });
});

describe("createGameSession", () => {
  it("without a token sends nothing", async () => {
    await expect(createGameSession("live")).rejects.toThrow("Not authenticated — please log in first.");
    expect(api.requests).toHaveLength(0);
  });

  it("an empty session id fails", async () => {
    signIn();
    api.route("POST", "/game/session", () => json(200, { sessionId: "", gameHost: "h" }));
    await expect(createGameSession("live")).rejects.toThrow(/^Server returned an empty session ID/);
  });
});
