// A password field with a button that shows or hides its text. The button stays out of the tab
// order so that Tab goes from field to field.
import { Eye, EyeOff } from "lucide-react";
import { useState, type InputHTMLAttributes } from "react";

export function PasswordInput(props: Omit<InputHTMLAttributes<HTMLInputElement>, "type">) {
  const [shown, setShown] = useState(false);
  const label = shown ? "Hide password" : "Show password";
  return (
    <div className="relative">
      <input {...props} type={shown ? "text" : "password"} className={`vx-input w-full pr-10 ${props.className ?? ""}`} />
      <button
        type="button"
        tabIndex={-1}
        aria-label={label}
        title={label}
        aria-pressed={shown}
        onClick={() => setShown((s) => !s)}
        className={`absolute inset-y-0 right-0 flex w-10 items-center justify-center transition-colors ${
          shown ? "text-accent" : "text-text-secondary hover:text-text-primary"
        }`}
      >
        {shown ? <EyeOff size={16} aria-hidden="true" /> : <Eye size={16} aria-hidden="true" />}
      </button>
    </div>
  );
}
