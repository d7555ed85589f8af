import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { setAppHidden } from "../framework/visibility";
import { setUpPage } from "../test/page";
import { BackgroundLayer } from "./BackgroundLayer";

let play: ReturnType<typeof vi.fn>;
let pause: ReturnType<typeof vi.fn>;

setUpPage(({ api }) => {
  vi.spyOn(console, "debug").mockImplementation(() => {});
  play = vi.fn(() => Promise.reject(new Error("no media here")));
  pause = vi.fn();
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(play as unknown as () => Promise<void>);
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(pause as unknown as () => void);
  api.route("GET", "/BGL.mp4", () => new Response("mp4", { headers: { "Content-Type": "video/mp4" } }));
  URL.createObjectURL = vi.fn(() => "blob:vx://localhost/video");
});

describe("BackgroundLayer", () => {
  it("plays the video from a blob address, muted, and pauses it while the window is hidden", async () => {
    const view = render(<BackgroundLayer />);
    const video = view.container.querySelector("video")!;
    await vi.waitFor(() => expect(video.getAttribute("src")).toBe("blob:vx://localhost/video"));
    expect(fetch).toHaveBeenCalledWith("/BGL.mp4");
    expect(video.muted).toBe(true);
    expect(video.loop).toBe(true);
    expect(play).toHaveBeenCalled();
    setAppHidden(true, "test");
    expect(pause).toHaveBeenCalled();
    const plays = play.mock.calls.length;
    setAppHidden(false, "test");
    expect(play.mock.calls.length).toBe(plays + 1);
    expect(view.getByTestId("background-layer")).toHaveClass("pointer-events-none");
  });
});

describe("BackgroundLayer frames", () => {
  // A canvas context that records what the noise draws, a video whose playing state and frame
  // count the test sets, and one animation in the layer.
  function renderLayer() {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    const animationFrames = vi.spyOn(window, "requestAnimationFrame");
    const putImageData = vi.fn();
    const ctx = { createImageData: (w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4), width: w, height: h }), putImageData };
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(ctx as never);
    const view = render(<BackgroundLayer />);
    const video = view.container.querySelector("video")!;
    const state = { playing: false, shown: 0 };
    Object.defineProperty(video, "paused", { get: () => !state.playing });
    Object.defineProperty(video, "readyState", { get: () => 4 });
    video.getVideoPlaybackQuality = () => ({ totalVideoFrames: state.shown }) as VideoPlaybackQuality;
    const animation = { playState: "running", pause: vi.fn(), currentTime: 0 };
    view.getByTestId("background-layer").getAnimations = () => [animation as unknown as Animation];
    return { state, putImageData, animation, animationFrames };
  }

  it("while the video plays, draws the noise and moves the animations only on frames showing a new video frame", () => {
    const { state, putImageData, animation } = renderLayer();
    vi.advanceTimersByTime(16 * 3);
    expect(putImageData).toHaveBeenCalledTimes(3); // not playing yet: every frame
    state.playing = true;
    const moves: number[] = [];
    for (let frame = 0; frame < 15; frame++) {
      if (frame % 3 === 0) state.shown++;
      const [draws, time] = [putImageData.mock.calls.length, animation.currentTime];
      vi.advanceTimersByTime(16);
      expect(putImageData.mock.calls.length - draws).toBe(animation.currentTime !== time ? 1 : 0);
      if (putImageData.mock.calls.length > draws) moves.push(frame);
    }
    expect(moves).toEqual([0, 3, 6, 9, 12]);
    expect(animation.pause).toHaveBeenCalled();
  });

  it("asks the web view for no animation frame: a frame asked for every frame grew its memory", () => {
    const { animationFrames, putImageData } = renderLayer();
    vi.advanceTimersByTime(16 * 10);
    expect(putImageData).toHaveBeenCalled();
    expect(animationFrames).not.toHaveBeenCalled();
  });

  it("draws nothing while the window is hidden and goes on when it is shown", () => {
    const { putImageData, animation } = renderLayer();
    vi.advanceTimersByTime(16);
    setAppHidden(true, "test");
    const [draws, time] = [putImageData.mock.calls.length, animation.currentTime];
    vi.advanceTimersByTime(1000);
    expect([putImageData.mock.calls.length, animation.currentTime]).toEqual([draws, time]);
    setAppHidden(false, "test");
    vi.advanceTimersByTime(16 * 2);
    expect(putImageData.mock.calls.length).toBeGreaterThan(draws);
    expect(animation.currentTime - time).toBeLessThan(100);
  });
});
