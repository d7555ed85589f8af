// The signed-in layout: title bar, banners, the sidebar beside the current screen, and over
// everything the frame, the self-update dialog, the migration dialog and the toasts.
import { Outlet } from "react-router";
import { BorderFrame } from "../components/BorderFrame";
import { StatusBanner } from "../components/StatusBanner";
import { useRunningClientsCheck } from "../controllers/gameClients";
import { useStatusPolls } from "../hooks/useStatusPolls";
import { useLauncherStore } from "../stores/launcherStore";
import { MigrationDialog } from "../screens/migration/MigrationDialog";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";
import { Toasts } from "./Toasts";
import { UpdateOverlay } from "./UpdateOverlay";

export const MAINTENANCE_TEXT = "Server maintenance is currently in progress. Some features may be unavailable.";

function Banners() {
  const maintenance = useLauncherStore((s) => s.config?.maintenance === true);
  const degraded = useLauncherStore((s) => s.serviceStatus.find((r) => r.status !== "operational"));
  if (maintenance) return <StatusBanner type="maintenance" message={MAINTENANCE_TEXT} dismissible={false} />;
  if (degraded) return <StatusBanner type="warning" message={`${degraded.service} is experiencing issues.`} />;
  return null;
}

export function AppLayout() {
  useStatusPolls();
  useRunningClientsCheck();
  return (
    <div className="relative flex h-full flex-col bg-background">
      <TitleBar />
      <Banners />
      <div className="flex min-h-0 flex-1">
        <Sidebar />
        <main className="relative min-w-0 flex-1 overflow-y-auto" data-testid="screen">
          <Outlet />
        </main>
      </div>
      <BorderFrame />
      <UpdateOverlay />
      <MigrationDialog />
      <Toasts />
    </div>
  );
}
