import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { type FakeBridge } from "../../test/fakeBridge";
import { json, type FakeFetch } from "../../test/fakeFetch";
import { location, renderAt } from "../../test/render";
import { getLogSnapshot } from "../../lib/logger";
import { useAuthStore } from "../../stores/authStore";
import { useToastStore } from "../../stores/toastStore";
import { formatCountdown, pasteDigits } from "./codeBoxes";
import { registrationProblem } from "./RegisterForm";
import { setUpPage } from "../../test/page";

let bridge: FakeBridge;
let api: FakeFetch;
setUpPage((fakes) => ({ bridge, api } = fakes));

const user = { id: "u1", username: "mfa_player", email: "mfa@example.test", adminLevel: 0, roles: [] };
const typeIn = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const press = (name: string | RegExp) => fireEvent.click(screen.getByRole("button", { name }));

async function logIn(username = "mfa_player", password = "pw") {
  renderAt("/auth");
  await waitFor(() => expect(bridge.callsOf("get_local_state")).toHaveLength(1));
  typeIn("Username", username);
  typeIn("Password", password);
  press("Log In");
}

describe("log in", () => {
  it("with a second factor, remembering the session for 30 days", async () => {
    // The page's clock stands still (its timers run as usual): the expiry is 30 days from it.
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2031-03-04T05:06:07.890Z"));
    api.route("POST", "/auth/login", () => json(200, { mfaRequired: true, mfaToken: "mt-1" }));
    api.route("POST", "/auth/mfa/verify", () => json(200, { accessToken: "a1", refreshToken: "r1", user }));
    renderAt("/auth");
    await waitFor(() => expect(bridge.callsOf("get_local_state")).toHaveLength(1));
    fireEvent.change(screen.getByLabelText("Remember Session"), { target: { value: "30" } });
    expect(bridge.callsOf("save_session_duration_preference")).toEqual([{ days: 30 }]);
    typeIn("Username", "mfa_player");
    typeIn("Password", "pw");
    press("Log In");
    await screen.findByText("mfa_player", { selector: "strong" });
    expect(api.requests[0].body).toEqual({ username: "mfa_player", password: "pw", mfaEnabled: true });
    typeIn("Verification Code", " 24a68-10x9");
    expect(screen.getByLabelText("Verification Code")).toHaveValue("246810");
    press("Verify & Log In");
    await waitFor(() => expect(location()).toBe("/"));
    expect(api.requests[1].body).toEqual({ mfaToken: "mt-1", code: "246810" });
    expect(useAuthStore.getState()).toMatchObject({ status: "authenticated", accessToken: "a1", refreshToken: "r1" });
    const saved = bridge.callsOf("save_auth_tokens");
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ accessToken: "a1", refreshToken: "r1" });
    expect(saved[0].expiresAt).toBe(Date.UTC(2031, 2, 4, 5, 6, 7) / 1000 + 30 * 86400);
  });

  it("takes the stored Remember Session choice; Never clears the kept tokens", async () => {
    bridge.reply("get_local_state", { preferredSessionDays: 90 });
    renderAt("/auth");
    await waitFor(() => expect(screen.getByLabelText("Remember Session")).toHaveValue("90"));
    cleanup();
    bridge.calls.length = 0;
    bridge.reply("get_local_state", { preferredSessionDays: 45 });
    api.route("POST", "/auth/login", () => json(200, { accessToken: "a", refreshToken: "r", user }));
    await logIn("player");
    await waitFor(() => expect(bridge.callsOf("save_auth_tokens")).toEqual([{ accessToken: null, refreshToken: null, expiresAt: null }]));
  });

  it("a wrong code and a wrong password show their messages; resend locks for 10 s", async () => {
    api.route("POST", "/auth/login", () => json(200, { mfaRequired: true, mfaToken: "mt" }));
    api.route("POST", "/auth/mfa/verify", () => json(401, { error: "INVALID_MFA_CODE", message: "Invalid verification code" }));
    await logIn();
    await screen.findByLabelText("Verification Code");
    typeIn("Verification Code", "111111");
    press("Verify & Log In");
    expect(await screen.findByRole("alert")).toHaveTextContent("Invalid verification code");
    vi.useFakeTimers();
    press("Resend code");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Code sent!" })).toBeDisabled();
    await act(() => vi.advanceTimersByTimeAsync(10000));
    expect(screen.getByRole("button", { name: "Resend code" })).toBeEnabled();
    press("Back to login");
    expect(screen.getByRole("button", { name: "Log In" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Forgot password?" })).toBeInTheDocument();
  });

  it("an error without a message shows the default text", async () => {
    api.route("POST", "/auth/login", () => json(500, "x"));
    await logIn();
    expect(await screen.findByRole("alert")).toHaveTextContent("Request failed with status 500");
    api.route("POST", "/auth/login", () => {
      throw {};
    });
    press("Log In");
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Invalid username or password"));
  });

  it("a kept session that cannot be saved leaves the player signed in with a toast", async () => {
    bridge.reply("get_local_state", { preferredSessionDays: 30 }).fail("save_auth_tokens", "Failed to persist session to %APPDATA%\\Vexmoor\\: denied");
    api.route("POST", "/auth/login", () => json(200, { accessToken: "a", refreshToken: "r", user }));
    renderAt("/auth");
    await waitFor(() => expect(screen.getByLabelText("Remember Session")).toHaveValue("30"));
    typeIn("Username", "player");
    typeIn("Password", "pw");
    press("Log In");
    await waitFor(() => expect(useToastStore.getState().toasts).toHaveLength(1));
    expect(useToastStore.getState().toasts[0].message).toBe(
      "Session could not be saved to disk — you'll need to log in again next launch. Reason: Failed to persist session to %APPDATA%\\Vexmoor\\: denied",
    );
    expect(useAuthStore.getState().status).toBe("authenticated");
    expect(getLogSnapshot().some((e) => e.level === "error" && e.message.startsWith("Failed to persist session tokens: "))).toBe(true);
  });

  it("an unverified address goes to verification, with a new code sent", async () => {
    api.route("POST", "/auth/login", () =>
      json(403, { error: "EMAIL_NOT_VERIFIED", message: "Please verify your email address before logging in.", email: "u@example.test" }),
    );
    api.route("POST", "/auth/resend-verification", () => json(200, { message: "ok" }));
    await logIn("unverified");
    expect(await screen.findByText("Your account is not yet verified. A new code has been sent to your email.")).toBeInTheDocument();
    expect(screen.getByTestId("auth-subtitle")).toHaveTextContent("Verify your email");
    expect(screen.getByText("u@example.test")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    await waitFor(() => expect(api.requests.at(-1)).toMatchObject({ path: "/auth/resend-verification", body: { email: "u@example.test" } }));
  });

  it("an unverified refusal without an address asks for it", async () => {
    api.route("POST", "/auth/login", () => json(403, { error: "EMAIL_NOT_VERIFIED" }));
    await logIn("unverified");
    expect(await screen.findByText("Your account is not yet verified. Enter your email to receive a verification code.")).toBeInTheDocument();
    expect(screen.getByLabelText("Email")).toHaveValue("");
    press("Didn't receive a code? Resend");
    expect(screen.getByRole("alert")).toHaveTextContent("Enter the email you registered with first.");
    expect(api.requests.map((r) => r.path)).toEqual(["/auth/login"]);
  });
});

describe("verification code", () => {
  async function openVerify() {
    api.route("POST", "/auth/login", () => json(403, { error: "EMAIL_NOT_VERIFIED", email: "u@example.test" }));
    api.route("POST", "/auth/resend-verification", () => json(200, {}));
    await logIn("unverified");
    await screen.findByLabelText("Digit 1");
  }
  const boxes = () => [1, 2, 3, 4, 5, 6].map((i) => screen.getByLabelText(`Digit ${i}`) as HTMLInputElement);

  it("pasting 12-34-56 fills the six boxes; typing moves on; backspace goes back", async () => {
    await openVerify();
    fireEvent.paste(boxes()[2], { clipboardData: { getData: () => "12-34-56" } });
    expect(boxes().map((b) => b.value)).toEqual(["1", "2", "3", "4", "5", "6"]);
    expect(document.activeElement).toBe(boxes()[5]);
    fireEvent.change(boxes()[0], { target: { value: "" } });
    fireEvent.keyDown(boxes()[0], { key: "Backspace" });
    fireEvent.change(boxes()[1], { target: { value: "" } });
    fireEvent.keyDown(boxes()[1], { key: "Backspace" });
    expect(document.activeElement).toBe(boxes()[0]);
    fireEvent.change(boxes()[0], { target: { value: "x" } });
    expect(boxes()[0].value).toBe("");
    fireEvent.change(boxes()[0], { target: { value: "7" } });
    expect(document.activeElement).toBe(boxes()[1]);
  });

  it("fewer than six digits; a refused code empties the boxes; a good one returns to log in", async () => {
    await openVerify();
    fireEvent.paste(boxes()[0], { clipboardData: { getData: () => "123" } });
    press("Verify Email");
    expect(screen.getByRole("alert")).toHaveTextContent("Please enter all 6 digits");
    api.sequence("POST", "/auth/verify-email", () => json(400, { error: "INVALID_CODE", message: "Invalid or expired verification code" }), () => json(200, {}));
    fireEvent.paste(boxes()[0], { clipboardData: { getData: () => "135790" } });
    press("Verify Email");
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Invalid or expired verification code"));
    expect(boxes().map((b) => b.value).join("")).toBe("");
    fireEvent.paste(boxes()[0], { clipboardData: { getData: () => "135790" } });
    press("Verify Email");
    await waitFor(() => expect(screen.getByTestId("auth-subtitle")).toHaveTextContent("Sign in to your account"));
    expect(api.requests.filter((r) => r.path === "/auth/verify-email").at(-1)?.body).toEqual({ email: "u@example.test", code: "135790" });
  });

  it("counts down 300 s, then the code expires; a resend starts again", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    api.route("POST", "/auth/login", () => json(403, { error: "EMAIL_NOT_VERIFIED", email: "u@example.test" }));
    api.route("POST", "/auth/resend-verification", () => json(200, {}));
    renderAt("/auth");
    await act(() => vi.advanceTimersByTimeAsync(0));
    typeIn("Username", "u");
    typeIn("Password", "p");
    press("Log In");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByTestId("code-countdown")).toHaveTextContent("Expires in 5:00");
    await act(() => vi.advanceTimersByTimeAsync(61000));
    expect(screen.getByTestId("code-countdown")).toHaveTextContent("Expires in 3:59");
    await act(() => vi.advanceTimersByTimeAsync(240000));
    expect(screen.getByTestId("code-countdown")).toHaveTextContent("Code expired");
    expect(boxes()[0]).toBeDisabled();
    expect(screen.getByRole("button", { name: "Verify Email" })).toBeDisabled();
    press("Request new code");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole("button", { name: "Code resent!" })).toBeDisabled();
    expect(screen.getByTestId("code-countdown")).toHaveTextContent("Expires in 5:00");
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(screen.getByRole("button", { name: "Didn't receive a code? Resend" })).toBeEnabled();
    expect(screen.getByTestId("code-countdown")).toHaveTextContent("Expires in 5:00");
  });

  it.each([
    ["12-34-56", ["1", "2", "3", "4", "5", "6"], 5],
    ["98", ["9", "8", "", "", "", ""], 2],
    ["1234567890", ["1", "2", "3", "4", "5", "6"], 5],
    ["abc", null, 0],
  ])("pasteDigits(%s)", (text, digits, focus) => {
    const r = pasteDigits(text);
    if (digits === null) expect(r).toBeNull();
    else expect(r).toEqual({ digits, focus });
  });

  it.each([
    [300, "5:00"],
    [299, "4:59"],
    [61, "1:01"],
    [9, "0:09"],
    [0, "0:00"],
  ])("formatCountdown(%d) is %s", (s, text) => expect(formatCountdown(s)).toBe(text));
});

