// The signed-in user record built from the native user information.
import { CIAM_CONFIG } from "../../config/appConfig";
import type { AuthUser, UserInfo } from "./types";

function tenantHost(): string {
  try {
    return new URL(CIAM_CONFIG.AUTHORITY).hostname;
  } catch {
    return "";
  }
}

/** `accountId` is `sub` for a session restored at start and `oid` otherwise. */
export function buildUser(info: UserInfo, accountId: string | null | undefined): AuthUser {
  const id = accountId ?? "";
  return {
    homeAccountId: id,
    environment: tenantHost(),
    tenantId: CIAM_CONFIG.TENANT_ID,
    username: info.email ?? "",
    localAccountId: id,
    name: info.name ?? "",
    idTokenClaims: info,
  };
}

export function userEmailOf(user: AuthUser | null): string | null {
  if (!user) return null;
  return user.username || user.idTokenClaims.preferred_username || user.idTokenClaims.email || null;
}
