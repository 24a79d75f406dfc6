import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Bearer = typeof import("../../../src/services/oauthBearerTokenService");
type Storage = typeof import("../../../src/services/secureTokenStorage");
type Pkce = typeof import("../../../src/services/pkce");

const kNow = Date.UTC(2026, 11, 17, 12, 0, 0);

/** A JWT-shaped token; `exp` in whole seconds, or none. */
function jwt(claims: Record<string, unknown>): string {
  const part = (o: object) => Buffer.from(JSON.stringify(o)).toString("base64url");
  return `${part({ alg: "RS256" })}.${part(claims)}.sig`;
}

function inShell() {
  vi.stubGlobal("__corvanelIpc", { invoke: vi.fn(), registerCallback: vi.fn(), unregisterCallback: vi.fn(), deliver: vi.fn() });
}

async function load(): Promise<Bearer & Storage & Pkce> {
  vi.resetModules();
  return {
    ...(await import("../../../src/services/secureTokenStorage")),
    ...(await import("../../../src/services/pkce")),
    ...(await import("../../../src/services/oauthBearerTokenService")),
  };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(kNow);
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  localStorage.clear();
  sessionStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("getBearerToken inside the shell", () => {
  it.each([
    ["an opaque token handed over with 3600 s", "opaque-token", 3300_000],
    ["a JWT whose exp is 10 minutes away, handed over with 3600 s", jwt({ exp: kNow / 1000 + 600 }), 300_000],
    ["a JWT whose exp is 2 hours away", jwt({ exp: kNow / 1000 + 7200 }), 6900_000],
  ])("returns %s until exp − 300 s and refuses it 1 ms later", async (_name, token, validForMs) => {
    inShell();
    const { oauthBearerTokenService: s, kAuthenticationRequired } = await load();
    s.setTokenFromSignIn(token, 3600);
    vi.setSystemTime(kNow + validForMs - 1);
    await expect(s.getBearerToken()).resolves.toBe(token);
    vi.setSystemTime(kNow + validForMs);
    await expect(s.getBearerToken()).rejects.toThrow(kAuthenticationRequired);
    expect(kAuthenticationRequired).toBe("Authentication required. Please log in to access the backend API.");
  });

  it("refuses after clearCache, and stores nothing anywhere", async () => {
    inShell();
    const { oauthBearerTokenService: s, kAuthenticationRequired } = await load();
    s.setTokenFromSignIn("opaque-token", 3600);
    expect(s.hasValidToken()).toBe(true);
    await s.clearCache();
    expect(s.hasValidToken()).toBe(false);
    await expect(s.getBearerToken()).rejects.toThrow(kAuthenticationRequired);
    expect(localStorage.length).toBe(0);
    expect(sessionStorage.length).toBe(0);
  });
});

describe("in a plain browser", () => {
  it("keeps every token in memory only", async () => {
    const { oauthBearerTokenService: s, secureTokenStorage } = await load();
    s.setTokenFromSignIn("access", 3600, "refresh-RT");
    await secureTokenStorage.storeTokens("a2", "r2", "id2", 3600);
    expect(localStorage.length).toBe(0);
    expect(sessionStorage.length).toBe(0);
    expect(await secureTokenStorage.getRefreshToken()).toBe("r2");
  });

  it("drops a stored set four minutes before its expiry, and reloadFromStorage answers false", async () => {
    const { oauthBearerTokenService: s, secureTokenStorage } = await load();
    await secureTokenStorage.storeTokens("a", "r", "i", 240);
    expect(await s.reloadFromStorage()).toBe(false);
    expect(await secureTokenStorage.getTokens()).toBeNull();
    expect(await secureTokenStorage.getTokenExpiryTime()).toBeNull();
  });

  it("renews with the refresh token when the cache has run out, keeping the token used when none comes back", async () => {
    const fetch = vi.fn(async () => new Response(JSON.stringify({ access_token: "new-access", expires_in: 3600 }), { status: 200 }));
    vi.stubGlobal("fetch", fetch);
    const { oauthBearerTokenService: s } = await load();
    s.setTokenFromSignIn("old", 100, "refresh-RT");
    await expect(s.getBearerToken()).resolves.toBe("new-access");
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("https://faketenant.login.example.test/bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb/oauth2/v2.0/token");
    expect(Object.fromEntries(new URLSearchParams(String(init.body)))).toEqual({
      grant_type: "refresh_token",
      client_id: "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa",
      refresh_token: "refresh-RT",
      scope: "openid profile email api://cccccccc-3333-4333-8333-cccccccccccc/access_as_user",
    });
    vi.setSystemTime(kNow + 3600_000);
    await s.getBearerToken();
    expect(new URLSearchParams(String((fetch.mock.calls[1] as unknown as [string, RequestInit])[1].body)).get("refresh_token")).toBe("refresh-RT");
  });

  it("prints and clears the cache when the renewal is refused", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response("{}", { status: 400 })));
    const { oauthBearerTokenService: s, kAuthenticationRequired } = await load();
    s.setTokenFromSignIn("old", 100, "refresh-RT");
    await expect(s.getBearerToken()).rejects.toThrow(kAuthenticationRequired);
    expect(console.error).toHaveBeenCalledWith("[ERROR]", "[OAuthBearer] Token refresh failed:", new Error("Token refresh failed"));
    expect(JSON.stringify(vi.mocked(console.error).mock.calls)).not.toContain("refresh-RT");
  });

  it("completes the browser sign-in to the backend only with the stored state", async () => {
    const fetch = vi.fn(async () => new Response(JSON.stringify({ access_token: "api-token", refresh_token: "rt", expires_in: 3600 })));
    vi.stubGlobal("fetch", fetch);
    const { oauthBearerTokenService: s, storePKCESession } = await load();
    await expect(s.handleAuthCallback("code", "state")).rejects.toThrow("PKCE session not found or expired");
    storePKCESession({ codeVerifier: "v", codeChallenge: "c", state: "expected", timestamp: kNow });
    await expect(s.handleAuthCallback("code", "forged")).rejects.toThrow("State mismatch - possible CSRF attack");
    expect(sessionStorage.getItem("pkce_session")).toBeNull();
    storePKCESession({ codeVerifier: "v", codeChallenge: "c", state: "expected", timestamp: kNow });
    await s.handleAuthCallback("code", "expected");
    await expect(s.getBearerToken()).resolves.toBe("api-token");
    expect(new URLSearchParams(String((fetch.mock.calls[0] as unknown as [string, RequestInit])[1].body)).get("redirect_uri")).toBe(
      `${location.origin}/auth/backend-callback`,
    );
    expect(sessionStorage.getItem("pkce_session")).toBeNull();
  });
});

