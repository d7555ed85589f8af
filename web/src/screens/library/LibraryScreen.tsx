// The Library screen: where the selected channel's installation lives, what is installed, and
// Install, Verify, Repair, Open Folder, Clear Cache and Uninstall.
//
// The screen mounts the install controller's check, whose answer is the install store's state, so
// an installation that exists at start shows as installed. A targeted repair is followed by a verification, and
// the result reports what that verification finds.
import { useEffect, useRef, useState } from "react";
import { readRunningClients } from "../../controllers/gameClients";
import { uninstallInstallation, useInstallState } from "../../controllers/installController";
import { usePatchController } from "../../controllers/patchController";
import { useMounted } from "../../hooks/useMounted";
import { errorText, playerErrorText } from "../../lib/errorText";
import { logger } from "../../lib/logger";
import { useInstallStore } from "../../stores/installStore";
import { useLauncherStore } from "../../stores/launcherStore";
import { usePatchStore } from "../../stores/patchStore";
import { InstallDialog } from "../../components/InstallDialog";
import { PatchStatusBar } from "../../components/PatchStatusBar";
import { ActionsPanel } from "./ActionsPanel";
import { InstallInfoPanel } from "./InstallInfoPanel";
import { InstallLocationPanel } from "./InstallLocationPanel";
import { type RepairResult, RepairResultPanel } from "./RepairResultPanel";
import { UninstallDialog } from "./UninstallDialog";
import { useInstalledManifest } from "./useInstalledManifest";
import { damagedPaths, useVerifyController } from "./useVerifyController";
import { VerifyPanel } from "./VerifyPanel";

const CATEGORY = "library";

interface UninstallState {
  running: boolean;
  error: string | null;
}

export function LibraryScreen() {
  const { startPatch, startRepair } = usePatchController();
  const verify = useVerifyController();
  const check = useInstallState();
  useInstalledManifest();

  const channel = useLauncherStore((s) => s.selectedChannel);
  const gameRunning = useLauncherStore((s) => s.gameState === "running");
  const installPath = useInstallStore((s) => s.installPath);
  const notInstalled = useInstallStore((s) => s.installState === "not-installed");
  const patching = usePatchStore((s) => s.status === "downloading");

  const [verifyShown, setVerifyShown] = useState(false);
  const [repairing, setRepairing] = useState(false);
  const [result, setResult] = useState<RepairResult | null>(null);
  const [installOpen, setInstallOpen] = useState(false);
  const [uninstall, setUninstall] = useState<UninstallState | null>(null);
  // The damaged files of the report a repair started from, while the check after it runs.
  const repairedFrom = useRef<string[] | null>(null);
  const mounted = useMounted();
  useEffect(() => {
    // A client may have ended while no screen followed the game events.
    void readRunningClients();
  }, []);

  const { status, report } = verify.state;
  useEffect(() => {
    const before = repairedFrom.current;
    if (!before || status === "running" || status === "idle") return;
    repairedFrom.current = null;
    if (status !== "complete" || !report) return;
    const still = new Set(damagedPaths(report));
    setResult({ filesRepaired: before.filter((p) => !still.has(p)).length, report });
  }, [status, report]);

  const startVerify = () => {
    if (!channel || !installPath) return;
    setVerifyShown(true);
    void verify.startVerify(channel, installPath);
  };

  const repair = async () => {
    if (!channel || !installPath) return;
    const from = verify.state.status === "complete" ? verify.state.report : null;
    if (!from) {
      logger.info(CATEGORY, "No verify report — starting full repair via patch engine");
      void startPatch(channel, installPath);
      return;
    }
    logger.info(CATEGORY, "Starting targeted repair from verify report");
    setRepairing(true);
    setResult(null);
    try {
      await startRepair(channel, installPath, from);
    } catch (e) {
      logger.error(CATEGORY, `start_repair failed: ${errorText(e)}`);
      if (mounted()) setRepairing(false);
      return;
    }
    if (!mounted()) return;
    setRepairing(false);
    repairedFrom.current = damagedPaths(from);
    setVerifyShown(true);
    await verify.startVerify(channel, installPath);
  };

  const closeResult = () => {
    verify.reset();
    setResult(null);
    setVerifyShown(false);
  };

  const confirmUninstall = async () => {
    if (!channel || !installPath) return;
    setUninstall({ running: true, error: null });
    try {
      await uninstallInstallation(channel, installPath);
    } catch (e) {
      logger.error(CATEGORY, `Uninstall failed: ${errorText(e)}`);
      if (mounted()) setUninstall({ running: false, error: playerErrorText(e) });
      return;
    }
    if (!mounted()) return;
    setUninstall(null);
    closeResult();
  };

  const verifying = status === "running";
  return (
    <section className="relative flex min-h-full flex-col gap-5 p-6 [color-scheme:dark] max-lg:p-4" aria-label="Library">
      <h1 className="font-display text-lg font-bold uppercase tracking-[0.2em] text-text-primary text-glow">Library</h1>
      <div className="grid items-start gap-5 xl:grid-cols-2">
        <div className="flex min-w-0 flex-col gap-5">
          <InstallLocationPanel />
          <InstallInfoPanel checkedState={check.checked ? check.installState : null} />
        </div>
        <div className="flex min-w-0 flex-col gap-5">
          <ActionsPanel
            channel={channel}
            installPath={installPath}
            notInstalled={notInstalled}
            checking={!check.checked}
            gameRunning={gameRunning}
            verifying={verifying}
            repairing={repairing || patching}
            onInstall={() => setInstallOpen(true)}
            onVerify={startVerify}
            onRepair={() => void repair()}
            onUninstall={() => setUninstall({ running: false, error: null })}
          />
          {gameRunning && <p className="text-sm text-status-verifying">Verify and Repair are disabled while the game is running.</p>}
          <PatchStatusBar className="" />
          {verifyShown && !result && (
            <VerifyPanel state={verify.state} repairing={repairing} gameRunning={gameRunning} onCancel={() => void verify.cancelVerify()} onRepair={() => void repair()} />
          )}
          {result && <RepairResultPanel result={result} retryDisabled={repairing || verifying || gameRunning} onRetry={() => void repair()} onClose={closeResult} />}
        </div>
      </div>
      <InstallDialog
        open={installOpen}
        onCancel={() => setInstallOpen(false)}
        onConfirm={(ch, target) => {
          setInstallOpen(false);
          void startPatch(ch, target);
        }}
      />
      {uninstall && (
        <UninstallDialog
          channel={channel}
          installPath={installPath}
          running={uninstall.running}
          error={uninstall.error}
          onConfirm={() => void confirmUninstall()}
          onCancel={() => setUninstall(null)}
        />
      )}
    </section>
  );
}
