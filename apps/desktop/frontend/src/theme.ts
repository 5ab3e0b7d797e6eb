import { useLayoutEffect } from "preact/hooks";

import { framework } from "./commands";

export type Palette = "light" | "dark";

// Settings.theme is "system", "dark" or "light"; absent, empty or any other value follows the system for
// the palette, and only "system" (or nothing) leaves the native window theme to the system.
export function themeChoice(theme: string | undefined, systemPrefersLight: boolean) {
  const light = theme === "light" || (theme !== "dark" && systemPrefersLight);
  const palette: Palette = light ? "light" : "dark";
  const followsSystem = !theme || theme === "system";
  return { palette, windowTheme: followsSystem ? null : palette };
}

const lightQuery = "(prefers-color-scheme: light)";

// Applies the theme to the document and the native window while the calling view is shown, again on every
// change of the system preference. `null`: the settings are not known yet, and the native window keeps the
// theme the host gave it, which the settings will set as they come. The window theme is cosmetic: its
// failures are ignored.
export function useFollowTheme(theme: string | undefined | null) {
  useLayoutEffect(() => {
    const query = window.matchMedia(lightQuery);
    const apply = () => {
      const { palette, windowTheme } = themeChoice(theme ?? undefined, query.matches);
      document.documentElement.dataset.theme = palette;
      if (theme === null) return;
      try {
        framework.setWindowTheme(windowTheme).catch(() => {});
      } catch {
        // a synchronous failure of the call is as unimportant as a late one
      }
    };
    apply();
    query.addEventListener("change", apply);
    return () => query.removeEventListener("change", apply);
  }, [theme]);
}
