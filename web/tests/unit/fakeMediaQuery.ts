// A stand-in for matchMedia's "(prefers-color-scheme: dark)": the test flips the system setting
// and sees how many change listeners are still attached.
import { vi } from "vitest";

export function stubColourScheme(initiallyDark: boolean) {
  let dark = initiallyDark;
  const listeners = new Set<() => void>();
  vi.stubGlobal("matchMedia", (query: string) => ({
    get matches() {
      return query === "(prefers-color-scheme: dark)" && dark;
    },
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  }));
  return {
    get listenerCount() {
      return listeners.size;
    },
    setDark(value: boolean) {
      dark = value;
      for (const fn of [...listeners]) fn();
    },
  };
}
