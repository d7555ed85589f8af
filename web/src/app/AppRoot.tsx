// The page root: the session restore's screen while it runs (or when the server could not be
// reached), then the routes.
import { Navigate, Route, Routes } from "react-router";
import { useSessionRestore } from "../hooks/useSessionRestore";
import { AuthScreen } from "../screens/auth/AuthScreen";
import { SessionRestoreScreen } from "../screens/auth/SessionRestoreScreen";
import { DebugScreen } from "../screens/debug/DebugScreen";
import { HomeScreen } from "../screens/home/HomeScreen";
import { LibraryScreen } from "../screens/library/LibraryScreen";
import { SettingsScreen } from "../screens/settings/SettingsScreen";
import { SupportScreen } from "../screens/support/SupportScreen";
import { AppLayout } from "./AppLayout";
import { RequireAuth, RequireStaff } from "./guards";

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/auth" element={<AuthScreen />} />
      <Route
        element={
          <RequireAuth>
            <AppLayout />
          </RequireAuth>
        }
      >
        <Route index element={<HomeScreen />} />
        <Route path="library" element={<LibraryScreen />} />
        <Route path="settings" element={<SettingsScreen />} />
        <Route path="support" element={<SupportScreen />} />
        <Route
          path="debug"
          element={
            <RequireStaff>
              <DebugScreen />
            </RequireStaff>
          }
        />
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}

export function AppRoot() {
  const restore = useSessionRestore();
  if (restore.restoring || restore.phase === "unreachable") return <SessionRestoreScreen restore={restore} />;
  return <AppRoutes />;
}
