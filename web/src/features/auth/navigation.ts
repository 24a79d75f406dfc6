// Page changes of the sign-in pages, in one place so that tests can watch them.
export function goTo(path: string): void {
  window.location.assign(path);
}

/** The page's query, or null while it cannot be read (during the build-time render). */
export function readQuery(): URLSearchParams | null {
  return typeof window === "undefined" ? null : new URLSearchParams(window.location.search);
}
