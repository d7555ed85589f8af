// The sign-in screen: log in (with the second factor), create an account, verify an e-mail
// address, request a password reset. The title bar above, the frame and the self-update dialog
// over it; the area outside the panel moves the window.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { TitleBar, useDragRegion } from "../../app/TitleBar";
import { Toasts } from "../../app/Toasts";
import { UpdateOverlay } from "../../app/UpdateOverlay";
import { BorderFrame } from "../../components/BorderFrame";
import { resendVerification } from "../../lib/api/auth";
import { useAuthStore } from "../../stores/authStore";
import { ForgotPasswordForm } from "./ForgotPasswordForm";
import { LoginForm } from "./LoginForm";
import { RegisterForm } from "./RegisterForm";
import { VerifyEmailForm } from "./VerifyEmailForm";

export type AuthMode = "login" | "register" | "forgot-password" | "verify-email";

export const SUBTITLES: Record<AuthMode, string> = {
  login: "Sign in to your account",
  register: "Create a new account",
  "forgot-password": "Reset your password",
  "verify-email": "Verify your email",
};

export const NOTICE_CODE_SENT = "Your account is not yet verified. A new code has been sent to your email.";
export const NOTICE_ENTER_EMAIL = "Your account is not yet verified. Enter your email to receive a verification code.";

export function AuthScreen() {
  const status = useAuthStore((s) => s.status);
  const navigate = useNavigate();
  const onDrag = useDragRegion();
  const [mode, setMode] = useState<AuthMode>("login");
  const [email, setEmail] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  // A new form (and so fresh fields and countdown) each time the mode is entered.
  const [visit, setVisit] = useState(0);

  useEffect(() => {
    if (status === "authenticated") navigate("/", { replace: true });
  }, [status, navigate]);

  const go = (next: AuthMode, address: string | null = null, text: string | null = null) => {
    setEmail(address);
    setNotice(text);
    setMode(next);
    setVisit((v) => v + 1);
  };

  const unverified = (address: string | null) => {
    if (address) {
      resendVerification(address).catch(() => {});
      go("verify-email", address, NOTICE_CODE_SENT);
    } else go("verify-email", null, NOTICE_ENTER_EMAIL);
  };

  const back = () => go("login");

  return (
    <div className="relative flex h-full flex-col bg-background bg-space-gradient">
      <TitleBar />
      <div data-drag-region onMouseDown={onDrag} className="drag-region flex min-h-0 flex-1 items-center justify-center overflow-y-auto p-6 max-sm:p-3 [@media(max-height:560px)]:py-1">
        <div className="auth-card holo-panel-glow corner-brackets my-auto w-full max-w-md p-8 text-center max-sm:p-5 [@media(max-height:560px)]:py-3 [@media(max-height:560px)]:[&_form]:gap-2" data-no-drag>
          <h1 className="font-display text-3xl font-bold uppercase tracking-[0.3em] text-text-primary text-glow-strong [@media(max-height:560px)]:text-2xl">Vexmoor</h1>
          <p className="mt-2 mb-6 text-sm uppercase tracking-widest text-text-secondary [@media(max-height:560px)]:mt-1 [@media(max-height:560px)]:mb-3" data-testid="auth-subtitle">
            {SUBTITLES[mode]}
          </p>
          {mode === "login" && <LoginForm key={visit} onForgot={() => go("forgot-password")} onRegister={() => go("register")} onUnverified={unverified} />}
          {mode === "register" && <RegisterForm key={visit} onRegistered={(address) => go("verify-email", address)} onBack={back} />}
          {mode === "forgot-password" && <ForgotPasswordForm key={visit} onBack={back} />}
          {mode === "verify-email" && <VerifyEmailForm key={visit} email={email} notice={notice} onVerified={back} onBack={back} />}
        </div>
      </div>
      <BorderFrame />
      <UpdateOverlay />
      <Toasts />
    </div>
  );
}
