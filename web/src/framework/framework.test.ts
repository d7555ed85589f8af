import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke } from "./core";
import { listen } from "./event";

afterEach(() => {
  delete window.__VX_IPC__;
});

describe("framework client", () => {
  it("passes name and arguments and rejects with the plain error text", async () => {
    const calls: unknown[] = [];
    window.__VX_IPC__ = {
      invoke: (cmd, args) => {
        calls.push([cmd, args]);
        return cmd === "bad" ? Promise.reject("Command bad not found") : Promise.resolve(null);
      },
      listen: () => Promise.resolve(1),
      unlisten: () => Promise.resolve(),
    };
    await expect(invoke("get_game_state")).resolves.toBeNull();
    await expect(invoke("bad", { a: 1 })).rejects.toBe("Command bad not found");
    expect(calls).toEqual([["get_game_state", {}], ["bad", { a: 1 }]]);
  });

  it("rejects instead of throwing when the bridge is missing", async () => {
    await expect(invoke("get_local_state")).rejects.toThrow("bridge is not available");
  });

  it("unlisten drops the subscription by event name and id", async () => {
    const unlisten = vi.fn(() => Promise.resolve());
    window.__VX_IPC__ = { invoke: () => Promise.resolve(null), listen: () => Promise.resolve(7), unlisten };
    const stop = await listen("launcher://visibility", () => {});
    stop();
    expect(unlisten).toHaveBeenCalledWith("launcher://visibility", 7);
  });
});
