// The page's shell in the real launcher: theme and fonts, the route guards, the title bar's
// window buttons, hiding and showing (animations and polls), and the self-update dialog.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { closeAll, signIn, startWithFakeApi, SUITE_MS, WAIT_MS } from "./harness.mjs";
import { clickBackdrop, dialogTitle, pressEscape } from "./page.mjs";

// Plays the launcher's `update:available` event into the page.
const offerUpdate = (app, payload) =>
  app.invoke("test:emit_from_worker", { event: "update:available", count: 1, payload });


// The periods of the page's polls on the test's clock: every interval but the launcher's update
// check, which keeps its 10-minute timer while the window is hidden.
const UPDATE_CHECK_PERIOD = 600000;
const pollPeriods = ({ periods }) => periods.filter((p) => p !== UPDATE_CHECK_PERIOD);

// Whether the dialog is still there once the page has handled the input sent before and drawn
// the outcome (a dialog that closes goes at once).
async function dialogTitleAfterInput(app) {
  await app.nextFrame();
  return dialogTitle(app);
}

describe("the shell, signed out", { timeout: SUITE_MS }, () => {
  let api;
  let app;
  before(async () => ({ api, app } = await startWithFakeApi()));
  after(() => closeAll(app, api));

  test("renders with the theme and its own fonts, and guards send a signed-out player to /auth", async () => {
    await app.waitForPath("/auth");
    await app.waitFor("header button[aria-label='Minimize']");
    await app.waitUntil("return document.querySelector('[data-testid=launcher-version]')?.textContent === 'VER: 0.2.4';",
      { message: "the title bar never showed the version" });
    const look = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      document.fonts.ready.then(() => {
        const h1 = document.querySelector("h1");
        done({
          background: getComputedStyle(document.body).backgroundColor,
          heading: h1 && getComputedStyle(h1).fontFamily,
          body: getComputedStyle(document.body).fontFamily,
          loaded: [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, "")),
          foreign: performance.getEntriesByType("resource").map((e) => e.name).filter((n) => !n.startsWith("vx://localhost/") && !n.startsWith("blob:")),
        });
      });`);
    assert.equal(look.background, "rgb(10, 5, 6)");
    assert.match(look.heading, /^Orbitron/);
    assert.match(look.body, /^Rajdhani/);
    for (const family of ["Orbitron", "Rajdhani"]) assert.ok(look.loaded.includes(family), `${family} loaded: ${look.loaded}`);
    assert.deepEqual(look.foreign, [], "fonts and styles come from the launcher itself");
    await app.screenshot("auth-1600x1000");
    await app.setWindowSize(800, 500);
    await app.screenshot("auth-800x500");
    await app.setWindowSize(1600, 1000);

    for (const path of ["/", "/library", "/debug"]) {
      await app.navigate(path);
      await app.waitForPath("/auth");
    }
  });

  test("the title bar's buttons maximise, restore, minimise and hide the window", async () => {
    const click = async (label) => {
      const selector = `header button[aria-label='${label}']`;
      // Maximize takes WebDriver's real click; the others hide the window (see press()).
      if (label === "Maximize") await (await app.waitFor(selector, { visible: true })).click();
      else await app.press(selector);
    };
    const until = (cmd, value) => app.until(async () => (await app.invoke(cmd)) === value, `${cmd} never became ${value}`);

    await click("Maximize");
    await until("window:is_maximized", true);
    await click("Maximize");
    await until("window:is_maximized", false);

    await click("Minimize");
    await until("window:is_minimized", true);
    await app.show();
    await until("window:is_minimized", false);

    await click("Close");
    await until("window:is_visible", false);
    await app.show();
    await until("window:is_visible", true);
  });

  test("hiding the window stops the running light; showing moves it on again", async () => {
    const light = () => app.execute(`return { hidden: document.documentElement.classList.contains("app-hidden"),
      at: document.querySelector("[data-testid='border-light']")?.dataset.place ?? null };`);
    const moves = async (hidden) => {
      const first = await light();
      assert.equal(first.hidden, hidden);
      assert.notEqual(first.at, null);
      await app.until(async () => (await light()).at !== first.at, "the light never moved");
    };
    await moves(false);
    await app.hide();
    const still = await light();
    assert.equal(still.hidden, true);
    // Five ticks' time: a light that still ran would have moved in it.
    const later = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      setTimeout(() => done(document.querySelector("[data-testid='border-light']").dataset.place), 500);`);
    assert.equal(later, still.at);
    await app.show();
    await moves(false);
  });

  test("an optional update can be closed; a mandatory one cannot", async () => {
    const closers = [
      ["Escape", () => pressEscape(app)],
      ["the backdrop", () => clickBackdrop(app)],
      ["Dismiss", async () => app.press(await app.waitForText("Dismiss", { selector: "[role=dialog] button" }))],
    ];
    for (const [name, close] of closers) {
      await offerUpdate(app, { version: "0.2.5", mandatory: false, notes: "Smaller fixes." });
      await app.waitUntil("return document.querySelector('[role=dialog] h2')?.textContent === 'Update Available';");
      // The dialog listens for Escape from its first drawn frame on.
      await app.nextFrame();
      if (name === "Escape") await app.screenshot("update-optional-1600x1000");
      await close();
      await app.waitUntil("return !document.querySelector('[role=dialog]');", { message: `${name} did not close the offer` });
    }

    await offerUpdate(app, { version: "0.2.6", mandatory: true, notes: "This update is mandatory." });
    await app.waitUntil("return document.querySelector('[role=dialog] h2')?.textContent === 'Required Update';");
    await app.nextFrame();
    await pressEscape(app);
    await clickBackdrop(app);
    assert.equal(await dialogTitleAfterInput(app), "Required Update");
    const buttons = await app.execute("return [...document.querySelectorAll('[role=dialog] button')].map((b) => b.textContent.trim() || b.getAttribute('aria-label'));");
    assert.deepEqual(buttons, ["Download & Restart"]);
    // A later optional offer does not make it closable.
    await offerUpdate(app, { version: "0.2.7", mandatory: false, notes: null });
    await app.waitForText("Version 0.2.7", { selector: "[role=dialog] p" });
    await pressEscape(app);
    assert.equal(await dialogTitleAfterInput(app), "Required Update");
    await app.screenshot("update-mandatory-1600x1000");
    await app.setWindowSize(800, 500);
    await app.screenshot("update-mandatory-800x500");
  });
});

