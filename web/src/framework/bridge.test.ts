import { describe, expect, it, vi } from "vitest";
import { type FakeBridge } from "../test/fakeBridge";
import { followEvents, invokeCommand, listenEvent, Subscriptions } from "./bridge";
import { initVisibilityTracker, isAppHidden, onVisibilityChange, setAppHidden } from "./visibility";
import { setUpPage } from "../test/page";

let bridge: FakeBridge;
setUpPage((fakes) => ({ bridge } = fakes));

function setDocumentHidden(hidden: boolean) {
  Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
  document.dispatchEvent(new Event("visibilitychange"));
}

describe("commands", () => {
  it("a command that returns nothing resolves with null; a failure rejects with its text", async () => {
    await expect(invokeCommand("get_game_state")).resolves.toBeNull();
    bridge.fail("start_patch", '{"code":"NETWORK_ERROR","message":"x"}');
    await expect(invokeCommand("start_patch", { channel: "live", installPath: null })).rejects.toBe('{"code":"NETWORK_ERROR","message":"x"}');
    expect(bridge.callsOf("start_patch")).toEqual([{ channel: "live", installPath: null }]);
  });
});

describe("events", () => {
  it("delivers the payload and unlistens locally, then in the launcher", async () => {
    const got: unknown[] = [];
    const stop = await listenEvent("update:download-progress", (p) => got.push(p));
    await bridge.emit("update:download-progress", { percent: 5 });
    stop();
    await bridge.emit("update:download-progress", { percent: 6 });
    expect(got).toEqual([{ percent: 5 }]);
    expect(bridge.callsOf("event:unlisten")).toEqual([{ event: "update:download-progress", id: 1 }]);
  });

  it("followEvents hands each payload to its handler, reports a refused subscription by name, and stops the rest", async () => {
    bridge.failListen("verify:error", "listen refused");
    const got: unknown[] = [];
    const failures: [string, unknown][] = [];
    const stop = followEvents(
      { "verify:progress": (p: unknown) => got.push(p), "verify:error": () => got.push("never") },
      (event, error) => failures.push([event, error]),
    );
    await vi.waitFor(() => expect(failures).toEqual([["verify:error", "listen refused"]]));
    await bridge.emit("verify:progress", { percentComplete: 5 });
    stop();
    await bridge.emit("verify:progress", { percentComplete: 6 });
    expect(got).toEqual([{ percentComplete: 5 }]);
    expect(bridge.listenerCount("verify:progress")).toBe(0);
  });

  it("takes, when compiled, only the launcher's event names, each handler with its payload's type", () => {
    const checks = [
      // @ts-expect-error the launcher sends no such event
      () => listenEvent("patch:progres", () => {}),
      // @ts-expect-error patch:progress carries a PatchProgress
      () => followEvents({ "patch:progress": (p: number) => p }, () => {}),
      // @ts-expect-error update:ready carries null
      () => new Subscriptions().add("update:ready", (p: { percent: number }) => p),
    ];
    expect(checks).toHaveLength(3);
  });

  it("a subscription that completes after its owner went away is removed at once", async () => {
    const subs = new Subscriptions();
    const pending = subs.add("patch:progress", () => {});
    subs.dispose();
    await pending;
    expect(bridge.listenerCount("patch:progress")).toBe(0);
  });
});

describe("visibility tracker", () => {
  it("the latest notice wins; the same value twice notifies once; a throwing listener does not stop the others", async () => {
    vi.spyOn(console, "debug").mockImplementation(() => {});
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    setDocumentHidden(false);
    initVisibilityTracker();
    await Promise.resolve();
    const seen: boolean[] = [];
    onVisibilityChange(() => {
      throw new Error("listener broke");
    });
    onVisibilityChange((h) => seen.push(h));

    await bridge.emit("launcher://visibility", "hidden");
    await bridge.emit("launcher://visibility", "hidden");
    expect(isAppHidden()).toBe(true);
    expect(document.documentElement.classList.contains("app-hidden")).toBe(true);
    setDocumentHidden(false);
    expect(isAppHidden()).toBe(false);
    expect(document.documentElement.classList.contains("app-hidden")).toBe(false);
    await bridge.emit("launcher://visibility", "anything else");
    expect(seen).toEqual([true, false]);
    expect(errors).toHaveBeenCalledWith("[app-visibility] listener threw", expect.any(Error));
  });

  it("a failed subscription leaves the document's signal", async () => {
    vi.spyOn(console, "debug").mockImplementation(() => {});
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.failListen("launcher://visibility");
    setDocumentHidden(true);
    initVisibilityTracker();
    expect(isAppHidden()).toBe(true);
    await vi.waitFor(() => expect(errors).toHaveBeenCalled());
    expect(String(errors.mock.calls[0][0])).toMatch(/^\[app-visibility\]/);
    setDocumentHidden(false);
    expect(isAppHidden()).toBe(false);
    setAppHidden(false, "test");
  });
});
