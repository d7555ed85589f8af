// Home: the video panel with the News and Patch Notes panels, the Patch Status bar, the channel
// bar with the Play button, and the signed-in user's address.
import { BackgroundLayer } from "../../components/BackgroundLayer";
import { useGameController } from "../../controllers/gameController";
import { useInstallState } from "../../controllers/installController";
import { usePatchController } from "../../controllers/patchController";
import { errorText } from "../../lib/errorText";
import { logger } from "../../lib/logger";
import { useAuthStore } from "../../stores/authStore";
import { useLauncherStore } from "../../stores/launcherStore";
import { ChannelSelector } from "./ChannelSelector";
import { CrashNotice, crashText, ErrorBanner, PreflightDialog, SettingsPrompt } from "./HomeNotices";
import { InstallDialog } from "../../components/InstallDialog";
import { NewsPanel, PatchNotesPanel } from "./NewsPanels";
import { PatchStatusBar } from "../../components/PatchStatusBar";
import { PlayControls } from "./PlayControls";
import { useHomeStartup } from "./useHomeStartup";
import { usePlayFlow } from "./usePlayFlow";

export function HomeScreen() {
  const patch = usePatchController();
  const game = useGameController();
  const install = useInstallState();
  const flow = usePlayFlow(install, patch, game);
  const { patchNotes } = useHomeStartup();
  const news = useLauncherStore((s) => s.news);
  const lastExitCode = useLauncherStore((s) => s.lastExitCode);
  const lastCrashAt = useLauncherStore((s) => s.lastCrashAt);
  const email = useAuthStore((s) => s.user?.email ?? "");

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="home">
      <div className="relative min-h-0 flex-1 overflow-hidden" data-testid="video-panel">
        <BackgroundLayer />
        <div className="absolute inset-x-0 bottom-0 flex items-end gap-3 p-4 max-md:p-2 [@media(max-height:560px)]:p-2">
          <NewsPanel news={news} />
          <PatchNotesPanel notes={patchNotes} />
        </div>
      </div>
      <div className="relative shrink-0 bg-background/95 pt-2">
        {/* In the flow, so it takes its own room and covers nothing on the screen. */}
        {flow.crashNotice && <CrashNotice text={crashText(lastExitCode, lastCrashAt)} onRelaunch={flow.relaunch} onDismiss={flow.dismissCrash} />}
        <PatchStatusBar />
        <div className="flex items-center gap-4 px-4 pb-2 max-md:gap-2 max-md:px-2">
          <ChannelSelector staff={flow.playButton.staff} />
          <div className="h-10 w-px shrink-0 bg-border" aria-hidden="true" />
          <div className="flex min-w-0 flex-1 justify-end">
            <PlayControls
              button={flow.playButton}
              onPlay={flow.click}
              onCancel={flow.cancel}
              onClose={() =>
                void game.forceKillGame().catch((e) => logger.error("home", `Force kill failed: ${errorText(e)}`))
              }
            />
          </div>
        </div>
        <footer className="flex h-6 items-center border-t border-border/60 px-4 font-mono text-[11px] text-text-secondary" data-testid="home-footer">
          <span className="truncate">{email}</span>
        </footer>
      </div>

      {/* Above the channel bar, so the Play button group stays reachable. */}
      <div className="pointer-events-none fixed right-4 bottom-24 z-40 flex max-w-[calc(100vw-2rem)] flex-col items-end gap-2 [&>*]:pointer-events-auto">
        {flow.banner !== null && <ErrorBanner text={flow.banner} onClose={flow.closeBanner} onRepair={flow.repair} />}
      </div>

      <PreflightDialog lines={flow.preflightLines} onCancel={flow.closePreflight} onLaunch={flow.launchAnyway} />
      <SettingsPrompt open={flow.settingsPrompt} onOpenSettings={flow.openSettings} onSkip={flow.skipSettings} onClose={flow.closeSettingsPrompt} />
      <InstallDialog open={flow.installDialog} onConfirm={flow.confirmInstall} onCancel={flow.cancelInstall} />
    </div>
  );
}
