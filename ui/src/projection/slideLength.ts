// A slide holds a bounded amount of text, so the projection page, the previews and the slide
// cards always draw it in a moment: a stanza past the limit (a catalogue song with one endless
// stanza, text pasted whole) becomes several slides, cut at line breaks where it can, else after
// a blank, never inside a tag, a character reference or a character as the reader sees it (an
// emoji of several code points, a letter with its accent written apart, a flag).
import { lineBreak, slideTitle, type SlideItem } from "./slideFormatting";

/** The most characters of text one slide shows. */
export const slideTextLimit = 3000;
/**
 * The most UTF-16 units of markup one slide carries: far above what 3,000 characters take, it
 * only cuts text whose characters are each made of many marks, which the back end would refuse.
 */
export const slideUnitLimit = 65_536;

const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });
const markupPattern = /<[^<>]*>|&(?:#[0-9]+|#x[0-9a-f]+|[a-z][a-z0-9]*);/gi;
const startsWithMark = /^\p{M}/u;

const isTag = (token: string) => token.length > 1 && token[0] === "<";

/**
 * The HTML as tags, character references and the characters the reader sees, in order. A mark
 * that follows a reference goes with it; a character longer than the unit limit on its own (marks
 * upon marks) is split between its code points, never inside one.
 */
function tokensOf(html: string, unitLimit: number): string[] {
  const out: string[] = [];
  const push = (token: string) => {
    const previous = out.length > 0 ? out[out.length - 1] : undefined;
    if (previous !== undefined && !isTag(previous) && startsWithMark.test(token)) {
      out[out.length - 1] = previous + token;
    } else {
      out.push(token);
    }
  };
  const pushText = (text: string) => {
    for (const { segment } of segmenter.segment(text)) {
      if (segment.length <= unitLimit) {
        push(segment);
        continue;
      }
      let piece = "";
      for (const codePoint of segment) {
        if (piece.length + codePoint.length > unitLimit) {
          out.push(piece);
          piece = "";
        }
        piece += codePoint;
      }
      if (piece) out.push(piece);
    }
  };
  let last = 0;
  for (const m of html.matchAll(markupPattern)) {
    pushText(html.slice(last, m.index));
    out.push(m[0]);
    last = m.index + m[0].length;
  }
  pushText(html.slice(last));
  return out;
}

/** How many characters the HTML shows: tags count nothing, a reference or a character one. */
export function textLength(html: string): number {
  let n = 0;
  for (const token of tokensOf(html, Infinity)) if (!isTag(token)) n++;
  return n;
}

// A text of no more units than the limit has no more characters either: only a longer one is read
// character by character.
const fits = (html: string, limit: number, unitLimit: number) =>
  html.length <= unitLimit && (html.length <= limit || textLength(html) <= limit);

function closingOf(openTag: string): string {
  return `</${/^<([a-z0-9]+)/i.exec(openTag)?.[1] ?? "span"}>`;
}

// Cuts one line longer than the limits into pieces of at most `limit` characters and about
// `unitLimit` units, each piece closing the elements still open at its end and opening them
// again at the next one's start.
function cutLine(line: string, limit: number, unitLimit: number): string[] {
  const tokens = tokensOf(line, unitLimit);
  // The room a piece leaves for closing what is open and for the tags that open it again.
  const room = unitLimit - 1024;
  const cuts = new Set<number>();
  let count = 0;
  let units = 0;
  let pieceStart = 0;
  let lastBlank = -1;
  for (let i = 0; i < tokens.length; i++) {
    const tag = isTag(tokens[i]);
    if ((!tag && count === limit) || (i > pieceStart && units + tokens[i].length > room)) {
      const at = lastBlank >= pieceStart && lastBlank + 1 < i ? lastBlank + 1 : i;
      cuts.add(at);
      pieceStart = at;
      lastBlank = -1;
      count = 0;
      units = 0;
      for (let k = at; k < i; k++) {
        units += tokens[k].length;
        if (isTag(tokens[k])) continue;
        count++;
        if (/\s/.test(tokens[k])) lastBlank = k;
      }
    }
    units += tokens[i].length;
    if (tag) continue;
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

function splitSlide(html: string, limit: number, unitLimit: number): string[] {
  const slides: string[] = [];
  let lines: string[] = [];
  let length = 0;
  let units = 0;
  const flush = () => {
    if (lines.length > 0) slides.push(lines.join(lineBreak));
    lines = [];
    length = 0;
    units = 0;
  };
  for (const line of html.split(lineBreak)) {
    if (!fits(line, limit, unitLimit)) {
      flush();
      const pieces = cutLine(line, limit, unitLimit);
      pieces.slice(0, -1).forEach((p) => slides.push(p));
      lines = [pieces[pieces.length - 1]];
      length = textLength(lines[0]);
      units = lines[0].length;
      continue;
    }
    const n = textLength(line);
    if (length + n > limit || units + lineBreak.length + line.length > unitLimit) flush();
    lines.push(line);
    length += n;
    units += line.length + lineBreak.length;
  }
  flush();
  return slides;
}

/** The slides, each one past the limits split into several that keep within them. */
export function boundSlides(slides: string[], limit = slideTextLimit, unitLimit = slideUnitLimit): string[] {
  return slides.flatMap((slide) => (fits(slide, limit, unitLimit) ? [slide] : splitSlide(slide, limit, unitLimit)));
}

/** The part of one slide the page draws: whatever a caller sent, no more than the limits. */
export function boundSlide(html: string, limit = slideTextLimit, unitLimit = slideUnitLimit): string {
  return fits(html, limit, unitLimit) ? html : (splitSlide(html, limit, unitLimit)[0] ?? "");
}

/**
 * The characters the reader sees in `text`, from its start, read a piece at a time: segmenting a
 * long text whole takes time that grows with the square of its length in some engines, and only
 * its start is wanted.
 */
function* charactersOf(text: string): Generator<string> {
  let at = 0;
  let piece = 1024;
  while (at < text.length) {
    let end = Math.min(text.length, at + piece);
    // A piece never ends inside a code point.
    if (end < text.length && /[\uD800-\uDBFF]/.test(text[end - 1])) end--;
    const characters = Array.from(segmenter.segment(text.slice(at, end)), (s) => s.segment);
    // The last character of a piece may go on past its end: it is read again with the next one.
    if (end < text.length) characters.pop();
    if (characters.length === 0) {
      piece *= 2;
      continue;
    }
    for (const character of characters) {
      at += character.length;
      yield character;
    }
  }
}

/** Plain text (a title) held to the limit, whole characters only. */
export function boundText(text: string, limit = slideTextLimit): string {
  if (text.length <= limit) return text;
  let out = "";
  let n = 0;
  for (const segment of charactersOf(text)) {
    if (n === limit || out.length + segment.length > slideUnitLimit) break;
    out += segment;
    n++;
  }
  return out;
}

/** The title slide `index` of `item` shows: its title held to the limit as its text is. */
export function boundSlideTitle(item: SlideItem | null | undefined, index: number): string {
  return boundText(slideTitle(item, index));
}
