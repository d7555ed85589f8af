import { describe, expect, it } from "vitest";
import type { ChannelInfo } from "../../lib/api/types";
import { formatBytes, formatEta, percentOf } from "../../lib/format";
import { selectableChannels } from "../../lib/channels";
import { computePlay, offersRepair, type PlayInputs } from "./playButton";
import { patchSizeLine, patchStatusLine } from "../../components/PatchStatusBar";
import { crashText } from "./HomeNotices";

const live: ChannelInfo = { name: "live", label: "Live", enabled: true, serverStatus: "online" };
const tc: ChannelInfo = { name: "tc", label: "Test Center", enabled: true, serverStatus: "online" };
const dev: ChannelInfo = { name: "dev", label: "Dev", enabled: true, serverStatus: "online" };
const offline: ChannelInfo = { name: "live", label: "Live", enabled: false, serverStatus: "offline" };

const base: PlayInputs = {
  selectedChannel: "live",
  channels: [live, tc],
  gameState: "not-installed",
  runningClients: [],
  lastCrashChannel: null,
  installState: "not-installed",
  adminLevel: 0,
  loading: false,
  validating: false,
  launching: false,
};
const clients = (n: number, channel = "live") => Array.from({ length: n }, (_, i) => ({ pid: 100 + i, channel }));

describe("the Play button", () => {
  it.each<[string, Partial<PlayInputs>, string, string, string, boolean, boolean]>([
    // case, inputs, effective state, label, style, disabled, glow
    ["not installed", {}, "not-installed", "Install", "download", false, false],
    ["outdated", { installState: "installed-outdated" }, "installed-outdated", "Update", "download", false, false],
    ["unknown", { installState: "installed-unknown" }, "installed-unknown", "Verify", "verify", false, false],
    ["downloading", { gameState: "downloading", installState: "installed-current" }, "downloading", "Pause", "pause", false, false],
    ["paused", { gameState: "paused" }, "paused", "Resume", "download", false, false],
    ["current", { installState: "installed-current" }, "installed-current", "Play Now", "play", false, true],
    ["error falls back to the install state", { gameState: "error", installState: "installed-current" }, "installed-current", "Play Now", "play", false, true],
    ["one running", { runningClients: clients(1), gameState: "running" }, "running", "Play (1 Running)", "play", false, true],
    ["three running, player", { runningClients: clients(3) }, "running", "3/3 Running", "running", true, false],
    ["three running, staff", { runningClients: clients(3), adminLevel: 15 }, "running", "Play (3 Running)", "play", false, true],
    ["clients of another channel", { runningClients: clients(3, "tc"), installState: "installed-current" }, "installed-current", "Play Now", "play", false, true],
    ["crashed here", { gameState: "crashed", lastCrashChannel: "live", installState: "installed-current" }, "crashed", "Relaunch", "error", false, false],
    ["crashed elsewhere", { gameState: "crashed", lastCrashChannel: "tc", installState: "installed-current" }, "installed-current", "Play Now", "play", false, true],
    ["offline", { channels: [offline], installState: "installed-current" }, "installed-current", "Server Offline", "blocked", true, false],
    ["offline beats launching", { channels: [offline], launching: true }, "not-installed", "Server Offline", "blocked", true, false],
    ["launching", { launching: true, installState: "installed-current" }, "installed-current", "Launching…", "play", true, true],
    ["validating", { validating: true, loading: true, installState: "installed-current" }, "installed-current", "Validating…", "play", true, false],
    ["checking", { loading: true }, "not-installed", "Checking…", "download", true, false],
    ["a check during a download keeps Pause", { gameState: "downloading", loading: true }, "downloading", "Pause", "pause", false, false],
    ["a check while paused keeps Resume", { gameState: "paused", loading: true }, "paused", "Resume", "download", false, false],
    ["no record for the channel counts as online", { channels: [], installState: "installed-current" }, "installed-current", "Play Now", "play", false, true],
    ["an unknown install state", { installState: "checking" }, "not-installed", "Install", "download", false, false],
  ])("%s", (_name, inputs, state, label, style, disabled, glow) => {
    const button = computePlay({ ...base, ...inputs });
    expect([button.effectiveState, button.label, button.style, button.disabled, button.glow]).toEqual([state, label, style, disabled, glow]);
  });

  it("icons and the offline tooltip", () => {
    expect(computePlay({ ...base, channels: [offline] })).toMatchObject({ icon: "alert", tooltip: "Server is offline" });
    expect(computePlay({ ...base, runningClients: clients(3) }).icon).toBe("spinner");
    expect(computePlay({ ...base, installState: "installed-unknown" }).icon).toBe("verify");
    expect(computePlay({ ...base, gameState: "crashed", lastCrashChannel: "live" }).icon).toBe("relaunch");
    expect(computePlay({ ...base, gameState: "paused" }).icon).toBe("play");
    expect(computePlay({ ...base, loading: true }).icon).toBe("spinner");
  });

  it("DEV is offered to staff only, disabled channels to nobody", () => {
    const all = [live, { ...tc, enabled: false }, dev];
    expect(selectableChannels(all, false).map((c) => c.name)).toEqual(["live"]);
    expect(selectableChannels(all, true).map((c) => c.name)).toEqual(["live", "dev"]);
  });

  it.each([
    ["File integrity check failed", true],
    ["401 Unauthorized", true],
    ["Archive CORRUPT", true],
    ["Hash Mismatch in data.pak", true],
    ["Maximum of 3 simultaneous clients reached", false],
  ])("a repair is offered for %s: %s", (text, offered) => expect(offersRepair(text)).toBe(offered));
});

describe("formatters", () => {
  it.each([
    [0, "0 B"],
    [1, "1.0 B"],
    [1023, "1023.0 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
    [1073741824, "1.0 GB"],
    [1099511627776, "1024.0 GB"],
  ])("formatBytes(%d) is %s", (n, text) => expect(formatBytes(n)).toBe(text));

  it.each([
    [1099511627776, "1.0 TB"],
    [21474836480, "20.0 GB"],
    [0, "0 B"],
  ])("formatBytes(%d, TB) is %s", (n, text) => expect(formatBytes(n, "TB")).toBe(text));

  it.each([
    [0, "0s"],
    [59.9, "59s"],
    [60, "1m 0s"],
    [3599, "59m 59s"],
    [3600, "1h 0m"],
    [7384, "2h 3m"],
  ])("formatEta(%d) is %s", (s, text) => expect(formatEta(s)).toBe(text));

  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [1, 3, 33],
    [2, 3, 67],
    [10, 10, 100],
  ])("percentOf(%d, %d) is %d", (done, total, p) => expect(percentOf(done, total)).toBe(p));

  it("the Patch Status lines", () => {
    expect(patchSizeLine(0, 0, 0, 0)).toBe("0 B / 0 B");
    expect(patchSizeLine(1048576, 2097152, 524288, 125)).toBe("1.0 MB / 2.0 MB • 512.0 KB/s • ETA 2m 5s");
    expect(patchStatusLine("downloading", 3, 10)).toBe("3/10 chunks • Downloading");
    expect(patchStatusLine("paused", 0, 0)).toBe("Paused");
  });

  it("the crash notice's text", () => {
    expect(crashText(null, null)).toBe("The game exited unexpectedly.");
    expect(crashText(139, "2025-01-01T00:00:00Z")).toBe("The game exited unexpectedly with exit code 139. Check the Support page for troubleshooting help.");
    expect(crashText(0, null)).toBe("The game exited unexpectedly with exit code 0.");
  });
});
