// Route guards: signed in, and staff (an admin level of 15 or more).
import type { ReactNode } from "react";
import { Navigate } from "react-router";
import { isStaff } from "../lib/api/claims";
import { useAuthStore } from "../stores/authStore";

export function RequireAuth({ children }: { children: ReactNode }) {
  const status = useAuthStore((s) => s.status);
  if (status !== "authenticated") return <Navigate to="/auth" replace />;
  return <>{children}</>;
}

export function RequireStaff({ children }: { children: ReactNode }) {
  const user = useAuthStore((s) => s.user);
  if (!isStaff(user)) return <Navigate to="/" replace />;
  return <>{children}</>;
}
