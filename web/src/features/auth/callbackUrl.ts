// Reading the callback address that the shell relays, and reporting a failed sign-in.
import { logger } from "../../lib/logger";

function queryOf(callbackUrl: string): URLSearchParams | null {
  try {
    return new URL(callbackUrl).searchParams;
  } catch {
    return null;
  }
}

/** The `state` the callback carries, or null (also for an address that does not parse). */
export function callbackState(callbackUrl: string): string | null {
  return queryOf(callbackUrl)?.get("state") ?? null;
}

/** "OAuth error: {error} - {description}" when the tenant answered with an error, else null. */
export function callbackError(callbackUrl: string): string | null {
  const query = queryOf(callbackUrl);
  const error = query?.get("error");
  if (error === null || error === undefined) return null;
  return `OAuth error: ${error} - ${query?.get("error_description") ?? "No description"}`;
}

export function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export function toError(err: unknown): Error {
  return err instanceof Error ? err : new Error(String(err));
}

const kRule = "═".repeat(71);

/** The trace block of a failed callback, then the user's alert. */
export function reportCallbackFailure(err: unknown): void {
  logger.error(kRule);
  logger.error("❌ [handleOAuthCallback] FAILED at some step!");
  logger.error("   Error type:", typeof err);
  logger.error("   Error:", err);
  logger.error("   Error toString:", String(err));
  if (err instanceof Error) {
    logger.error("   Error.name:", err.name);
    logger.error("   Error.message:", err.message);
    logger.error("   Error.stack:", err.stack);
  }
  logger.error(kRule);
  logger.error("❌ OAuth callback failed:", err);
  window.alert(`Login failed: ${errorText(err)}`);
}
