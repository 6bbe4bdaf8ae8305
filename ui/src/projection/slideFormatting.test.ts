import { describe, expect, it } from "vitest";
import { highlightSearchText } from "./slideFormatting";

const mark = (s: string) => `<mark class="search-highlight">${s}</mark>`;

describe("highlightSearchText", () => {
  it.each([
    ["Oração", "oracao", mark("Oração")],
    ["a < b", "b", `a &lt; ${mark("b")}`],
    ["Canção 001", "  CANCAO ", `${mark("Canção")} 001`],
    ["aaa", "aa", `${mark("aa")}a`],
    ["Santo, santo", "santo", `${mark("Santo")}, ${mark("santo")}`],
    ["Tom & \"Jó\"", "jo", `Tom &amp; &quot;${mark("Jó")}&quot;`],
    ["Sem nada", "xyz", "Sem nada"],
    ["<b>", "   ", "&lt;b&gt;"],
    // A decomposed accent keeps its letter inside the mark.
    ["Orac\u0327a\u0303o", "oracao", mark("Orac\u0327a\u0303o")],
  ])("%j with %j", (text, query, html) => {
    expect(highlightSearchText(text, query)).toBe(html);
  });
});
