// The Support screen: system information, the last step of a migration, the network test, the
// page's recent errors and the diagnostics actions.
import { DiagnosticsPanel } from "./DiagnosticsPanel";
import { MigrationPanel } from "./MigrationPanel";
import { NetworkTestPanel } from "./NetworkTestPanel";
import { RecentErrorsPanel } from "./RecentErrorsPanel";
import { SystemInfoPanel } from "./SystemInfoPanel";

export function SupportScreen() {
  return (
    <section className="relative flex min-h-full flex-col p-6 max-lg:p-4" aria-label="Support">
      <h1 className="font-display text-lg font-bold uppercase tracking-[0.2em] text-text-primary text-glow">Support</h1>
      <div className="glow-separator my-4" />
      <div className="mx-auto flex w-full max-w-4xl flex-col gap-4">
        <SystemInfoPanel />
        <MigrationPanel />
        <NetworkTestPanel />
        <RecentErrorsPanel />
        <DiagnosticsPanel />
      </div>
    </section>
  );
}