describe("the shell, signed in", { timeout: SUITE_MS }, () => {
  let api;
  let app;
  before(async () => {
    ({ api, app } = await startWithFakeApi());
    const mark = api.seq;
    await signIn(app, "moderator");
    // The page restores a kept session by asking who the tokens belong to.
    await api.waitForRequest({ path: "/auth/me", after: mark }, WAIT_MS);
  });
  after(() => closeAll(app, api));

  test("a level-14 player has no Debug item and is sent away from /debug", async () => {
    await app.waitForPath("/");
    await app.waitFor("nav[aria-label='Main']");
    assert.equal(await app.execute("return !!document.querySelector(\"nav a[aria-label='Debug']\");"), false);
    // The background video plays from a blob: address (the policy's media-src allows it); it
    // takes a moment to start decoding under Xvfb.
    await app.waitUntil(`const v = document.querySelector("video");
      return !!v && v.src.startsWith("blob:") && v.currentTime > 0.2;`, { message: "the background video never played" });
    await app.screenshot("home-1600x1000");
    await app.setWindowSize(800, 500);
    await app.screenshot("home-800x500");
    await app.setWindowSize(1600, 1000);
    await app.navigate("/debug");
    await app.waitFor("nav[aria-label='Main']");
    await app.waitForPath("/");
  });

  test("polls stop while the window is hidden and run at once when it shows", async () => {
    await app.waitFor("nav[aria-label='Main']");
    await api.waitForRequest({ path: "/launcher/config" }, WAIT_MS);
    // The page's polls run on a clock of the test's: hidden once and shown, the page makes them anew.
    await app.installIntervalClock();
    try {
      await app.hide();
      await app.show();
      const shown = await app.pageIntervals();
      assert.ok(shown.periods.includes(15000), `the configuration poll runs on the test's clock: ${shown.periods}`);

      await app.hide();
      assert.deepEqual(pollPeriods(await app.pageIntervals()), [], "no poll is left while hidden");
      // Longer than the configuration poll's period of 15 s.
      await app.advanceIntervals(16000);
      assert.equal((await app.pageIntervals()).fired, shown.fired, "nothing ran while hidden");

      // Shown, the poll runs at once: before the test's clock moves at all.
      const shownAt = api.seq;
      await app.show();
      await api.waitForRequest({ path: "/launcher/config", after: shownAt }, WAIT_MS);
      assert.ok((await app.pageIntervals()).periods.includes(15000), "the poll's period starts again");
    } finally {
      await app.restoreIntervalClock();
    }
  });
});
