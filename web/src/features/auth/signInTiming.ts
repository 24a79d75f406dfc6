// How long the page itself takes to show a signed-in user, apart from the native commands' time.
// Each road (the callback of a sign-in, the restore at start) is recorded as one performance
// measure, "corvanel:signin" or "corvanel:restore", from its start to the first commit that shows
// the user, with the native commands' share in `detail.nativeMs`; benchmarks and end-to-end
// tests read them with performance.getEntriesByName.
type Road = "corvanel:signin" | "corvanel:restore";

let pending: { road: Road; start: number } | null = null;
let nativeMs = 0;

function clock(): Performance | null {
  return typeof performance !== "undefined" && typeof performance.measure === "function" ? performance : null;
}

export function beginRoad(road: Road): void {
  const p = clock();
  if (!p) return;
  pending = { road, start: p.now() };
  nativeMs = 0;
}

/** Runs one native command, counting its time towards the road in progress. */
export async function timedNative<T>(call: () => Promise<T>): Promise<T> {
  const p = clock();
  const start = p?.now() ?? 0;
  try {
    return await call();
  } finally {
    if (p && pending) nativeMs += p.now() - start;
  }
}

/** The user is on screen: closes the road in progress, if any. */
export function finishRoad(): void {
  const p = clock();
  if (!p || !pending) return;
  try {
    p.measure(pending.road, { start: pending.start, end: p.now(), detail: { nativeMs } });
  } catch {
    // A page without User Timing Level 3 simply records nothing.
  }
  pending = null;
}

/** A road that ended without a user (signed out, failed) records nothing. */
export function abandonRoad(): void {
  pending = null;
}
