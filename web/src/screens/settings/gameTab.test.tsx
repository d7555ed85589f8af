import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { getLogSnapshot } from "../../lib/logger";
import { installFixture } from "../../test/installFixture";
import { useLauncherStore } from "../../stores/launcherStore";
import { useSettingsStore } from "../../stores/settingsStore";
import type { FakeBridge } from "../../test/fakeBridge";
import { setUpPage } from "../../test/page";
import { applyDisplayMode, type ClientOptions, displayModeOf, PAGE_DEFAULT_OPTIONS, parseCustomSize } from "./clientOptions";
import { GameSettingsPanel } from "./GameSettingsPanel";

let bridge: FakeBridge;
setUpPage((fakes) => {
  bridge = fakes.bridge;
  useLauncherStore.getState().selectChannel("live");
});

const FILE: ClientOptions = { ...PAGE_DEFAULT_OPTIONS, screenWidth: 1920, screenHeight: 1080, windowed: false, fpsLimit: 0, shaderMode: "medium" };

async function renderWith(options: Partial<ClientOptions> | null, path: string | null = "/g/Live") {
  if (options) bridge.reply("read_options_cfg", { ...FILE, ...options });
  installFixture({ installPath: path });
  render(<GameSettingsPanel />);
  if (path) await waitFor(() => expect(bridge.callsOf("read_options_cfg")).toHaveLength(1));
  await act(async () => {});
}

const resolution = () => screen.getByLabelText("Resolution") as HTMLSelectElement;
const saveButton = () => screen.getByTestId("save-client-options");
const lastWrite = () => bridge.callsOf("write_options_cfg").at(-1)?.options as ClientOptions;

describe("client options: pure rules", () => {
  it.each([
    ["600", "800", null],
    ["640", "640", { width: 640, height: 640 }],
    ["7680", "4320", { width: 7680, height: 4320 }],
    ["7681", "1000", null],
    ["1700px", "1000", { width: 1700, height: 1000 }],
    ["", "1000", null],
  ])("custom size %j x %j gives %j", (w, h, size) => expect(parseCustomSize(w, h)).toEqual(size));

  it.each([
    // from (windowed, borderless), to mode, result
    [{ windowed: false, borderless: false }, "borderless", { windowed: true, borderless: true }],
    [{ windowed: true, borderless: true }, "fullscreen", { windowed: false, borderless: false }],
    [{ windowed: true, borderless: true }, "windowed", { windowed: true, borderless: false }],
  ] as const)("%j to %s gives %j", (from, mode, to) => {
    expect(displayModeOf({ ...from, ...applyDisplayMode(mode) })).toBe(mode);
    expect(applyDisplayMode(mode)).toEqual(to);
  });

  it("borderless wins over windowed when the mode is derived", () => {
    expect(displayModeOf({ windowed: false, borderless: true })).toBe("borderless");
    expect(displayModeOf({ windowed: false, borderless: false })).toBe("fullscreen");
  });
});

