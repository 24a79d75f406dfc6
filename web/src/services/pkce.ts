// PKCE (RFC 7636, S256) for a sign-in that a page completes itself, outside the desktop shell:
// the verifier, its challenge and the state, kept in session storage for ten minutes, the
// authorization address and the code exchange. Inside the shell the native side does all of
// this. The verifier and the state are secrets of one sign-in: no line printed here holds them.

export interface PKCESession {
  codeVerifier: string;
  codeChallenge: string;
  state: string;
  timestamp: number;
}

export interface TokenReply {
  access_token: string;
  refresh_token?: string;
  id_token?: string;
  expires_in: number;
}

export const kPkceSessionKey = "pkce_session";
export const kPkceSessionLifetimeMs = 600000;

/** base64 with "+" → "-", "/" → "_" and no padding. */
export function base64url(bytes: Uint8Array): string {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function randomBytes(n: number): Uint8Array {
  const bytes = new Uint8Array(n);
  crypto.getRandomValues(bytes);
  return bytes;
}

async function challengeFor(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

export async function createPKCESession(): Promise<PKCESession> {
  const codeVerifier = base64url(randomBytes(32));
  const codeChallenge = await challengeFor(codeVerifier);
  const state = base64url(randomBytes(16));
  return { codeVerifier, codeChallenge, state, timestamp: Date.now() };
}

export function storePKCESession(session: PKCESession): void {
  try {
    sessionStorage.setItem(kPkceSessionKey, JSON.stringify(session));
  } catch (err) {
    console.error("Failed to store PKCE session:", err);
    throw new Error("Failed to store PKCE session");
  }
}

/** The stored session, or null when there is none or it is older than ten minutes (then removed). */
export function retrievePKCESession(): PKCESession | null {
  try {
    const text = sessionStorage.getItem(kPkceSessionKey);
    if (text === null) return null;
    const session = JSON.parse(text) as PKCESession;
    if (Date.now() - session.timestamp > kPkceSessionLifetimeMs) {
      sessionStorage.removeItem(kPkceSessionKey);
      return null;
    }
    return session;
  } catch (err) {
    console.error("Failed to retrieve PKCE session:", err);
    return null;
  }
}

export function clearPKCESession(): void {
  try {
    sessionStorage.removeItem(kPkceSessionKey);
  } catch (err) {
    console.error("Failed to clear PKCE session:", err);
  }
}

export function buildAuthorizationUrl(
  authorizationEndpoint: string,
  clientId: string,
  redirectUri: string,
  scope: string,
  codeChallenge: string,
  state: string,
  responseType = "code",
): string {
  const url = new URL(authorizationEndpoint);
  // URLSearchParams writes the query in form encoding (a space as "+"), in the order set here.
  url.searchParams.set("client_id", clientId);
  url.searchParams.set("response_type", responseType);
  url.searchParams.set("redirect_uri", redirectUri);
  url.searchParams.set("scope", scope);
  url.searchParams.set("code_challenge", codeChallenge);
  url.searchParams.set("code_challenge_method", "S256");
  url.searchParams.set("state", state);
  return url.toString();
}

/** POSTs the code grant; fails with "Token exchange failed: {status} - {text}" on a non-2xx answer. */
export async function exchangeCodeForToken(
  tokenEndpoint: string,
  clientId: string,
  redirectUri: string,
  code: string,
  codeVerifier: string,
): Promise<TokenReply> {
  const body = new URLSearchParams({
    grant_type: "authorization_code",
    client_id: clientId,
    redirect_uri: redirectUri,
    code,
    code_verifier: codeVerifier,
  });
  const response = await fetch(tokenEndpoint, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: body.toString(),
  });
  if (!response.ok) {
    throw new Error(`Token exchange failed: ${response.status} - ${await response.text()}`);
  }
  return (await response.json()) as TokenReply;
}
