// A signed-in user record as the sign-in provider builds it, for the account views' tests.
import type { AuthUser } from "../../../src/features/auth";

export function user(username: string, localAccountId: string): AuthUser {
  return {
    homeAccountId: localAccountId,
    environment: "tenant.example.test",
    tenantId: "t",
    username,
    localAccountId,
    name: "",
    idTokenClaims: { email: username || null, name: null, sub: null, oid: localAccountId || null },
  };
}
