import { describe, expect, it } from "vitest";
import { formatSongTitle, isColetaneaCollection, normalizeLyrics, parseSongTitle } from "./songEditorHelpers";

describe("parseSongTitle", () => {
  it.each([
    ["12 - Amor", 12, "Amor"],
    ["12 -   Amor Maior  ", 12, "Amor Maior"],
    ["007 - Canção", 7, "Canção"],
    ["12-Amor", null, "12-Amor"],
    ["12 -Amor", null, "12 -Amor"],
    [" 12 - Amor", null, "12 - Amor"],
    ["12 -   ", null, "12 -"],
    ["12 - ", null, "12 -"],
    ["Amor", null, "Amor"],
    ["12 - a\nb", null, "12 - a\nb"],
    ["", null, ""],
  ])("%j gives number %j and title %j", (text, number, title) => {
    expect(parseSongTitle(text)).toEqual({ number, title });
  });
});

describe("formatSongTitle", () => {
  it.each([
    [12, "AMOR", "12 - AMOR"],
    [0, "Zero", "0 - Zero"],
    [null, "AMOR", "AMOR"],
    [undefined, "AMOR", "AMOR"],
  ])("%j and %j give %j", (number, title, text) => {
    expect(formatSongTitle(number, title)).toBe(text);
  });
});

describe("normalizeLyrics", () => {
  it.each([
    ["  linha um  \nlinha dois \n\nlinha três\n\n", "linha um\nlinha dois\n\nlinha três"],
    ["\n\n  a\n\n\nb  \n", "a\n\n\nb"],
    ["   ", ""],
    ["a\r\nb", "a\nb"],
  ])("%j becomes %j", (text, out) => {
    expect(normalizeLyrics(text)).toBe(out);
  });
});

describe("isColetaneaCollection", () => {
  it.each([
    ["Coletânea", true],
    ["COLETANEA VKR", true],
    ["Minha coletânea", true],
    ["CIA", false],
    ["Avulsos", false],
  ])("%j is %j", (name, yes) => {
    expect(isColetaneaCollection(name)).toBe(yes);
  });
});
