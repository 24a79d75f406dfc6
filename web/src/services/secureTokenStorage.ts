// The page's token store. It keeps one token set in memory and nowhere else: inside the desktop
// shell the native side keeps the persistent tokens in the Secret Service, and in a plain browser
// any script of the origin could read local or session storage, so a refresh token written there
// would outlive the page in clear text. A set within five minutes of its expiry is never handed
// out, and reading it drops it.
import { isDesktopShell } from "../shell/desktopShell";

export interface TokenSet {
  accessToken: string;
  refreshToken?: string;
  idToken?: string;
  /** Milliseconds since the epoch. */
  expiresAt: number;
}

/** A token counts as valid until five minutes before it expires (the bearer service agrees). */
export const kTokenExpiryBufferMs = 300000;

export function isStillValid(expiresAt: number): boolean {
  return Date.now() < expiresAt - kTokenExpiryBufferMs;
}

let memoryCache: TokenSet | null = null;

function info(text: string): void {
  console.info(`[TokenStorage] ${text}`);
}

export const secureTokenStorage = {
  async storeTokens(accessToken: string, refreshToken?: string, idToken?: string, expiresIn = 3600): Promise<void> {
    memoryCache = { accessToken, refreshToken, idToken, expiresAt: Date.now() + expiresIn * 1000 };
    if (isDesktopShell()) info("token held in memory only; the desktop shell keeps the persistent tokens");
  },

  async getTokens(): Promise<TokenSet | null> {
    if (memoryCache && isStillValid(memoryCache.expiresAt)) return { ...memoryCache };
    if (memoryCache) {
      memoryCache = null;
      info("the token held in memory is about to expire and was dropped");
    } else if (isDesktopShell()) {
      info("no token held in memory");
    }
    return null;
  },

  async getAccessToken(): Promise<string | null> {
    return (await this.getTokens())?.accessToken ?? null;
  },

  async getRefreshToken(): Promise<string | null> {
    return (await this.getTokens())?.refreshToken ?? null;
  },

  async hasValidToken(): Promise<boolean> {
    return (await this.getTokens()) !== null;
  },

  /** Whole seconds left until the set expires (at least 0), or null without tokens. */
  async getTokenExpiryTime(): Promise<number | null> {
    const tokens = await this.getTokens();
    if (!tokens) return null;
    return Math.max(0, Math.floor((tokens.expiresAt - Date.now()) / 1000));
  },

  async clearTokens(): Promise<void> {
    memoryCache = null;
    if (isDesktopShell()) info("tokens cleared from memory; the desktop shell clears its own");
  },
};
