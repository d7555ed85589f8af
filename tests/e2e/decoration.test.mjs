// The decoration of a shown window at rest, in the real launcher: the light that runs along the
// window's edge goes round it as one light, and what keeps moving repaints only small parts of
// the window (outside Home nothing animates between the light's ticks; on Home the layers over
// the video move or fade, only with the video's frames, and the noise is drawn at 200 x 120).
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { closeAll, signIn, startWithFakeApi, SUITE_MS } from "./harness.mjs";
import { shots } from "./shots.mjs";

// How long the edge light takes to go once round the window, as the page has it.
const LIGHT_ROUND_MS = 8000;

// Where the light shows, as stretches of the way round the window (clockwise from the top-left
// corner: top, right, bottom, left edge), with how far round the page has placed it.
const LIGHT_SCRIPT = `
  const W = innerWidth, H = innerHeight;
  const place = Number(document.querySelector("[data-testid='border-light']").dataset.place);
  const stretches = [];
  for (const [edge, start] of [["top", 0], ["right", W], ["bottom", W + H], ["left", 2 * W + H]]) {
    const track = document.querySelector(".border-light-" + edge).getBoundingClientRect();
    for (const span of document.querySelectorAll(".border-light-" + edge + " > span")) {
      const r = span.getBoundingClientRect();
      const a = Math.max(r.left, track.left), b = Math.min(r.right, track.right);
      const c = Math.max(r.top, track.top), d = Math.min(r.bottom, track.bottom);
      if (b <= a || d <= c) continue;
      if (edge === "top") stretches.push([start + a, start + b]);
      if (edge === "right") stretches.push([start + c, start + d]);
      if (edge === "bottom") stretches.push([start + W - b, start + W - a]);
      if (edge === "left") stretches.push([start + H - d, start + H - c]);
    }
  }
  return { W, H, place, stretches };`;

// Every endless animation running in the page: what it animates and how much of the window its
// element covers.
const ANIMATIONS_SCRIPT = `
  const area = innerWidth * innerHeight;
  return document.getAnimations()
    .filter((a) => a.playState === "running" && a.effect.getComputedTiming().iterations === Infinity)
    .map((a) => {
      const r = a.effect.target.getBoundingClientRect();
      const properties = [...new Set(a.effect.getKeyframes().flatMap((k) => Object.keys(k)))]
        .filter((p) => !["offset", "computedOffset", "easing", "composite"].includes(p));
      return { name: a.animationName ?? "", properties, share: (r.width * r.height) / area };
    });`;

// What the Home background layer's animations animate, over how much of the window; and from now
// on (kept in `window.__layerFrames` until `stop` is set): each move of the layer, seen where it
// draws its noise, with the video frame count the layer read in that same task (null when it read
// none: the video had no frame to show or did not play, as a busy machine makes it now and then);
// and on each animation frame, where the layer's animations are and a few of the noise's pixels.
const FOLLOW_LAYER_SCRIPT = `
  const layer = document.querySelector("[data-testid='background-layer']");
  const video = layer.querySelector("video");
  const noise = layer.querySelector("canvas").getContext("2d");
  const area = innerWidth * innerHeight;
  const animations = layer.getAnimations({ subtree: true }).map((a) => {
    const r = a.effect.target.getBoundingClientRect();
    const properties = [...new Set(a.effect.getKeyframes().flatMap((k) => Object.keys(k)))]
      .filter((p) => !["offset", "computedOffset", "easing", "composite"].includes(p));
    return { name: a.animationName, properties, share: (r.width * r.height) / area };
  });
  const frames = (window.__layerFrames = { moves: [], samples: [], stop: false });
  // The count read in the running task: the layer reads it and draws in one task.
  let read = null;
  const quality = video.getVideoPlaybackQuality.bind(video);
  video.getVideoPlaybackQuality = () => {
    const q = quality();
    read = q.totalVideoFrames;
    queueMicrotask(() => (read = null));
    return q;
  };
  const put = noise.putImageData.bind(noise);
  noise.putImageData = (...args) => {
    frames.moves.push(read);
    return put(...args);
  };
  const look = () => {
    frames.samples.push({
      at: layer.getAnimations({ subtree: true }).map((a) => [a.playState, a.currentTime].join()).join(),
      noise: Array.from(noise.getImageData(0, 0, 8, 1).data).join(),
    });
    if (!frames.stop) return requestAnimationFrame(look);
    delete video.getVideoPlaybackQuality;
    delete noise.putImageData;
  };
  requestAnimationFrame(look);
  return animations;`;

// How often the layer must be seen moving with the video's frames: on a machine loaded four times
// over, the video showed only four new frames in the suite's wait.
const MOVES_WITH_THE_VIDEO = 3;

const ONE_OFF_ANIMATIONS_ENDED = `return document.getAnimations().every(
  (a) => a.playState !== "running" || a.effect.getComputedTiming().iterations === Infinity);`;

