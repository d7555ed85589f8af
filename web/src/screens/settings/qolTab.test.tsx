import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { getLogSnapshot } from "../../lib/logger";
import { installFixture } from "../../test/installFixture";
import type { FakeBridge } from "../../test/fakeBridge";
import { setUpPage } from "../../test/page";
import { controlOf, fromChoice, fromNumberField, groupEntries, type QolEntry, readSchema } from "./qol";
import { QolSettingsPanel } from "./QolSettingsPanel";
import { SettingsScreen } from "./SettingsScreen";

let bridge: FakeBridge;
setUpPage((fakes) => {
  bridge = fakes.bridge;
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});

const entry = (fields: Partial<QolEntry>): QolEntry => ({
  category: "Performance",
  kind: "int",
  display_name: "x",
  description: "",
  default: 0,
  range: null,
  enum: null,
  deprecated: false,
  advanced: false,
  ...fields,
});

const SCHEMA = {
  schema_version: 3,
  categories: ["Performance", "Display & Scaling", "Advanced"],
  keys: {
    uiScale: entry({ category: "Display & Scaling", kind: "float", display_name: "UI scale", range: [0.5, 2], default: 1 }),
    fpsLimit: entry({ display_name: "FPS cap", description: "Frame-rate cap of the client", range: [0, 240], default: 0 }),
    crashGuard: entry({ category: "Advanced", kind: "bool", display_name: "Crash guard", advanced: true, default: true }),
  },
};

const flush = () => act(async () => {
  await vi.advanceTimersByTimeAsync(0);
});
const wait = (ms: number) => act(async () => {
  await vi.advanceTimersByTimeAsync(ms);
});

async function renderTab(values: Record<string, unknown> = { fpsLimit: 60 }, path: string | null = "/g/Live") {
  bridge.reply("get_qol_schema", SCHEMA).reply("seed_qol_defaults", false).reply("read_qol_ini", values);
  installFixture({ installPath: path });
  const view = render(<QolSettingsPanel />);
  await flush();
  if (path) fireEvent.click(screen.getByRole("button", { name: /Performance/ }));
  return view;
}

const slider = () => screen.getByRole("slider", { name: "FPS cap" });
const move = (value: number) => fireEvent.change(slider(), { target: { value: String(value) } });

describe("QoL schema rules", () => {
  it("shows only the visible keys, whatever the Show boxes say", () => {
    const schema = readSchema({
      ...SCHEMA,
      keys: {
        ...SCHEMA.keys,
        fpsLimit: { ...SCHEMA.keys.fpsLimit, category: "Elsewhere" },
        oldKey: entry({ deprecated: true }),
      },
    })!;
    for (const [adv, dep] of [[false, false], [true, true]])
      expect(groupEntries(schema, adv, dep).map((g) => [g.category, g.entries.map((e) => e.key)])).toEqual([["Elsewhere", ["fpsLimit"]]]);
    expect(readSchema({ categories: [] })).toBeNull();
  });

  it.each([
    [entry({ kind: "bool", range: [0, 1] }), "switch"],
    [entry({ kind: "int", enum: [1, 2], range: [0, 9] }), "select"],
    [entry({ kind: "float", range: [0, 1] }), "slider"],
    [entry({ kind: "string", range: [0, 1] }), "text"],
    [entry({ kind: "int", enum: [] }), "number"],
  ])("%j draws a %s", (e, control) => expect(controlOf(e)).toBe(control));

  it.each([
    ["int", "42", 42],
    ["int", "4.5", null],
    ["float", "4.5", 4.5],
    ["float", "1e999", null],
    ["float", "", null],
  ])("a %s field reading %j sends %j", (kind, text, value) => expect(fromNumberField(entry({ kind }), text)).toBe(value));

  it("a choice is sent as the kind's value", () => {
    expect(fromChoice(entry({ kind: "int" }), "12")).toBe(12);
    expect(fromChoice(entry({ kind: "float" }), "1.5")).toBe(1.5);
    expect(fromChoice(entry({ kind: "enum" }), "fast")).toBe("fast");
  });
});

