import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { getLogSnapshot } from "../lib/logger";
import type { FakeBridge } from "../test/fakeBridge";
import { setUpPage } from "../test/page";
import { useEvents } from "./useEvents";

let bridge: FakeBridge;
setUpPage((fakes) => ({ bridge } = fakes));

function Follower({ seen, tag }: { seen: string[]; tag: string }) {
  useEvents("test", { "patch:paused": () => seen.push(tag) });
  return null;
}

describe("useEvents", () => {
  it("subscribes once, hands each event to the latest render's handler and unsubscribes when unmounted", async () => {
    const seen: string[] = [];
    const view = render(<Follower seen={seen} tag="first" />);
    await act(async () => {});
    view.rerender(<Follower seen={seen} tag="second" />);
    await act(() => bridge.emit("patch:paused"));
    expect(seen).toEqual(["second"]);
    expect(bridge.callsOf("event:listen")).toEqual([{ event: "patch:paused" }]);
    view.unmount();
    await act(() => bridge.emit("patch:paused"));
    expect(seen).toEqual(["second"]);
    expect(bridge.listenerCount("patch:paused")).toBe(0);
  });

  it("a refused subscription is logged as a warning of the caller's category", async () => {
    bridge.failListen("patch:paused", "listen refused");
    render(<Follower seen={[]} tag="x" />);
    await act(async () => {});
    expect(getLogSnapshot().find((e) => e.message === "Could not follow patch:paused: listen refused")).toMatchObject({ module: "test", level: "warn" });
  });
});
