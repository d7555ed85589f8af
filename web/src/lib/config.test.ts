import { afterEach, describe, expect, it } from "vitest";
import { apiBase, checkApiBase, HTTPS_REQUIRED, normalizeApiBase, siteHost, updateHost } from "./config";

afterEach(() => {
  delete window.__VX_TEST_CONFIG__;
});

describe("build settings", () => {
  it.each([
    ["https://api.vexmoor.com", "https://api.vexmoor.com/api/v2"],
    ["https://api.vexmoor.com/", "https://api.vexmoor.com/api/v2"],
    ["https://127.0.0.1:8443/api/v2", "https://127.0.0.1:8443/api/v2"],
    ["https://127.0.0.1:8443/api/v2/", "https://127.0.0.1:8443/api/v2"],
  ])("normalizeApiBase(%s)", (given, base) => {
    expect(normalizeApiBase(given)).toBe(base);
  });

  it("defaults to the community's HTTPS addresses; a test build's API base takes precedence", () => {
    expect(apiBase()).toBe("https://api.vexmoor.com/api/v2");
    expect(updateHost()).toBe("https://updates.vexmoor.net");
    expect(siteHost()).toBe("https://vexmoor.com");
    window.__VX_TEST_CONFIG__ = { apiBase: "https://127.0.0.1:41234" };
    expect(apiBase()).toBe("https://127.0.0.1:41234/api/v2");
    window.__VX_TEST_CONFIG__ = { apiBase: "" };
    expect(apiBase()).toBe("https://api.vexmoor.com/api/v2");
  });

  it("refuses a plain-http base", () => {
    expect(() => checkApiBase("http://api.vexmoor.com/api/v2")).toThrow(HTTPS_REQUIRED);
    expect(() => checkApiBase("HTTP://x/api/v2")).toThrow(HTTPS_REQUIRED);
    expect(() => checkApiBase("https://x/api/v2")).not.toThrow();
    window.__VX_TEST_CONFIG__ = { apiBase: "http://127.0.0.1:1" };
    expect(() => checkApiBase()).toThrow(HTTPS_REQUIRED);
  });
});
