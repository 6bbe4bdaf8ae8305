import { describe, expect, it, vi } from "vitest";
import { isMac } from "./platform";

describe("isMac", () => {
  it.each([
    ["MacIntel", true],
    ["macintosh", true],
    ["Linux x86_64", false],
    ["Win32", false],
  ])("%s", (platform, expected) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    expect(isMac()).toBe(expected);
  });
});