describe("PKCE helpers", () => {
  it("makes a 43-character verifier, its S256 challenge and a 22-character state", async () => {
    const { createPKCESession } = await load();
    const session = await createPKCESession();
    expect(session.codeVerifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(session.state).toMatch(/^[A-Za-z0-9_-]{22}$/);
    const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(session.codeVerifier));
    expect(session.codeChallenge).toBe(Buffer.from(digest).toString("base64url"));
    expect(session.timestamp).toBe(kNow);
  });

  it("forgets a session after ten minutes", async () => {
    const { storePKCESession, retrievePKCESession } = await load();
    const session = { codeVerifier: "v", codeChallenge: "c", state: "s", timestamp: kNow };
    storePKCESession(session);
    vi.setSystemTime(kNow + 600_000);
    expect(retrievePKCESession()).toEqual(session);
    vi.setSystemTime(kNow + 660_000);
    expect(retrievePKCESession()).toBeNull();
    expect(sessionStorage.getItem("pkce_session")).toBeNull();
  });

  it("writes the authorization query in its order, a space as +", async () => {
    const { buildAuthorizationUrl } = await load();
    const url = buildAuthorizationUrl("https://t.example.test/x/oauth2/v2.0/authorize", "cid", "https://app/cb", "openid profile", "ch", "st");
    expect(url).toBe(
      "https://t.example.test/x/oauth2/v2.0/authorize?client_id=cid&response_type=code&redirect_uri=https%3A%2F%2Fapp%2Fcb" +
        "&scope=openid+profile&code_challenge=ch&code_challenge_method=S256&state=st",
    );
  });

  it("reports a refused exchange with its status and text", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response("invalid_grant", { status: 400 })));
    const { exchangeCodeForToken } = await load();
    await expect(exchangeCodeForToken("https://t/token", "c", "r", "code", "v")).rejects.toThrow("Token exchange failed: 400 - invalid_grant");
  });
});

describe("appConfigService", () => {
  it("builds the record once from the configuration module, shared by concurrent callers", async () => {
    vi.resetModules();
    const { appConfigService } = await import("../../../src/services/appConfigService");
    const [a, b] = await Promise.all([appConfigService.getConfig(), appConfigService.getConfig()]);
    expect(a).toBe(b);
    expect(a).toEqual({
      azure_client_id: "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa",
      azure_authority: "https://faketenant.login.example.test/bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb",
      backend_api_base_url: "https://api.gw.example.test",
      backend_scope: "api://cccccccc-3333-4333-8333-cccccccccccc/access_as_user",
      storage_account: "fakeaccount",
      container_names: "figma-extracts,web-extracts,comparisons-done",
    });
  });
});
