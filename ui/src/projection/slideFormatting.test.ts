import { describe, expect, it } from "vitest";
import {
  escapeHtml,
  formatLine,
  highlightSearchHtml,
  highlightSearchText,
  isBibleItem,
  markCueWords,
  slideBackground,
  slideTitle,
  splitLinePairs,
  splitStanzas,
  splitSubtitleSlides,
  stripAccents,
} from "./slideFormatting";

const cue = (t: string) => `<span class="text-yellow-400 font-bold italic">${t}</span>`;
const mark = (t: string) => `<mark class="search-highlight">${t}</mark>`;
const song = "Avulsos";
const bible = "Bíblia";

// What a fragment shows once drawn.
function drawn(html: string): string {
  const el = document.createElement("div");
  el.innerHTML = html;
  return el.textContent ?? "";
}

describe("stripAccents and escapeHtml", () => {
  it.each([
    ["Oração", "Oracao"],
    ["Coração São João", "Coracao Sao Joao"],
    ["e\u0301", "e"],
  ])("stripAccents(%j) = %j", (input, expected) => {
    expect(stripAccents(input)).toBe(expected);
  });

  it("escapes the five characters once, ampersand first", () => {
    expect(escapeHtml(`a & b < c > d " e ' f &amp;`)).toBe("a &amp; b &lt; c &gt; d &quot; e &#039; f &amp;amp;");
  });
});

describe("markCueWords", () => {
  it.each([
    ["CORO:", cue("CORO:")],
    ["REFRÃO", cue("REFRÃO")],
    ["  PONTE ::", cue("  PONTE ::")],
    ["VARÕES", cue("VARÕES")],
    ["BIS 2X", cue("BIS 2X")],
    ["CANTAR 3X", cue("CANTAR 3X")],
    ["FINAL", cue("FINAL")],
    ["CANTAR", "CANTAR"],
    ["FINAL FELIZ", "FINAL FELIZ"],
    ["BIS 2", "BIS 2"],
    ["ELE VIVE (2X)", `ELE VIVE ${cue("(2X)")}`],
    ["(A) E (B)", `${cue("(A)")} E ${cue("(B)")}`],
    ["((A))", `(${cue("(A)")})`],
    ["()", "()"],
  ])("%j", (line, expected) => {
    expect(markCueWords(line)).toBe(expected);
  });
});

describe("formatLine", () => {
  it.each([
    ["song: trimmed and upper-cased", "  Castelo forte  ", false, "CASTELO FORTE"],
    ["song: cue line keeps its colon", "Coro:", false, cue("CORO:")],
    ["song: repeat", "bis 2x", false, cue("BIS 2X")],
    ["song: cantar alone stays plain", "cantar", false, "CANTAR"],
    ["song: parenthesised group", "Ele vive (2x)", false, `ELE VIVE ${cue("(2X)")}`],
    ["song: break line", "\\ Aleluia", false, "<br />ALELUIA"],
    ["song: break line with nothing after it", "\\   ", false, ""],
    ["song: blank", "   ", false, ""],
    ["song: ampersand escaped once", "Tu & eu", false, "TU &AMP; EU"],
    ["song: tags stripped before escaping", "<b>Santo</b>", false, "SANTO"],
    ["song: script never reaches the page", "<img src=x onerror=alert(1)>Aleluia", false, "ALELUIA"],
    ["song: a lone angle bracket is escaped", "a < b", false, "A &LT; B"],
    ["bible: reference dropped", "[João 3:16]", true, ""],
    ["bible: verse number dropped, case kept", "16. Porque Deus amou", true, "Porque Deus amou"],
    ["bible: no cue markup", "Coro (sim)", true, "Coro (sim)"],
    ["bible: a number without blank stays", "16.Porque", true, "16.Porque"],
  ])("%s", (_name, line, isBible, expected) => {
    expect(formatLine(line, isBible)).toBe(expected);
  });

  it("draws an escaped ampersand as one plain ampersand", () => {
    expect(drawn(formatLine("Tu & eu", false))).toBe("TU & EU");
  });
});

describe("splitStanzas", () => {
  it.each([
    ["two stanzas", "Graça\n\nPaz", ["GRAÇA", "PAZ"]],
    ["carriage returns keep one slide", "Graça\r\n\r\nPaz", ["GRAÇA<br /><br />PAZ"]],
    ["three line feeds", "Graça\n\n\nPaz", ["GRAÇA", "<br />PAZ"]],
    ["a trailing blank line gives an empty slide", "Graça\n\n", ["GRAÇA", ""]],
    ["empty lines keep their place", "A\n \nB", ["A<br /><br />B"]],
    ["lines of a stanza", "Santo\nSanto", ["SANTO<br />SANTO"]],
  ])("%s", (_name, content, expected) => {
    expect(splitStanzas(content, song)).toEqual(expected);
  });

  it("gives one verse per slide for a Bible chapter, without reference or number", () => {
    const content = "[João 3:16]\n16. Porque Deus amou o mundo\n\n[João 3:17]\n17. Porque Deus enviou";
    expect(splitStanzas(content, bible)).toEqual(["<br />Porque Deus amou o mundo", "<br />Porque Deus enviou"]);
  });
});

