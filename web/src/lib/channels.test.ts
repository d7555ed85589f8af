import { describe, expect, it } from "vitest";
import { channelName } from "./channels";

describe("channelName", () => {
  it.each([
    ["live", undefined, "Live"],
    ["LIVE", "Whatever", "Live"],
    ["tc", undefined, "Test Center"],
    ["Dev", undefined, "Development"],
    ["ptu", "Public Test", "Public Test"],
    ["ptu", null, "ptu"],
  ])("%s (label %s) reads %s", (channel, label, name) => expect(channelName(channel, label)).toBe(name));
});
