import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { setAppHidden } from "../framework/visibility";
import { setUpPage } from "../test/page";
import { useVisibleInterval } from "./useVisibleInterval";

function Poller({ task, period }: { task: () => unknown; period: number }) {
  useVisibleInterval(task, period);
  return null;
}

setUpPage(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "debug").mockImplementation(() => {});
});

describe("useVisibleInterval", () => {
  it("runs at once and every period; hidden stops it; shown runs at once and restarts", () => {
    const task = vi.fn();
    render(<Poller task={task} period={1000} />);
    expect(task).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(3000);
    expect(task).toHaveBeenCalledTimes(4);
    setAppHidden(true, "test");
    vi.advanceTimersByTime(10000);
    expect(task).toHaveBeenCalledTimes(4);
    setAppHidden(false, "test");
    expect(task).toHaveBeenCalledTimes(5);
    vi.advanceTimersByTime(1000);
    expect(task).toHaveBeenCalledTimes(6);
  });

  it("starts paused when the window is already hidden", () => {
    setAppHidden(true, "test");
    const task = vi.fn();
    render(<Poller task={task} period={1000} />);
    vi.advanceTimersByTime(5000);
    expect(task).not.toHaveBeenCalled();
  });

  it("calls the latest task without restarting, swallows a throwing task and stops on unmount", () => {
    const first = vi.fn(() => {
      throw new Error("boom");
    });
    const second = vi.fn(() => Promise.reject(new Error("async")));
    const view = render(<Poller task={first} period={1000} />);
    view.rerender(<Poller task={second} period={1000} />);
    vi.advanceTimersByTime(1000);
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(1);
    view.unmount();
    vi.advanceTimersByTime(5000);
    setAppHidden(true, "t");
    setAppHidden(false, "t");
    expect(second).toHaveBeenCalledTimes(1);
  });

  it("a new period starts afresh", () => {
    const task = vi.fn();
    const view = render(<Poller task={task} period={1000} />);
    view.rerender(<Poller task={task} period={5000} />);
    expect(task).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(4999);
    expect(task).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1);
    expect(task).toHaveBeenCalledTimes(3);
  });
});
