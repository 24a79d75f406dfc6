// The native identity commands as the sign-in provider calls them, with the tenant's settings of
// the configuration module filled in. Each rejects with the command's own error text.
import { CIAM_CONFIG } from "../../../config/appConfig";
import { invoke } from "../../../shell/bridge";
import { timedNative } from "../signInTiming";
import type { UserInfo } from "../types";

export interface AuthUrlResponse {
  url: string;
  state: string;
}

function call<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return timedNative(() => invoke<T>(cmd, args));
}

// These commands run inside the desktop shell only, where the redirect is the app's own scheme
// ("dovirovaziv://auth/callback").
function redirectUri(): string {
  return CIAM_CONFIG.REDIRECT_URI;
}

function tenantArgs() {
  return {
    clientId: CIAM_CONFIG.CLIENT_ID,
    tenantSubdomain: CIAM_CONFIG.TENANT_SUBDOMAIN,
    tenantId: CIAM_CONFIG.TENANT_ID,
    userFlow: CIAM_CONFIG.USER_FLOW,
  };
}

export const identityApi = {
  isAuthenticated: () => call<boolean>("is_authenticated"),
  /** Renews the tokens with the stored refresh token when none is valid in memory. */
  getAccessToken: () => call<string>("get_ciam_access_token", tenantArgs()),
  getUserInfo: () => call<UserInfo>("get_user_info"),
  startAuthFlow: () =>
    call<AuthUrlResponse>("start_ciam_auth_flow", {
      ...tenantArgs(),
      redirectUri: redirectUri(),
      scopes: CIAM_CONFIG.SCOPES,
    }),
  handleCallback: (callbackUrl: string) =>
    call<string>("handle_ciam_oauth_callback", { callbackUrl, ...tenantArgs(), redirectUri: redirectUri() }),
  signOut: () => call<string>("sign_out"),
  /** Hands an https address to the system browser. */
  openInBrowser: (url: string) => call<null>("shell_open", { path: url }),
};
