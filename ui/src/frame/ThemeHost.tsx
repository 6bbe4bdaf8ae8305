import { useLayoutEffect } from "react";
import { useAppearanceStore, type Theme } from "./useAppearanceStore";

/** Puts the class "dark" on the document's root element while the theme is dark. */
export function useThemeClass(): Theme {
  const theme = useAppearanceStore((s) => s.theme);
  useLayoutEffect(() => {
    document.documentElement.classList.toggle("dark", theme === "dark");
  }, [theme]);
  return theme;
}

/** Runs the theme rule in every window; the projection window never loads settings, so stays dark. */
export function ThemeHost() {
  useThemeClass();
  return null;
}
