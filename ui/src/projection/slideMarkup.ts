// What the projection page and the previews let a slide's HTML hold: only the markup the system
// makes itself (line breaks, the cue span, the search highlight). Anything else in a slide is
// shown as the text it is, so a song, the catalogue or a stray command can never load, run or
// navigate anything on the projection screen.
import { cueClose, cueOpen, lineBreak, markClose, markOpen } from "./slideFormatting";

const lineBreaks = new Set([lineBreak, "<br/>", "<br>"]);
const closing: Record<string, string> = { [cueOpen]: cueClose, [markOpen]: markClose };
const characterReference = /^&(#[0-9]+|#x[0-9a-f]+|[a-z][a-z0-9]*);/i;

// Text as it reads: "<" and ">" always escaped, "&" unless it starts a character reference.
function asText(text: string): string {
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "<") out += "&lt;";
    else if (c === ">") out += "&gt;";
    else if (c === "&") {
      const reference = characterReference.exec(text.slice(i, i + 40));
      if (reference) {
        out += reference[0];
        i += reference[0].length - 1;
      } else {
        out += "&amp;";
      }
    } else out += c;
  }
  return out;
}

/** The slide's HTML with every tag the system did not make turned into visible text. */
export function slideMarkup(html: string): string {
  let out = "";
  const open: string[] = [];
  for (const [i, part] of html.split(/(<[^<>]*>)/).entries()) {
    if (i % 2 === 0) {
      out += asText(part);
    } else if (lineBreaks.has(part)) {
      out += lineBreak;
    } else if (closing[part] !== undefined) {
      open.push(closing[part]);
      out += part;
    } else if (open.length > 0 && part === open[open.length - 1]) {
      open.pop();
      out += part;
    } else {
      out += asText(part);
    }
  }
  while (open.length > 0) out += open.pop();
  return out;
}
