import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { getLogSnapshot } from "../../lib/logger";
import { manifestUrl } from "../../lib/manifest";
import { useInstallStore } from "../../stores/installStore";
import { installFixture } from "../../test/installFixture";
import { useLauncherStore } from "../../stores/launcherStore";
import type { FakeBridge } from "../../test/fakeBridge";
import { json, type FakeFetch } from "../../test/fakeFetch";
import { setUpPage } from "../../test/page";
import { LibraryScreen } from "./LibraryScreen";
import type { VerifyReport } from "./useVerifyController";

let bridge: FakeBridge;
let api: FakeFetch;
setUpPage((fakes) => {
  ({ bridge, api } = fakes);
  api.route("GET", manifestUrl("live"), () =>
    json(200, { version: "2.0.0", updatedAt: "2024-05-01T10:00:00Z", files: [{ name: "DAZAvo.exe", url: "https://cdn/x", size: 3 * 1048576, md5: "0".repeat(32) }] }),
  );
});

// What the launcher records and answers as the version of that manifest: its update time, cleaned
// up (the manifest's own `version` is not used).
const VERSION = "2024-05-01T10-00-00Z";

const remote = (state: string, filesValid = true) => ({ state, remoteVersion: VERSION, filesValid, missingFiles: 0, wrongSizeFiles: 0, totalFiles: 3 });

const report = (missing: string[], corrupt: string[], ok = 3): VerifyReport => ({
  channel: "live",
  version: VERSION,
  totalFiles: ok + missing.length + corrupt.length,
  okFiles: ok,
  missingFiles: missing,
  corruptFiles: corrupt.map((path) => ({ path, expectedHash: "a", actualHash: "b" })),
  extraFiles: [],
  durationMs: 5,
});

