import { describe, expect, it } from "vitest";
import { splitStanzas } from "./slideFormatting";
import { boundSlides, slideTextLimit, textLength } from "./slideLength";

// The text a slide shows, as the page draws it.
function shown(html: string): string {
  const box = document.createElement("div");
  box.innerHTML = html.replace(/<br \/>/g, "\n");
  return box.textContent ?? "";
}

const words = (n: number) => Array.from({ length: n }, (_, i) => `palavra${i % 10}`).join(" ");

describe("boundSlides", () => {
  it("leaves slides within the limit as they are", () => {
    const slides = splitStanzas("Castelo forte\nÉ nosso Deus (bis)\n\nCom seu poder", "Avulsos");
    expect(boundSlides(slides)).toEqual(slides);
  });

  it("splits a 120,000-character stanza of one line after blanks, losing nothing", () => {
    const [stanza] = splitStanzas(words(13_400).slice(0, 120_000), "Avulsos");
    const slides = boundSlides([stanza]);
    expect(slides.length).toBe(Math.ceil(120_000 / slideTextLimit) + 1);
    for (const s of slides) expect(textLength(s)).toBeLessThanOrEqual(slideTextLimit);
    for (const s of slides.slice(0, -1)) expect(s.endsWith(" ")).toBe(true);
    expect(slides.map(shown).join("")).toBe(shown(stanza));
  });

  it("cuts a stanza of many lines at its line breaks", () => {
    const [stanza] = splitStanzas(Array.from({ length: 200 }, (_, i) => `linha ${i} ${words(5)}`).join("\n"), "Avulsos");
    const slides = boundSlides([stanza]);
    expect(slides.length).toBeGreaterThan(1);
    for (const s of slides) {
      expect(textLength(s)).toBeLessThanOrEqual(slideTextLimit);
      expect(s.startsWith("LINHA ")).toBe(true);
    }
    expect(slides.join("<br />")).toBe(stanza);
  });

  it("never cuts a tag or a character reference, and keeps a cue open across the cut", () => {
    const [stanza] = splitStanzas(`(${"a&b".repeat(2500)})`, "Avulsos");
    const slides = boundSlides([stanza], 1000);
    expect(slides.length).toBe(Math.ceil(textLength(stanza) / 1000));
    for (const s of slides) {
      expect(s).toMatch(/^<span class="text-yellow-400 font-bold italic">[^<>]*<\/span>$/);
      expect(s).not.toMatch(/&(?!AMP;)|&AMP(?!;)/);
    }
    expect(slides.map(shown).join("")).toBe(shown(stanza));
  });

  it("counts what the slide shows: tags nothing, a reference one character", () => {
    expect(textLength('<span class="x">A&amp;B</span><br />C')).toBe(4);
  });
});
