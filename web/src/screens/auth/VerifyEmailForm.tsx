// Verify an e-mail address with the six-digit code sent to it; the code lives 300 seconds.
import { MailCheck } from "lucide-react";
import { useEffect, useRef, useState, type ClipboardEvent, type FormEvent, type KeyboardEvent } from "react";
import { Button } from "../../components/Button";
import { resendVerification, verifyEmail } from "../../lib/api/auth";
import { CODE_LENGTH, CODE_LIFETIME_S, boxValue, emptyCode, formatCountdown, pasteDigits } from "./codeBoxes";
import { Field, FormError, LinkButton, Notice } from "./formParts";
import { playerErrorText } from "../../lib/errorText";

export const RESENT_SHOWN_MS = 5000;

export interface VerifyEmailFormProps {
  email: string | null;
  notice: string | null;
  onVerified: () => void;
  onBack: () => void;
}

export function VerifyEmailForm({ email: givenEmail, notice, onVerified, onBack }: VerifyEmailFormProps) {
  const [email, setEmail] = useState(givenEmail ?? "");
  const [digits, setDigits] = useState<string[]>(emptyCode);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [sending, setSending] = useState(false);
  const [resent, setResent] = useState(false);
  const [left, setLeft] = useState(CODE_LIFETIME_S);
  const boxes = useRef<(HTMLInputElement | null)[]>([]);
  const resentTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const expired = left <= 0;

  // The countdown restarts whenever `epoch` changes.
  const [epoch, setEpoch] = useState(0);
  useEffect(() => {
    setLeft(CODE_LIFETIME_S);
    const started = Date.now();
    const timer = setInterval(() => {
      const rest = CODE_LIFETIME_S - Math.floor((Date.now() - started) / 1000);
      setLeft(Math.max(0, rest));
      if (rest <= 0) clearInterval(timer);
    }, 1000);
    return () => clearInterval(timer);
  }, [epoch]);

  useEffect(
    () => () => {
      if (resentTimer.current) clearTimeout(resentTimer.current);
    },
    [],
  );

  const focusBox = (i: number) => boxes.current[i]?.focus();
  const clearBoxes = () => {
    setDigits(emptyCode());
    setTimeout(() => focusBox(0), 0);
  };

  const type = (i: number, value: string) => {
    const v = boxValue(value);
    setDigits((d) => d.map((x, j) => (j === i ? v : x)));
    if (v && i < CODE_LENGTH - 1) focusBox(i + 1);
  };

  const key = (i: number, e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Backspace" && digits[i] === "" && i > 0) {
      e.preventDefault();
      focusBox(i - 1);
    }
  };

  const paste = (e: ClipboardEvent) => {
    const pasted = pasteDigits(e.clipboardData.getData("text"));
    e.preventDefault();
    if (!pasted) return;
    setDigits(pasted.digits);
    focusBox(pasted.focus);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const address = email.trim();
    const code = digits.join("");
    if (!address) return setError("Enter the email you registered with.");
    if (code.length < CODE_LENGTH) return setError("Please enter all 6 digits");
    if (expired) return setError("Code has expired. Please request a new one.");
    setError(null);
    setBusy(true);
    try {
      await verifyEmail(address, code);
      onVerified();
    } catch (err) {
      setError(playerErrorText(err, "Invalid code. Please try again."));
      clearBoxes();
    } finally {
      setBusy(false);
    }
  };

  const resend = async () => {
    const address = email.trim();
    if (!address) {
      setError("Enter the email you registered with first.");
      return;
    }
    setError(null);
    setSending(true);
    try {
      await resendVerification(address);
      clearBoxes();
      setEpoch((n) => n + 1);
      setResent(true);
      resentTimer.current = setTimeout(() => {
        setResent(false);
        setEpoch((n) => n + 1);
      }, RESENT_SHOWN_MS);
    } catch {
      setError("Failed to resend code. Please try again.");
    } finally {
      setSending(false);
    }
  };

  const resendLabel = sending ? "Sending..." : resent ? "Code resent!" : expired ? "Request new code" : "Didn't receive a code? Resend";

  return (
    <form className="flex flex-col gap-4" onSubmit={(e) => void submit(e)} aria-label="Verify email">
      {notice && <Notice>{notice}</Notice>}
      <FormError message={error} />
      {givenEmail ? (
        <p className="text-left text-sm text-text-secondary">
          A verification code has been sent to <strong className="break-all text-text-primary">{givenEmail}</strong>
        </p>
      ) : (
        <>
          <p className="text-left text-sm text-text-secondary">Enter the email you registered with, then the 6-digit code we sent it.</p>
          <Field label="Email" htmlFor="verify-email">
            <input id="verify-email" name="email" type="email" className="vx-input" autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} />
          </Field>
        </>
      )}
      <div className="flex justify-center gap-2" onPaste={paste} role="group" aria-label="Verification code">
        {digits.map((d, i) => (
          <input
            key={i}
            ref={(el) => {
              boxes.current[i] = el;
            }}
            aria-label={`Digit ${i + 1}`}
            className="vx-input h-12 w-10 px-0 text-center font-mono text-xl"
            inputMode="numeric"
            autoComplete={i === 0 ? "one-time-code" : "off"}
            maxLength={2}
            disabled={expired}
            value={d}
            onChange={(e) => type(i, e.target.value)}
            onKeyDown={(e) => key(i, e)}
          />
        ))}
      </div>
      <p className={`text-sm ${expired ? "text-status-error" : "text-text-secondary"}`} data-testid="code-countdown">
        {expired ? "Code expired" : `Expires in ${formatCountdown(left)}`}
      </p>
      <Button type="submit" loading={busy} disabled={expired} className="w-full justify-center" icon={<MailCheck size={16} aria-hidden="true" />}>
        {busy ? "Verifying..." : "Verify Email"}
      </Button>
      <div className="flex items-center justify-between gap-2">
        <LinkButton onClick={onBack}>Back to login</LinkButton>
        <LinkButton onClick={() => void resend()} disabled={sending || resent}>
          {resendLabel}
        </LinkButton>
      </div>
    </form>
  );
}
