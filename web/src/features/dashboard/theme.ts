// The theme choice ("light", "dark" or "system"; missing means "system"), kept in local storage
// under `theme` and shown by the class `dark` on the root element. The dashboard and the help
// page only read and apply it; the profile page is where the user makes the choice.
import { useCallback, useEffect, useRef, useState } from "react";

export type ThemeChoice = "light" | "dark" | "system";
export const kThemeChoices: readonly ThemeChoice[] = ["light", "dark", "system"];

const kDarkQuery = "(prefers-color-scheme: dark)";

export function storedTheme(): string {
  try {
    return localStorage.getItem("theme") ?? "system";
  } catch {
    return "system";
  }
}

function storeTheme(choice: string): void {
  try {
    localStorage.setItem("theme", choice);
  } catch {
    // Storage refused (private mode, quota): the choice still applies to this page.
  }
}

function darkQuery(): MediaQueryList | null {
  return typeof window.matchMedia === "function" ? window.matchMedia(kDarkQuery) : null;
}

function systemPrefersDark(): boolean {
  return darkQuery()?.matches ?? false;
}

export function applyStoredTheme(): void {
  const theme = storedTheme();
  const classes = document.documentElement.classList;
  if (theme === "dark") classes.add("dark");
  else if (theme === "light") classes.remove("dark");
  else if (theme === "system") classes.toggle("dark", systemPrefersDark());
}

/**
 * Applies the stored theme now and on every event that may have changed it; all undone on unmount.
 * `followSystem: false` leaves out the system setting's own changes (the help page re-reads only
 * when the user comes back to it).
 */
export function useStoredTheme({ followSystem = true }: { followSystem?: boolean } = {}): void {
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
    const subscriptions: [EventTarget | null, string, EventListener][] = [
      [window, "storage", onStorage as EventListener],
      [window, "popstate", apply],
      [window, "themechange", apply],
      [window, "focus", apply],
      [document, "visibilitychange", onVisibility],
      [followSystem ? darkQuery() : null, "change", onSystemChange],
    ];
    for (const [target, type, listener] of subscriptions) target?.addEventListener(type, listener);
    return () => {
      for (const [target, type, listener] of subscriptions) target?.removeEventListener(type, listener);
    };
  }, [followSystem]);
}

/**
 * Makes `choice` the theme: sets the class (an unknown value counts as light), stores the choice
 * unchanged and announces it with `themechange`.
 */
export function applyThemeChoice(choice: string): void {
  const dark = choice === "dark" || (choice === "system" && systemPrefersDark());
  document.documentElement.classList.toggle("dark", dark);
  storeTheme(choice);
  window.dispatchEvent(new CustomEvent("themechange", { detail: choice }));
}

/**
 * The profile page's theme choice: taken from storage at mount and applied (so "system" is
 * written when nothing was stored), applied again on each choice, and while it is "system"
 * applied again on each change of the system's colour scheme until the choice or page changes.
 */
export function useThemeChoice(): [string, (choice: ThemeChoice) => void] {
  const [choice, setChoice] = useState<string>(() => (typeof window === "undefined" ? "system" : storedTheme()));
  const current = useRef(choice);
  current.current = choice;

  useEffect(() => {
    applyThemeChoice(choice);
    if (choice !== "system") return;
    const media = darkQuery();
    const onChange = () => applyThemeChoice("system");
    media?.addEventListener("change", onChange);
    return () => media?.removeEventListener("change", onChange);
  }, [choice]);

  // Choosing the current value again still applies and announces it, as any click does.
  const choose = useCallback((next: ThemeChoice) => {
    if (next === current.current) applyThemeChoice(next);
    else setChoice(next);
  }, []);
  return [choice, choose];
}
