import { describe, expect, it } from "vitest";
import { formatBytes } from "./format";
import { compareVersions } from "./version";

describe("compareVersions", () => {
  it.each([
    ["v1.2", "1.2.0", 0],
    ["0.10.0", "0.9.9", 1],
    ["0.2.4", "0.3.0", -1],
    ["1.0.0", "1.0.0.9", 0],
    ["1", "0.9.9", 1],
    ["", "0.0.0", 0],
    ["V2.0.0", "v1.99.99", 1],
    ["0.3.0-beta.1", "0.3.0", 0],
    ["0.3.0-rc.2", "0.2.9", 1],
    ["0.3.1-alpha", "0.3.0", 1],
    ["1.2.3+build.5", "1.2.3", 0],
    ["1.x.0", "1.0.0", 0],
  ])("compareVersions(%s, %s) is %i", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
    expect(compareVersions(b, a)).toBe(-expected || 0);
  });
});

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1, "1.0 B"],
    [1023, "1023.0 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [5 * 1024 * 1024, "5.0 MB"],
    [3.25 * 1024 ** 3, "3.3 GB"],
    [2048 * 1024 ** 3, "2048.0 GB"],
  ])("formatBytes(%d) is %s", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});
