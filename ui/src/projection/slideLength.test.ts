import { describe, expect, it } from "vitest";
import { splitStanzas } from "./slideFormatting";
import { boundSlide, boundSlides, boundText, slideTextLimit, slideUnitLimit, textLength } from "./slideLength";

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
    const [stanza] = splitStanzas(
      Array.from({ length: 200 }, (_, i) => `linha ${i} ${words(5)}`).join("\n"),
      "Avulsos",
    );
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

// What reaches the bridge: text the page holds as UTF-16, written as JSON and read back by the
// back end, which refuses half of a surrogate pair.
const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
function crossesTheBridge(html: string): boolean {
  const text = JSON.stringify({ content: html });
  return !loneSurrogate.test(html) && JSON.parse(text).content === html && !/\\ud[89a-f]/i.test(text);
}

const shownText = (html: string) => shown(html).replace(/\n/g, "");

describe("cut by the character the reader sees", () => {
  const family = "\u{1F468}\u200D\u{1F469}\u200D\u{1F467}\u200D\u{1F466}";
  const flags = "\u{1F1E7}\u{1F1F7}\u{1F1F5}\u{1F1F9}";
  it.each([
    ["x and 5,000 emoji", "x" + "\u{1F600}".repeat(5000), 2],
    ["x and 5,000 e with a combining acute", "x" + "e\u0301".repeat(5000), 2],
    ["families of four", family.repeat(3500), 2],
    ["flags", flags.repeat(2000), 2],
    ["accents after references", "&AMP;\u0301".repeat(4000), 2],
  ])("%s: every slide crosses the bridge, none starts with a mark, nothing is lost", (_name, text, count) => {
    const slides = boundSlides([text]);
    expect(slides).toHaveLength(count);
    for (const slide of slides) {
      expect(crossesTheBridge(slide)).toBe(true);
      expect(slide).not.toMatch(/^\p{M}/u);
      expect(textLength(slide)).toBeLessThanOrEqual(slideTextLimit);
    }
    expect(slides.join("")).toBe(text);
    expect(boundSlide(text)).toBe(slides[0]);
  });

  it("a character made of marks upon marks is cut between its code points, and the slides stay small", () => {
    const zalgo = "a" + "\u0301\u0302\u0303".repeat(60_000);
    const slides = boundSlides([zalgo]);
    expect(slides.length).toBeGreaterThan(2);
    for (const slide of slides) {
      expect(slide.length).toBeLessThanOrEqual(slideUnitLimit);
      expect(crossesTheBridge(slide)).toBe(true);
    }
    expect(slides.join("")).toBe(zalgo);
  });

  it("counts a flag, a family and an accented letter as one character each", () => {
    expect(textLength(`${flags}${family}e\u0301<br />a`)).toBe(5);
  });

  it("holds a title to 3,000 whole characters", () => {
    const title = boundText("\u{1F600}".repeat(3001));
    expect(Array.from(title)).toHaveLength(3000);
    expect(loneSurrogate.test(title)).toBe(false);
  });

  // The title is read a piece at a time; the characters must come out as read whole.
  it.each([
    ["an x and flags, a pair across each piece's end", "x" + flags.repeat(1500)],
    ["families of four", family.repeat(3001)],
    ["accented letters written apart", "e\u0301".repeat(3001)],
    ["a letter and ten thousand marks, then letters", "a" + "\u0301".repeat(10_000) + "b".repeat(3000)],
  ])("holds a title of %s to its first 3,000 characters", (_name, text) => {
    const whole = Array.from(
      new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text),
      (s) => s.segment,
    );
    const expected = whole.slice(0, 3000).join("");
    const bounded = boundText(text);
    // Compared whole, without printing some 10,000 characters on a failure.
    expect(bounded.length).toBe(expected.length);
    expect(bounded === expected).toBe(true);
  });

  it("the song of emoji becomes slides the page shows whole", () => {
    const [stanza] = splitStanzas("Louvor " + "\u{1F64F}".repeat(4000), "Avulsos");
    const slides = boundSlides([stanza]);
    expect(slides.map(shownText).join("")).toBe(shownText(stanza));
    for (const slide of slides) expect(crossesTheBridge(slide)).toBe(true);
  });
});
