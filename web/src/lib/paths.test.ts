import { describe, expect, it } from "vitest";
import { channelFolderLabel } from "./channels";
import { installTarget, parentFromStoredPath } from "./paths";
import { buildManifestPlan, manifestFile } from "./manifest";

describe("installation folders", () => {
  it.each([
    // stored path, channel, parent
    ["/home/p/Vexmoor/Live", "live", "/home/p"],
    ["C:\\Vexmoor\\Live", "live", "C:"],
    ["D:\\Live", "live", "D:"],
    ["/srv/games/Test Center", "tc", "/srv/games"],
    ["/srv/games", "live", "/srv/games"],
    ["/srv/Vexmoor/Live/", "live", "/srv/Vexmoor/Live/"],
    ["/Live", "live", "/"],
    ["/mnt/x/Vexmoor/Dev", "DEV", "/mnt/x"],
    ["/mnt/x/Vexmoor/Live", "tc", "/mnt/x/Vexmoor/Live"],
  ])("the parent of %s (%s) is %s", (stored, channel, parent) => {
    expect(parentFromStoredPath(stored, channel)).toBe(parent);
  });

  it.each([
    ["/home/p", "live", "/home/p/Vexmoor/Live"],
    ["/home/p/", "tc", "/home/p/Vexmoor/Test Center"],
    ["/", "dev", "/Vexmoor/Dev"],
    ["D:", "live", "D:/Vexmoor/Live"],
    ["/srv/games", "ptu", "/srv/games/Vexmoor/ptu"],
  ])("the target under %s for %s is %s", (parent, channel, target) => {
    expect(installTarget(parent, channel)).toBe(target);
  });

  it("a stored path without the label nests the community folder inside it", () => {
    expect(installTarget(parentFromStoredPath("/srv/games", "live"), "live")).toBe("/srv/games/Vexmoor/Live");
  });

  it("labels channels by their name in capitals", () => {
    expect([channelFolderLabel("live"), channelFolderLabel("TC"), channelFolderLabel("dev"), channelFolderLabel("beta")]).toEqual([
      "Live",
      "Test Center",
      "Dev",
      "beta",
    ]);
  });
});

describe("channel manifests", () => {
  it.each([
    ["live", "/manifest.json"],
    ["tc", "/manifest-tc.json"],
    ["ptu", "/manifest-tc.json"],
    ["Test", "/manifest-tc.json"],
    ["dev", "/manifest-dev.json"],
    ["beta", "/manifest.json"],
  ])("%s reads %s", (channel, file) => expect(manifestFile(channel)).toBe(file));

  it("plans the kept files and derives a version from updatedAt", () => {
    const plan = buildManifestPlan(
      {
        updatedAt: "2025-03-01T10:20:30Z",
        files: [
          { name: "DAZAvo.exe", url: "https://u/a", size: 100, md5: "m1" },
          { name: "todo.pak", url: "TODO_UPLOAD_URL", size: 5, md5: "m2" },
          { name: "empty.pak", url: "", size: 7, md5: "m3" },
          { name: "data/b.pak", url: "https://u/b", size: 50, md5: "m4" },
        ],
      },
      "tc",
    );
    expect(plan).toMatchObject({ schemaVersion: 1, channel: "tc", version: "2025-03-01T10-20-30Z", buildId: "updater", totalSize: 150 });
    expect(plan?.files.map((f) => f.path)).toEqual(["DAZAvo.exe", "data/b.pak"]);
    expect(plan?.files[1].chunks).toEqual([{ index: 0, offset: 0, size: 50, sha256: "m4", url: "https://u/b" }]);
    expect(buildManifestPlan({ version: "1.2", updatedAt: "x", files: [] }, "live")?.version).toBe("1.2");
    expect(buildManifestPlan({ files: [] }, "live")).toBeNull();
    expect(buildManifestPlan({ updatedAt: "x" }, "live")).toBeNull();
  });
});
