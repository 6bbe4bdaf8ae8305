// Text rules of the song editor's form.

/** The collections the form may save to, in order ("Coletânea" belongs to the catalogue). */
export const editableCollections = ["CIA", "Avulsos"] as const;

export function isColetaneaCollection(name: string): boolean {
  return name
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .includes("coletanea");
}

/** "12 - Amor" gives number 12 and title "Amor"; anything else is a plain title. */
export function parseSongTitle(text: string): { number: number | null; title: string } {
  const m = /^(\d+)\s+-\s+(.+)$/.exec(text);
  if (m && m[2].trim() !== "") return { number: parseInt(m[1], 10), title: m[2].trim() };
  return { number: null, title: text.trim() };
}

export function formatSongTitle(number: number | null | undefined, title: string): string {
  return number != null ? `${number} - ${title}` : title;
}

/** Every line trimmed, and the whole text too. */
export function normalizeLyrics(text: string): string {
  return text
    .split("\n")
    .map((line) => line.trim())
    .join("\n")
    .trim();
}
