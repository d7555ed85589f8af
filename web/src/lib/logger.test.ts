import { describe, expect, it } from "vitest";
import type { FakeBridge } from "../test/fakeBridge";
import { setUpPage } from "../test/page";
import { getLogSnapshot, logger, subscribeLog, type LogEntry } from "./logger";

let bridge: FakeBridge;
setUpPage((fakes) => ({ bridge } = fakes));

describe("logger", () => {
  it.each([
    ["no data", undefined, "[auth] Login attempt", undefined],
    ["null data", null, "[auth] Login attempt", undefined],
    ["an object", { username: "ann" }, '[auth] Login attempt {"username":"ann"}', { username: "ann" }],
    ["a text", "boom", '[auth] Login attempt {"value":"boom"}', { value: "boom" }],
    ["a number", 3, '[auth] Login attempt {"value":3}', { value: 3 }],
    ["an array", [1, 2], '[auth] Login attempt {"value":[1,2]}', { value: [1, 2] }],
    ["an error", Object.assign(new TypeError("bad"), { secret: "x" }), '[auth] Login attempt {"message":"bad","name":"TypeError"}', { message: "bad", name: "TypeError" }],
  ])("forwards %s", (_name, data, line, normalized) => {
    logger.info("auth", "Login attempt", data);
    expect(bridge.callsOf("log:write")).toEqual([{ level: 3, message: line }]);
    expect(getLogSnapshot()[0].data).toEqual(normalized);
  });

  it("passes the level numbers 2 to 5", () => {
    logger.debug("x", "d");
    logger.info("x", "i");
    logger.warn("x", "w");
    logger.error("x", "e");
    expect(bridge.callsOf("log:write").map((c) => c.level)).toEqual([2, 3, 4, 5]);
    expect(getLogSnapshot().map((e) => e.level)).toEqual(["debug", "info", "warn", "error"]);
    expect(getLogSnapshot()[0].timestamp).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it("the 501st entry drops the first", () => {
    for (let i = 1; i <= 501; i++) logger.info("ring", `entry ${i}`);
    const snap = getLogSnapshot();
    expect(snap).toHaveLength(500);
    expect(snap[0].message).toBe("entry 2");
    expect(snap[499].message).toBe("entry 501");
  });

  it("data that is not JSON fails only the forward", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const seen: LogEntry[] = [];
    subscribeLog((e) => seen.push(e));
    expect(() => logger.error("x", "cyclic", cyclic)).not.toThrow();
    expect(bridge.callsOf("log:write")).toEqual([]);
    expect(seen).toHaveLength(1);
    expect(getLogSnapshot()).toHaveLength(1);
  });

  it("a failed forward or a missing bridge is ignored", async () => {
    bridge.fail("log:write", "Command log:write not allowed by ACL");
    logger.warn("x", "still kept");
    bridge.uninstall();
    logger.warn("x", "no bridge");
    await Promise.resolve();
    expect(getLogSnapshot().map((e) => e.message)).toEqual(["still kept", "no bridge"]);
  });

  it("subscribers get later entries in order; the snapshot is a copy", () => {
    logger.info("x", "before");
    const a: string[] = [];
    const b: string[] = [];
    const stopA = subscribeLog((e) => a.push(`a:${e.message}`));
    subscribeLog(() => {
      throw new Error("subscriber failed");
    });
    subscribeLog((e) => b.push(`b:${e.message}`));
    logger.info("x", "one");
    stopA();
    logger.info("x", "two");
    expect(a).toEqual(["a:one"]);
    expect(b).toEqual(["b:one", "b:two"]);
    const snap = getLogSnapshot();
    snap.length = 0;
    expect(getLogSnapshot()).toHaveLength(3);
  });
});
