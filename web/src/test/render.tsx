// Rendering helpers for component tests: the page's routes at a path, and a signed-in user.
import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { MemoryRouter, useLocation } from "react-router";
import { AppRoutes } from "../app/AppRoot";
import type { UserProfile } from "../lib/api/types";
import { useAuthStore } from "../stores/authStore";

let currentPath = "";
function PathProbe() {
  currentPath = useLocation().pathname;
  return null;
}

// The current path of the last rendered router.
export function location(): string {
  return currentPath;
}

export function renderAt(path: string, ui: ReactElement = <AppRoutes />) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      {ui}
      <PathProbe />
    </MemoryRouter>,
  );
}

export function signInAs(user: Partial<UserProfile> = {}, accessToken = "access", refreshToken: string | null = "refresh") {
  useAuthStore
    .getState()
    .setAuthenticated({ id: "u1", username: "player", roles: [], createdAt: "2024-01-01T00:00:00Z", adminLevel: 0, ...user }, accessToken, refreshToken);
}
