// The Launcher tab: channel, launcher updates, downloads, launch options and privacy.
import { CheckCircle2, Download, RefreshCw } from "lucide-react";
import { useState } from "react";
import { Button } from "../../components/Button";
import { checkForUpdate } from "../../framework/commands/updater";
import { useMounted } from "../../hooks/useMounted";
import { channelName } from "../../lib/channels";
import { playerErrorText } from "../../lib/errorText";
import { useDiagnosticsStore } from "../../stores/diagnosticsStore";
import { useLauncherStore } from "../../stores/launcherStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { CheckRow, FieldLabel, SettingsPanel, Slider } from "./controls";
import { SettingsChannelSelector } from "./SettingsChannelSelector";

export const BYTES_PER_MB = 1048576;

interface UpdateMessage {
  text: string;
  available: boolean;
}

function ChannelPanel() {
  const selected = useLauncherStore((s) => s.selectedChannel);
  return (
    <SettingsPanel title="Channel">
      <div className="max-w-[320px]">
        <SettingsChannelSelector />
      </div>
      {selected && (
        <p className="mt-3 text-sm text-text-secondary">
          Currently selected: <span className="text-text-primary">{channelName(selected)}</span>
        </p>
      )}
    </SettingsPanel>
  );
}

function UpdatesPanel() {
  const version = useDiagnosticsStore((s) => s.launcherVersion);
  const [checking, setChecking] = useState(false);
  const [message, setMessage] = useState<UpdateMessage | null>(null);
  const mounted = useMounted();

  const check = async () => {
    setMessage(null);
    setChecking(true);
    let next: UpdateMessage;
    try {
      const r = await checkForUpdate();
      next = r?.available === true ? { text: `Update available: v${r.version ?? ""}`, available: true } : { text: "You are running the latest version.", available: false };
    } catch (e) {
      next = { text: `Failed to check for updates: ${playerErrorText(e)}`, available: false };
    }
    if (!mounted()) return;
    setMessage(next);
    setChecking(false);
  };

  return (
    <SettingsPanel title="Launcher Updates">
      <p className="text-sm text-text-primary">
        Current Version: <span className="font-mono" data-testid="settings-launcher-version">v{version}</span>
      </p>
      <p className="mt-1 text-xs text-text-secondary">Updates are checked automatically every 10 minutes.</p>
      <Button
        variant="secondary"
        className="mt-3"
        disabled={checking}
        onClick={() => void check()}
        icon={<RefreshCw size={16} className={checking ? "animate-spin" : ""} aria-hidden="true" />}
      >
        {checking ? "Checking..." : "Check Now"}
      </Button>
      {message && (
        <p
          role="status"
          data-testid="update-check-message"
          className={`mt-3 flex items-start gap-2 rounded border px-3 py-2 text-sm ${
            message.available ? "border-accent/50 bg-accent/10 text-accent-hover" : "border-border text-text-secondary"
          }`}
        >
          {message.available ? (
            <Download size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
          ) : (
            <CheckCircle2 size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
          )}
          <span className="plain-text min-w-0">{message.text}</span>
        </p>
      )}
    </SettingsPanel>
  );
}

// The speed limit field keeps what is typed (so "1." can become "1.5") and stores the bytes.
function SpeedLimitField() {
  const bps = useSettingsStore((s) => s.speedLimitBps);
  const setSpeedLimit = useSettingsStore((s) => s.setSpeedLimit);
  const shown = bps > 0 ? bps / BYTES_PER_MB : 0;
  const [text, setText] = useState(String(shown));
  const typed = text === "" ? 0 : Number(text);
  // The store changed elsewhere (or a negative number was typed): show the stored value.
  if (typed !== shown) setText(String(shown));
  return (
    <div>
      <FieldLabel htmlFor="settings-speed-limit">Speed Limit (MB/s, 0 = unlimited)</FieldLabel>
      <input
        id="settings-speed-limit"
        type="number"
        min={0}
        step={1}
        className="vx-input max-w-40 font-mono"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          const mb = e.target.value === "" ? 0 : Number(e.target.value);
          setSpeedLimit(Number.isFinite(mb) && mb > 0 ? mb * BYTES_PER_MB : 0);
        }}
      />
    </div>
  );
}

function DownloadsPanel() {
  const concurrent = useSettingsStore((s) => s.concurrentDownloads);
  const setConcurrent = useSettingsStore((s) => s.setConcurrentDownloads);
  return (
    <SettingsPanel title="Downloads">
      <div className="flex flex-col gap-5">
        <div className="max-w-md">
          <FieldLabel id="settings-concurrent-label">Concurrent Downloads</FieldLabel>
          <Slider id="settings-concurrent" labelledBy="settings-concurrent-label" value={concurrent} min={1} max={8} step={1} onChange={setConcurrent} />
          <div className="mr-15 flex justify-between text-xs text-text-secondary" aria-hidden="true">
            <span>1</span>
            <span>8</span>
          </div>
        </div>
        <SpeedLimitField />
      </div>
    </SettingsPanel>
  );
}

function LaunchOptionsPanel() {
  const launchArgs = useSettingsStore((s) => s.launchArgs);
  const setLaunchArgs = useSettingsStore((s) => s.setLaunchArgs);
  const safeMode = useSettingsStore((s) => s.safeModeEnabled);
  const setSafeMode = useSettingsStore((s) => s.setSafeModeEnabled);
  return (
    <SettingsPanel title="Launch Options">
      <FieldLabel htmlFor="settings-launch-args">Additional Launch Arguments</FieldLabel>
      <input
        id="settings-launch-args"
        type="text"
        className="vx-input font-mono"
        placeholder="e.g. -s Station fps=60"
        spellCheck={false}
        value={launchArgs}
        onChange={(e) => setLaunchArgs(e.target.value)}
      />
      <div className="mt-3">
        <CheckRow label="Safe Mode" note="Launch with minimal settings for troubleshooting" checked={safeMode} onChange={setSafeMode} />
      </div>
    </SettingsPanel>
  );
}

function PrivacyPanel() {
  const telemetry = useSettingsStore((s) => s.telemetryEnabled);
  const setTelemetry = useSettingsStore((s) => s.setTelemetryEnabled);
  return (
    <SettingsPanel title="Privacy">
      <CheckRow
        label="Share usage data"
        note="Help improve the launcher by sharing anonymous usage statistics and error reports"
        checked={telemetry}
        onChange={setTelemetry}
      />
    </SettingsPanel>
  );
}

export function LauncherTab() {
  return (
    <>
      <ChannelPanel />
      <UpdatesPanel />
      <DownloadsPanel />
      <LaunchOptionsPanel />
      <PrivacyPanel />
    </>
  );
}
