// The background layer behind a screen: the looping background video, a tint, a noise canvas,
// scan lines, camera brackets and a recording marker. Nothing in it takes pointer input. While
// the window is hidden the video is paused and the noise stops drawing.
import { useRef } from "react";
import { isAppHidden, onVisibilityChange } from "../framework/visibility";
import { useAsyncEffect } from "../hooks/useMounted";

export const BACKGROUND_VIDEO = "/BGL.mp4";
const NOISE_W = 200;
const NOISE_H = 120;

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

function drawNoise(ctx: CanvasRenderingContext2D, image: ImageData) {
  const d = image.data;
  for (let p = 0; p < d.length; p += 4) {
    const v = (Math.random() * 256) | 0;
    d[p] = v;
    d[p + 1] = v;
    d[p + 2] = v;
    d[p + 3] = 255;
  }
  ctx.putImageData(image, 0, 0);
}

export function BackgroundLayer() {
  const video = useRef<HTMLVideoElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);

  useAsyncEffect((current) => {
    let frame = 0;
    const videoElement = video.current;
    const ctx = canvas.current?.getContext("2d") ?? null;
    const image = ctx ? ctx.createImageData(NOISE_W, NOISE_H) : null;
    const tick = () => {
      if (!current() || isAppHidden() || !ctx || !image) return;
      drawNoise(ctx, image);
      frame = requestAnimationFrame(tick);
    };
    const play = () => {
      const v = video.current;
      if (v && v.src) v.play().catch(() => {});
    };
    const resume = () => {
      play();
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(tick);
    };
    const pause = () => {
      video.current?.pause();
      cancelAnimationFrame(frame);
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
      cancelAnimationFrame(frame);
      off();
      videoElement?.pause();
    };
  }, []);

  return (
    <div aria-hidden="true" data-testid="background-layer" className="pointer-events-none absolute inset-0 overflow-hidden bg-background">
      <video ref={video} className="absolute inset-0 h-full w-full object-cover" muted loop playsInline autoPlay={false} preload="auto" />
      <div className="absolute inset-0" style={{ background: "rgba(34, 8, 10, 0.55)", mixBlendMode: "multiply" }} />
      <canvas
        ref={canvas}
        width={NOISE_W}
        height={NOISE_H}
        className="absolute inset-0 h-full w-full"
        style={{ opacity: 0.04, mixBlendMode: "screen" }}
      />
      <div className="scan-overlay absolute inset-0" />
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
