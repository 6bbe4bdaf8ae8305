// Font families and weights as the operator picks them, and how they are applied to text.
// The settings preview and the projection page both style text through these two functions.

/** Families offered for every projected text; each is both the stored value and the label. */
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

/** Weights offered for the projected texts; the stored value stays the word. */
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
 * The CSS `font-family` of a stored family: the two generic entries stand for the generic
 * families, any other name falls back to sans-serif; an empty family leaves the page's font.
 */
export function cssFontFamily(family: string): string | undefined {
  if (family === "") return undefined;
  return genericFamilies[family] ?? `"${family.replace(/["\\]/g, "\\$&")}", sans-serif`;
}

/** The CSS `font-weight` of a stored weight word; an unknown word sets none. */
export function cssFontWeight(weight: string): number | undefined {
  return Object.prototype.hasOwnProperty.call(numericWeights, weight)
    ? numericWeights[weight]
    : undefined;
}
