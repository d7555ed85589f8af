import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useAsyncEffect, useMounted } from "./useMounted";

describe("still current", () => {
  it("a mount flag is true while mounted and false after", () => {
    const { result, unmount } = renderHook(() => useMounted());
    const mounted = result.current;
    expect(mounted()).toBe(true);
    unmount();
    expect(mounted()).toBe(false);
  });

  it("an effect run stops being current when its dependencies change or the component goes; its clean-up runs", () => {
    const runs: (() => boolean)[] = [];
    const cleanUp = vi.fn();
    const { rerender, unmount } = renderHook(
      ({ key }) =>
        useAsyncEffect(
          (current) => {
            runs.push(current);
            return cleanUp;
          },
          [key],
        ),
      { initialProps: { key: "a" } },
    );
    rerender({ key: "a" });
    expect(runs).toHaveLength(1);
    rerender({ key: "b" });
    expect(runs.map((current) => current())).toEqual([false, true]);
    expect(cleanUp).toHaveBeenCalledTimes(1);
    unmount();
    expect(runs[1]()).toBe(false);
    expect(cleanUp).toHaveBeenCalledTimes(2);
  });
});
