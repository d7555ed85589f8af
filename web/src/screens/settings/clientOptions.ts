// The game client's display options (`options.cfg`) as the Game tab edits them: the record, the
// page's defaults, the resolution presets, the custom-size bounds and the display-mode rule.

import type { CacheSize, ClientOptions, ShaderMode } from "../../framework/commands/launch";

export type { CacheSize, ClientOptions, ShaderMode };
export type DisplayMode = "fullscreen" | "windowed" | "borderless";

export const PAGE_DEFAULT_OPTIONS: ClientOptions = {
  screenWidth: 1024,
  screenHeight: 768,
  windowed: true,
  borderless: false,
  refreshRate: 60,
  useHardwareMouse: true,
  safeRenderer: false,
  shaderMode: "high",
  disableTextureBaking: false,
  disableDot3Terrain: false,
  soundEnabled: true,
  skipIntro: true,
  cacheSize: "large",
  fpsLimit: 30,
};

export interface ResolutionPreset {
  width: number;
  height: number;
  label: string;
}

export const RESOLUTION_PRESETS: ResolutionPreset[] = [
  { width: 800, height: 600, label: "800 x 600" },
  { width: 1024, height: 768, label: "1024 x 768" },
  { width: 1280, height: 720, label: "1280 x 720 (720p)" },
  { width: 1280, height: 1024, label: "1280 x 1024" },
  { width: 1366, height: 768, label: "1366 x 768" },
  { width: 1600, height: 900, label: "1600 x 900" },
  { width: 1920, height: 1080, label: "1920 x 1080 (1080p)" },
  { width: 2560, height: 1440, label: "2560 x 1440 (1440p)" },
  { width: 3840, height: 2160, label: "3840 x 2160 (4K)" },
  { width: 1920, height: 1200, label: "1920 x 1200 (WUXGA)" },
  { width: 2560, height: 1600, label: "2560 x 1600 (WQXGA)" },
  { width: 3840, height: 2400, label: "3840 x 2400 (WQUXGA)" },
  { width: 2560, height: 1080, label: "2560 x 1080 (Ultrawide)" },
  { width: 3440, height: 1440, label: "3440 x 1440 (Ultrawide)" },
  { width: 3840, height: 1600, label: "3840 x 1600 (Ultrawide)" },
  { width: 3840, height: 1080, label: "3840 x 1080 (Super UW)" },
  { width: 3840, height: 1440, label: "3840 x 1440 (Super UW)" },
  { width: 5120, height: 1440, label: "5120 x 1440 (Super UW)" },
];

export const CUSTOM_VALUE = "__custom__";
export const CUSTOM_MIN = 640;
export const CUSTOM_MAX = 7680;

export const resolutionValue = (width: number, height: number) => `${width}x${height}`;

export function matchesPreset(width: number, height: number): boolean {
  return RESOLUTION_PRESETS.some((p) => p.width === width && p.height === height);
}

export function presetByValue(value: string): ResolutionPreset | undefined {
  return RESOLUTION_PRESETS.find((p) => resolutionValue(p.width, p.height) === value);
}

// The leading base-10 digits of a field's text as a number, or null.
function leadingInt(text: string): number | null {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
}

// The custom size typed into the two fields, or null unless both lie within the bounds.
export function parseCustomSize(widthText: string, heightText: string): { width: number; height: number } | null {
  const width = leadingInt(widthText);
  const height = leadingInt(heightText);
  const inBounds = (n: number | null): n is number => n !== null && n >= CUSTOM_MIN && n <= CUSTOM_MAX;
  return inBounds(width) && inBounds(height) ? { width, height } : null;
}

export function displayModeOf(o: Pick<ClientOptions, "windowed" | "borderless">): DisplayMode {
  if (o.borderless) return "borderless";
  return o.windowed ? "windowed" : "fullscreen";
}

export function applyDisplayMode(mode: DisplayMode): Pick<ClientOptions, "windowed" | "borderless"> {
  return { windowed: mode !== "fullscreen", borderless: mode === "borderless" };
}

export const DISPLAY_MODES: { label: string; value: DisplayMode }[] = [
  { label: "Fullscreen", value: "fullscreen" },
  { label: "Windowed", value: "windowed" },
  { label: "Borderless", value: "borderless" },
];

export const REFRESH_RATES = [60, 75, 120, 144, 165, 240];

export const SHADER_MODES: { label: string; value: ShaderMode }[] = [
  { label: "High", value: "high" },
  { label: "Medium", value: "medium" },
  { label: "Low", value: "low" },
  { label: "Off (Safe Mode)", value: "off" },
];

export const CACHE_SIZES: { label: string; value: CacheSize }[] = [
  { label: "Small", value: "small" },
  { label: "Medium", value: "medium" },
  { label: "Large", value: "large" },
];

export const RENDERERS = [
  { label: "DirectX", value: "directx" },
  { label: "Vulkan (DXVK)", value: "vulkan" },
];

export const MEMORY_SIZES = [
  { label: "512 MB", value: 512 },
  { label: "750 MB", value: 750 },
  { label: "1 GB", value: 1024 },
  { label: "1.5 GB", value: 1536 },
  { label: "2 GB", value: 2048 },
  { label: "3 GB", value: 3072 },
  { label: "4 GB", value: 4096 },
];

export const ZOOM_MIN = 5;
export const ZOOM_MAX = 25;
