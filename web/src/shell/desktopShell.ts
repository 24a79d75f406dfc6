// Tells whether this page runs inside the Corvanel desktop shell or in a plain browser (the dev
// server, the sign-in pages opened by the system browser). Asked afresh on every call: the
// answer depends on the page, and a module may be evaluated before the bridge is reachable.
//
// Two signs, in order: the page is served from the shell's own origin, or the shell's bridge
// object is present. The shell sets no user-agent marker of its own, so there is nothing to test
// there.
export function isDesktopShell(): boolean {
  const g = globalThis as { location?: { origin?: string } };
  const origin = g.location?.origin ?? "";
  if (origin !== "" && origin === __CORVANEL_SETTINGS__.pageOrigin) return true;
  return hasDesktopBridge();
}

// Only the bridge object itself: what a caller needs before it can run a native command.
export function hasDesktopBridge(): boolean {
  const g = globalThis as { __corvanelIpc?: unknown };
  return g.__corvanelIpc !== undefined && g.__corvanelIpc !== null;
}
