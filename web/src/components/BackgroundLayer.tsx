// The background layer behind a screen: the looping background video, a tint, a noise canvas,
// scan lines, camera brackets and a recording marker. Nothing in it takes pointer input. The noise
// and the animations move with the video's frames (backgroundFrames.ts says why). While the
// window is hidden the video is paused and nothing moves.
import { useRef } from "react";
import { isAppHidden, onVisibilityChange } from "../framework/visibility";
import { useAsyncEffect } from "../hooks/useMounted";
import {
  createNoiseImage,
  drawNoise,
  LayerFrames,
  NOISE_H,
  NOISE_W,
  SCAN_LINES_HEIGHT,
  SCAN_LINES_PATH,
  seekAnimations,
  shownVideoFrames,
} from "./backgroundFrames";

export const BACKGROUND_VIDEO = "/BGL.mp4";

// The layer looks for a new video frame on a timer of about one display frame, not in animation
// frame callbacks: the web view's process grew by one to two MiB a minute for as long as an
// animation frame was asked for every frame, even by a callback that changed nothing, while the
// same work on a timer stays flat (docs/benchmarks.md, memory).
export const TICK_MS = 16;

// The web view plays media only from http(s) or blob: addresses, so the video is fetched once
// and played from a blob address that lives as long as the page.
let videoUrl: Promise<string> | null = null;
function backgroundVideoUrl(): Promise<string> {
  if (!videoUrl) {
    videoUrl = fetch(BACKGROUND_VIDEO)
      .then((res) => {
        if (!res.ok) throw new Error(`background video: ${res.status}`);
        return res.blob();
      })
      .then((blob) => URL.createObjectURL(blob.type ? blob : new Blob([blob], { type: "video/mp4" })));
    videoUrl.catch(() => {
      videoUrl = null;
    });
  }
  return videoUrl;
}

export function BackgroundLayer() {
  const layer = useRef<HTMLDivElement>(null);
  const video = useRef<HTMLVideoElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);

  useAsyncEffect((current) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const videoElement = video.current;
    const ctx = canvas.current?.getContext("2d") ?? null;
    const image = ctx ? createNoiseImage(ctx) : null;
    const frames = new LayerFrames();
    const tick = () => {
      if (!current() || isAppHidden()) return;
      if (frames.moves(performance.now(), shownVideoFrames(video.current))) {
        if (ctx && image) drawNoise(ctx, image);
        seekAnimations(layer.current, frames.elapsed);
      }
      timer = setTimeout(tick, TICK_MS);
    };
    const play = () => {
      const v = video.current;
      if (v && v.src) v.play().catch(() => {});
    };
    const resume = () => {
      play();
      frames.resume();
      clearTimeout(timer);
      timer = setTimeout(tick, TICK_MS);
    };
    const pause = () => {
      video.current?.pause();
      clearTimeout(timer);
    };

    backgroundVideoUrl()
      .then((url) => {
        const v = video.current;
        if (!current() || !v) return;
        v.muted = true;
        v.src = url;
        if (!isAppHidden()) play();
      })
      .catch(() => {});
    if (!isAppHidden()) resume();
    const off = onVisibilityChange((hidden) => (hidden ? pause() : resume()));
    return () => {
      clearTimeout(timer);
      off();
      videoElement?.pause();
    };
  }, []);

  return (
    <div ref={layer} aria-hidden="true" data-testid="background-layer" className="pointer-events-none absolute inset-0 overflow-hidden bg-background">
      <video ref={video} className="absolute inset-0 h-full w-full object-cover" muted loop playsInline autoPlay={false} preload="auto" />
      <div className="absolute inset-0" style={{ background: "rgba(34, 8, 10, 0.55)", mixBlendMode: "multiply" }} />
      <canvas
        ref={canvas}
        width={NOISE_W}
        height={NOISE_H}
        className="absolute inset-0 h-full w-full"
        style={{ opacity: 0.04, mixBlendMode: "screen" }}
      />
      <div className="scan-overlay absolute inset-0">
        <svg className="scan-lines" height={SCAN_LINES_HEIGHT} viewBox={`0 0 1 ${SCAN_LINES_HEIGHT}`} preserveAspectRatio="none">
          <path d={SCAN_LINES_PATH} />
        </svg>
      </div>
      <div className="cam-brackets" />
      <div className="absolute flex items-center" style={{ top: 65, right: 65 }}>
        <span className="rec-dot inline-block size-2 rounded-full bg-[#ef4444]" />
        <span className="font-mono text-[10px] tracking-[0.05em] text-[#f87171]/70" style={{ marginLeft: "0.375rem" }}>
          REC
        </span>
      </div>
    </div>
  );
}
