import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { getLogSnapshot } from "../../lib/logger";
import { useAuthStore } from "../../stores/authStore";
import { useInstallStore } from "../../stores/installStore";
import { useLauncherStore } from "../../stores/launcherStore";
import type { FakeBridge } from "../../test/fakeBridge";
import { signInAs } from "../../test/render";
import { setUpPage } from "../../test/page";
import { MigrationDialog } from "./MigrationDialog";

let bridge: FakeBridge;
setUpPage((fakes) => ({ bridge } = fakes));

const live = { channel: "LIVE", legacyFolder: "Live", sourcePath: "/old/Live", sourceCfg: "/cfg/Live/installDirectory.cfg" };
const tc = { channel: "TC", legacyFolder: "TestCenter", sourcePath: "/old/TC", sourceCfg: "/cfg/TC/installDirectory.cfg" };

async function open(installs: unknown[], local: Record<string, unknown> = {}) {
  bridge.reply("get_local_state", local).reply("detect_legacy_installs", installs);
  signInAs();
  render(<MigrationDialog />);
  await act(async () => {});
}

const logged = (message: string) => getLogSnapshot().find((e) => e.message === message);
const dialog = () => screen.getByTestId("migration-dialog");
const button = (name: string | RegExp) => screen.getByRole("button", { name });

describe("migration: detection", () => {
  it("an installation already recorded at its folder is not offered; none left marks the migration at once", async () => {
    await open([live], { installPaths: { live: "/old/Live" } });
    expect(screen.queryByTestId("migration-dialog")).toBeNull();
    expect(bridge.callsOf("mark_legacy_migration_handled")).toHaveLength(1);
    expect(logged("No legacy installs to migrate")).toBeDefined();
  });

  it("a handled migration asks for nothing more; a failed detection opens nothing and marks nothing", async () => {
    await open([live], { legacyMigrationHandled: true });
    expect(bridge.callsOf("detect_legacy_installs")).toHaveLength(0);
    expect(logged("Legacy migration already handled — skipping prompt")?.level).toBe("debug");

    bridge.fail("detect_legacy_installs", "boom");
    bridge.reply("get_local_state", {});
    act(() => useAuthStore.getState().setUnauthenticated());
    signInAs();
    await act(async () => {});
    expect(logged("Legacy detection failed: boom")?.level).toBe("warn");
    expect(screen.queryByTestId("migration-dialog")).toBeNull();
    expect(bridge.callsOf("mark_legacy_migration_handled")).toHaveLength(0);
  });

  it("offers the installs, all ticked; unticking every one disables the adopt button", async () => {
    await open([live, tc], { installPaths: { live: "/elsewhere/Live" } });
    expect(screen.getByText("Existing Install Detected")).toBeInTheDocument();
    expect(dialog()).toHaveTextContent("We found 2 game installs from your previous Vexmoor launcher. We can use them in place");
    expect(dialog()).toHaveTextContent("Test Center");
    expect(screen.getByTitle("/old/TC")).toBeInTheDocument();
    expect(logged("Detected 2 legacy install(s)")?.data).toEqual({ channels: ["LIVE", "TC"] });
    const boxes = within(dialog()).getAllByRole("checkbox");
    expect(boxes.map((b) => (b as HTMLInputElement).checked)).toEqual([true, true]);
    fireEvent.click(boxes[0]);
    expect(button("Use Existing Install")).toBeEnabled();
    fireEvent.click(boxes[1]);
    expect(button("Use Existing Install")).toBeDisabled();
  });
});

