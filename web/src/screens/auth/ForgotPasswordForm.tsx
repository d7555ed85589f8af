// Ask for a password-reset link for the e-mail address of an account.
import { Mail } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Button } from "../../components/Button";
import { forgotPassword } from "../../lib/api/auth";
import { Field, FormError, LinkButton } from "./formParts";
import { playerErrorText } from "../../lib/errorText";

export function ForgotPasswordForm({ onBack }: { onBack: () => void }) {
  const [email, setEmail] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setError(null);
    setBusy(true);
    try {
      await forgotPassword(email.trim());
      setSent(true);
    } catch (err) {
      setError(playerErrorText(err, "Failed to send reset link"));
    } finally {
      setBusy(false);
    }
  };

  if (sent) {
    return (
      <div className="flex flex-col gap-4">
        <p className="text-left text-sm text-text-primary" role="status">
          If an account exists for that email, a password-reset link has been sent. Open the link in your inbox to set a new password, then come back and log in.
        </p>
        <Button onClick={onBack} className="w-full justify-center">
          Back to Login
        </Button>
      </div>
    );
  }

  return (
    <form className="flex flex-col gap-4" onSubmit={(e) => void submit(e)} aria-label="Reset password">
      <FormError message={error} />
      <p className="text-left text-sm text-text-secondary">Enter the email on your account and we'll send you a link to reset your password.</p>
      <Field label="Email" htmlFor="forgot-email">
        <input id="forgot-email" name="email" type="email" className="vx-input" autoComplete="email" required autoFocus placeholder="you@example.com" value={email} onChange={(e) => setEmail(e.target.value)} />
      </Field>
      <Button type="submit" loading={busy} className="w-full justify-center" icon={<Mail size={16} aria-hidden="true" />}>
        {busy ? "Sending..." : "Send Reset Link"}
      </Button>
      <div className="flex justify-center">
        <LinkButton onClick={onBack}>Back to login</LinkButton>
      </div>
    </form>
  );
}
