// The interface's one place for deployment settings. Every value comes from the deployment file
// chosen at build time; derived fields are getters so they always agree with the fields they are
// made from and, for the redirect address, with the page that reads them.
import { isDesktopShell } from "../shell/desktopShell";

const settings = __CORVANEL_SETTINGS__;
const shellRedirectUri = `${settings.urlScheme}://${settings.callbackPath}`;

function pageOrigin(): string {
  return (globalThis as { location?: { origin?: string } }).location?.origin ?? "";
}

function redirectUri(): string {
  return isDesktopShell() ? shellRedirectUri : `${pageOrigin()}/auth/callback`;
}

function apiScope(appId: string): string {
  return `api://${appId}/access_as_user`;
}

function fillPattern(pattern: string, placeholder: string, value: string): string {
  return pattern.replaceAll(placeholder, value);
}

function hostOf(address: string): string {
  try {
    return new URL(address).hostname;
  } catch {
    return "";
  }
}

function parentDomain(host: string): string {
  const dot = host.indexOf(".");
  return dot < 0 ? host : host.slice(dot + 1);
}

export const CIAM_CONFIG = {
  CLIENT_ID: settings.identity.clientId,
  BACKEND_CLIENT_ID: settings.identity.clientId,
  TENANT_ID: settings.identity.tenantId,
  PRIMARY_DOMAIN: settings.identity.primaryDomain,
  TENANT_SUBDOMAIN: settings.identity.tenantSubdomain,
  USER_FLOW: settings.identity.userFlow,
  BACKEND_API_SCOPE: apiScope(settings.backend.clientId),
  get AUTHORITY(): string {
    const host = fillPattern(settings.identity.hostPattern, "{subdomain}", this.TENANT_SUBDOMAIN);
    return `${host}/${this.TENANT_ID}`;
  },
  get BASE_AUTHORITY(): string {
    return this.AUTHORITY;
  },
  get AUTHORIZATION_ENDPOINT(): string {
    return `${this.AUTHORITY}/oauth2/v2.0/authorize`;
  },
  get TOKEN_ENDPOINT(): string {
    return `${this.AUTHORITY}/oauth2/v2.0/token`;
  },
  get JWKS_URI(): string {
    return `${this.BASE_AUTHORITY}/discovery/v2.0/keys`;
  },
  get OPENID_CONFIG_URL(): string {
    return `${this.AUTHORITY}/v2.0/.well-known/openid-configuration`;
  },
  get SCOPES(): string {
    return `openid profile email offline_access ${this.BACKEND_API_SCOPE}`;
  },
  get REDIRECT_URI(): string {
    return redirectUri();
  },
};

export const BACKEND_CONFIG = {
  BASE_URL: settings.backend.baseUrl,
  CLIENT_ID: settings.backend.clientId,
  SCOPE: apiScope(settings.backend.clientId),
  get FULL_SCOPES(): string {
    return `openid profile email ${this.SCOPE}`;
  },
};

export const STORAGE_CONFIG = {
  ACCOUNT_NAME: settings.storage.accountName,
  CONTAINERS: [...settings.containers],
  get BLOB_ENDPOINT(): string {
    return fillPattern(settings.storage.blobHostPattern, "{account}", this.ACCOUNT_NAME);
  },
};

export const APP_INSIGHTS_CONFIG = {
  INSTRUMENTATION_KEY: settings.telemetry.instrumentationKey,
  INGESTION_ENDPOINT: settings.telemetry.ingestionEndpoint,
  LIVE_ENDPOINT: settings.telemetry.liveEndpoint,
  APPLICATION_ID: settings.telemetry.applicationId,
  get CONNECTION_STRING(): string {
    return (
      `InstrumentationKey=${this.INSTRUMENTATION_KEY};IngestionEndpoint=${this.INGESTION_ENDPOINT}` +
      `;LiveEndpoint=${this.LIVE_ENDPOINT};ApplicationId=${this.APPLICATION_ID}`
    );
  },
  ENABLED: true,
  SAMPLING_RATE: 1,
  TRACK_EVENTS: {
    USER_LOGIN: true,
    USER_LOGOUT: true,
    WEB_CAPTURE: true,
    FIGMA_EXTRACT: true,
    COMPARISON: true,
    UPLOAD: true,
    ERRORS: true,
  } as Record<string, boolean>,
};

export const SECURITY_CONFIG = {
  ALLOWED_AZURE_DOMAINS: [
    `*${settings.urlRules.blobHostSuffix}`,
    settings.urlRules.loginHost,
    `*.${parentDomain(settings.urlRules.loginHost)}`,
    `*${settings.urlRules.tenantHostSuffix}`,
  ],
  ALLOWED_BACKEND_DOMAINS: [hostOf(settings.backend.baseUrl), `*${settings.urlRules.gatewayHostSuffix}`],
  TOKEN_EXPIRY_BUFFER_MS: 300000,
  PKCE_SESSION_TIMEOUT_MS: 600000,
  TOKEN_CLAIMS: {
    OBJECT_ID: "oid",
    TENANT_ID: "tid",
    IDENTITY_PROVIDER: "idp",
    EMAIL: "email",
    PREFERRED_USERNAME: "preferred_username",
  },
};

