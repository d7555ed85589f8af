// Create an account; on success the screen goes on to verifying the e-mail address.
import { UserPlus } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Button } from "../../components/Button";
import { register } from "../../lib/api/auth";
import { PasswordInput } from "./PasswordInput";
import { Field, FormError, LinkButton } from "./formParts";
import { playerErrorText } from "../../lib/errorText";

export const USERNAME_MIN = 3;
export const USERNAME_MAX = 20;
export const PASSWORD_MIN = 8;

// The checks of the submit step, in order; the first that fails is the message.
export function registrationProblem(username: string, password: string, confirm: string): string | null {
  if (password !== confirm) return "Passwords do not match";
  if (password.length < PASSWORD_MIN) return "Password must be at least 8 characters";
  if (!/^[A-Za-z0-9_]*$/.test(username)) return "Username must contain only letters, numbers, and underscores";
  return null;
}

export interface RegisterFormProps {
  onRegistered: (email: string) => void;
  onBack: () => void;
}

export function RegisterForm({ onRegistered, onBack }: RegisterFormProps) {
  const [username, setUsername] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    // The fields' own limits first (lengths, required, the address's form).
    const form = e.currentTarget;
    if (!form.checkValidity() || username.length < USERNAME_MIN || username.length > USERNAME_MAX || !email.trim()) {
      setError(null); // the field's own message is the one that counts now
      form.reportValidity();
      return;
    }
    const problem = registrationProblem(username, password, confirm);
    if (problem) {
      setError(problem);
      return;
    }
    setError(null);
    setBusy(true);
    try {
      await register(username, email, password);
      onRegistered(email);
    } catch (err) {
      setError(playerErrorText(err, "Registration failed. Please try again."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form className="flex flex-col gap-4" onSubmit={(e) => void submit(e)} aria-label="Create account">
      <FormError message={error} />
      <Field label="Username" htmlFor="reg-username">
        <input
          id="reg-username"
          name="username"
          className="vx-input"
          autoComplete="username"
          required
          minLength={USERNAME_MIN}
          maxLength={USERNAME_MAX}
          placeholder="Choose a username"
          autoFocus
          value={username}
          onChange={(e) => setUsername(e.target.value)}
        />
      </Field>
      <Field label="Email" htmlFor="reg-email">
        <input id="reg-email" name="email" type="email" className="vx-input" autoComplete="email" required placeholder="you@example.com" value={email} onChange={(e) => setEmail(e.target.value)} />
      </Field>
      <Field label="Password" htmlFor="reg-password">
        <PasswordInput id="reg-password" name="password" autoComplete="new-password" required minLength={PASSWORD_MIN} placeholder="Min. 8 characters" value={password} onChange={(e) => setPassword(e.target.value)} />
      </Field>
      <Field label="Confirm Password" htmlFor="reg-confirm">
        <PasswordInput id="reg-confirm" name="confirm" autoComplete="new-password" required placeholder="Repeat password" value={confirm} onChange={(e) => setConfirm(e.target.value)} />
      </Field>
      <Button type="submit" loading={busy} className="w-full justify-center" icon={<UserPlus size={16} aria-hidden="true" />}>
        {busy ? "Creating Account..." : "Create Account"}
      </Button>
      <div className="flex justify-center">
        <LinkButton onClick={onBack}>Back to login</LinkButton>
      </div>
    </form>
  );
}
