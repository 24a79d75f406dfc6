// The backend bearer token for the import step: three attempts (waits of 1 s and 2 s between
// them), and the session recovery service told of the outcome and listened to while mounted.
import { useCallback, useEffect, useRef, useState } from "react";
import { logger } from "../../lib/logger";
import { oauthBearerTokenService } from "../../services/oauthBearerTokenService";
import { sessionRecoveryService } from "../../services/sessionRecoveryService";

export type TokenStatus = "idle" | "loading" | "success" | "error";

const kAttempts = 3;
const kWaitsMs = [1000, 2000];

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function useBearerToken(email: string | null | undefined) {
  const [token, setToken] = useState<string | null>(null);
  const [status, setStatus] = useState<TokenStatus>("idle");
  const mounted = useRef(true);

  const acquire = useCallback(async () => {
    setStatus("loading");
    for (let attempt = 1; attempt <= kAttempts; attempt++) {
      try {
        await oauthBearerTokenService.reloadFromStorage();
        const value = await oauthBearerTokenService.getBearerToken();
        if (!mounted.current) return;
        setToken(value);
        setStatus("success");
        sessionRecoveryService.markActive();
        return;
      } catch (err) {
        logger.error(`Failed to acquire OAuth bearer token (attempt ${attempt}/${kAttempts}):`, err);
        if (attempt < kAttempts) await sleep(kWaitsMs[attempt - 1]);
      }
    }
    if (!mounted.current) return;
    setToken(null);
    setStatus("error");
    sessionRecoveryService.markExpired();
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    void acquire();
  }, [acquire, email]);

  useEffect(
    () =>
      sessionRecoveryService.onStateChange((state) => {
        if (state === "recovering") setStatus("loading");
        else if (state === "active") void acquire();
        else setStatus("error");
      }),
    [acquire],
  );

  return { token, status, retry: acquire };
}
