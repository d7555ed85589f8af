import { render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setAppHidden } from "../framework/visibility";
import { resetPage } from "../test/reset";
import { BorderFrame, LIGHT_ROUND_MS, LIGHT_TICK_MS } from "./BorderFrame";

beforeEach(() => {
  resetPage();
  vi.useFakeTimers();
  vi.spyOn(console, "debug").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function lightPlace(view: ReturnType<typeof render>): number {
  return Number(view.getByTestId("border-light").dataset.place);
}

describe("BorderFrame", () => {
  it("moves the light once round the window every 8 s, in ticks, for ever", () => {
    const view = render(<BorderFrame />);
    expect(lightPlace(view)).toBe(0);
    vi.advanceTimersByTime(LIGHT_TICK_MS - 1);
    expect(lightPlace(view)).toBe(0);
    vi.advanceTimersByTime(1);
    expect(lightPlace(view)).toBeCloseTo(LIGHT_TICK_MS / LIGHT_ROUND_MS, 4);
    vi.advanceTimersByTime(LIGHT_ROUND_MS / 4 - LIGHT_TICK_MS);
    expect(lightPlace(view)).toBeCloseTo(0.25, 4);
    vi.advanceTimersByTime(LIGHT_ROUND_MS);
    expect(lightPlace(view)).toBeCloseTo(0.25, 4);
    // Every track holds its light, and none of the frame takes pointer input.
    expect(view.container.querySelectorAll(".border-light > span")).toHaveLength(5);
    expect(view.getByTestId("border-frame")).toHaveClass("pointer-events-none");
  });

  it("places the light by a transform in pixels on each span, reading no CSS variable", () => {
    const view = render(<BorderFrame />);
    const spans = [...view.container.querySelectorAll<HTMLElement>(".border-light > span")];
    // A quarter of the way round a 1024 x 768 window (3,584 px round, a light of 238.9 px).
    vi.advanceTimersByTime(LIGHT_ROUND_MS / 4);
    expect(lightPlace(view)).toBeCloseTo(0.25, 4);
    expect(spans.map((s) => s.style.transform)).toEqual([
      "translateX(896.0px)",
      "translateX(-2688.0px)",
      "translateY(-128.0px)",
      "translateX(1681.1px)",
      "translateY(2449.1px)",
    ]);
    // The window's size is read at every tick.
    vi.spyOn(window, "innerWidth", "get").mockReturnValue(800);
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(500);
    vi.advanceTimersByTime(LIGHT_ROUND_MS / 4);
    expect(spans[2].style.transform).toBe("translateY(500.0px)");
    for (const element of view.getByTestId("border-frame").querySelectorAll<HTMLElement>("[style]"))
      expect(element.getAttribute("style")).not.toMatch(/--|var\(/);
  });

  it("stops while the window is hidden and goes on from where it stopped", () => {
    const view = render(<BorderFrame />);
    vi.advanceTimersByTime(LIGHT_ROUND_MS / 8);
    setAppHidden(true, "test");
    vi.advanceTimersByTime(LIGHT_ROUND_MS / 3);
    expect(lightPlace(view)).toBeCloseTo(0.125, 4);
    setAppHidden(false, "test");
    expect(lightPlace(view)).toBeCloseTo(0.125, 4);
    vi.advanceTimersByTime(LIGHT_ROUND_MS / 8);
    expect(lightPlace(view)).toBeCloseTo(0.25, 4);
  });

  it("moves at most a second's way when the clock jumps or the page could not tick", () => {
    const view = render(<BorderFrame />);
    vi.setSystemTime(Date.now() + 60 * 60 * 1000);
    vi.advanceTimersByTime(LIGHT_TICK_MS);
    expect(lightPlace(view)).toBeCloseTo(1000 / LIGHT_ROUND_MS, 4);
    vi.setSystemTime(Date.now() - 60 * 60 * 1000);
    vi.advanceTimersByTime(LIGHT_TICK_MS);
    expect(lightPlace(view)).toBeCloseTo(1000 / LIGHT_ROUND_MS, 4);
  });

  it("starts still when the window is already hidden, and stops ticking when it goes", () => {
    setAppHidden(true, "test");
    const view = render(<BorderFrame />);
    vi.advanceTimersByTime(LIGHT_ROUND_MS);
    expect(lightPlace(view)).toBe(0);
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
