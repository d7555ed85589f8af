import { render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setAppHidden } from "../framework/visibility";
import { resetPage } from "../test/reset";
import { BorderFrame } from "./BorderFrame";
import { PULSE_MS, PULSE_TICK_MS, PulsingDot, pulseOpacity } from "./PulsingDot";

beforeEach(() => {
  resetPage();
  vi.useFakeTimers();
  vi.spyOn(console, "debug").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("PulsingDot", () => {
  it("follows the pulse: opacity 1, 0.5 at the middle, 1 again, eased, every 2 s", () => {
    const cases: [number, number][] = [
      [0, 1],
      [PULSE_MS / 2, 0.5],
      [PULSE_MS, 1],
      // cubic-bezier(.4,0,.6,1) is symmetric: a quarter of the way it is half done.
      [PULSE_MS / 4, 0.75],
      [(3 * PULSE_MS) / 4, 0.75],
      [PULSE_MS + PULSE_MS / 2, 0.5],
    ];
    for (const [ms, opacity] of cases) expect(pulseOpacity(ms)).toBeCloseTo(opacity, 3);
    // Eased: slow at the ends, fast in the middle.
    expect(1 - pulseOpacity(PULSE_MS / 20)).toBeLessThan(0.025);
  });

  it("pulses by its own opacity in ticks, with no CSS animation, and rests while the window is hidden", () => {
    const view = render(<PulsingDot pulsing className="size-2 bg-cyan" testId="dot" />);
    const dot = view.getByTestId("dot");
    expect(dot.className).not.toMatch(/animate-/);
    expect(Number(dot.style.opacity)).toBe(1);
    vi.advanceTimersByTime(PULSE_MS / 2);
    expect(Number(dot.style.opacity)).toBeCloseTo(0.5, 3);
    setAppHidden(true, "test");
    vi.advanceTimersByTime(PULSE_MS / 4);
    expect(Number(dot.style.opacity)).toBeCloseTo(0.5, 3);
    setAppHidden(false, "test");
    vi.advanceTimersByTime(PULSE_MS / 4 - PULSE_TICK_MS);
    expect(Number(dot.style.opacity)).toBeCloseTo(0.75, 3);
  });

  it("a resting dot keeps its full opacity and runs no timer", () => {
    const view = render(<PulsingDot pulsing={false} testId="dot" />);
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(PULSE_MS);
    expect(view.getByTestId("dot").style.opacity).toBe("");
    expect(view.getByTestId("dot")).toHaveAttribute("data-pulsing", "false");
  });

  it("moves in the same ticks as the edge light: one timer for both, none once both are gone", () => {
    const view = render(
      <>
        <BorderFrame />
        <PulsingDot pulsing testId="dot" />
      </>,
    );
    expect(vi.getTimerCount()).toBe(1);
    const light = view.getByTestId("border-light");
    const dot = view.getByTestId("dot");
    vi.advanceTimersByTime(PULSE_TICK_MS);
    expect(Number(light.dataset.place)).toBeGreaterThan(0);
    expect(Number(dot.style.opacity)).toBeLessThan(1);
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
