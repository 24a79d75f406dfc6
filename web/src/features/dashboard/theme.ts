// The stored theme ("light", "dark" or "system"; missing means "system") applied to the root
// element, and kept applied while the dashboard is mounted.
import { useEffect } from "react";

const kDarkQuery = "(prefers-color-scheme: dark)";

function storedTheme(): string {
  try {
    return localStorage.getItem("theme") ?? "system";
  } catch {
    return "system";
  }
}

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(kDarkQuery).matches;
}

export function applyStoredTheme(): void {
  const theme = storedTheme();
  const classes = document.documentElement.classList;
  if (theme === "dark") classes.add("dark");
  else if (theme === "light") classes.remove("dark");
  else if (theme === "system") classes.toggle("dark", systemPrefersDark());
}

/** Applies the theme now and on every event that may have changed it; all undone on unmount. */
export function useStoredTheme(): void {
  useEffect(() => {
    applyStoredTheme();
    const apply = () => applyStoredTheme();
    const onStorage = (e: StorageEvent) => {
      if (e.key === "theme") applyStoredTheme();
    };
    const onVisibility = () => {
      if (document.visibilityState === "visible") applyStoredTheme();
    };
    const onSystemChange = () => {
      if (storedTheme() === "system") applyStoredTheme();
    };
    const media = typeof window.matchMedia === "function" ? window.matchMedia(kDarkQuery) : null;
    const subscriptions: [EventTarget | null, string, EventListener][] = [
      [window, "storage", onStorage as EventListener],
      [window, "popstate", apply],
      [window, "themechange", apply],
      [window, "focus", apply],
      [document, "visibilitychange", onVisibility],
      [media, "change", onSystemChange],
    ];
    for (const [target, type, listener] of subscriptions) target?.addEventListener(type, listener);
    return () => {
      for (const [target, type, listener] of subscriptions) target?.removeEventListener(type, listener);
    };
  }, []);
}