export const LOGIN_REQUEST = {
  scopes: ["User.Read", "openid", "profile", "email"],
};

export interface BrowserSigninConfig {
  auth: {
    clientId: string;
    authority: string;
    redirectUri: string;
    postLogoutRedirectUri: string;
    navigateToLoginRequestUrl: boolean;
  };
  cache: { cacheLocation: string; storeAuthStateInCookie: boolean };
}

export function getBrowserSigninConfig(): BrowserSigninConfig {
  const inShell = isDesktopShell();
  return {
    auth: {
      clientId: CIAM_CONFIG.CLIENT_ID,
      authority: CIAM_CONFIG.AUTHORITY,
      redirectUri: inShell ? shellRedirectUri : `${pageOrigin()}/auth/callback`,
      postLogoutRedirectUri: inShell ? shellRedirectUri : pageOrigin(),
      navigateToLoginRequestUrl: false,
    },
    cache: { cacheLocation: "sessionStorage", storeAuthStateInCookie: false },
  };
}

export const BROWSER_SIGNIN_CONFIG = {
  get auth(): BrowserSigninConfig["auth"] {
    return getBrowserSigninConfig().auth;
  },
  get cache(): BrowserSigninConfig["cache"] {
    return getBrowserSigninConfig().cache;
  },
};

export function getAuthConfig() {
  return {
    provider: "CIAM",
    clientId: CIAM_CONFIG.CLIENT_ID,
    tenantId: CIAM_CONFIG.TENANT_ID,
    tenantSubdomain: CIAM_CONFIG.TENANT_SUBDOMAIN,
    userFlow: CIAM_CONFIG.USER_FLOW,
    authority: CIAM_CONFIG.AUTHORITY,
    authorizationEndpoint: CIAM_CONFIG.AUTHORIZATION_ENDPOINT,
    tokenEndpoint: CIAM_CONFIG.TOKEN_ENDPOINT,
    jwksUri: CIAM_CONFIG.JWKS_URI,
    openidConfigUrl: CIAM_CONFIG.OPENID_CONFIG_URL,
    redirectUri: CIAM_CONFIG.REDIRECT_URI,
    scopes: CIAM_CONFIG.SCOPES,
    backendScope: apiScope(CIAM_CONFIG.BACKEND_CLIENT_ID),
  };
}

export interface TokenClaims {
  objectId: string;
  tenantId: string;
  identityProvider: string;
  email: string | null;
  preferredUsername: string | null;
  name: string | null;
  isGoogleUser: boolean;
  isMicrosoftPersonalUser: boolean;
  isOrganizationalUser: boolean;
}

// Missing, null and "" all count as absent.
function claim(claims: Record<string, unknown>, name: string): string | null {
  const v = claims?.[name];
  if (v === undefined || v === null || v === "") return null;
  return String(v);
}

// An unset provider value (a deployment that does not offer that sign-in) must never match:
// "" equals a missing claim and is contained in every text.
function equalsProvider(idp: string, provider: string): boolean {
  return provider !== "" && idp === provider;
}

function containsProvider(idp: string, provider: string): boolean {
  return provider !== "" && idp.includes(provider);
}

export function parseTokenClaims(claims: Record<string, unknown>): TokenClaims {
  const idp = claim(claims, "idp") ?? "";
  const { googleIdp, microsoftPersonalIdp } = settings.identity;
  return {
    objectId: claim(claims, "oid") ?? claim(claims, "sub") ?? "",
    tenantId: claim(claims, "tid") ?? "",
    identityProvider: idp || "microsoft",
    email: claim(claims, "email"),
    preferredUsername: claim(claims, "preferred_username"),
    name: claim(claims, "name"),
    isGoogleUser: equalsProvider(idp, googleIdp),
    isMicrosoftPersonalUser: equalsProvider(idp, microsoftPersonalIdp),
    isOrganizationalUser:
      idp === "" || (!containsProvider(idp, googleIdp) && !containsProvider(idp, microsoftPersonalIdp)),
  };
}

export function getIdentityProviderDisplayName(idp: string): string {
  const { googleIdp, microsoftPersonalIdp } = settings.identity;
  if (equalsProvider(idp, googleIdp)) return "Google";
  if (equalsProvider(idp, microsoftPersonalIdp)) return "Microsoft (Personal)";
  if (idp === "microsoft") return "Microsoft";
  if (typeof idp === "string" && idp.includes(".")) return "Organization";
  return "Microsoft";
}
