import type { SessionState } from "../../services/sessionRecoveryService";

/** What the native side reads from the ID token. */
export interface UserInfo {
  email: string | null;
  name: string | null;
  sub: string | null;
  oid: string | null;
}

/** The signed-in user as the pages see it. */
export interface AuthUser {
  homeAccountId: string;
  environment: string;
  tenantId: string;
  username: string;
  localAccountId: string;
  name: string;
  idTokenClaims: UserInfo & { preferred_username?: string | null };
}

export interface AuthContextValue {
  isAuthenticated: boolean;
  user: AuthUser | null;
  login: () => Promise<void>;
  logout: () => Promise<void>;
  accessToken: string | null;
  userEmail: string | null;
  sessionState: SessionState;
  recoverSession: () => Promise<void>;
}
