// Reads the claims of a JWT's payload (the second dot-separated part, base64url, UTF-8 JSON).
// Nothing is verified: the page only reads tokens that the identity tenant handed it directly,
// to learn their expiry and the user's name. Null for anything that is not such a token.
export function readJwtClaims(token: string): Record<string, unknown> | null {
  const parts = token.split(".");
  if (parts.length < 2 || parts[1] === "") return null;
  try {
    const base64 = parts[1].replace(/-/g, "+").replace(/_/g, "/");
    const padded = base64 + "=".repeat((4 - (base64.length % 4)) % 4);
    const binary = atob(padded);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const claims: unknown = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
    return claims !== null && typeof claims === "object" && !Array.isArray(claims)
      ? (claims as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

/** The `exp` claim in milliseconds since the epoch, or null when the token has none. */
export function jwtExpiryMs(token: string): number | null {
  const exp = readJwtClaims(token)?.exp;
  return typeof exp === "number" && Number.isFinite(exp) ? exp * 1000 : null;
}
