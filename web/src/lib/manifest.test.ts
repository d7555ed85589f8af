import { afterEach, describe, expect, it, vi } from "vitest";
import { getLogSnapshot } from "./logger";
import { buildManifestPlan, clearManifestCache, fetchChannelManifest, INVALID_TEXT, launcherVersionOf, UNREACHABLE_TEXT } from "./manifest";
import { setUpPage } from "../test/page";

const body = { version: "1.0.0", updatedAt: "2025-01-01", files: [{ name: "a", url: "https://u/a", size: 10, md5: "m" }] };

let fetchSpy: ReturnType<typeof vi.spyOn>;
setUpPage(() => {
  window.__VX_TEST_CONFIG__ = { updateHost: "https://127.0.0.1:9" };
});
afterEach(() => {
  delete window.__VX_TEST_CONFIG__;
});

function answer(...responses: (() => Response | Promise<Response>)[]) {
  let n = 0;
  fetchSpy = vi.spyOn(globalThis, "fetch").mockImplementation(async () => responses[Math.min(n++, responses.length - 1)]());
}

describe("fetchChannelManifest", () => {
  it("fetches the channel's file once within 30 s, again after 30 s, and again after a cache clear", async () => {
    vi.useFakeTimers();
    answer(() => new Response(JSON.stringify(body), { status: 200 }));
    expect((await fetchChannelManifest("tc")).totalSize).toBe(10);
    expect(fetchSpy.mock.calls[0][0]).toBe("https://127.0.0.1:9/updater/manifest-tc.json");
    vi.advanceTimersByTime(29999);
    await fetchChannelManifest("tc");
    expect(fetchSpy).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    await fetchChannelManifest("tc");
    expect(fetchSpy).toHaveBeenCalledTimes(2);
    clearManifestCache();
    await fetchChannelManifest("tc");
    expect(fetchSpy).toHaveBeenCalledTimes(3);
  });

  it.each([
    ["its own version ignored", { version: "2.0.0", updatedAt: "2024-05-01T10:00:00Z" }, "2024-05-01T10-00-00Z"],
    ["no version", { updatedAt: "2024-05-01 10:00" }, "2024-05-01-10-00"],
    ["one dash per character, whatever its size", { updatedAt: "v1 é😀.2" }, "v1---.2"],
  ])("the launcher's version of a plan: %s", (_name, fields, expected) => {
    const plan = buildManifestPlan({ ...fields, files: [] }, "live");
    expect(plan && launcherVersionOf(plan)).toBe(expected);
  });

  it.each([
    ["a network failure", () => Promise.reject(new TypeError("Load failed")), UNREACHABLE_TEXT, "Updater manifest fetch failed"],
    ["a 503", () => new Response("", { status: 503 }), UNREACHABLE_TEXT, "Updater manifest returned non-OK status"],
    ["a body that is not JSON", () => new Response("<html>", { status: 200 }), INVALID_TEXT, "Updater manifest body is not valid JSON"],
    ["a body without files", () => new Response('{"updatedAt":"x"}', { status: 200 }), INVALID_TEXT, "Updater manifest has an unexpected shape"],
  ])("%s fails with the player's text and is not cached", async (_name, reply, text, line) => {
    answer(reply as () => Response, () => new Response(JSON.stringify(body), { status: 200 }));
    await expect(fetchChannelManifest("live")).rejects.toThrow(text);
    expect(getLogSnapshot().some((e) => e.message === line && e.module === "manifest")).toBe(true);
    expect((await fetchChannelManifest("live")).version).toBe("1.0.0");
  });

  it("gives up after 15 s", async () => {
    vi.useFakeTimers();
    fetchSpy = vi.spyOn(globalThis, "fetch").mockImplementation(
      (_url, init) =>
        new Promise((_resolve, reject) => {
          init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
        }),
    );
    const pending = fetchChannelManifest("live");
    const settled = expect(pending).rejects.toThrow(UNREACHABLE_TEXT);
    await vi.advanceTimersByTimeAsync(14999);
    expect(fetchSpy.mock.calls[0][1]?.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await settled;
    expect(getLogSnapshot().at(-1)).toMatchObject({ message: "Updater manifest fetch failed", data: { error: "timed out after 15 s" } });
  });
});