// `state` null holds the install-state check's answer.
async function renderLibrary({ state = remote("installed-current") as ReturnType<typeof remote> | null, channel = "live", path = "/g/Live" as string | null } = {}) {
  useLauncherStore.getState().selectChannel(channel);
  installFixture({ installPath: path });
  installFixture({ installedVersion: VERSION });
  if (state) bridge.reply("check_install_state_remote", state);
  else bridge.hold("check_install_state_remote");
  bridge.reply("get_local_state", { installedManifests: { [channel]: { version: VERSION, buildId: "updater", manifestHash: "" } } });
  bridge.reply("check_disk_space", { available: 20 * 1073741824, sufficient: true });
  render(<LibraryScreen />);
  await act(async () => {});
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const infoValue = (label: string) => within(screen.getByTestId("install-info")).getByText(label).nextElementSibling?.textContent;

describe("Library: installation state", () => {
  it("an installation that exists at start shows as installed, with its manifest version and size", async () => {
    await renderLibrary();
    await waitFor(() => expect(button("Verify")).toBeInTheDocument());
    expect(screen.queryByRole("button", { name: "Install" })).toBeNull();
    expect(useInstallStore.getState().installState).toBe("installed-current");
    expect(infoValue("Status")).toBe("installed current");
    await waitFor(() => expect(infoValue("Install Size")).toBe("3.0 MB"));
    expect(infoValue("Manifest Version")).toBe(VERSION);
    expect(infoValue("Channel")).toBe("Live");
  });

  it("shows a checking state, with nothing offered that depends on it, until the check answers", async () => {
    installFixture({ installState: "installed-current" });
    await renderLibrary({ state: null });
    expect(infoValue("Status")).toBe("Checking…");
    for (const name of ["Verify", "Repair", "Move", "Open Folder", "Uninstall"]) expect(button(name)).toBeDisabled();
    // Every check under way answers (the latest one's answer is what counts).
    const held = bridge.callsOf("check_install_state_remote").length;
    for (let i = 0; i < held; i++) bridge.release("check_install_state_remote", remote("installed-current"));
    await waitFor(() => expect(infoValue("Status")).toBe("installed current"));
    for (const name of ["Verify", "Repair", "Move", "Open Folder", "Uninstall"]) expect(button(name)).toBeEnabled();
  });

  it("one visit sends one install-state check; its answer sends no other", async () => {
    await renderLibrary();
    await waitFor(() => expect(button("Verify")).toBeInTheDocument());
    await act(async () => {});
    expect(bridge.callsOf("check_install_state_remote")).toEqual([{ channel: "live", installPath: "/g/Live", installedVersion: VERSION }]);
  });

  it("a channel with nothing on disk offers Install only", async () => {
    await renderLibrary({ state: remote("not-installed", false) });
    await waitFor(() => expect(infoValue("Status")).toBe("not installed"));
    expect(button("Install")).toBeEnabled();
    expect(screen.queryByRole("button", { name: "Verify" })).toBeNull();
    expect(button("Uninstall")).toBeDisabled();
    expect(button("Move")).toBeDisabled();
  });

  it("a game that ended while no screen followed it frees Verify, Repair and Uninstall", async () => {
    useLauncherStore.getState().addRunningClient(5, "live");
    useLauncherStore.getState().setGameState("running");
    bridge.reply("get_game_state", { clients: [], lastExitCode: null, lastCrashed: false, lastCrashAt: null });
    await renderLibrary();
    await waitFor(() => expect(button("Verify")).toBeEnabled());
    expect(button("Repair")).toBeEnabled();
    expect(button("Uninstall")).toBeEnabled();
    expect(useLauncherStore.getState().clientCount).toBe(0);
  });

  it("a running game disables Verify, Repair and Uninstall and says why", async () => {
    useLauncherStore.getState().setGameState("running");
    await renderLibrary();
    await waitFor(() => expect(button("Verify")).toBeDisabled());
    expect(button("Repair")).toBeDisabled();
    expect(button("Uninstall")).toBeDisabled();
    expect(screen.getByText("Verify and Repair are disabled while the game is running.")).toBeInTheDocument();
  });
});

describe("Library: verify and repair", () => {
  it("streams progress, lists damaged files, repairs exactly those and verifies again", async () => {
    await renderLibrary();
    bridge.hold("start_verify");
    fireEvent.click(await screen.findByRole("button", { name: "Verify" }));
    expect(bridge.callsOf("start_verify")).toEqual([{ channel: "live", installPath: "/g/Live" }]);
    expect(button("Verifying…")).toBeDisabled();
    expect(screen.getByText("Verifying Files…")).toBeInTheDocument();
    await act(() => bridge.emit("verify:progress", { filesChecked: 1, totalFiles: 3, currentFile: "data/a.pak", percentComplete: 33.3 }));
    expect(screen.getByTestId("verify-percent")).toHaveTextContent("33.3%");
    expect(screen.getByTestId("verify-count")).toHaveTextContent("1 / 3 files checked");
    expect(screen.getByTestId("verify-current-file")).toHaveTextContent("data/a.pak");
    await act(() => bridge.emit("verify:file-invalid", { path: "DAZAvo.exe", reason: "corrupt" }));
    await act(() => bridge.emit("verify:file-invalid", { path: "data/b.pak", reason: "missing" }));
    const first = report(["data/b.pak"], ["DAZAvo.exe"], 1);
    await act(() => bridge.emit("verify:complete", first));
    bridge.release("start_verify");
    expect(screen.getByText("Verify Complete")).toBeInTheDocument();
    expect(screen.getByTestId("verify-figures")).toHaveTextContent("1 OK1 missing1 corrupt");
    expect(within(screen.getByTestId("verify-invalid-list")).getAllByRole("listitem").map((li) => li.textContent)).toEqual(["CorruptDAZAvo.exe", "Missingdata/b.pak"]);

    // The repair fixes one file; the check after it still finds the other.
    bridge.hold("start_repair");
    fireEvent.click(button("Repair 2 files"));
    expect(bridge.callsOf("start_repair")).toEqual([{ channel: "live", installPath: "/g/Live", report: first }]);
    expect(button("Repairing…")).toBeDisabled();
    // The repair shows its progress as a patch does.
    await act(() => bridge.emit("patch:progress", { bytesDownloaded: 512, totalBytes: 1024, speedBps: 256, etaSeconds: 2, currentFile: "DAZAvo.exe", chunksComplete: 1, chunksTotal: 2 }));
    expect(screen.getByTestId("patch-percent")).toHaveTextContent("50%");
    expect(screen.getByTestId("patch-file")).toHaveTextContent("DAZAvo.exe");
    expect(screen.getByTestId("patch-state")).toHaveTextContent("1/2 chunks • Downloading");
    await act(() => bridge.emit("patch:complete", { channel: "live", version: "2.0.0", filesPatched: 2, duration: 1 }));
    expect(screen.queryByTestId("patch-status")).toBeNull();
    bridge.release("start_repair");
    await waitFor(() => expect(bridge.callsOf("start_verify")).toHaveLength(2));
    await act(() => bridge.emit("verify:complete", report([], ["DAZAvo.exe"], 2)));
    expect(screen.getByText("Repair Incomplete")).toBeInTheDocument();
    expect(screen.getByTestId("repair-result-text")).toHaveTextContent("1 file repaired. 1 file could not be repaired.");
    expect(screen.queryByTestId("verify-panel")).toBeNull();

    // Retry repairs what is left, and the next check is clean.
    fireEvent.click(button("Retry"));
    await waitFor(() => expect(bridge.callsOf("start_repair")).toHaveLength(2));
    bridge.release("start_repair");
    await waitFor(() => expect(bridge.callsOf("start_verify")).toHaveLength(3));
    expect(bridge.callsOf("start_repair")[1].report).toMatchObject({ corruptFiles: [{ path: "DAZAvo.exe" }], missingFiles: [] });
    await act(() => bridge.emit("verify:complete", report([], [], 3)));
    expect(screen.getByText("Repair Complete")).toBeInTheDocument();
    expect(screen.getByTestId("repair-result-text")).toHaveTextContent("1 file repaired. Your installation is healthy.");
    fireEvent.click(button("Done"));
    expect(screen.queryByTestId("repair-result")).toBeNull();
    expect(screen.queryByTestId("verify-panel")).toBeNull();
  });

  it("a clean report still repairs: 0 files and a healthy installation", async () => {
    await renderLibrary();
    fireEvent.click(await screen.findByRole("button", { name: "Verify" }));
    await act(() => bridge.emit("verify:complete", report([], [])));
    expect(screen.getByText("All files verified successfully.")).toBeInTheDocument();
    fireEvent.click(button("Repair"));
    await waitFor(() => expect(bridge.callsOf("start_verify")).toHaveLength(2));
    await act(() => bridge.emit("verify:complete", report([], [])));
    expect(screen.getByTestId("repair-result-text")).toHaveTextContent("0 files repaired. Your installation is healthy.");
  });

  it("Repair before any verification runs a full patch; a failed repair shows its reason and nothing more", async () => {
    await renderLibrary();
    fireEvent.click(await screen.findByRole("button", { name: "Repair" }));
    expect(bridge.callsOf("start_patch")).toEqual([{ channel: "live", installPath: "/g/Live" }]);
    expect(bridge.callsOf("start_repair")).toHaveLength(0);
    expect(button("Verify")).toBeDisabled();
    await act(() => bridge.emit("patch:complete", { channel: "live", version: VERSION, filesPatched: 0, duration: 1 }));

    fireEvent.click(button("Verify"));
    await act(() => bridge.emit("verify:complete", report(["x"], [])));
    bridge.fail("start_repair", "Cannot repair while the game is running");
    fireEvent.click(button("Repair 1 file"));
    await waitFor(() => expect(getLogSnapshot().some((e) => e.message === "start_repair failed: Cannot repair while the game is running")).toBe(true));
    expect(bridge.callsOf("start_verify")).toHaveLength(1);
    expect(screen.queryByTestId("repair-result")).toBeNull();
    expect(screen.getByTestId("patch-error")).toHaveTextContent("Cannot repair while the game is running");
  });

  it("lists 50 damaged files and counts the rest; a cancelled verification shows no figures", async () => {
    await renderLibrary();
    fireEvent.click(await screen.findByRole("button", { name: "Verify" }));
    const missing = Array.from({ length: 53 }, (_, i) => `f${i}`);
    await act(async () => {
      for (const path of missing) await bridge.emit("verify:file-invalid", { path, reason: "missing" });
    });
    await act(() => bridge.emit("verify:complete", report(missing, [])));
    expect(within(screen.getByTestId("verify-invalid-list")).getAllByRole("listitem")).toHaveLength(50);
    expect(screen.getByText("+3 more…")).toBeInTheDocument();

    fireEvent.click(button("Verify"));
    fireEvent.click(button("Cancel verify"));
    await waitFor(() => expect(screen.getByText("Verify Cancelled")).toBeInTheDocument());
    expect(screen.getByText("The check was stopped before it finished.")).toBeInTheDocument();
    expect(screen.queryByText("Verify Complete")).toBeNull();
    expect(screen.queryByTestId("verify-figures")).toBeNull();
  });

  // A check that could not run is no success: the panel says so, with the reason in the player's
  // words, whichever way the failure arrives.
  it.each([
    [
      "the launcher's error event, then the failed start",
      { code: "MANIFEST_MISMATCH", message: "No installed manifest found. The game may not be installed." },
      "No installed manifest found. The game may not be installed.",
      "The check could not run. No installed manifest found. The game may not be installed.",
    ],
    [
      "a failed start alone, with a system failure",
      null,
      "Failed to load manifest: Permission denied (os error 13)",
      "The check could not run. The launcher was not allowed to use these files. Check the folder's permissions, or choose a folder you own. Details: Failed to load manifest: Permission denied (os error 13)",
    ],
    ["an error event without a message", { code: "X" }, "", "The check could not run. Something went wrong."],
  ] as [string, { code: string; message?: string } | null, string, string][])("a verification that could not run says why: %s", async (_name, event, failure, shown) => {
    await renderLibrary();
    bridge.hold("start_verify");
    fireEvent.click(await screen.findByRole("button", { name: "Verify" }));
    if (event) await act(() => bridge.emit("verify:error", event));
    await act(async () => bridge.rejectHeld("start_verify", failure));
    await waitFor(() => expect(button("Verify")).toBeEnabled());
    expect(screen.getByRole("heading", { name: "Verify Failed" })).toBeInTheDocument();
    expect(screen.queryByText("Verify Complete")).toBeNull();
    expect(screen.getByTestId("verify-error")).toHaveTextContent(shown);
    expect(screen.queryByTestId("verify-figures")).toBeNull();
    if (event?.message) expect(getLogSnapshot().some((e) => e.message === `Error [${event.code}]: ${event.message}`)).toBe(true);
  });
});

describe("Library: uninstall, cache and folder", () => {
  it("a failed uninstall keeps the dialog with its error; a successful one clears the installation", async () => {
    await renderLibrary({ channel: "tc", path: "/g/Test Center" });
    fireEvent.click(await screen.findByRole("button", { name: "Uninstall" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Uninstall Test Center")).toBeInTheDocument();
    expect(dialog).toHaveTextContent("This will permanently delete all game files for Test Center at:");
    expect(dialog).toHaveTextContent("/g/Test Center");

    bridge.hold("uninstall_channel");
    fireEvent.click(within(dialog).getByRole("button", { name: "Uninstall" }));
    expect(within(dialog).getByRole("button", { name: "Uninstalling…" })).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "Cancel" })).toBeDisabled();
    fireEvent.mouseDown(screen.getByTestId("modal-backdrop"));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    bridge.rejectHeld("uninstall_channel", "Cannot uninstall tc while a game client of that channel is running");
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("Cannot uninstall tc while a game client of that channel is running");
    expect(getLogSnapshot().some((e) => e.level === "error" && e.message.startsWith("Uninstall failed: Cannot uninstall"))).toBe(true);

    // A system failure is said in the player's words, with the launcher's text after it.
    bridge.fail("uninstall_channel", "Failed to remove install directory: Permission denied (os error 13)");
    fireEvent.click(within(dialog).getByRole("button", { name: "Uninstall" }));
    await waitFor(() =>
      expect(within(dialog).getByRole("alert")).toHaveTextContent(
        "The launcher was not allowed to use these files. Check the folder's permissions, or choose a folder you own. Details: Failed to remove install directory: Permission denied (os error 13)",
      ),
    );

    bridge.reply("uninstall_channel", null);
    bridge.reply("check_install_state_remote", remote("not-installed", false));
    fireEvent.click(within(dialog).getByRole("button", { name: "Uninstall" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(useInstallStore.getState()).toMatchObject({ installState: "not-installed", installedVersion: null, installedManifest: null, installPath: "/g/Test Center" });
    expect(bridge.callsOf("uninstall_channel")).toEqual(Array(3).fill({ channel: "tc", installPath: "/g/Test Center" }));
    expect(await screen.findByRole("button", { name: "Install" })).toBeInTheDocument();
  });

  it("Clear Cache clears the channel's staging and says so for three seconds", async () => {
    await renderLibrary();
    bridge.hold("clear_staging");
    fireEvent.click(button("Clear Cache"));
    expect(button("Clearing…")).toBeDisabled();
    bridge.release("clear_staging");
    expect(await screen.findByRole("button", { name: "Cleared!" })).toBeInTheDocument();
    expect(bridge.callsOf("clear_staging")).toEqual([{ channel: "live" }]);
    expect(getLogSnapshot().some((e) => e.message === "Cleared staging cache for channel: live")).toBe(true);
  });

  it("Open Folder opens the installation; a failure is logged under fs", async () => {
    await renderLibrary();
    bridge.fail("open_path", "Only folders can be opened: /g/Live");
    fireEvent.click(button("Open Install Folder"));
    await waitFor(() => expect(getLogSnapshot().find((e) => e.message === "Failed to open path: /g/Live")).toMatchObject({ module: "fs", level: "error" }));
    expect(bridge.callsOf("open_path")).toEqual([{ path: "/g/Live" }]);
  });
});

describe("Library: the install dialog", () => {
  const dialogButton = (name: string) => within(screen.getByRole("dialog")).getByRole("button", { name });

  async function openInstall(local: Record<string, unknown>) {
    await renderLibrary({ state: remote("not-installed", false) });
    bridge.reply("get_local_state", local).reply("path:resolve_directory", "/home/p");
    await waitFor(() => expect(button("Install")).toBeEnabled());
    fireEvent.click(button("Install"));
    return screen.findByTestId("install-dialog");
  }

  it("each opening starts from the stored folder: an earlier Browse choice is neither shown nor checked", async () => {
    bridge.reply("dialog:open", "/mnt/games");
    await openInstall({ installPaths: { live: "/srv/Vexmoor/Live" } });
    await waitFor(() => expect(screen.getByTestId("install-parent")).toHaveTextContent("/srv"));
    fireEvent.click(dialogButton("Browse"));
    await waitFor(() => expect(screen.getByTestId("install-parent")).toHaveTextContent("/mnt/games"));
    fireEvent.click(dialogButton("Cancel"));

    bridge.hold("get_local_state");
    const checksBefore = bridge.callsOf("check_disk_space").length;
    fireEvent.click(button("Install"));
    await screen.findByTestId("install-dialog");
    expect(screen.getByTestId("install-parent")).toHaveTextContent("...");
    bridge.release("get_local_state", { installPaths: { live: "/srv/Vexmoor/Live" } });
    await waitFor(() => expect(screen.getByTestId("install-parent")).toHaveTextContent("/srv"));
    await waitFor(() => expect(bridge.callsOf("check_disk_space").length).toBeGreaterThan(checksBefore));
    expect(bridge.callsOf("check_disk_space").slice(checksBefore).map((c) => c.path)).not.toContain("/mnt/games");
  });

  it("records the folder even when recording the channel fails", async () => {
    await openInstall({});
    bridge.fail("set_channel", "State lock poisoned: x").hold("start_patch");
    await waitFor(() => expect(dialogButton("Install")).toBeEnabled());
    fireEvent.click(dialogButton("Install"));
    await waitFor(() => expect(bridge.callsOf("start_patch")).toEqual([{ channel: "live", installPath: "/home/p/Vexmoor/Live" }]));
    expect(bridge.callsOf("set_install_path")).toEqual([{ channel: "live", path: "/home/p/Vexmoor/Live" }]);
    expect(getLogSnapshot().find((e) => e.message === "Failed to persist install settings: State lock poisoned: x")?.level).toBe("error");
  });
});
