// Sign-in (placeholder): the title bar, the heading and the frame and update dialog over it.
// The area outside the panel moves the window.
import { useEffect } from "react";
import { useNavigate } from "react-router";
import { TitleBar, useDragRegion } from "../../app/TitleBar";
import { Toasts } from "../../app/Toasts";
import { UpdateOverlay } from "../../app/UpdateOverlay";
import { BorderFrame } from "../../components/BorderFrame";
import { useAuthStore } from "../../stores/authStore";

export function AuthScreen() {
  const status = useAuthStore((s) => s.status);
  const navigate = useNavigate();
  const onDrag = useDragRegion();
  useEffect(() => {
    if (status === "authenticated") navigate("/", { replace: true });
  }, [status, navigate]);
  return (
    <div className="relative flex h-full flex-col bg-background bg-space-gradient">
      <TitleBar />
      <div data-drag-region onMouseDown={onDrag} className="drag-region flex min-h-0 flex-1 items-center justify-center overflow-y-auto p-6">
        <div className="holo-panel-glow corner-brackets w-full max-w-md p-8 text-center" data-no-drag>
          <h1 className="font-display text-3xl font-bold uppercase tracking-[0.3em] text-text-primary text-glow-strong">Vexmoor</h1>
          <p className="mt-2 text-sm uppercase tracking-widest text-text-secondary">Sign in to your account</p>
        </div>
      </div>
      <BorderFrame />
      <UpdateOverlay />
      <Toasts />
    </div>
  );
}
