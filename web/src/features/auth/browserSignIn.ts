// Completing a PKCE sign-in in a plain browser, on /auth/callback. The tokens stay in this page's
// memory (the token store never writes them to storage), and the user record comes from the ID
// token alone: the access token is issued for the backend API and is sent nowhere else.
import { CIAM_CONFIG } from "../../config/appConfig";
import { readJwtClaims } from "../../lib/jwtClaims";
import { clearPKCESession, exchangeCodeForToken, retrievePKCESession } from "../../services/pkce";
import { secureTokenStorage } from "../../services/secureTokenStorage";

/** Session-storage key of the signed-in user record of a browser sign-in. */
export const kBrowserUserKey = "corvanel_browser_user";

export interface BrowserUser {
  sub?: string;
  name?: string;
  displayName?: string;
  email?: string;
  preferred_username?: string;
}

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

export function userFromIdToken(idToken: string | undefined): BrowserUser {
  const claims = idToken ? readJwtClaims(idToken) : null;
  if (!claims) return {};
  const name = text(claims.name);
  return {
    sub: text(claims.sub),
    name,
    displayName: name,
    email: text(claims.email) ?? text(claims.preferred_username),
    preferred_username: text(claims.preferred_username),
  };
}

/** Checks the callback's query against the stored PKCE session and redeems the code. */
export async function completeBrowserSignIn(query: URLSearchParams, origin: string): Promise<void> {
  const error = query.get("error");
  if (error !== null) throw new Error(`${error}: ${query.get("error_description") ?? "Unknown error"}`);
  const code = query.get("code");
  if (!code) throw new Error("No authorization code received. Please try logging in again.");
  const state = query.get("state");
  if (!state) throw new Error("No state parameter received. Please try logging in again.");

  const session = retrievePKCESession();
  if (!session) throw new Error("PKCE session not found or expired. Please try logging in again.");
  if (session.state !== state) {
    // Neither value is printed: the expected one would let the next forged callback pass.
    console.error("State mismatch: the returned state is not the one this sign-in sent");
    throw new Error("State parameter mismatch - possible CSRF attack. Please try logging in again.");
  }

  const reply = await exchangeCodeForToken(
    CIAM_CONFIG.TOKEN_ENDPOINT,
    CIAM_CONFIG.CLIENT_ID,
    `${origin}/auth/callback`,
    code,
    session.codeVerifier,
  );
  await secureTokenStorage.storeTokens(reply.access_token, reply.refresh_token, reply.id_token, reply.expires_in);
  sessionStorage.setItem(kBrowserUserKey, JSON.stringify(userFromIdToken(reply.id_token)));
  clearPKCESession();
}
