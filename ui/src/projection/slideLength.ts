// A slide holds a bounded amount of text, so the projection page, the previews and the slide
// cards always draw it in a moment: a stanza past the limit (a catalogue song with one endless
// stanza, text pasted whole) becomes several slides, cut at line breaks where it can, else after
// a blank, never inside a tag or a character reference.
import { lineBreak } from "./slideFormatting";

/** The most characters of text one slide shows. */
export const slideTextLimit = 3000;

// A tag, a character reference, or one character.
const tokenPattern = /<[^<>]*>|&(?:#[0-9]+|#x[0-9a-f]+|[a-z][a-z0-9]*);|[\s\S]/gi;
const tagPattern = /<[^<>]*>/g;
const referencePattern = /&(?:#[0-9]+|#x[0-9a-f]+|[a-z][a-z0-9]*);/gi;

const isTag = (token: string) => token.length > 1 && token[0] === "<";

/** How many characters the HTML shows: tags count nothing, a character reference one. */
export function textLength(html: string): number {
  return html.replace(tagPattern, "").replace(referencePattern, "&").length;
}

function closingOf(openTag: string): string {
  return `</${/^<([a-z0-9]+)/i.exec(openTag)?.[1] ?? "span"}>`;
}

// Cuts one line longer than the limit into pieces of at most `limit` characters, each piece
// closing the elements still open at its end and opening them again at the next one's start.
function cutLine(line: string, limit: number): string[] {
  const tokens = line.match(tokenPattern) ?? [];
  const cuts = new Set<number>();
  let count = 0;
  let pieceStart = 0;
  let lastBlank = -1;
  for (let i = 0; i < tokens.length; i++) {
    if (isTag(tokens[i])) continue;
    if (count === limit) {
      const at = lastBlank >= pieceStart && lastBlank + 1 < i ? lastBlank + 1 : i;
      cuts.add(at);
      pieceStart = at;
      lastBlank = -1;
      count = 0;
      for (let k = at; k < i; k++) {
        if (isTag(tokens[k])) continue;
        count++;
        if (/\s/.test(tokens[k])) lastBlank = k;
      }
    }
    count++;
    if (/\s/.test(tokens[i])) lastBlank = i;
  }
  const pieces: string[] = [];
  const open: string[] = [];
  let piece = "";
  tokens.forEach((token, i) => {
    if (cuts.has(i)) {
      pieces.push(piece + open.map(closingOf).reverse().join(""));
      piece = open.join("");
    }
    if (isTag(token)) {
      if (token.startsWith("</")) open.pop();
      else if (!/^<br\b/i.test(token)) open.push(token);
    }
    piece += token;
  });
  pieces.push(piece);
  return pieces;
}

function splitSlide(html: string, limit: number): string[] {
  const slides: string[] = [];
  let lines: string[] = [];
  let length = 0;
  const flush = () => {
    if (lines.length > 0) slides.push(lines.join(lineBreak));
    lines = [];
    length = 0;
  };
  for (const line of html.split(lineBreak)) {
    const n = textLength(line);
    if (n > limit) {
      flush();
      const pieces = cutLine(line, limit);
      pieces.slice(0, -1).forEach((p) => slides.push(p));
      lines = [pieces[pieces.length - 1]];
      length = textLength(lines[0]);
      continue;
    }
    if (length + n > limit) flush();
    lines.push(line);
    length += n;
  }
  flush();
  return slides;
}

/** The slides, each one past the limit split into several that keep within it. */
export function boundSlides(slides: string[], limit = slideTextLimit): string[] {
  return slides.flatMap((slide) => (textLength(slide) <= limit ? [slide] : splitSlide(slide, limit)));
}

/** The part of one slide the page draws: whatever a caller sent, no more than the limit. */
export function boundSlide(html: string, limit = slideTextLimit): string {
  return textLength(html) <= limit ? html : splitSlide(html, limit)[0] ?? "";
}

/** Plain text (a title) held to the limit, whole characters only. */
export function boundText(text: string, limit = slideTextLimit): string {
  if (text.length <= limit) return text;
  return Array.from(text).slice(0, limit).join("");
}