describe("migration: adopt, extras, done", () => {
  it("adopts in place, removes only the ticked extras and marks the migration at Done", async () => {
    useLauncherStore.getState().selectChannel("tc");
    await open([live, tc]);
    bridge.reply("scan_install_extras", (args: Record<string, unknown>) =>
      args.channel === "TC" ? [{ path: "old.exe", size: 1536 }, { path: "mods/a.dll", size: 0 }] : [],
    );
    bridge.reply("delete_install_files", { removed: ["old.exe"], failed: [] });
    bridge.hold("set_install_path");
    fireEvent.click(button("Use Existing Installs"));
    expect(button(/Adopting/)).toBeDisabled();
    bridge.release("set_install_path");
    await waitFor(() => expect(bridge.callsOf("set_install_path")).toHaveLength(2));
    bridge.release("set_install_path");
    await waitFor(() => expect(dialog()).toHaveAttribute("data-step", "extras"));

    expect(bridge.callsOf("set_install_path")).toEqual([
      { channel: "live", path: "/old/Live" },
      { channel: "tc", path: "/old/TC" },
    ]);
    expect(useInstallStore.getState().installPath).toBe("/old/TC");
    expect(bridge.callsOf("scan_install_extras")[1]).toEqual({ installPath: "/old/TC", channel: "TC", allowedFiles: [] });
    expect(screen.queryByTestId("extras-LIVE")).toBeNull();
    const block = screen.getByTestId("extras-TC");
    expect(block).toHaveTextContent("2 files");
    expect(block).toHaveTextContent("1.5 KB");
    expect(block).toHaveTextContent("0 B");
    expect(button("Remove 0 files")).toBeDisabled();
    fireEvent.click(within(block).getByRole("button", { name: "Select all" }));
    expect(button("Remove 2 files")).toBeEnabled();
    fireEvent.click(within(block).getByRole("button", { name: "Deselect all" }));
    fireEvent.click(within(block).getAllByRole("checkbox")[0]);
    fireEvent.click(button("Remove 1 file"));

    await waitFor(() => expect(dialog()).toHaveAttribute("data-step", "done"));
    expect(bridge.callsOf("delete_install_files")).toEqual([{ installPath: "/old/TC", files: ["old.exe"] }]);
    expect(logged("Removed 1/1 extras from TC (0 failed)")).toBeDefined();
    expect(screen.getByText("Migration Complete")).toBeInTheDocument();
    expect(dialog()).toHaveTextContent("Live/old/Live");
    expect(dialog()).toHaveTextContent("Test Center/old/TC");
    expect(bridge.callsOf("mark_legacy_migration_handled")).toHaveLength(0);
    fireEvent.click(button("Done"));
    expect(screen.queryByTestId("migration-dialog")).toBeNull();
    expect(bridge.callsOf("mark_legacy_migration_handled")).toHaveLength(1);
  });

  it("a failed adoption shows its text at detect; the installs before it stay adopted", async () => {
    await open([live, tc]);
    bridge.reply("set_install_path", (args: Record<string, unknown>) => {
      if (args.channel === "tc") throw "State lock poisoned";
      return null;
    });
    fireEvent.click(button("Use Existing Installs"));
    expect(await within(dialog().parentElement!.parentElement!).findByRole("alert")).toHaveTextContent("State lock poisoned");
    expect(dialog()).toHaveAttribute("data-step", "detect");
    expect(bridge.callsOf("set_install_path")).toHaveLength(2);
    expect(logged("Adoption failed: State lock poisoned")?.level).toBe("error");
    expect(button("Use Existing Installs")).toBeEnabled();
  });

  it("a failed extras scan counts as none and goes straight to done", async () => {
    await open([live]);
    bridge.fail("scan_install_extras", "Install path does not exist");
    fireEvent.click(button("Use Existing Install"));
    await waitFor(() => expect(dialog()).toHaveAttribute("data-step", "done"));
    expect(logged("Extras scan failed for LIVE: Install path does not exist")?.level).toBe("warn");
  });

  it.each([
    ["the close button at detect", "detect", () => fireEvent.click(button("Close"))],
    ["Skip at detect", "detect", () => fireEvent.click(button("Skip"))],
    ["the close button at extras", "extras", () => fireEvent.click(button("Close"))],
    ["Skip — keep all files, then Done", "extras", () => {
      fireEvent.click(button("Skip — keep all files"));
      fireEvent.click(button("Done"));
    }],
  ])("%s closes, keeps every file and marks the migration handled", async (_name, step, closeIt) => {
    await open([live]);
    bridge.reply("scan_install_extras", [{ path: "x.bin", size: 1 }]);
    if (step === "extras") {
      fireEvent.click(button("Use Existing Install"));
      await waitFor(() => expect(dialog()).toHaveAttribute("data-step", "extras"));
    }
    bridge.fail("mark_legacy_migration_handled", "lock");
    closeIt();
    expect(screen.queryByTestId("migration-dialog")).toBeNull();
    await waitFor(() => expect(bridge.callsOf("mark_legacy_migration_handled")).toHaveLength(1));
    expect(bridge.callsOf("delete_install_files")).toHaveLength(0);
    await waitFor(() => expect(logged("Failed to mark migration handled: lock")?.level).toBe("warn"));
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["a click on the backdrop", () => fireEvent.mouseDown(screen.getByTestId("modal-backdrop"))],
  ])("%s neither closes the dialog nor marks the migration, at any step", async (_name, press) => {
    await open([live]);
    bridge.reply("scan_install_extras", [{ path: "x.bin", size: 1 }]);
    press();
    expect(dialog()).toHaveAttribute("data-step", "detect");
    fireEvent.click(button("Use Existing Install"));
    await waitFor(() => expect(dialog()).toHaveAttribute("data-step", "extras"));
    press();
    fireEvent.click(button("Skip — keep all files"));
    press();
    expect(dialog()).toHaveAttribute("data-step", "done");
    expect(bridge.callsOf("mark_legacy_migration_handled")).toHaveLength(0);
  });

  it("cannot be closed while installs are being adopted", async () => {
    await open([live]);
    bridge.hold("set_install_path");
    fireEvent.click(button("Use Existing Install"));
    expect(button("Skip")).toBeDisabled();
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(button("Skip"));
    expect(dialog()).toHaveAttribute("data-step", "detect");
    bridge.release("set_install_path");
    await waitFor(() => expect(dialog()).toHaveAttribute("data-step", "done"));
    expect(bridge.callsOf("mark_legacy_migration_handled")).toHaveLength(0);
  });
});