describe("decoration at rest", { timeout: SUITE_MS }, () => {
  let api;
  let app;
  before(async () => ({ api, app } = await startWithFakeApi({ windowSize: { width: 1600, height: 1000 } })));
  after(() => closeAll(app, api));

  // Follows the light until it has shown on all four edges (once round takes 8 s), checking at
  // each look that it is one light a fifteenth of the way round long, starting where the page
  // placed it, across corners included.
  async function followLightRound() {
    const seen = new Set();
    await app.until(async () => {
      const { W, H, place, stretches } = await app.execute(LIGHT_SCRIPT);
      const round = 2 * (W + H);
      const length = stretches.reduce((n, [a, b]) => n + (b - a), 0);
      assert.ok(Math.abs(length - round / 15) <= 3, `the light is ${length} px long, not ${round / 15}`);
      for (const [a] of stretches) {
        const from = (((a - place * round) % round) + round) % round;
        assert.ok(from <= round / 15 + 2 || from >= round - 2, `a stretch at ${a} is not where the light is (${place * round})`);
        seen.add(a < W ? "top" : a < W + H ? "right" : a < 2 * W + H ? "bottom" : "left");
      }
      return seen.size === 4;
    }, "the light did not go round the window");
  }

  test("on the sign-in screen nothing animates but the edge light, which goes round the window", async () => {
    await app.waitFor("[data-testid='auth-subtitle']", { visible: true });
    await app.waitUntil(ONE_OFF_ANIMATIONS_ENDED);
    assert.deepEqual(await app.execute(ANIMATIONS_SCRIPT), []);
    await followLightRound();
    await shots(app, "decoration-sign-in");
    await app.setWindowSize(800, 500);
    await app.waitUntil("return innerWidth < 900;");
    await followLightRound();
    await app.setWindowSize(1600, 1000);
  });

  test("a hidden window stops the light; shown again it goes on from where it stopped", async () => {
    const place = () => app.execute("return document.querySelector(\"[data-testid='border-light']\").dataset.place;");
    await app.hide();
    const stopped = await place();
    // Longer than the light's largest step, had it kept going.
    const hiddenAt = await app.execute("return performance.now();");
    await app.waitUntil("return performance.now() > arguments[0] + 1500;", {}, hiddenAt);
    assert.equal(await place(), stopped);
    const showing = await app.execute("return performance.now();");
    await app.show();
    // Its first move, seen in the page when it happens: the light goes on from where it stopped,
    // so it has moved by no more than the time since the window was shown.
    const first = await app.waitUntil(
      `const now = document.querySelector("[data-testid='border-light']").dataset.place;
       return now !== arguments[0] ? { now, at: performance.now() } : null;`,
      {},
      stopped,
    );
    const moved = (Number(first.now) - Number(stopped) + 1) % 1;
    const shownMs = first.at - showing;
    assert.ok(moved > 0 && moved * LIGHT_ROUND_MS <= shownMs + 1, `the light jumped by ${moved} of the way round, ${shownMs} ms after the window was shown`);
  });

  test("signed in, the other screens animate nothing; on Home layers move or fade over the video with its frames", async () => {
    await signIn(app, "player", { path: "/library" });
    await app.waitFor("[data-testid='screen'] > *");
    await app.waitUntil(ONE_OFF_ANIMATIONS_ENDED);
    assert.deepEqual(await app.execute(ANIMATIONS_SCRIPT), []);

    await app.navigate("/");
    await app.waitFor("[data-testid='home'] video[src]");
    await app.waitUntil(ONE_OFF_ANIMATIONS_ENDED);
    const canvas = await app.execute("const c = document.querySelector(\"[data-testid='background-layer'] canvas\"); return [c.width, c.height];");
    assert.deepEqual(canvas, [200, 120]);
    // Nothing else in the page runs an animation of its own; the layer's are moved by the layer.
    assert.deepEqual(await app.execute(ANIMATIONS_SCRIPT), []);
    await app.waitUntil("const v = document.querySelector('video'); return !v.paused && v.getVideoPlaybackQuality().totalVideoFrames > 0;");
    const animations = await app.execute(FOLLOW_LAYER_SCRIPT);
    assert.deepEqual(animations.map((a) => a.name).sort(), ["recPulse", "scanScroll", "scanSweep"]);
    for (const a of animations) {
      const moves = a.properties.every((p) => p === "transform" || p === "opacity");
      assert.ok(moves || a.share < 0.02, `${a.name} animates ${a.properties} over ${(a.share * 100).toFixed(1)} % of the window`);
    }
    // While the video plays, the layer moves (noise and animations together) only when the video
    // shows a new frame: a move that read a count follows one that read another count or none.
    // While the video stalls, the layer moves on every tick of its timer. Followed until the layer
    // has moved with the video's frames a few times, however slowly the video plays.
    const moves = [];
    let samples = 0;
    let before = null;
    let moved = 0;
    try {
      await app.until(async () => {
        const seen = await app.execute(
          "const f = window.__layerFrames; return { moves: f.moves.slice(arguments[0]), samples: f.samples.slice(arguments[1]) };",
          moves.length, samples);
        for (const read of seen.moves) {
          assert.ok(read === null || read !== moves.at(-1), `move ${moves.length} read video frame ${read}, as the move before it did`);
          moves.push(read);
          if (read !== null) moved++;
        }
        for (const now of seen.samples) {
          if (before) assert.equal(now.noise !== before.noise, now.at !== before.at, `frame ${samples}: the noise and the animations move together`);
          before = now;
          samples++;
        }
        return moved >= MOVES_WITH_THE_VIDEO;
      }, () => `the layer moved ${moved} times with the video's frames in ${moves.length} moves, not ${MOVES_WITH_THE_VIDEO}`);
    } finally {
      await app.execute("window.__layerFrames.stop = true;");
    }
    await shots(app, "decoration-home");
  });
});
