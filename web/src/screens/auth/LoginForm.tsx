// Log in, with the second-factor step when the account asks for one, and the "Remember Session"
// choice that decides whether and for how long the launcher keeps the tokens.
import { ChevronDown, LogIn } from "lucide-react";
import { useRef, useState, type FormEvent } from "react";
import { Button } from "../../components/Button";
import { getLocalState, saveSessionDurationPreference } from "../../framework/commands/state";
import { useAsyncEffect } from "../../hooks/useMounted";
import { login, mfaSend, mfaVerify } from "../../lib/api/auth";
import { profileFromLoginReply } from "../../lib/api/claims";
import type { LoginReply } from "../../lib/api/types";
import { logger } from "../../lib/logger";
import { persistSession, SESSION_DAY_CHOICES } from "../../lib/session";
import { useAuthStore } from "../../stores/authStore";
import { useToastStore } from "../../stores/toastStore";
import { PasswordInput } from "./PasswordInput";
import { errorText, playerErrorText } from "../../lib/errorText";
import { Field, FormError, LinkButton } from "./formParts";

export const RESEND_LOCK_MS = 10000;

const DAY_LABELS: Record<number, string> = { 0: "Never", 30: "30 days", 60: "60 days", 90: "90 days" };

export interface LoginFormProps {
  onForgot: () => void;
  onRegister: () => void;
  // The account's e-mail address is not verified yet (the address when the server gave one).
  onUnverified: (email: string | null) => void;
}

function isUnverified(e: unknown): boolean {
  if (typeof e !== "object" || e === null) return false;
  const { error, message } = e as { error?: unknown; message?: unknown };
  return error === "EMAIL_NOT_VERIFIED" || (typeof message === "string" && message.includes("EMAIL_NOT_VERIFIED"));
}

// Signs in with a log-in answer and keeps the tokens as the player chose.
async function completeLogin(reply: LoginReply, days: number): Promise<void> {
  if (typeof reply?.accessToken !== "string" || reply.accessToken === "")
    throw new Error("The server's answer carried no access token");
  const refreshToken = typeof reply.refreshToken === "string" ? reply.refreshToken : null;
  useAuthStore.getState().setAuthenticated(profileFromLoginReply(reply), reply.accessToken, refreshToken);
  try {
    await persistSession(days, reply.accessToken, refreshToken);
  } catch (e) {
    const message = errorText(e);
    logger.error("auth", `Failed to persist session tokens: ${message}`);
    useToastStore
      .getState()
      .addToast("error", `Session could not be saved to disk — you'll need to log in again next launch. Reason: ${playerErrorText(e)}`);
  }
}

