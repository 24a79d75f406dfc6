// Retries for the storage facade. No native command retries by itself, so a passing network or
// rate-limit refusal is absorbed here: six attempts with a doubling wait, or, when the native
// rate limit says how long to wait, exactly that plus a small margin.
import { logger } from "../lib/logger";

export const kMaxRetries = 5;
const kBaseDelayMs = 100;
const kBackoffFactor = 2;
const kMaxDelayMs = 5000;
const kRateLimitMarginMs = 50;

/** The text of any thrown value: an error's message, anything else as text. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (err !== null && typeof err === "object" && typeof (err as { message?: unknown }).message === "string") {
    return (err as { message: string }).message;
  }
  return String(err);
}

/** The wait before the attempt after `attempt` (0-based) failed with `message`. */
export function retryDelayMs(message: string, attempt: number): number {
  if (/rate limit/i.test(message)) {
    const asked = /wait (\d+)ms/i.exec(message);
    if (asked) return Number(asked[1]) + kRateLimitMarginMs;
  }
  return Math.min(kBaseDelayMs * kBackoffFactor ** attempt, kMaxDelayMs);
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Runs `operation` until it succeeds or has failed six times; the last failure is thrown as it
 * was caught (a native error text stays a text). `label` names the operation in the final log.
 */
export async function withRetry<T>(operation: () => Promise<T>, label: string): Promise<T> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await operation();
    } catch (err) {
      const message = errorText(err);
      if (attempt >= kMaxRetries) {
        logger.error(`[Retry] ${label} failed after ${kMaxRetries + 1} attempts:`, message);
        throw err;
      }
      await sleep(retryDelayMs(message, attempt));
    }
  }
}
