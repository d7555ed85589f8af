// The input border's contrast, computed from the style sheet itself (WCAG relative luminance).
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

// The style sheet beside this file, by its path.
const css = readFileSync(decodeURIComponent(import.meta.url.replace(/^file:\/\//, "").replace(/[^/]*$/, "index.css")), "utf8");

type Rgba = [number, number, number, number];

function parseColor(text: string): Rgba {
  const hex = /^#([0-9a-f]{6})([0-9a-f]{2})?$/i.exec(text.trim());
  if (hex) {
    const n = (i: number) => parseInt(hex[1].slice(i, i + 2), 16);
    return [n(0), n(2), n(4), hex[2] ? parseInt(hex[2], 16) / 255 : 1];
  }
  const rgba = /^rgba?\(([^)]*)\)$/.exec(text.trim());
  if (!rgba) throw new Error(`not a colour: ${text}`);
  const [r, g, b, a = "1"] = rgba[1].split(",").map((p) => p.trim());
  return [Number(r), Number(g), Number(b), Number(a)];
}

function over(top: Rgba, under: Rgba): Rgba {
  const a = top[3];
  return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1) as Rgba;
}

function luminance([r, g, b]: Rgba): number {
  const lin = (c: number) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function contrast(a: Rgba, b: Rgba): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const token = (name: string) => parseColor(new RegExp(`--color-${name}:\\s*([^;]+);`).exec(css)![1]);

function inputRule(property: string): Rgba {
  const block = /\.vx-input \{([^}]*)\}/.exec(css)![1];
  const value = new RegExp(`${property}:\\s*([^;]+);`).exec(block)![1];
  const color = /(#[0-9a-f]{6,8}|rgba?\([^)]*\))/i.exec(value)![1];
  return parseColor(color);
}

describe("input borders", () => {
  it.each(["background", "surface", "surface-hover"])("stand out at least 3:1 against %s and the field's fill on it", (name) => {
    const ground = token(name);
    const border = over(inputRule("border"), ground);
    const fill = over(inputRule("background"), ground);
    expect(contrast(border, ground)).toBeGreaterThanOrEqual(3);
    expect(contrast(border, fill)).toBeGreaterThanOrEqual(3);
  });
});