export function LoginForm({ onForgot, onRegister, onUnverified }: LoginFormProps) {
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [days, setDays] = useState<number>(0);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [mfaToken, setMfaToken] = useState<string | null>(null);
  const [code, setCode] = useState("");
  const [codeSent, setCodeSent] = useState(false);
  const resendTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useAsyncEffect((current) => {
    getLocalState()
      .then((state) => {
        const stored = state?.preferredSessionDays;
        if (current() && typeof stored === "number" && (SESSION_DAY_CHOICES as readonly number[]).includes(stored)) setDays(stored);
      })
      .catch((e) => logger.warn("auth", `Failed to read preferredSessionDays (non-fatal, default Never): ${errorText(e)}`));
    return () => {
      if (resendTimer.current) clearTimeout(resendTimer.current);
    };
  }, []);

  const chooseDays = (value: number) => {
    setDays(value);
    saveSessionDurationPreference({ days: value }).catch((e) =>
      logger.warn("auth", `Failed to persist session duration preference: ${errorText(e)}`),
    );
  };

  const submitLogin = async (e: FormEvent) => {
    e.preventDefault();
    setError(null);
    setBusy(true);
    logger.info("auth", "Login attempt", { username });
    try {
      const reply = await login(username, password, true);
      if (reply.mfaRequired === true && reply.mfaToken) {
        setMfaToken(reply.mfaToken);
        setCode("");
        mfaSend().catch(() => {});
        return;
      }
      await completeLogin(reply, days);
    } catch (err) {
      if (isUnverified(err)) {
        const email = (err as { email?: unknown }).email;
        onUnverified(typeof email === "string" && email !== "" ? email : null);
        return;
      }
      setError(playerErrorText(err, "Invalid username or password"));
    } finally {
      setBusy(false);
    }
  };

  const submitCode = async (e: FormEvent) => {
    e.preventDefault();
    if (!mfaToken) return;
    setError(null);
    setBusy(true);
    try {
      await completeLogin(await mfaVerify(mfaToken, code.trim()), days);
    } catch (err) {
      const fallback = (err as { error?: unknown })?.error;
      setError(playerErrorText(err, typeof fallback === "string" && fallback ? fallback : "Invalid verification code"));
    } finally {
      setBusy(false);
    }
  };

  const resend = async () => {
    setError(null);
    try {
      await mfaSend();
      setCodeSent(true);
      resendTimer.current = setTimeout(() => setCodeSent(false), RESEND_LOCK_MS);
    } catch (err) {
      setError(playerErrorText(err, "Failed to resend code"));
    }
  };

  const backToLogin = () => {
    setMfaToken(null);
    setCode("");
    setError(null);
  };

  if (mfaToken) {
    return (
      <form className="flex flex-col gap-4" onSubmit={(e) => void submitCode(e)} aria-label="Verification code">
        <FormError message={error} />
        <p className="text-left text-sm text-text-secondary">
          A verification code has been sent to the email on file for <strong className="text-text-primary">{username}</strong>.
        </p>
        <Field label="Verification Code" htmlFor="mfa-code">
          <input
            id="mfa-code"
            name="code"
            className="vx-input text-center font-mono text-lg tracking-[0.5em]"
            inputMode="numeric"
            autoComplete="one-time-code"
            placeholder="000000"
            maxLength={6}
            autoFocus
            required
            value={code}
            onChange={(e) => setCode(e.target.value.replace(/\D/g, "").slice(0, 6))}
          />
        </Field>
        <Button type="submit" loading={busy} className="w-full justify-center">
          {busy ? "Verifying..." : "Verify & Log In"}
        </Button>
        <div className="flex items-center justify-between">
          <LinkButton onClick={backToLogin}>Back to login</LinkButton>
          <LinkButton onClick={() => void resend()} disabled={codeSent}>
            {codeSent ? "Code sent!" : "Resend code"}
          </LinkButton>
        </div>
      </form>
    );
  }

  return (
    <form className="flex flex-col gap-4" onSubmit={(e) => void submitLogin(e)} aria-label="Log in">
      <FormError message={error} />
      <Field label="Username" htmlFor="login-username">
        <input
          id="login-username"
          name="username"
          className="vx-input"
          autoComplete="username"
          required
          autoFocus
          value={username}
          onChange={(e) => setUsername(e.target.value)}
        />
      </Field>
      <Field label="Password" htmlFor="login-password">
        <PasswordInput id="login-password" name="password" autoComplete="current-password" required value={password} onChange={(e) => setPassword(e.target.value)} />
      </Field>
      <Field label="Remember Session" htmlFor="login-remember">
        <div className="relative">
          <select
            id="login-remember"
            className="vx-input w-full appearance-none pr-9"
            style={{ colorScheme: "dark" }}
            value={days}
            onChange={(e) => chooseDays(Number(e.target.value))}
          >
            {SESSION_DAY_CHOICES.map((d) => (
              <option key={d} value={d} className="bg-surface text-text-primary">
                {DAY_LABELS[d]}
              </option>
            ))}
          </select>
          <ChevronDown size={16} aria-hidden="true" className="pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-text-secondary" />
        </div>
      </Field>
      <Button type="submit" loading={busy} className="w-full justify-center" icon={<LogIn size={16} aria-hidden="true" />}>
        {busy ? "Authenticating..." : "Log In"}
      </Button>
      <div className="flex items-center justify-between">
        <LinkButton onClick={onForgot}>Forgot password?</LinkButton>
        <LinkButton onClick={onRegister}>Create account</LinkButton>
      </div>
    </form>
  );
}
