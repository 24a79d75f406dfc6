// The holder of the bearer token that every backend request carries. Inside the desktop shell it
// only caches what the sign-in provider hands it (the native side keeps and renews the real
// tokens); in a plain browser it can also complete a PKCE sign-in to the backend API and renew
// the token with the refresh token it holds in memory.
//
// A token's expiry is read from its own `exp` claim when it has one: the native side hands out
// its in-memory token while more than five minutes remain, so an assumed lifetime could keep an
// already expired token here and every backend call would fail with 401 until the next renewal.
import { logger } from "../lib/logger";
import { jwtExpiryMs } from "../lib/jwtClaims";
import { isDesktopShell } from "../shell/desktopShell";
import { appConfigService } from "./appConfigService";
import {
  buildAuthorizationUrl,
  clearPKCESession,
  createPKCESession,
  exchangeCodeForToken,
  retrievePKCESession,
  storePKCESession,
  type TokenReply,
} from "./pkce";
import { isStillValid, secureTokenStorage } from "./secureTokenStorage";

export const kAuthenticationRequired = "Authentication required. Please log in to access the backend API.";

interface CachedToken {
  accessToken: string;
  /** Milliseconds since the epoch. */
  expiresAt: number;
  refreshToken?: string;
}

function expiryOf(accessToken: string, expiresInSeconds: number): number {
  return jwtExpiryMs(accessToken) ?? Date.now() + expiresInSeconds * 1000;
}

function pageOrigin(): string {
  return (globalThis as { location?: { origin?: string } }).location?.origin ?? "";
}

async function endpoints() {
  const config = await appConfigService.getConfig();
  return {
    config,
    authorize: `${config.azure_authority}/oauth2/v2.0/authorize`,
    token: `${config.azure_authority}/oauth2/v2.0/token`,
    redirectUri: `${pageOrigin()}/auth/backend-callback`,
    scope: `openid profile email ${config.backend_scope}`,
  };
}

class OAuthBearerTokenService {
  private cached: CachedToken | null = null;

  constructor() {
    // Inside the shell the store is still empty here; in a browser it may hold this page's set.
    secureTokenStorage
      .getTokens()
      .then((set) => {
        if (set && !this.cached) this.cached = { ...set };
      })
      .catch(() => {});
  }

  /** The access token, or the failure kAuthenticationRequired. */
  async getBearerToken(): Promise<string> {
    if (this.hasValidToken()) return this.cached!.accessToken;
    if ((await this.reloadFromStorage()) && this.hasValidToken()) return this.cached!.accessToken;
    const refreshToken = this.cached?.refreshToken;
    if (refreshToken) {
      try {
        return await this.refresh(refreshToken);
      } catch (err) {
        logger.error("[OAuthBearer] Token refresh failed:", err);
        await this.clearCache();
      }
    }
    throw new Error(kAuthenticationRequired);
  }

  /** Takes a valid set from the token store into the cache; never fails. */
  async reloadFromStorage(): Promise<boolean> {
    try {
      const set = await secureTokenStorage.getTokens();
      if (!set?.accessToken || !isStillValid(set.expiresAt)) return false;
      this.cached = { accessToken: set.accessToken, expiresAt: set.expiresAt, refreshToken: set.refreshToken };
      return true;
    } catch (err) {
      logger.error("[OAuthBearer] Failed to reload from storage:", err);
      return false;
    }
  }

  setTokenFromSignIn(accessToken: string, expiresInSeconds: number, refreshToken?: string): void {
    this.cached = { accessToken, expiresAt: expiryOf(accessToken, expiresInSeconds), refreshToken };
    this.storeCached();
  }

  async clearCache(): Promise<void> {
    this.cached = null;
    try {
      await secureTokenStorage.clearTokens();
    } catch {
      // The cache is gone either way.
    }
    clearPKCESession();
  }

  hasValidToken(): boolean {
    return this.cached !== null && isStillValid(this.cached.expiresAt);
  }

  /** Browser only: sends the page to the tenant to sign in to the backend API. */
  async initiateAuthentication(): Promise<void> {
    const e = await endpoints();
    if (!e.config.azure_client_id || !e.config.azure_authority) {
      throw new Error("Backend authentication not configured");
    }
    const session = await createPKCESession();
    storePKCESession(session);
    const url = buildAuthorizationUrl(
      e.authorize,
      e.config.azure_client_id,
      e.redirectUri,
      e.scope,
      session.codeChallenge,
      session.state,
    );
    window.location.assign(url);
  }

  /** Browser only: completes the sign-in that initiateAuthentication started. */
  async handleAuthCallback(code: string, state: string): Promise<void> {
    const session = retrievePKCESession();
    if (!session) throw new Error("PKCE session not found or expired");
    if (session.state !== state) {
      clearPKCESession();
      throw new Error("State mismatch - possible CSRF attack");
    }
    const e = await endpoints();
    const reply = await exchangeCodeForToken(e.token, e.config.azure_client_id, e.redirectUri, code, session.codeVerifier);
    this.cacheReply(reply, reply.refresh_token);
    clearPKCESession();
  }

  private async refresh(refreshToken: string): Promise<string> {
    const e = await endpoints();
    const body = new URLSearchParams({
      grant_type: "refresh_token",
      client_id: e.config.azure_client_id,
      refresh_token: refreshToken,
      scope: e.scope,
    });
    const response = await fetch(e.token, {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: body.toString(),
    });
    if (!response.ok) throw new Error("Token refresh failed");
    const reply = (await response.json()) as TokenReply;
    // A reply without a new refresh token leaves the one just used in force.
    this.cacheReply(reply, reply.refresh_token ?? refreshToken);
    return reply.access_token;
  }

  private cacheReply(reply: TokenReply, refreshToken: string | undefined): void {
    this.cached = {
      accessToken: reply.access_token,
      expiresAt: expiryOf(reply.access_token, reply.expires_in),
      refreshToken,
    };
    this.storeCached();
  }

  // Outside the shell the store keeps this page's copy (in memory); inside it nothing is stored.
  private storeCached(): void {
    if (isDesktopShell() || !this.cached) return;
    const { accessToken, refreshToken, expiresAt } = this.cached;
    const expiresIn = Math.floor((expiresAt - Date.now()) / 1000);
    secureTokenStorage.storeTokens(accessToken, refreshToken, undefined, expiresIn).catch(() => {});
  }
}

export const oauthBearerTokenService = new OAuthBearerTokenService();
