import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeSettings } from "./fakeSettings";

type AppConfig = typeof import("../../src/config/appConfig");
type Settings = ReturnType<typeof fakeSettings>;

// The module reads the settings once, when evaluated; each case evaluates it afresh.
async function loadConfig(change: (s: Settings) => void = () => {}): Promise<AppConfig> {
  const settings = fakeSettings();
  change(settings);
  vi.stubGlobal("__CORVANEL_SETTINGS__", settings);
  vi.resetModules();
  return import("../../src/config/appConfig");
}

function atOrigin(origin: string) {
  vi.stubGlobal("location", { origin });
}

function inShell() {
  vi.stubGlobal("__corvanelIpc", { invoke: vi.fn() });
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("appConfig exports", () => {
  it("exports exactly the eleven names", async () => {
    const config = await loadConfig();
    expect(Object.keys(config).sort()).toEqual(
      [
        "APP_INSIGHTS_CONFIG",
        "BACKEND_CONFIG",
        "BROWSER_SIGNIN_CONFIG",
        "CIAM_CONFIG",
        "LOGIN_REQUEST",
        "SECURITY_CONFIG",
        "STORAGE_CONFIG",
        "getAuthConfig",
        "getBrowserSigninConfig",
        "getIdentityProviderDisplayName",
        "parseTokenClaims",
      ].sort(),
    );
  });
});

describe("redirect address", () => {
  it.each([
    ["the bridge object, any origin", "http://x", true, "dovirovaziv://auth/callback", "dovirovaziv://auth/callback"],
    ["the app's own origin", "corvanel://app", false, "dovirovaziv://auth/callback", "dovirovaziv://auth/callback"],
    ["a browser on the dev server", "http://localhost:3000", false, "http://localhost:3000/auth/callback", "http://localhost:3000"],
    ["a browser elsewhere", "https://app.example.test", false, "https://app.example.test/auth/callback", "https://app.example.test"],
    ["a page without origin", "", false, "/auth/callback", ""],
    ["an origin that only contains the app's", "https://corvanel://app.evil.test", false, "https://corvanel://app.evil.test/auth/callback", "https://corvanel://app.evil.test"],
  ])("with %s", async (_name, origin, bridge, redirect, postLogout) => {
    const config = await loadConfig();
    atOrigin(origin);
    if (bridge) inShell();
    expect(config.CIAM_CONFIG.REDIRECT_URI).toBe(redirect);
    expect(config.getAuthConfig().redirectUri).toBe(redirect);
    const auth = config.getBrowserSigninConfig().auth;
    expect(auth.redirectUri).toBe(redirect);
    expect(auth.postLogoutRedirectUri).toBe(postLogout);
    expect(config.BROWSER_SIGNIN_CONFIG.auth.postLogoutRedirectUri).toBe(postLogout);
  });

  it("is read anew at each use, never cached", async () => {
    const config = await loadConfig();
    atOrigin("https://one.example.test");
    const first = config.CIAM_CONFIG.REDIRECT_URI;
    const firstAuth = config.BROWSER_SIGNIN_CONFIG.auth;
    atOrigin("https://two.example.test");
    expect(first).toBe("https://one.example.test/auth/callback");
    expect(config.CIAM_CONFIG.REDIRECT_URI).toBe("https://two.example.test/auth/callback");
    inShell();
    expect(config.CIAM_CONFIG.REDIRECT_URI).toBe("dovirovaziv://auth/callback");
    const secondAuth = config.BROWSER_SIGNIN_CONFIG.auth;
    expect(secondAuth).not.toBe(firstAuth);
    expect(secondAuth.redirectUri).toBe("dovirovaziv://auth/callback");
  });
});

describe("derived fields", () => {
  it("builds the authority and endpoints from the tenant settings without doubled slashes", async () => {
    const { CIAM_CONFIG } = await loadConfig();
    const authority = "https://faketenant.login.example.test/bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb";
    expect(CIAM_CONFIG.AUTHORITY).toBe(authority);
    expect(CIAM_CONFIG.BASE_AUTHORITY).toBe(CIAM_CONFIG.AUTHORITY);
    const endpoints = {
      AUTHORIZATION_ENDPOINT: "/oauth2/v2.0/authorize",
      TOKEN_ENDPOINT: "/oauth2/v2.0/token",
      JWKS_URI: "/discovery/v2.0/keys",
      OPENID_CONFIG_URL: "/v2.0/.well-known/openid-configuration",
    } as const;
    for (const [field, suffix] of Object.entries(endpoints)) {
      const value = CIAM_CONFIG[field as keyof typeof endpoints];
      expect(value).toBe(authority + suffix);
      expect(value.slice("https://".length)).not.toContain("//");
    }
  });

  it("follows a change of the fields it is made from", async () => {
    const { CIAM_CONFIG, STORAGE_CONFIG, APP_INSIGHTS_CONFIG } = await loadConfig();
    CIAM_CONFIG.TENANT_SUBDOMAIN = "other";
    expect(CIAM_CONFIG.TOKEN_ENDPOINT).toBe(
      "https://other.login.example.test/bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb/oauth2/v2.0/token",
    );
    STORAGE_CONFIG.ACCOUNT_NAME = "second";
    expect(STORAGE_CONFIG.BLOB_ENDPOINT).toBe("https://second.blob.example.test");
    APP_INSIGHTS_CONFIG.INSTRUMENTATION_KEY = "k";
    expect(APP_INSIGHTS_CONFIG.CONNECTION_STRING).toMatch(/^InstrumentationKey=k;/);
  });

  it("forms the scopes", async () => {
    const { CIAM_CONFIG, BACKEND_CONFIG, getAuthConfig } = await loadConfig();
    const backendScope = "api://cccccccc-3333-4333-8333-cccccccccccc/access_as_user";
    expect(CIAM_CONFIG.BACKEND_API_SCOPE).toBe(backendScope);
    expect(BACKEND_CONFIG.SCOPE).toBe(backendScope);
    expect(CIAM_CONFIG.SCOPES.split(" ")).toEqual(["openid", "profile", "email", "offline_access", backendScope]);
    expect(BACKEND_CONFIG.FULL_SCOPES.split(" ")).toEqual(["openid", "profile", "email", backendScope]);
    // The identity record's backend scope names the desktop client, not the backend API.
    expect(getAuthConfig().backendScope).toBe("api://aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa/access_as_user");
  });

  it("holds the storage, telemetry and security constants", async () => {
    const c = await loadConfig();
    expect(c.STORAGE_CONFIG.CONTAINERS).toEqual(["figma-extracts", "web-extracts", "comparisons-done"]);
    expect(c.STORAGE_CONFIG.BLOB_ENDPOINT).toBe("https://fakeaccount.blob.example.test");
    expect(c.APP_INSIGHTS_CONFIG.CONNECTION_STRING).toBe(
      "InstrumentationKey=dddddddd-4444-4444-8444-dddddddddddd;IngestionEndpoint=https://ingest.example.test/" +
        ";LiveEndpoint=https://live.example.test/;ApplicationId=eeeeeeee-5555-4555-8555-eeeeeeeeeeee",
    );
    expect(c.APP_INSIGHTS_CONFIG.ENABLED).toBe(true);
    expect(c.APP_INSIGHTS_CONFIG.SAMPLING_RATE).toBe(1);
    expect(Object.keys(c.APP_INSIGHTS_CONFIG.TRACK_EVENTS)).toEqual([
      "USER_LOGIN", "USER_LOGOUT", "WEB_CAPTURE", "FIGMA_EXTRACT", "COMPARISON", "UPLOAD", "ERRORS",
    ]);
    expect(Object.values(c.APP_INSIGHTS_CONFIG.TRACK_EVENTS).every((v) => v === true)).toBe(true);
    expect(c.SECURITY_CONFIG.ALLOWED_AZURE_DOMAINS).toEqual([
      "*.blob.example.test", "login.idp.example.test", "*.idp.example.test", "*.login.example.test",
    ]);
    expect(c.SECURITY_CONFIG.ALLOWED_BACKEND_DOMAINS).toEqual(["api.gw.example.test", "*.gw.example.test"]);
    expect(c.SECURITY_CONFIG.TOKEN_EXPIRY_BUFFER_MS).toBe(300000);
    expect(c.SECURITY_CONFIG.PKCE_SESSION_TIMEOUT_MS).toBe(600000);
    expect(c.SECURITY_CONFIG.TOKEN_CLAIMS).toEqual({
      OBJECT_ID: "oid", TENANT_ID: "tid", IDENTITY_PROVIDER: "idp", EMAIL: "email", PREFERRED_USERNAME: "preferred_username",
    });
    expect(c.LOGIN_REQUEST.scopes).toEqual(["User.Read", "openid", "profile", "email"]);
    expect(c.BROWSER_SIGNIN_CONFIG.cache).toEqual({ cacheLocation: "sessionStorage", storeAuthStateInCookie: false });
    expect(c.getBrowserSigninConfig().auth.navigateToLoginRequestUrl).toBe(false);
  });

  it("returns a new identity record on every call", async () => {
    const { getAuthConfig } = await loadConfig();
    const a = getAuthConfig();
    expect(getAuthConfig()).not.toBe(a);
    expect(a).toMatchObject({
      provider: "CIAM",
      clientId: "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa",
      tenantId: "bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb",
      tenantSubdomain: "faketenant",
      userFlow: "corvanel-user-flow",
    });
  });
});

describe("parseTokenClaims", () => {
  const G = "google.example";
  const P = "personal.example";
  // [case, claims, objectId, identityProvider, google, personal, organisational]
  const table: [string, Record<string, unknown>, string, string, boolean, boolean, boolean][] = [
    ["no idp", { oid: "o1" }, "o1", "microsoft", false, false, true],
    ["empty idp", { oid: "o1", idp: "" }, "o1", "microsoft", false, false, true],
    ["null idp", { oid: "o1", idp: null }, "o1", "microsoft", false, false, true],
    ["sub without oid", { sub: "s1" }, "s1", "microsoft", false, false, true],
    ["empty oid falls back to sub", { oid: "", sub: "s1" }, "s1", "microsoft", false, false, true],
    ["neither oid nor sub", {}, "", "microsoft", false, false, true],
    ["Google", { oid: "o", idp: G }, "o", G, true, false, false],
    ["Microsoft personal", { oid: "o", idp: P }, "o", P, false, true, false],
    ["an organisation", { oid: "o", idp: "contoso.com" }, "o", "contoso.com", false, false, true],
    ["contains Google without equalling it", { oid: "o", idp: `x.${G}` }, "o", `x.${G}`, false, false, false],
  ];
  it.each(table)("%s", async (_name, claims, objectId, idp, google, personal, org) => {
    const { parseTokenClaims } = await loadConfig();
    expect(parseTokenClaims(claims)).toMatchObject({
      objectId,
      identityProvider: idp,
      isGoogleUser: google,
      isMicrosoftPersonalUser: personal,
      isOrganizationalUser: org,
    });
  });

  it("reads the optional texts, with empty ones as absent", async () => {
    const { parseTokenClaims } = await loadConfig();
    expect(parseTokenClaims({ tid: "t", email: "a@b.test", preferred_username: "a", name: "A" })).toMatchObject({
      tenantId: "t", email: "a@b.test", preferredUsername: "a", name: "A",
    });
    expect(parseTokenClaims({ email: "", preferred_username: null })).toMatchObject({
      tenantId: "", email: null, preferredUsername: null, name: null,
    });
  });

  it.each([
    ["no idp", {}, true],
    ["empty idp", { idp: "" }, true],
    ["an organisation", { idp: "contoso.com" }, true],
  ])("with unset provider values, %s matches neither provider", async (_name, claims, org) => {
    const { parseTokenClaims } = await loadConfig((s) => {
      s.identity.googleIdp = "";
      s.identity.microsoftPersonalIdp = "";
    });
    expect(parseTokenClaims(claims)).toMatchObject({
      isGoogleUser: false,
      isMicrosoftPersonalUser: false,
      isOrganizationalUser: org,
    });
  });
});

describe("getIdentityProviderDisplayName", () => {
  it.each([
    ["google.example", "Google"],
    ["personal.example", "Microsoft (Personal)"],
    ["microsoft", "Microsoft"],
    ["contoso.com", "Organization"],
    ["x.google.example", "Organization"],
    ["plainname", "Microsoft"],
    ["", "Microsoft"],
  ])("%j -> %s", async (idp, name) => {
    const { getIdentityProviderDisplayName } = await loadConfig();
    expect(getIdentityProviderDisplayName(idp)).toBe(name);
  });

  it.each([
    ["", "Microsoft"],
    ["google.example", "Organization"],
    ["microsoft", "Microsoft"],
  ])("with unset provider values, %j -> %s", async (idp, name) => {
    const { getIdentityProviderDisplayName } = await loadConfig((s) => {
      s.identity.googleIdp = "";
      s.identity.microsoftPersonalIdp = "";
    });
    expect(getIdentityProviderDisplayName(idp)).toBe(name);
  });
});
