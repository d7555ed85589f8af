import { describe, expect, it, vi } from "vitest";
import { type FakeBridge } from "../test/fakeBridge";
import { getLogSnapshot } from "../lib/logger";
import { useAuthStore } from "./authStore";
import { useDiagnosticsStore } from "./diagnosticsStore";
import { useLauncherStore } from "./launcherStore";
import { usePatchStore } from "./patchStore";
import { useSettingsStore } from "./settingsStore";
import { useToastStore } from "./toastStore";
import { useInstallStore } from "./installStore";
import { installFixture } from "../test/installFixture";
import { setUpPage } from "../test/page";

let bridge: FakeBridge;
setUpPage((fakes) => ({ bridge } = fakes));

const progress = { bytesDownloaded: 10, totalBytes: 100, speedBps: 5, etaSeconds: 18, currentFile: "a.pak", chunksComplete: 1, chunksTotal: 10 };

describe("stores", () => {
  it("a change that leaves every field as it was notifies nobody", () => {
    const seen = vi.fn();
    const stop = useInstallStore.subscribe(seen);
    installFixture({ installPath: null });
    installFixture({ diskSpaceAvailable: null, diskSpaceSufficient: true });
    expect(seen).not.toHaveBeenCalled();
    installFixture({ installPath: "/games/vx" });
    expect(seen).toHaveBeenCalledTimes(1);
    stop();
  });

  it("addRunningClient ignores a listed pid; removeRunningClient recounts", () => {
    const s = () => useLauncherStore.getState();
    s().addRunningClient(7, "live");
    s().addRunningClient(7, "tc");
    s().addRunningClient(8, "tc");
    expect(s().runningClients).toEqual([{ pid: 7, channel: "live" }, { pid: 8, channel: "tc" }]);
    expect(s().clientCount).toBe(2);
    s().removeRunningClient(99);
    expect(s().clientCount).toBe(2);
    s().removeRunningClient(7);
    expect(s()).toMatchObject({ runningClients: [{ pid: 8, channel: "tc" }], clientCount: 1 });
  });

  it("the crash notice: shown as a crash here is recorded, kept dismissed until crashed here turns true again or a new crash", () => {
    const s = () => useLauncherStore.getState();
    const crash = (at: string, channel: string) => {
      s().setLastCrashAt(at);
      s().setLastCrashChannel(channel);
      s().setGameState("crashed");
    };
    s().selectChannel("live");
    crash("t1", "tc");
    expect(s().crashNotice).toBe(false);
    s().selectChannel("tc");
    expect(s().crashNotice).toBe(true);
    s().dismissCrashNotice();
    // Nothing that leaves crashed here as it is brings it back.
    s().setNews([]);
    s().setLastExitCode(139);
    s().addRunningClient(5, "live");
    s().removeRunningClient(5);
    expect(s().crashNotice).toBe(false);
    // Away from the channel and back: crashed here turns true again.
    s().selectChannel("live");
    s().selectChannel("tc");
    expect(s().crashNotice).toBe(true);
    s().dismissCrashNotice();
    crash("t2", "tc");
    expect(s().crashNotice).toBe(true);
    // A client of the channel still running: no notice.
    s().dismissCrashNotice();
    s().addRunningClient(6, "tc");
    crash("t3", "tc");
    expect(s().crashNotice).toBe(false);
  });

  it("updateProgress keeps paused, otherwise downloads and clears the error", () => {
    const s = () => usePatchStore.getState();
    s().setError("Disk full");
    s().updateProgress(progress);
    expect(s()).toMatchObject({ status: "downloading", errorMessage: null, bytesDownloaded: 10, currentFile: "a.pak" });
    s().setStatus("paused");
    s().updateProgress({ ...progress, bytesDownloaded: 20 });
    expect(s()).toMatchObject({ status: "paused", bytesDownloaded: 20 });
    s().reset();
    expect(s()).toMatchObject({ status: "idle", bytesDownloaded: 0, currentFile: null });
  });

  it("the 51st error drops the oldest", () => {
    for (let i = 1; i <= 51; i++) useDiagnosticsStore.getState().addError({ errorCode: `E${i}`, message: "m", timestamp: "t" });
    const list = useDiagnosticsStore.getState().recentErrors;
    expect(list).toHaveLength(50);
    expect(list[0].errorCode).toBe("E51");
    expect(list[49].errorCode).toBe("E2");
  });

  it("updateGameSetting saves the whole record and keeps the value when saving fails", async () => {
    bridge.fail("save_game_settings", "State lock poisoned: x");
    useSettingsStore.getState().updateGameSetting("ramMb", 4096);
    expect(useSettingsStore.getState().game).toEqual({ ramMb: 4096, zoom: 10, allowMultiInstance: true, renderer: "directx" });
    expect(bridge.callsOf("save_game_settings")).toEqual([{ settings: { ramMb: 4096, zoom: 10, allowMultiInstance: true, renderer: "directx" } }]);
    await vi.waitFor(() =>
      expect(getLogSnapshot().at(-1)).toMatchObject({ level: "error", module: "settings", message: "Failed to persist game settings: State lock poisoned: x" }),
    );
  });

  it.each([
    ["logout", () => void useAuthStore.getState().logout()],
    ["a failed session restore", () => useAuthStore.getState().setUnauthenticated()],
  ])("sign-out by %s drops a failed run's error, keeps a run under way; the launcher's game state leaves error", (_way, signOut) => {
    const signIn = () => useAuthStore.getState().setAuthenticated({ id: "u1", username: "a", roles: [], createdAt: "" }, "t", "r");
    signIn();
    usePatchStore.getState().setError("Download interrupted");
    useLauncherStore.getState().setGameState("error");
    signOut();
    expect(useAuthStore.getState()).toMatchObject({ status: "unauthenticated", user: null, accessToken: null });
    expect(usePatchStore.getState()).toMatchObject({ status: "idle", errorMessage: null });
    expect(useLauncherStore.getState().gameState).toBe("not-installed");

    signIn();
    usePatchStore.getState().updateProgress(progress);
    useLauncherStore.getState().setGameState("downloading");
    signOut();
    expect(usePatchStore.getState()).toMatchObject({ status: "downloading", bytesDownloaded: 10 });
    expect(useLauncherStore.getState().gameState).toBe("downloading");
  });

  it("logout signs out even when the launcher cannot forget the tokens", async () => {
    bridge.fail("save_auth_tokens", "Failed to remove stable auth file: busy");
    useAuthStore.getState().setAuthenticated({ id: "1", username: "a", roles: [], createdAt: "" }, "a", "r");
    useAuthStore.getState().setSessionId("s");
    await useAuthStore.getState().logout();
    expect(useAuthStore.getState()).toMatchObject({ status: "unauthenticated", user: null, accessToken: null, refreshToken: null, sessionId: null });
    expect(bridge.callsOf("save_auth_tokens")).toEqual([{ accessToken: null, refreshToken: null, expiresAt: null }]);
  });

  it("refresh without a refresh token does nothing", async () => {
    await useAuthStore.getState().refresh();
    expect(bridge.calls).toEqual([]);
  });

  it("a toast goes after 5 s; one removed by hand stays removed", () => {
    vi.useFakeTimers();
    const { addToast, removeToast } = useToastStore.getState();
    const first = addToast("info", "one");
    vi.advanceTimersByTime(1000);
    addToast("error", "two");
    removeToast(first);
    expect(useToastStore.getState().toasts.map((t) => t.message)).toEqual(["two"]);
    vi.advanceTimersByTime(4000);
    expect(useToastStore.getState().toasts.map((t) => t.message)).toEqual(["two"]);
    vi.advanceTimersByTime(1000);
    expect(useToastStore.getState().toasts).toEqual([]);
    expect(first).toMatch(/^\d+-[0-9a-z]{1,5}$/);
  });
});
