import { describe, expect, it } from "vitest";
import { bibleJson, bibleModuleText, scriptLiteral } from "../../bibleModules.ts";

describe("the translation modules' text", () => {
  it.each([
    ["plain JSON", '[{"a":"b"}]', "'"],
    ["escaped quotes and backslashes", '["ele disse \\"vem\\"","C:\\\\"]', "'"],
    ["an apostrophe", `["d'água"]`, "`"],
    ["an apostrophe beside a backtick and a placeholder", '["d\'água `x` ${y} $z"]', "`"],
    ["a line-break escape", '["a\\nb"]', "'"],
  ])("hands %s to JSON.parse unchanged", (_case, json, quote) => {
    const literal = scriptLiteral(json);
    expect(literal[0]).toBe(quote);
    expect(new Function(`return ${literal};`)()).toBe(json);
  });

  it("wraps the literal in the module's fixed shape", () => {
    expect(bibleModuleText('["x"]')).toBe(`const e=JSON.parse('["x"]');export{e as default};\n`);
  });

  it("turns a line break inside a verse into a blank and keeps everything else", () => {
    const source = '[{"abbrev":"ct","chapters":[["a\\nb","c\\r\\nd","e"]],"name":"Cânticos"}]\n';
    expect(bibleJson(source)).toBe('[{"abbrev":"ct","chapters":[["a b","c d","e"]],"name":"Cânticos"}]');
  });
});
