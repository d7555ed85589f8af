import { describe, expect, it } from "vitest";
import { decodeTokenClaims, profileFromClaims, profileFromLoginReply, profileFromMe, toServerEnv } from "./claims";
import { toApiError } from "./errors";
import { mapLauncherConfig } from "./launcher";
import { tokenWith } from "../../test/fakeFetch";

describe("toApiError", () => {
  it.each([
    ["error and message", 400, { error: "BAD", message: "Bad input", email: "a@b" }, "Bad input", { error: "BAD", email: "a@b" }],
    ["error without message", 403, { error: "EMAIL_NOT_VERIFIED", email: "p@x.io" }, "EMAIL_NOT_VERIFIED", { error: "EMAIL_NOT_VERIFIED", email: "p@x.io" }],
    ["code and message", 401, { code: "TOKEN_EXPIRED", message: "Session expired", recoverable: true }, "Session expired", { code: "TOKEN_EXPIRED", recoverable: true }],
    ["code without message", 409, { code: "TAKEN" }, "TAKEN", { code: "TAKEN" }],
    ["message only copies nothing", 400, { message: "Nope", extra: 1 }, "Nope", {}],
    ["no body", 503, undefined, "Request failed with status 503", {}],
    ["array body", 500, [1, 2], "Request failed with status 500", {}],
    ["text body", 502, "oops", "Request failed with status 502", {}],
  ])("%s", (_name, status, body, message, fields) => {
    const err = toApiError(status, body);
    expect(err).toBeInstanceOf(Error);
    expect(err.message).toBe(message);
    expect(err.statusCode).toBe(status);
    expect(err).toMatchObject(fields);
    if (Object.keys(fields).length === 0) expect(err.extra).toBeUndefined();
  });

  it("a body cannot overwrite the status or the message rule", () => {
    const err = toApiError(401, { error: "X", statusCode: 200, name: "evil" });
    expect(err.statusCode).toBe(401);
    expect(err.name).toBe("ApiError");
    expect(err.message).toBe("X");
  });
});

describe("decodeTokenClaims", () => {
  const utf8 = tokenWith({ sub: 7, username: "Ærøskøbing-玩家", adminLevel: 15, roles: ["staff"] });
  it.each([
    ["three parts", tokenWith({ sub: "u1", username: "ann" }), { sub: "u1", username: "ann" }],
    ["UTF-8 claims", utf8, { sub: 7, username: "Ærøskøbing-玩家", adminLevel: 15, roles: ["staff"] }],
    ["two parts", "aaa.bbb", null],
    ["four parts", `${tokenWith({ sub: "x" })}.extra`, null],
    ["bad Base64", "h.@@@!.s", null],
    ["middle part not JSON", `h.${btoa("not json")}.s`, null],
    ["JSON that is not an object", `h.${btoa("42")}.s`, null],
    ["invalid UTF-8", `h.${btoa("\xff\xfe{}")}.s`, null],
    ["empty", "", null],
    ["not a text", undefined, null],
  ])("%s", (_name, token, claims) => {
    expect(decodeTokenClaims(token)).toEqual(claims);
  });

  it("reads base64url with - and _", () => {
    const token = tokenWith({ q: "???>>>~~~" });
    expect(token.split(".")[1]).toMatch(/[-_]/);
    expect(decodeTokenClaims(token)).toEqual({ q: "???>>>~~~" });
  });
});

describe("profiles", () => {
  it("profileFromClaims reads sub, username, adminLevel and roles", () => {
    expect(profileFromClaims({ sub: 12, username: "ann", adminLevel: "15", roles: "x" })).toMatchObject({
      id: "12",
      username: "ann",
      adminLevel: 0,
      roles: [],
    });
  });

  it.each([
    [
      "user with id, level from the user",
      { accessToken: tokenWith({ adminLevel: 3 }), user: { id: 5, username: "bo", email: "b@x", roles: ["r"], adminLevel: 15, createdAt: "2024-01-01T00:00:00Z" } },
      { id: "5", username: "bo", email: "b@x", roles: ["r"], adminLevel: 15, createdAt: "2024-01-01T00:00:00Z" },
    ],
    ["accountId and level from the token", { accessToken: tokenWith({ adminLevel: 14 }), user: { accountId: "acc" } }, { id: "acc", username: "", roles: [], adminLevel: 14 }],
    ["no user: the claims", { accessToken: tokenWith({ sub: "s", username: "cl", adminLevel: 15 }) }, { id: "s", username: "cl", adminLevel: 15 }],
    ["user without an id: the claims", { accessToken: tokenWith({ sub: "s2" }), user: { username: "ignored" } }, { id: "s2", username: "" }],
    ["nothing readable: empty", { accessToken: "bad" }, { id: "", username: "", roles: [] }],
  ])("profileFromLoginReply: %s", (_name, reply, expected) => {
    const p = profileFromLoginReply(reply);
    expect(p).toMatchObject(expected);
    expect(typeof p.createdAt).toBe("string");
  });

  it("profileFromMe takes accountId when there is no id and defaults the level to 0", () => {
    expect(profileFromMe({ accountId: 9, username: "z", roles: null })).toMatchObject({ id: "9", username: "z", roles: [], adminLevel: 0 });
    expect(profileFromMe(null)).toMatchObject({ id: "", username: "" });
  });

  it.each([
    ["tc", "test"], ["TEST", "test"], ["ptu", "test"], ["Test Center", "test"], ["dev", "dev"], ["DEV", "dev"], ["live", "live"], ["other", "live"], ["", "live"],
  ])("toServerEnv(%s) is %s", (channel, env) => {
    expect(toServerEnv(channel)).toBe(env);
  });
});

describe("mapLauncherConfig", () => {
  it("maps channels, maintenance and the missing parts", () => {
    const cfg = mapLauncherConfig({
      minimumLauncherVersion: "0.3.0",
      status: "maintenance",
      channels: [
        { id: "LIVE", label: "Live", enabled: true, gameHost: "g.example", gamePort: 14453 },
        { id: "Dev", label: "Dev", enabled: false },
      ],
    });
    expect(cfg).toEqual({
      minimumLauncherVersion: "0.3.0",
      latestLauncherVersion: "0.3.0",
      maintenance: true,
      channels: [
        { name: "live", label: "Live", enabled: true, gameHost: "g.example", gamePort: 14453, serverStatus: "online" },
        { name: "dev", label: "Dev", enabled: false, serverStatus: "offline" },
      ],
      featureFlags: { telemetryEnabled: false, diagnosticsUploadEnabled: false },
      newsUrl: "",
      statusUrl: "",
    });
    expect(mapLauncherConfig({ status: "ok" })).toMatchObject({ channels: [], maintenance: false, minimumLauncherVersion: "0.0.0" });
  });
});