describe("splitLinePairs", () => {
  it.each([
    ["punctuation of each pair's last line", "Santo,\nSanto.\nSanto;", ["SANTO,<br />SANTO", "SANTO"]],
    ["empty lines dropped before pairing", "A\n\n\nB\n  \nC", ["A<br />B", "C"]],
    ["only the last occurrence goes", "Sim, sim,", ["SIM, SIM"]],
    ["a closing cue is kept", "Coro:", [cue("CORO:")]],
    ["a line that formats to nothing is dropped", "<b></b>\nA\nB", ["A<br />B"]],
    ["an ending ampersand reference stays whole", "Tu &", ["TU &AMP;"]],
    ["nothing", "", []],
  ])("%s", (_name, content, expected) => {
    expect(splitLinePairs(content, song)).toEqual(expected);
  });

  it("keeps Bible lines as they are written, without reference", () => {
    expect(splitLinePairs("[João 3:16]\n16. Porque Deus.", bible)).toEqual(["Porque Deus"]);
  });
});

describe("splitSubtitleSlides", () => {
  it.each([
    ["one slide per entry", ["Santo\nSanto", "Amém"], ["SANTO<br />SANTO", "AMÉM"]],
    ["an entry of empty lines is dropped", ["\n \n", "Amém"], ["AMÉM"]],
    ["empty lines inside an entry are dropped", ["A\n\nB"], ["A<br />B"]],
    ["nothing", [], []],
  ])("%s", (_name, subtitles, expected) => {
    expect(splitSubtitleSlides(subtitles, song)).toEqual(expected);
  });
});

describe("highlightSearchText", () => {
  it.each([
    ["accents and case ignored", "Oração", "oracao", mark("Oração")],
    ["escaped around the match", "a < b", "b", `a &lt; ${mark("b")}`],
    ["several matches, never overlapping", "aaaa", "aa", mark("aa") + mark("aa")],
    ["blank query only escapes", "a & b", "   ", "a &amp; b"],
    ["query trimmed", "Santo", " san ", `${mark("San")}to`],
    ["no match", "Paz", "guerra", "Paz"],
    ["decomposed text maps back", "Orac\u0327a\u0303o", "oracao", mark("Orac\u0327a\u0303o")],
  ])("%s", (_name, text, query, expected) => {
    expect(highlightSearchText(text, query)).toBe(expected);
  });
});

describe("highlightSearchHtml", () => {
  const fragment = formatLine("Tu & eu", false); // TU &AMP; EU

  it.each([
    ["blank query returns the fragment", fragment, " ", fragment],
    ["a reference is not matched by its name", fragment, "amp", "TU &amp; EU"],
    ["the ampersand itself matches", fragment, "&", `TU ${mark("&amp;")} EU`],
    ["tags pass, text between them is marked", `${cue("(2X)")} ELE`, "ele", `${cue("(2X)")} ${mark("ELE")}`],
    ["matches stop at tags", "SAN<br />TO", "santo", "SAN<br />TO"],
    ["accents folded", "ORAÇÃO", "oracao", mark("ORAÇÃO")],
    ["numeric references read", "D&#039;ÁGUA", "d'a", `${mark("D&#039;Á")}GUA`],
  ])("%s", (_name, html, query, expected) => {
    expect(highlightSearchHtml(html, query)).toBe(expected);
  });

  it("a fragment without matches is drawn as before", () => {
    const html = formatLine(`Tu & "eu" <nós>`, false);
    expect(drawn(highlightSearchHtml(html, "xyz"))).toBe(drawn(html));
  });
});

describe("items: Bible test, titles and backgrounds", () => {
  const castelo = { title: "Castelo Forte", content: "A\n\nB", collection: "Coletânea", number: 123 };
  const verses = {
    title: "João 3",
    content: "[João 3:16]\n16. Porque\n\n17. Sem referência",
    collection: bible,
  };

  it.each([
    ["no item", null, 0, ""],
    ["song slide 0: number and title", castelo, 0, "123 - Castelo Forte"],
    ["song slide 0 without number", { ...castelo, number: null }, 0, "Castelo Forte"],
    ["song slide 0 with number 0", { ...castelo, number: 0 }, 0, "Castelo Forte"],
    ["song slide 0 without title", { ...castelo, title: "" }, 0, "123"],
    ["later song slides", castelo, 1, ""],
    ["Bible block with reference", verses, 0, "João 3:16"],
    ["Bible block without reference", verses, 1, "João 3"],
    ["Bible index past the end", verses, 5, "João 3"],
  ])("slideTitle: %s", (_name, item, index, expected) => {
    expect(slideTitle(item, index)).toBe(expected);
  });

  it("isBibleItem", () => {
    expect(isBibleItem(verses)).toBe(true);
    expect(isBibleItem(castelo)).toBe(false);
    expect(isBibleItem(null)).toBe(false);
    expect(isBibleItem(undefined)).toBe(false);
  });

  it.each([
    [castelo, 0, "first"],
    [castelo, 1, "body"],
    [castelo, 7, "body"],
    [verses, 0, "bible"],
    [verses, 3, "bible"],
  ])("slideBackground %#", (item, index, expected) => {
    expect(slideBackground(item, index, "first", "body", "bible")).toBe(expected);
  });
});

describe("highlightSearchText, the song list's cases", () => {
  it.each([
    ["Oração", "oracao", mark("Oração")],
    ["a < b", "b", `a &lt; ${mark("b")}`],
    ["Canção 001", "  CANCAO ", `${mark("Canção")} 001`],
    ["aaa", "aa", `${mark("aa")}a`],
    ["Santo, santo", "santo", `${mark("Santo")}, ${mark("santo")}`],
    ['Tom & "Jó"', "jo", `Tom &amp; &quot;${mark("Jó")}&quot;`],
    ["Sem nada", "xyz", "Sem nada"],
    ["<b>", "   ", "&lt;b&gt;"],
    // A decomposed accent keeps its letter inside the mark.
    ["Orac\u0327a\u0303o", "oracao", mark("Orac\u0327a\u0303o")],
  ])("%j with %j", (text, query, html) => {
    expect(highlightSearchText(text, query)).toBe(html);
  });
});
