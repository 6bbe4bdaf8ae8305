// How a stored font family or weight word becomes CSS: the settings preview and the projection
// page style text through these two functions.

/** Families offered for projected text; each is both the stored value and the label. */
export const fontFamilies = [
  "Inter",
  "Montserrat",
  "Roboto",
  "Oswald",
  "Open Sans",
  "Lato",
  "Serif",
  "Sans-Serif",
] as const;

/** Weights offered for projected text; the stored value stays the word. */
export const fontWeights = ["normal", "medium", "semibold", "bold", "black"] as const;

const numericWeights: Record<string, number> = {
  normal: 400,
  medium: 500,
  semibold: 600,
  bold: 700,
  black: 900,
};

const genericFamilies: Record<string, string> = {
  Serif: "serif",
  "Sans-Serif": "sans-serif",
};

/**
 * CSS `font-family` of a stored family: "Serif" and "Sans-Serif" are the generic families, any
 * other name is quoted with sans-serif behind it; none leaves the page's own face.
 */
export function cssFontFamily(family: string | null | undefined): string | undefined {
  if (family == null || family === "") return undefined;
  if (Object.prototype.hasOwnProperty.call(genericFamilies, family)) return genericFamilies[family];
  return `'${family.replace(/['\\]/g, "\\$&")}', sans-serif`;
}

/**
 * CSS `font-weight` of a stored weight: a weight word gives its number, any other text is used as
 * it is, and none gives `fallback`.
 */
export function cssFontWeight(
  weight: string | null | undefined,
  fallback: number = numericWeights.bold,
): string | number {
  if (weight == null || weight === "") return fallback;
  return Object.prototype.hasOwnProperty.call(numericWeights, weight) ? numericWeights[weight] : weight;
}