describe("create an account and reset a password", () => {
  it.each([
    ["player_1", "abcdefgh", "abcdefgX", "Passwords do not match"],
    ["player_1", "short", "short", "Password must be at least 8 characters"],
    ["play er", "abcdefgh", "abcdefgh", "Username must contain only letters, numbers, and underscores"],
    ["player_1", "abcdefgh", "abcdefgh", null],
  ])("registrationProblem(%s, %s, %s)", (u, p, c, problem) => expect(registrationProblem(u, p, c)).toBe(problem));

  async function openRegister() {
    renderAt("/auth");
    press("Create account");
    await screen.findByPlaceholderText("Choose a username");
  }
  function fill(username: string, password: string) {
    fireEvent.change(screen.getByPlaceholderText("Choose a username"), { target: { value: username } });
    typeIn("Email", "new@example.test");
    fireEvent.change(screen.getByPlaceholderText("Min. 8 characters"), { target: { value: password } });
    fireEvent.change(screen.getByPlaceholderText("Repeat password"), { target: { value: password } });
    press("Create Account");
  }

  it("a two-letter username is refused by the field's limit before any check; a blank by the check", async () => {
    await openRegister();
    fill("ab", "abcdefgh");
    expect(screen.queryByRole("alert")).toBeNull();
    fill("a b", "abcdefgh");
    expect(screen.getByRole("alert")).toHaveTextContent("Username must contain only letters, numbers, and underscores");
    // The field's own check blocks the next submit: the earlier error goes with it.
    fill("ab", "abcdefgh");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(api.requests).toEqual([]);
  });

  it("registers and goes on to verify the address", async () => {
    api.route("POST", "/auth/register", () => json(201, { message: "Account created." }));
    await openRegister();
    fill("new_player", "abcdefgh");
    await waitFor(() => expect(screen.getByTestId("auth-subtitle")).toHaveTextContent("Verify your email"));
    expect(api.requests[0].body).toEqual({ username: "new_player", email: "new@example.test", password: "abcdefgh" });
    expect(screen.getByText("new@example.test")).toBeInTheDocument();
  });

  it("the password field shows and hides its text", async () => {
    await openRegister();
    const field = screen.getByPlaceholderText("Min. 8 characters");
    const toggle = screen.getAllByRole("button", { name: "Show password" })[0];
    expect(toggle).toHaveAttribute("tabindex", "-1");
    fireEvent.click(toggle);
    expect(field).toHaveAttribute("type", "text");
    expect(screen.getAllByRole("button", { name: "Hide password" })[0]).toHaveAttribute("aria-pressed", "true");
  });

  it("a reset link request replaces the form with its confirmation", async () => {
    api.route("POST", "/auth/forgot-password", () => json(200, {}));
    renderAt("/auth");
    press("Forgot password?");
    expect(screen.getByTestId("auth-subtitle")).toHaveTextContent("Reset your password");
    typeIn("Email", "  p@example.test ");
    press("Send Reset Link");
    expect(await screen.findByRole("status")).toHaveTextContent("If an account exists for that email, a password-reset link has been sent.");
    expect(api.requests[0].body).toEqual({ email: "p@example.test" });
    press("Back to Login");
    expect(screen.getByTestId("auth-subtitle")).toHaveTextContent("Sign in to your account");
  });
});
