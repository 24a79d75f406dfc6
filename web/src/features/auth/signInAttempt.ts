// The sign-in in progress, shared by every provider of the page.
//
// Two separate things: the guard against a double start, and the state that the native side
// returned for this sign-in. The guard is only there to swallow a second click: it is released
// once the callback has been handled, or when the window gets focus back without one (the user
// gave up in the browser), so "Sign In" never stays dead. The expected state lives on until a
// callback has been handled or a new sign-in starts: only a callback that carries it is acted
// upon, so no other page or process can raise a "Login failed" message with a text of its own.

let guard = false;
let expectedState: string | null = null;

function onFocusBack(): void {
  guard = false;
}

function stopWatchingFocus(): void {
  window.removeEventListener("focus", onFocusBack);
}

/** Claims the guard; false when a sign-in is already being started. */
export function beginSignIn(): boolean {
  if (guard) return false;
  guard = true;
  return true;
}

/** Remembers the state that the callback of this sign-in must carry. */
export function expectCallback(state: string): void {
  expectedState = state;
}

/** The browser has the sign-in now; coming back to the window without a callback frees "Sign In". */
export function releaseOnFocus(): void {
  stopWatchingFocus();
  window.addEventListener("focus", onFocusBack, { once: true });
}

export function isExpectedState(state: string | null): boolean {
  return expectedState !== null && state === expectedState;
}

/** The sign-in is over (handled, or failed to start). */
export function endSignIn(): void {
  guard = false;
  expectedState = null;
  stopWatchingFocus();
}

export function isSignInGuarded(): boolean {
  return guard;
}
