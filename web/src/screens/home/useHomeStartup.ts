// Home start-up, once per visit: the launcher configuration and state, the news, the channel to
// show and its installation.
import { useState } from "react";
import { getLocalState } from "../../framework/commands/state";
import { loadChannelState } from "../../controllers/installController";
import { useAsyncEffect } from "../../hooks/useMounted";
import { fetchLauncherConfig, fetchNews, fetchPatchNotes } from "../../lib/api/launcher";
import type { NewsItem } from "../../lib/api/types";
import { logger } from "../../lib/logger";
import { useLauncherStore } from "../../stores/launcherStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { errorText } from "../../lib/errorText";

const CATEGORY = "home";

export async function homeStartup(): Promise<NewsItem[]> {
  try {
    const [config, state] = await Promise.all([
      fetchLauncherConfig(),
      getLocalState().catch(() => null),
    ]);
    const [news, notes] = await Promise.all([
      fetchNews().catch((e) => {
        logger.warn(CATEGORY, `News fetch failed (non-fatal): ${errorText(e)}`);
        return [] as NewsItem[];
      }),
      fetchPatchNotes().catch((e) => {
        logger.warn(CATEGORY, `Patch notes fetch failed (non-fatal): ${errorText(e)}`);
        return [] as NewsItem[];
      }),
    ]);
    const launcher = useLauncherStore.getState();
    launcher.setConfig(config);
    launcher.setChannels(config.channels);

    const enabled = config.channels.filter((c) => c.enabled);
    const stored = state?.selectedChannel;
    const channel =
      useLauncherStore.getState().selectedChannel ||
      (typeof stored === "string" && enabled.some((c) => c.name === stored) ? stored : null) ||
      enabled[0]?.name ||
      null;
    if (channel) {
      useLauncherStore.getState().selectChannel(channel);
      await loadChannelState(channel, state, "home");
    }
    const game = state?.settings?.game;
    if (game && typeof game === "object") {
      useSettingsStore.getState().loadGameSettings({
        ramMb: game.ramMb,
        zoom: game.zoom,
        allowMultiInstance: game.allowMultiInstance,
        renderer: game.renderer ?? "directx",
      });
    }
    useLauncherStore.getState().setNews(news);
    logger.info(CATEGORY, "Home page initialized", { channelCount: config.channels.length, newsCount: news.length, restoredChannel: channel });
    return notes;
  } catch (e) {
    logger.error(CATEGORY, "Failed to initialize home page", { error: errorText(e) });
    return [];
  }
}

export function useHomeStartup(): { patchNotes: NewsItem[] } {
  const [patchNotes, setPatchNotes] = useState<NewsItem[]>([]);
  useAsyncEffect((current) => {
    void homeStartup().then((notes) => {
      if (current()) setPatchNotes(notes);
    });
  }, []);
  return { patchNotes };
}
