// Pure text helpers that turn songs and Bible passages into slides of display HTML.
// The HTML travels unchanged to the projection page and the previews, which draw it with
// innerHTML: `formatLine` is the only guard in front of that, so it strips tags, then escapes.

/** Anything the presenter can turn into slides: a library song or a Bible passage. */
export interface SlideItem {
  title: string;
  content: string;
  collection: string;
  number?: unknown;
}

export const bibleCollection = "Bíblia";

export const cueWords = ["CORO", "REFRÃO", "BIS", "INSTRUMENTAL", "INSTRUMENTOS", "INTRO", "PONTE"];
export const voiceCues = ["VARÕES", "SERVAS"];

export const lineBreak = "<br />";
export const cueOpen = '<span class="text-yellow-400 font-bold italic">';
export const cueClose = "</span>";
export const markOpen = '<mark class="search-highlight">';
export const markClose = "</mark>";

const tagPattern = /<[^>]+>/g;
const repeatPattern = new RegExp(`^(?:${[...cueWords, "CANTAR"].join("|")})\\s+\\d+X$`);
const closingPattern = /^FINAL$/;
const parenthesisedGroup = /\([^()\r\n]+\)/g;
const combiningMarks = /[\u0300-\u036f]/g;

export function stripAccents(text: string): string {
  return text.normalize("NFD").replace(combiningMarks, "");
}

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#039;");
}

function fold(text: string): string {
  return stripAccents(text).toLowerCase();
}

// Folds character by character and keeps, for every folded position, where it came from, so a
// match found in the folded text maps back exactly, whatever the text's normalisation.
function foldWithOrigin(text: string): { folded: string; origin: number[] } {
  let folded = "";
  const origin: number[] = [];
  let at = 0;
  for (const ch of text) {
    const f = fold(ch);
    for (let k = 0; k < f.length; k++) origin.push(at);
    folded += f;
    at += ch.length;
  }
  origin.push(at);
  return { folded, origin };
}

/** Escaped HTML of plain `text` with every match of the folded `needle` marked. */
function markMatches(text: string, needle: string): string {
  const { folded, origin } = foldWithOrigin(text);
  let out = "";
  let done = 0;
  let from = 0;
  for (;;) {
    const at = folded.indexOf(needle, from);
    if (at < 0) break;
    const start = origin[at];
    const end = origin[at + needle.length];
    // A match that begins inside a character already marked is passed over.
    if (start >= done) {
      out += escapeHtml(text.slice(done, start)) + markOpen;
      out += escapeHtml(text.slice(start, end)) + markClose;
      done = end;
    }
    from = at + needle.length;
  }
  return out + escapeHtml(text.slice(done));
}

export function highlightSearchText(text: string, query: string): string {
  const needle = fold(query.trim());
  if (needle === "") return escapeHtml(text);
  return markMatches(text, needle);
}

const namedReferences: Record<string, string> = {
  amp: "&",
  lt: "<",
  gt: ">",
  quot: '"',
  apos: "'",
  nbsp: "\u00a0",
};

// Song text is upper-cased after escaping, so references come in any letter case.
function decodeReferences(html: string): string {
  return html.replace(/&(#[0-9]+|#x[0-9a-f]+|[a-z]+);/gi, (whole, name: string) => {
    if (name[0] === "#") {
      const hex = name[1] === "x" || name[1] === "X";
      const code = parseInt(name.slice(hex ? 2 : 1), hex ? 16 : 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return namedReferences[name.toLowerCase()] ?? whole;
  });
}

export function highlightSearchHtml(fragment: string, query: string): string {
  const needle = fold(query.trim());
  if (needle === "") return fragment;
  return fragment
    .split(/(<[^>]+>)/)
    .map((part, i) => (i % 2 === 1 ? part : markMatches(decodeReferences(part), needle)))
    .join("");
}

function cue(text: string): string {
  return cueOpen + text + cueClose;
}

export function markCueWords(line: string): string {
  const compare = line
    .trim()
    .toUpperCase()
    .replace(/\s*:+$/, "");
  if (
    cueWords.includes(compare) ||
    voiceCues.includes(compare) ||
    repeatPattern.test(compare) ||
    closingPattern.test(compare)
  ) {
    return cue(line);
  }
  return line.replace(parenthesisedGroup, (group) => cue(group));
}

export function formatLine(line: string, bible: boolean): string {
  let text = line.trim();
  if (text === "") return "";
  const isBreak = text.startsWith("\\");
  if (isBreak) {
    text = text.slice(1).replace(/^\s+/, "");
    if (text === "") return "";
  }
  text = escapeHtml(text.replace(tagPattern, ""));
  if (bible) {
    if (text.startsWith("[") && text.endsWith("]")) return "";
    text = text.replace(/^\d+\. /, "");
  } else {
    // References become upper case too ("&AMP;"), which the page still draws as the character.
    text = markCueWords(text.toUpperCase());
  }
  return isBreak ? lineBreak + text : text;
}

function isBible(collection: string): boolean {
  return collection === bibleCollection;
}

export function splitStanzas(content: string, collection: string): string[] {
  const bible = isBible(collection);
  return content.split("\n\n").map((part) =>
    part
      .split("\n")
      .map((line) => formatLine(line, bible))
      .join(lineBreak),
  );
}

function visibleText(html: string): string {
  return decodeReferences(html.replace(tagPattern, ""));
}

export function splitLinePairs(content: string, collection: string): string[] {
  const bible = isBible(collection);
  const lines = content
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .map((line) => formatLine(line, bible))
    .filter((html) => html !== "");
  const slides: string[] = [];
  for (let i = 0; i < lines.length; i += 2) {
    const group = lines.slice(i, i + 2);
    const last = group[group.length - 1];
    const ending = visibleText(last).trimEnd().slice(-1);
    if (ending === "," || ending === "." || ending === ";") {
      const at = last.lastIndexOf(ending);
      group[group.length - 1] = last.slice(0, at) + last.slice(at + 1);
    }
    slides.push(group.join(lineBreak));
  }
  return slides;
}

export function splitSubtitleSlides(subtitles: readonly string[], collection: string): string[] {
  const bible = isBible(collection);
  return subtitles
    .map((entry) =>
      entry
        .split("\n")
        .map((line) => formatLine(line, bible))
        .filter((html) => html !== "")
        .join(lineBreak),
    )
    .filter((slide) => slide !== "");
}

export function isBibleItem(item: SlideItem | null | undefined): boolean {
  return item != null && isBible(item.collection);
}

export function slideTitle(item: SlideItem | null | undefined, index: number): string {
  if (item == null) return "";
  if (isBibleItem(item)) {
    const block = item.content.split("\n\n")[index];
    if (block === undefined || !block.startsWith("[")) return item.title;
    const close = block.indexOf("]");
    return block.slice(1, close < 0 ? undefined : close);
  }
  if (index !== 0) return "";
  const parts: string[] = [];
  if (item.number) parts.push(String(item.number));
  if (item.title !== "") parts.push(item.title);
  return parts.join(" - ");
}

export function slideBackground(
  item: SlideItem,
  index: number,
  songBackground: string,
  songBodyBackground: string,
  bibleBackground: string,
): string {
  if (isBibleItem(item)) return bibleBackground;
  return index === 0 ? songBackground : songBodyBackground;
}
