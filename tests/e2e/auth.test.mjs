// Signing in in the real launcher: the unverified-address detour, a second factor with the
// session remembered, and a restart that restores the session without a password.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By, DEFAULT_PASSWORD, desktopAvailable, startFakeApi, startLauncher } from "./harness.mjs";
import { shots } from "./shots.mjs";

const byText = (tag, text) => By.xpath(`//${tag}[normalize-space(.)=${JSON.stringify(text)}]`);

describe("sign-in", { skip: !desktopAvailable() && "needs a display and a session bus" }, () => {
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

  async function type(selector, text) {
    const el = await app.waitFor(selector, { visible: true });
    await el.clear();
    await el.sendKeys(text);
    return el;
  }
  const click = async (locator) => (await app.waitFor(locator, { visible: true })).click();
  const subtitle = () => app.waitFor("[data-testid='auth-subtitle']").then((e) => e.getText());

  test("the other modes: create an account and reset a password", async () => {
    await app.waitForPath("/auth", { timeout: 20000 });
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
    await app.driver.wait(async () => api.user("unverified").resendCount === 1, 10000, "no new code was sent");
    const code = api.user("unverified").verificationCode;
    await shots(app, "auth-verify");
    for (let i = 0; i < 6; i++) await (await app.waitFor(`[aria-label='Digit ${i + 1}']`)).sendKeys(code[i]);
    await click(byText("button", "Verify Email"));
    await app.driver.wait(async () => (await subtitle()) === "SIGN IN TO YOUR ACCOUNT", 10000);
    assert.equal(api.user("unverified").verified, true);
  });

  test("a second factor signs in and the session is remembered for 30 days", async () => {
    await type("#login-username", "mfa_player");
    await type("#login-password", DEFAULT_PASSWORD);
    await click(By.css("#login-remember option[value='30']"));
    await app.driver.wait(async () => (await app.invoke("get_local_state")).preferredSessionDays === 30, 5000);
    await click(byText("button", "Log In"));
    await app.waitFor("#mfa-code", { visible: true });
    await app.waitForText("mfa_player", { selector: "strong" });
    await shots(app, "auth-mfa");
    await type("#mfa-code", "246810");
    await click(byText("button", "Verify & Log In"));
    await app.waitForPath("/", { timeout: 15000 });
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
    await app.waitFor("[data-testid='play-button']", { visible: true, timeout: 20000 });
    assert.equal(await app.path(), "/");
    assert.equal(api.requests({ path: "/auth/login" }).length, 0);
    assert.ok(api.requests({ path: "/auth/me" }).length >= 1);
    await app.waitForText("mfa@example.test", { selector: "[data-testid='home-footer'] span" });
  });
});