describe("Game tab: options.cfg", () => {
  it("a preset size selects its entry; another size turns the custom mode on with its fields", async () => {
    await renderWith({ screenWidth: 1920, screenHeight: 1200 });
    expect(resolution().value).toBe("1920x1200");
    expect(resolution().selectedOptions[0].textContent).toBe("1920 x 1200 (WUXGA)");
    expect(screen.queryByLabelText("Custom width")).toBeNull();
    expect(getLogSnapshot().find((e) => e.message === "Loaded options.cfg for live from /g/Live")).toBeDefined();
  });

  it("custom sizes: bounds, the fullscreen warning, and back to a preset", async () => {
    await renderWith({ screenWidth: 1700, screenHeight: 1000, windowed: false, borderless: false });
    expect(resolution().value).toBe("__custom__");
    expect((screen.getByLabelText("Custom width") as HTMLInputElement).value).toBe("1700");
    expect((screen.getByLabelText("Custom height") as HTMLInputElement).value).toBe("1000");
    expect(screen.getByText("640–7680 px")).toBeInTheDocument();
    expect(screen.getByTestId("custom-fullscreen-warning")).toBeInTheDocument();
    expect(saveButton()).toBeDisabled();

    fireEvent.change(screen.getByLabelText("Custom width"), { target: { value: "600" } });
    fireEvent.change(screen.getByLabelText("Custom width"), { target: { value: "7681" } });
    expect(saveButton()).toBeDisabled();
    fireEvent.change(screen.getByLabelText("Custom width"), { target: { value: "7680" } });
    expect(saveButton()).toBeEnabled();

    fireEvent.click(screen.getByRole("button", { name: "Borderless" }));
    expect(screen.queryByTestId("custom-fullscreen-warning")).toBeNull();
    expect(screen.queryByRole("group", { name: "Refresh Rate (Hz)" })).toBeNull();

    fireEvent.change(resolution(), { target: { value: "1280x720" } });
    expect(screen.queryByLabelText("Custom width")).toBeNull();
    fireEvent.click(saveButton());
    await waitFor(() => expect(bridge.callsOf("write_options_cfg")).toHaveLength(1));
    expect(lastWrite()).toMatchObject({ screenWidth: 1280, screenHeight: 720, windowed: true, borderless: true });
  });

  it("Custom… from a preset keeps the copy's size until both fields are in bounds", async () => {
    await renderWith({ screenWidth: 1920, screenHeight: 1080 });
    fireEvent.change(resolution(), { target: { value: "__custom__" } });
    expect((screen.getByLabelText("Custom width") as HTMLInputElement).value).toBe("1920");
    expect(saveButton()).toBeDisabled();
    fireEvent.change(screen.getByLabelText("Custom height"), { target: { value: "1201" } });
    fireEvent.click(saveButton());
    await waitFor(() => expect(bridge.callsOf("write_options_cfg")).toHaveLength(1));
    expect(lastWrite()).toMatchObject({ screenWidth: 1920, screenHeight: 1201 });
  });

  it("shader, refresh rate, cache and the tick boxes edit the copy; Save writes it whole and marks settings confirmed", async () => {
    await renderWith({});
    expect(saveButton()).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "Off (Safe Mode)" }));
    fireEvent.click(screen.getByRole("button", { name: "144" }));
    fireEvent.change(screen.getByLabelText("Cache Size"), { target: { value: "small" } });
    fireEvent.click(screen.getByLabelText("Texture Baking"));
    fireEvent.click(screen.getByLabelText("Sound Enabled"));
    bridge.hold("write_options_cfg");
    fireEvent.click(saveButton());
    expect(saveButton()).toHaveTextContent("Saving...");
    expect(saveButton()).toBeDisabled();
    expect(lastWrite()).toEqual({
      ...FILE,
      shaderMode: "off",
      safeRenderer: true,
      refreshRate: 144,
      cacheSize: "small",
      disableTextureBaking: true,
      soundEnabled: false,
    });
    expect(bridge.callsOf("write_options_cfg")[0].installPath).toBe("/g/Live");
    bridge.release("write_options_cfg");
    await waitFor(() => expect(saveButton()).toHaveTextContent("Saved"));
    expect(saveButton()).toBeDisabled();
    expect(bridge.callsOf("mark_settings_configured")).toHaveLength(1);

    fireEvent.click(screen.getByRole("button", { name: "Low" }));
    fireEvent.click(screen.getByLabelText("Texture Baking"));
    bridge.reply("write_options_cfg", null);
    fireEvent.click(saveButton());
    await waitFor(() => expect(bridge.callsOf("write_options_cfg")).toHaveLength(2));
    expect(lastWrite()).toMatchObject({ shaderMode: "low", safeRenderer: false, disableTextureBaking: false });
  });

  it("a failed save shows its text and keeps Save enabled; a failed mark still counts as saved", async () => {
    await renderWith({});
    bridge.fail("write_options_cfg", "Failed to write options.cfg: disk full");
    fireEvent.click(screen.getByRole("button", { name: "Low" }));
    fireEvent.click(saveButton());
    expect(await screen.findByTestId("client-options-error")).toHaveTextContent("Failed to write options.cfg: disk full");
    expect(saveButton()).toBeEnabled();

    bridge.reply("write_options_cfg", null);
    bridge.fail("mark_settings_configured", "lock");
    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton()).toHaveTextContent("Saved"));
    expect(screen.queryByTestId("client-options-error")).toBeNull();
    expect(getLogSnapshot().find((e) => e.message === "mark_settings_configured failed: lock")?.level).toBe("warn");
  });

  it("after a failed read Save stays disabled (the defaults never replace the file) until a read succeeds", async () => {
    bridge.fail("read_options_cfg", "Failed to read options.cfg: Permission denied (os error 13)");
    await renderWith(null);
    expect(resolution().value).toBe("1024x768");
    expect(screen.getByRole("button", { name: "Windowed" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "High" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByTestId("client-options-error")).toHaveTextContent(
      "Failed to load options.cfg: The launcher was not allowed to use these files. Check the folder's permissions, or choose a folder you own. Details: Failed to read options.cfg: Permission denied (os error 13)",
    );
    fireEvent.click(screen.getByRole("button", { name: "Low" }));
    expect(saveButton()).toBeDisabled();
    fireEvent.click(saveButton());
    expect(bridge.callsOf("write_options_cfg")).toHaveLength(0);

    // Another folder reads fine (a missing file answers the launcher's defaults): Save works again.
    bridge.reply("read_options_cfg", FILE);
    act(() => installFixture({ installPath: "/g2/Live" }));
    await waitFor(() => expect(screen.queryByTestId("client-options-error")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Low" }));
    expect(saveButton()).toBeEnabled();
  });

  it("without a folder the client section is replaced and nothing is read", async () => {
    await renderWith(null, null);
    expect(screen.getByText("Install the game first to configure client options.")).toBeInTheDocument();
    expect(screen.getByText("Install the game first to change renderer.")).toBeInTheDocument();
    expect(screen.getByLabelText("Renderer")).toBeDisabled();
    expect(bridge.callsOf("read_options_cfg")).toHaveLength(0);
  });
});

describe("Game tab: launcher game settings", () => {
  it("a failed DXVK install shows the error box and keeps DirectX", async () => {
    bridge.fail("install_dxvk", "DXVK archive failed its integrity check: size");
    bridge.reply("path:resolve_directory", "/home/p/.local/share/com.vexmoor.launcher/logs");
    await renderWith({});
    fireEvent.change(screen.getByLabelText("Renderer"), { target: { value: "vulkan" } });
    const box = await screen.findByTestId("renderer-error");
    expect(box).toHaveTextContent("Renderer change failed");
    expect(box).toHaveTextContent("DXVK archive failed its integrity check: size");
    await waitFor(() => expect(box).toHaveTextContent("/home/p/.local/share/com.vexmoor.launcher/logs/."));
    expect((screen.getByLabelText("Renderer") as HTMLSelectElement).value).toBe("directx");
    expect(useSettingsStore.getState().game.renderer).toBe("directx");
    expect(bridge.callsOf("save_game_settings")).toHaveLength(0);
    expect(getLogSnapshot().find((e) => e.message === "Renderer switch failed: DXVK archive failed its integrity check: size")?.level).toBe("error");
  });

  it("switching to Vulkan installs DXVK and saves; choosing the stored renderer does nothing", async () => {
    await renderWith({});
    fireEvent.change(screen.getByLabelText("Renderer"), { target: { value: "directx" } });
    expect(bridge.callsOf("remove_dxvk")).toHaveLength(0);
    bridge.hold("install_dxvk");
    fireEvent.change(screen.getByLabelText("Renderer"), { target: { value: "vulkan" } });
    expect(screen.getByText("Downloading DXVK...")).toBeInTheDocument();
    expect(screen.getByLabelText("Renderer")).toBeDisabled();
    bridge.release("install_dxvk");
    await waitFor(() => expect(bridge.callsOf("save_game_settings")).toEqual([{ settings: { ramMb: 2048, zoom: 10, allowMultiInstance: true, renderer: "vulkan" } }]));
    expect(bridge.callsOf("install_dxvk")).toEqual([{ installPath: "/g/Live" }]);
    fireEvent.change(screen.getByLabelText("Renderer"), { target: { value: "directx" } });
    await waitFor(() => expect(bridge.callsOf("remove_dxvk")).toEqual([{ installPath: "/g/Live" }]));
  });

  it("memory, zoom and multiple instances save without a folder", async () => {
    await renderWith(null, null);
    fireEvent.change(screen.getByLabelText("Memory Allocation"), { target: { value: "4096" } });
    fireEvent.change(screen.getByRole("slider", { name: "Max Camera Zoom" }), { target: { value: "25" } });
    fireEvent.click(screen.getByLabelText(/Allow Multiple Instances/));
    expect(useSettingsStore.getState().game).toEqual({ ramMb: 4096, zoom: 25, allowMultiInstance: false, renderer: "directx" });
    expect(bridge.callsOf("save_game_settings")).toHaveLength(3);
  });
});
