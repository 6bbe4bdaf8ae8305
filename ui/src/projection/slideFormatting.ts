// Pure text helpers that turn song and Bible text into display HTML.

const combiningMarks = /[\u0300-\u036f]/g;

function stripAccents(text: string): string {
  return text.normalize("NFD").replace(combiningMarks, "");
}

function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#039;");
}

// Folds one character at a time so that every folded position maps back to the original text,
// whatever the text's normalisation.
function foldWithMap(text: string): { folded: string; origin: number[] } {
  let folded = "";
  const origin: number[] = [];
  let i = 0;
  for (const ch of text) {
    const f = stripAccents(ch).toLowerCase();
    for (let k = 0; k < f.length; k++) origin.push(i);
    folded += f;
    i += ch.length;
  }
  origin.push(i);
  return { folded, origin };
}

/** Escaped HTML of `text` with the matches of `query` (ignoring case and accents) marked. */
export function highlightSearchText(text: string, query: string): string {
  const needle = stripAccents(query.trim()).toLowerCase();
  if (needle === "") return escapeHtml(text);
  const { folded, origin } = foldWithMap(text);
  let out = "";
  let done = 0;
  let from = 0;
  for (;;) {
    const at = folded.indexOf(needle, from);
    if (at < 0) break;
    const start = origin[at];
    const end = origin[at + needle.length];
    // A match that starts inside a character already marked is skipped.
    if (start >= done) {
      out += escapeHtml(text.slice(done, start));
      out += `<mark class="search-highlight">${escapeHtml(text.slice(start, end))}</mark>`;
      done = end;
    }
    from = at + needle.length;
  }
  return out + escapeHtml(text.slice(done));
}
