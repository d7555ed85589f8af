// How the background layer's moving parts are drawn: the noise, and the frames on which the noise
// and the layer's CSS animations move. Kept apart from the component so the drawing rules can be
// read (and tested) on their own.

export const NOISE_W = 200;
export const NOISE_H = 120;
// A longer gap between two frames (a page too busy to draw, a clock change) moves the
// animations by this much only.
const MAX_STEP_MS = 1000;
// HTMLMediaElement.HAVE_CURRENT_DATA: the video has a frame to show.
const HAVE_CURRENT_DATA = 2;

// The noise's image, fully opaque; drawNoise sets its grey levels.
export function createNoiseImage(ctx: CanvasRenderingContext2D): ImageData {
  const image = ctx.createImageData(NOISE_W, NOISE_H);
  image.data.fill(255);
  return image;
}

// Gives every pixel one random grey level from 0 to 255.
export function drawNoise(ctx: CanvasRenderingContext2D, image: ImageData): void {
  const d = image.data;
  for (let p = 0; p < d.length; p += 4) {
    const v = (Math.random() * 256) | 0;
    d[p] = v;
    d[p + 1] = v;
    d[p + 2] = v;
  }
  ctx.putImageData(image, 0, 0);
}

// How many frames the video has shown while it plays, or null while it does not (paused, not
// loaded, failed, or a web view that does not count them).
export function shownVideoFrames(video: HTMLVideoElement | null): number | null {
  if (!video || video.paused || video.readyState < HAVE_CURRENT_DATA) return null;
  const frames = video.getVideoPlaybackQuality?.().totalVideoFrames;
  return typeof frames === "number" ? frames : null;
}

// Decides on which of its ticks the layer moves. The video repaints the whole layer with each of its
// frames, and everything over it is drawn again with it; a change between two video frames would
// make the web view draw the whole layer, the video included, once more. So while the video plays,
// the layer moves on the ticks that find a new video frame; otherwise on every tick. It also keeps
// the layer's own clock: the time it has been shown.
export class LayerFrames {
  private lastFrames: number | null = null;
  private last: number | null = null;
  elapsed = 0;

  // Whether the layer moves on this tick (at `now`, in milliseconds), advancing its
  // clock if so.
  moves(now: number, videoFrames: number | null): boolean {
    if (videoFrames !== null && videoFrames === this.lastFrames) return false;
    this.lastFrames = videoFrames;
    const step = this.last === null ? 0 : Math.min(Math.max(now - this.last, 0), MAX_STEP_MS);
    this.last = now;
    this.elapsed += step;
    return true;
  }

  // After the window was hidden: the clock goes on from where it stopped.
  resume(): void {
    this.last = null;
    this.lastFrames = null;
  }
}

// The layer's CSS animations (scan lines, sweep, recording dot) keep their keyframes and timing
// but follow the layer's clock instead of the page's, so that they move only on the frames the
// layer moves on.
export function seekAnimations(layer: HTMLElement | null, time: number): void {
  if (!layer || typeof layer.getAnimations !== "function") return;
  for (const animation of layer.getAnimations({ subtree: true })) {
    if (animation.playState !== "paused") animation.pause();
    animation.currentTime = time;
  }
}

// The scan lines: a 2 px line every 4 px, as one path of plain rectangles, 1 unit wide (the
// drawing is stretched to the layer's width) and tall enough for any window. Drawn as a repeating
// gradient, the same lines cost the web view several milliseconds more on every frame.
export const SCAN_LINES_HEIGHT = 4320;
export const SCAN_LINES_PATH = Array.from({ length: SCAN_LINES_HEIGHT / 4 }, (_, i) => `M0 ${4 * i + 2}h1v2H0z`).join("");
