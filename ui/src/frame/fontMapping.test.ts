import { describe, expect, it } from "vitest";
import { cssFontFamily, cssFontWeight, fontFamilies } from "./fontMapping";

describe("font mapping", () => {
  it.each([
    ["Inter", "'Inter', sans-serif"],
    ["Open Sans", "'Open Sans', sans-serif"],
    ["Serif", "serif"],
    ["Sans-Serif", "sans-serif"],
    ["O'Neil", "'O\\'Neil', sans-serif"],
    ["", undefined],
    [null, undefined],
    [undefined, undefined],
  ])("family %j", (family, expected) => {
    expect(cssFontFamily(family)).toBe(expected);
  });

  it("lists the eight families in order", () => {
    expect(fontFamilies).toEqual([
      "Inter",
      "Montserrat",
      "Roboto",
      "Oswald",
      "Open Sans",
      "Lato",
      "Serif",
      "Sans-Serif",
    ]);
  });

  it.each([
    ["normal", undefined, 400],
    ["medium", undefined, 500],
    ["semibold", undefined, 600],
    ["bold", undefined, 700],
    ["black", undefined, 900],
    ["300", undefined, "300"],
    ["heavy", undefined, "heavy"],
    [null, undefined, 700],
    ["", undefined, 700],
    [undefined, 500, 500],
    ["bold", 500, 700],
  ])("weight %j (absent → %j)", (weight, fallback, expected) => {
    expect(cssFontWeight(weight, fallback)).toBe(expected);
  });
});
