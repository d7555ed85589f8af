// Signing in in the real launcher: the unverified-address detour, a second factor with the
// session remembered, and a restart that restores the session without a password.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By, DEFAULT_PASSWORD, startFakeApi, startLauncher, SUITE_MS } from "./harness.mjs";
import { shots } from "./shots.mjs";

const byText = (tag, text) => By.xpath(`//${tag}[normalize-space(.)=${JSON.stringify(text)}]`);

describe("sign-in", { timeout: SUITE_MS }, () => {
  let api;
  let app;
  before(async () => {
    api = await startFakeApi();
    app = await startLauncher({ api, windowSize: { width: 1600, height: 1000 } });
  });
  after(async () => {
    await app?.close();
    await api?.close();
  });

  const type = (selector, text) => app.fill(selector, text);
  const click = (locator) => app.press(locator);
  const subtitle = () => app.waitFor("[data-testid='auth-subtitle']").then((e) => e.getText());

  test("the other modes: create an account and reset a password", async () => {
    await app.waitForPath("/auth");
    await app.waitFor("#login-username", { visible: true });
    await shots(app, "auth-login");
    await click(byText("button", "Create account"));
    assert.equal(await subtitle(), "CREATE A NEW ACCOUNT");
    await shots(app, "auth-register");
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
    await click(byText("button", "Verify & Log In"));
    await app.waitForPath("/");
    await app.waitFor("[data-testid='play-button']", { visible: true });
    const kept = (await app.invoke("get_local_state")).auth;
    assert.ok(kept.accessToken && kept.refreshToken, "the tokens are kept");
    const days = (kept.expiresAt - Date.now() / 1000) / 86400;
    assert.ok(days > 29.9 && days <= 30, `kept for ${days} days`);
  });

  test("a restart restores the remembered session without a password", async () => {
    const dirs = app.dirs;
    await app.close({ keepDirs: true });
    api.clearLog();
    app = await startLauncher({ api, dirs, windowSize: { width: 1600, height: 1000 } });
    await app.waitFor("[data-testid='play-button']", { visible: true });
    assert.equal(await app.path(), "/");
    assert.equal(api.requests({ path: "/auth/login" }).length, 0);
    assert.ok(api.requests({ path: "/auth/me" }).length >= 1);
    await app.waitForText("mfa@example.test", { selector: "[data-testid='home-footer'] span" });
  });
});