describe("Quality of Life tab", () => {
  it("seeds, reads and draws the Performance group with the FPS cap slider", async () => {
    await renderTab();
    expect(bridge.callsOf("seed_qol_defaults")).toEqual([{ installPath: "/g/Live" }]);
    expect(screen.getByTestId("qol-group-count")).toHaveTextContent("1");
    expect(screen.queryByText("UI scale")).toBeNull();
    expect(slider()).toHaveValue("60");
    expect(screen.getByText("Frame-rate cap of the client")).toBeInTheDocument();
    expect(getLogSnapshot().some((e) => e.message === "Loaded 1 QoL keys from /g/Live")).toBe(true);
  });

  it("quick moves write only the last value, then patch the executable; a pause writes both", async () => {
    await renderTab();
    move(100);
    await wait(200);
    move(150);
    await wait(200);
    move(144);
    expect(bridge.callsOf("write_qol_ini")).toHaveLength(0);
    await wait(350);
    expect(bridge.callsOf("write_qol_ini")).toEqual([{ installPath: "/g/Live", key: "fpsLimit", value: 144 }]);
    expect(bridge.callsOf("patch_dazavo_fps")).toEqual([{ installPath: "/g/Live", fps: 144 }]);
    expect(getLogSnapshot().some((e) => e.message === "Patched DAZAvo.exe FPS cap = 144")).toBe(true);

    move(0);
    await wait(400);
    move(30);
    await wait(400);
    expect(bridge.callsOf("write_qol_ini").map((c) => c.value)).toEqual([144, 0, 30]);
    expect(bridge.callsOf("patch_dazavo_fps").map((c) => c.fps)).toEqual([144, 0, 30]);
  });

  it("leaving the tab writes a change still waiting for its pause", async () => {
    bridge.reply("get_qol_schema", SCHEMA).reply("read_qol_ini", { fpsLimit: 60 });
    installFixture({ installPath: "/g/Live" });
    render(<SettingsScreen />);
    fireEvent.click(screen.getByRole("tab", { name: "Quality of Life" }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /Performance/ }));
    move(90);
    await wait(100);
    fireEvent.click(screen.getByRole("tab", { name: "Game" }));
    await flush();
    expect(bridge.callsOf("write_qol_ini")).toEqual([{ installPath: "/g/Live", key: "fpsLimit", value: 90 }]);
    expect(bridge.callsOf("patch_dazavo_fps")).toEqual([{ installPath: "/g/Live", fps: 90 }]);
    await wait(1000);
    expect(bridge.callsOf("write_qol_ini")).toHaveLength(1);
  });

  it("a failed write puts the slider back to the file's value; a failed patch keeps the INI", async () => {
    await renderTab({ fpsLimit: 60 });
    bridge.fail("write_qol_ini", "Failed to write /g/Live/vexmoor_qol.ini: read-only");
    move(120);
    expect(slider()).toHaveValue("120");
    await wait(350);
    expect(slider()).toHaveValue("60");
    expect(bridge.callsOf("read_qol_ini")).toHaveLength(2);
    expect(bridge.callsOf("patch_dazavo_fps")).toHaveLength(0);

    bridge.reply("write_qol_ini", null).fail("patch_dazavo_fps", "DAZAvo.exe is in use by another process.");
    move(75);
    await wait(350);
    expect(slider()).toHaveValue("75");
    expect(getLogSnapshot().find((e) => e.message === "patch_dazavo_fps failed: DAZAvo.exe is in use by another process.")?.level).toBe("warn");
  });

  it.each([
    ["get_qol_schema", "Failed to load QoL schema: boom"],
    ["read_qol_ini", "Failed to read vexmoor_qol.ini: boom"],
    ["seed_qol_defaults", "Failed to read vexmoor_qol.ini: boom"],
  ])("a failed %s shows %s instead of the groups", async (cmd, text) => {
    bridge.reply("get_qol_schema", SCHEMA).reply("read_qol_ini", {}).fail(cmd, "boom");
    installFixture({ installPath: "/g/Live" });
    render(<QolSettingsPanel />);
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent(text);
    expect(screen.queryByRole("button", { name: /Performance/ })).toBeNull();
  });

  it("without a folder only the hint shows and only the schema is asked for", async () => {
    await renderTab({}, null);
    expect(screen.getByText("Install the game first to configure QoL options.")).toBeInTheDocument();
    expect(bridge.calls.filter((c) => !c.cmd.startsWith("event:")).map((c) => c.cmd)).toEqual(["get_qol_schema"]);
  });

  it("a key missing from the INI shows the schema's default", async () => {
    await renderTab({});
    expect(slider()).toHaveValue("0");
  });
});
