import { describe, expect, it, vi } from "vitest";
import { LayerFrames, SCAN_LINES_HEIGHT, SCAN_LINES_PATH, seekAnimations, shownVideoFrames } from "./backgroundFrames";

// A run of animation frames: [time in ms, the video's frame count or null] -> whether the layer
// moved, and its clock after it.
function run(frames: LayerFrames, steps: [number, number | null][]) {
  return steps.map(([now, shown]) => [frames.moves(now, shown), frames.elapsed]);
}

describe("LayerFrames", () => {
  it.each([
    [
      "moves on every frame while the video does not play",
      [[0, null], [16, null], [33, null]],
      [[true, 0], [true, 16], [true, 33]],
    ],
    [
      "moves only on the frames that show a new video frame while it plays",
      [[0, 5], [16, 5], [33, 6], [50, 6], [66, 6], [83, 7]],
      [[true, 0], [false, 0], [true, 33], [false, 33], [false, 33], [true, 83]],
    ],
    [
      "moves at once when the video stops playing, and when it plays again",
      [[0, 5], [16, 5], [33, null], [50, 5]],
      [[true, 0], [false, 0], [true, 33], [true, 50]],
    ],
    [
      "moves by a second at most after a long gap, and never back",
      [[0, null], [5000, null], [4000, null], [4100, null]],
      [[true, 0], [true, 1000], [true, 1000], [true, 1100]],
    ],
  ] as const)("%s", (_, steps, expected) => {
    expect(run(new LayerFrames(), steps as unknown as [number, number | null][])).toEqual(expected);
  });

  it("goes on from where it stopped after the window was hidden, and moves on the first frame", () => {
    const frames = new LayerFrames();
    run(frames, [[0, 5], [40, 6]]);
    frames.resume();
    expect(run(frames, [[90000, 6], [90040, 7]])).toEqual([[true, 40], [true, 80]]);
  });
});

describe("shownVideoFrames", () => {
  const video = (over: Partial<Record<"paused" | "readyState" | "getVideoPlaybackQuality", unknown>>) =>
    ({ paused: false, readyState: 4, getVideoPlaybackQuality: () => ({ totalVideoFrames: 12 }), ...over }) as unknown as HTMLVideoElement;

  it.each([
    ["a playing video", video({}), 12],
    ["a paused video", video({ paused: true }), null],
    ["a video with no frame yet", video({ readyState: 1 }), null],
    ["a web view that does not count frames", video({ getVideoPlaybackQuality: undefined }), null],
    ["no video", null, null],
  ])("%s: %s", (_, v, expected) => {
    expect(shownVideoFrames(v)).toBe(expected);
  });
});

describe("seekAnimations", () => {
  it("pauses the layer's animations and puts them at the layer's time", () => {
    const running = { playState: "running", pause: vi.fn(), currentTime: 0 as number | null };
    const paused = { playState: "paused", pause: vi.fn(), currentTime: 10 as number | null };
    const layer = { getAnimations: vi.fn(() => [running, paused]) } as unknown as HTMLElement;
    seekAnimations(layer, 1234);
    expect(layer.getAnimations).toHaveBeenCalledWith({ subtree: true });
    expect(running.pause).toHaveBeenCalled();
    expect(paused.pause).not.toHaveBeenCalled();
    expect([running.currentTime, paused.currentTime]).toEqual([1234, 1234]);
  });

  it("does nothing without a layer or where animations cannot be listed", () => {
    expect(() => seekAnimations(null, 1)).not.toThrow();
    expect(() => seekAnimations({} as HTMLElement, 1)).not.toThrow();
  });
});

describe("scan lines", () => {
  it("are 2 px lines after 2 px gaps, down to the drawing's bottom edge", () => {
    const rows = [...SCAN_LINES_PATH.matchAll(/M0 (\d+)h1v2H0z/g)].map((m) => Number(m[1]));
    expect(rows).toEqual(Array.from({ length: SCAN_LINES_HEIGHT / 4 }, (_, i) => 4 * i + 2));
    expect(SCAN_LINES_PATH).toBe(rows.map((y) => `M0 ${y}h1v2H0z`).join(""));
  });
});
