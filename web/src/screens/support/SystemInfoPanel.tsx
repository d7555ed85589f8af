// System Information: the launcher's environment record, with the page's own values as fallbacks.
import { Info } from "lucide-react";
import { useState } from "react";
import { type EnvironmentInfo, getEnvironmentInfo } from "../../framework/commands/diagnostics";
import { useAsyncEffect } from "../../hooks/useMounted";
import { channelName } from "../../lib/channels";
import { useDiagnosticsStore } from "../../stores/diagnosticsStore";
import { useInstallStore } from "../../stores/installStore";
import { useLauncherStore } from "../../stores/launcherStore";
import { PanelTitle } from "./parts";
import { presentText } from "./supportText";

const channelText = (channel: string | null) => (channel === null ? null : channelName(channel));

function webViewPlatform(): string {
  return navigator.platform || navigator.userAgent || "Unknown";
}

export function SystemInfoPanel() {
  const [env, setEnv] = useState<EnvironmentInfo | null>(null);
  const storeVersion = useDiagnosticsStore((s) => s.launcherVersion);
  const channelInfo = useDiagnosticsStore((s) => s.channelInfo);
  const storePath = useInstallStore((s) => s.installPath);
  const storeInstalled = useInstallStore((s) => s.installedVersion);
  const storeChannel = useLauncherStore((s) => s.selectedChannel);

  useAsyncEffect((current) => {
    getEnvironmentInfo().then(
      (record) => {
        if (current() && record && typeof record === "object") setEnv(record);
      },
      () => {
        // The fallbacks stay.
      },
    );
  }, []);

  const os = env && presentText(env.osName) !== null ? `${env.osName} ${env.osVersion ?? ""} (${env.osArch ?? ""})` : webViewPlatform();
  const rows: [string, string][] = [
    ["Launcher Version", presentText(env?.launcherVersion) ?? storeVersion],
    ["OS", os],
    ["Channel", channelText(presentText(env?.selectedChannel) ?? presentText(storeChannel)) ?? presentText(channelInfo) ?? "N/A"],
    ["Install Path", presentText(env?.installPath) ?? presentText(storePath) ?? "Not set"],
    ["Game Version", presentText(env?.manifestVersion) ?? presentText(storeInstalled) ?? "N/A"],
  ];
  const buildId = presentText(env?.buildId);
  if (buildId !== null) rows.push(["Build ID", buildId]);

  return (
    <section className="holo-panel corner-brackets p-5" aria-label="System Information">
      <PanelTitle icon={<Info size={18} aria-hidden="true" />}>System Information</PanelTitle>
      <dl className="flex flex-col divide-y divide-border/50">
        {rows.map(([label, value]) => (
          <div key={label} className="flex items-center justify-between gap-4 py-2">
            <dt className="shrink-0 text-sm text-text-secondary">{label}</dt>
            <dd className="min-w-0 truncate text-right font-mono text-xs text-text-primary" title={value}>
              {value}
            </dd>
          </div>
        ))}
      </dl>
    </section>
  );
}
