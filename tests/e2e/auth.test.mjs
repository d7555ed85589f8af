// Signing in in the real launcher: the unverified-address detour, a second factor with the
// session remembered, a restart that restores the session without a password, a refresh during
// that restore, and a server that cannot be reached at start-up. The tests that start from a
// remembered session make one when none is kept, so each also runs alone.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { closeAll, DEFAULT_PASSWORD, signIn, startLauncher, startWithFakeApi, SUITE_MS, WAIT_MS } from "./harness.mjs";
import { byText } from "./page.mjs";
import { assertReachableAtMinimumSize } from "./reachable.mjs";
import { shots } from "./shots.mjs";

describe("sign-in", { timeout: SUITE_MS }, () => {
  let api;
  let app;
  before(async () => ({ api, app } = await startWithFakeApi({ windowSize: { width: 1600, height: 1000 } })));
  after(() => closeAll(app, api));

  const type = (selector, text) => app.fill(selector, text);
  const click = (locator) => app.press(locator);
  const subtitle = () => app.waitFor("[data-testid='auth-subtitle']").then((e) => e.getText());
  const kept = async () => (await app.invoke("get_local_state")).auth;
  const restart = async () => {
    const dirs = app.dirs;
    await app.close({ keepDirs: true });
    api.clearLog();
    app = await startLauncher({ api, dirs, windowSize: { width: 1600, height: 1000 } });
  };
  // A session of mfa_player that the launcher keeps (the one the second-factor test signed in
  // with, or a new one).
  async function remembered() {
    if ((await kept())?.refreshToken) return;
    await signIn(app, "mfa_player");
    await app.waitFor("[data-testid='play-button']", { visible: true });
  }

  test("the other modes: create an account and reset a password", async () => {
    await app.waitForPath("/auth");
    await app.waitFor("#login-username", { visible: true });
    await shots(app, "auth-login");
    await assertReachableAtMinimumSize(app, "the log-in form");
    await click(byText("button", "Create account"));
    assert.equal(await subtitle(), "CREATE A NEW ACCOUNT");
    await shots(app, "auth-register");
    await type("#reg-username", "new_player");
    await type("#reg-email", "new@example.test");
    await type("#reg-password", "abcdefgh");
    await type("#reg-confirm", "abcdefgX");
    await click(byText("button", "Create Account"));
    await app.waitForText("Passwords do not match");
    // A one-line error still leaves the whole form in the window.
    await assertReachableAtMinimumSize(app, "the register form with an error", { inView: [".auth-card form > :first-child", ".auth-card form > :last-child"] });
    await shots(app, "auth-register-error");
    await click(byText("button", "Back to login"));
    await click(byText("button", "Forgot password?"));
    assert.equal(await subtitle(), "RESET YOUR PASSWORD");
    await type("#forgot-email", "player@example.test");
    await click(byText("button", "Send Reset Link"));
    await app.waitForText("If an account exists for that email, a password-reset link has been sent.");
    assert.equal(api.user("player").resetRequests, 1);
    await shots(app, "auth-forgot-sent");
    await click(byText("button", "Back to Login"));
  });

  test("an unverified account is sent to verify its address, then signs in", async () => {
    await type("#login-username", "unverified");
    await type("#login-password", DEFAULT_PASSWORD);
    await click(byText("button", "Log In"));
    await app.waitForText("Your account is not yet verified. A new code has been sent to your email.");
    assert.equal(await subtitle(), "VERIFY YOUR EMAIL");
    await app.until(() => api.user("unverified").resendCount === 1, "no new code was sent");
    const code = api.user("unverified").verificationCode;
    await shots(app, "auth-verify");
    for (let i = 0; i < 6; i++) await type(`[aria-label='Digit ${i + 1}']`, code[i]);
    await click(byText("button", "Verify Email"));
    await app.until(async () => (await subtitle()) === "SIGN IN TO YOUR ACCOUNT", "never back at the sign-in form");
    assert.equal(api.user("unverified").verified, true);
  });

  test("a second factor signs in and the session is remembered for 30 days", async () => {
    await type("#login-username", "mfa_player");
    await type("#login-password", DEFAULT_PASSWORD);
    await type("#login-remember", "30");
    await app.until(async () => (await app.invoke("get_local_state")).preferredSessionDays === 30, "the choice was not kept");
    await click(byText("button", "Log In"));
    await app.waitFor("#mfa-code", { visible: true });
    await app.waitForText("mfa_player", { selector: "strong" });
    await shots(app, "auth-mfa");
    await type("#mfa-code", "246810");
    // The expiry is 30 days from the sign-in, which happens between these two readings of the
    // clock (in whole seconds, as the page keeps it).
    const before = Math.floor(Date.now() / 1000);
    await click(byText("button", "Verify & Log In"));
    await app.waitForPath("/");
    await app.waitFor("[data-testid='play-button']", { visible: true });
    const kept = (await app.invoke("get_local_state")).auth;
    const after = Math.floor(Date.now() / 1000);
    assert.ok(kept.accessToken && kept.refreshToken, "the tokens are kept");
    const days = 30 * 86400;
    assert.ok(kept.expiresAt >= before + days && kept.expiresAt <= after + days, `kept until ${kept.expiresAt}, not 30 days from ${before}..${after}`);
  });

  test("a restart restores the remembered session without a password", async () => {
    await remembered();
    await restart();
    await app.waitFor("[data-testid='play-button']", { visible: true });
    assert.equal(await app.path(), "/");
    assert.equal(api.requests({ path: "/auth/login" }).length, 0);
    assert.ok(api.requests({ path: "/auth/me" }).length >= 1);
    await app.waitForText("mfa@example.test", { selector: "[data-testid='home-footer'] span" });
  });

  test("a refresh, a failed profile read and a good retry: the launcher keeps the new tokens", async () => {
    await remembered();
    const before = await kept();
    api.revokeTokens("mfa_player");
    // The refresh answers a moment late, so the profile read right after it can be made to fail.
    api.script({ path: "/auth/refresh", delayMs: 1000 });
    const next = restart();
    await api.waitForRequest({ path: "/auth/refresh" }, WAIT_MS);
    api.script({ path: "/auth/me", status: 503, text: "Service Unavailable" });
    await next;
    await app.waitFor("[data-testid='play-button']", { visible: true });
    const now = await kept();
    assert.notEqual(now.refreshToken, before.refreshToken);
    assert.equal(now.expiresAt, before.expiresAt);
    assert.equal(api.requests({ path: "/auth/refresh" }).length, 1);

    // The spent refresh token is not what a later start finds.
    await restart();
    await app.waitFor("[data-testid='play-button']", { visible: true });
    assert.equal(await app.path(), "/");
  });

  test("an unreachable server at start-up is said so, the session stays, and Try Again restores it", async () => {
    await remembered();
    const before = await kept();
    api.revokeTokens("mfa_player");
    api.script({ path: "/auth/refresh", status: 503, text: "Service Unavailable", times: 3 });
    await restart();
    const notice = await app.waitFor("[data-testid='restore-unreachable']", { visible: true });
    assert.match(await notice.getText(), /CANNOT REACH THE SERVER/);
    assert.match(await notice.getText(), /Request failed with status 503/);
    assert.equal(await app.execute("return !!document.querySelector('#login-username');"), false);
    assert.deepEqual(await kept(), before);
    await assertReachableAtMinimumSize(app, "the unreachable-server notice");
    await shots(app, "session-unreachable");

    await click(byText("button", "Try Again"));
    await app.waitFor("[data-testid='play-button']", { visible: true });
    assert.notEqual((await kept()).refreshToken, before.refreshToken);
  });
});
