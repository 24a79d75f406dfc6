import { afterEach, describe, expect, it, vi } from "vitest";
import { THEME_SCRIPT } from "../../build/themeScript.mjs";

type Stored = string | null | "throws";

function runTheme(stored: Stored, systemDark: boolean, startDark = false) {
  const root = document.documentElement;
  root.className = "fv-inter";
  if (startDark) root.classList.add("dark");
  const storage = {
    getItem: vi.fn((key: string) => {
      if (stored === "throws") throw new DOMException("denied", "SecurityError");
      return key === "theme" ? stored : null;
    }),
    setItem: vi.fn(),
    removeItem: vi.fn(),
  };
  const query = { matches: systemDark, addEventListener: vi.fn(), addListener: vi.fn() };
  const matchMedia = vi.fn(() => query);
  vi.stubGlobal("localStorage", storage);
  vi.stubGlobal("matchMedia", matchMedia);
  // The exact text that the pages carry, evaluated as the browser would.
  window.eval(THEME_SCRIPT);
  return { dark: root.classList.contains("dark"), others: root.classList.contains("fv-inter"), storage, query, matchMedia };
}

afterEach(() => {
  document.documentElement.className = "";
});

describe("theme script", () => {
  // [stored value, system dark, starts dark, expected dark]
  const table: [Stored, boolean, boolean, boolean][] = [
    ["dark", false, false, true],
    ["dark", true, false, true],
    ["light", false, true, false],
    ["light", true, true, false],
    ["system", true, false, true],
    ["system", false, true, false],
    [null, true, false, true],
    [null, false, true, false],
    ["", true, false, true],
    ["", false, false, false],
    ["blue", true, false, false],
    ["blue", false, true, true],
    ["throws", true, false, false],
    ["throws", false, true, true],
  ];
  it.each(table)("stored %j, system dark %s, starting dark %s -> dark %s", (stored, sys, start, expected) => {
    const r = runTheme(stored, sys, start);
    expect(r.dark).toBe(expected);
    expect(r.others).toBe(true);
    expect(r.storage.setItem).not.toHaveBeenCalled();
    expect(r.storage.removeItem).not.toHaveBeenCalled();
    expect(r.query.addEventListener).not.toHaveBeenCalled();
    expect(r.query.addListener).not.toHaveBeenCalled();
  });

  it("asks the colour-scheme query only when following the system", () => {
    expect(runTheme("dark", true).matchMedia).not.toHaveBeenCalled();
    expect(runTheme("system", true).matchMedia).toHaveBeenCalledWith("(prefers-color-scheme: dark)");
  });

  it("carries no closing tag that would end its script element early", () => {
    expect(THEME_SCRIPT).not.toContain("</");
  });
});
