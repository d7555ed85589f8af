// The page's common button. While loading it shows a spinner before its label and is disabled.
import type { ButtonHTMLAttributes, ReactNode } from "react";
import { Spinner } from "./Spinner";

export type ButtonVariant = "primary" | "secondary" | "danger" | "ghost" | "gold";

const VARIANT_CLASS: Record<ButtonVariant, string> = {
  primary: "vx-btn",
  secondary: "vx-btn vx-btn-secondary",
  danger: "vx-btn vx-btn-danger",
  ghost: "vx-btn vx-btn-ghost",
  gold: "vx-btn vx-btn-gold",
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  loading?: boolean;
  icon?: ReactNode;
}

export function Button({ variant = "primary", loading = false, icon, disabled, className = "", children, type = "button", ...rest }: ButtonProps) {
  return (
    <button
      type={type}
      className={`${VARIANT_CLASS[variant]} ${className}`}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
      {...rest}
    >
      {loading ? <Spinner /> : icon}
      {children}
    </button>
  );
}
