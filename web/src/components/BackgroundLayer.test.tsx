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
