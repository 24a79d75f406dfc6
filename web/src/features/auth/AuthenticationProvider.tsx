// The page's sign-in state. Inside the desktop shell it restores an earlier session at start,
// starts a sign-in in the system browser, completes it when the shell relays the callback address
// as "oauth-callback", signs out, runs the session recovery step, and hands every access token it
// obtains to the bearer token service. In a plain browser it stays signed out.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { logger } from "../../lib/logger";
import { oauthBearerTokenService } from "../../services/oauthBearerTokenService";
import { sessionRecoveryService, type SessionState } from "../../services/sessionRecoveryService";
import { trackError, trackUserLogin, trackUserLogout } from "../../services/telemetry";
import { listen } from "../../shell/bridge";
import { isDesktopShell } from "../../shell/desktopShell";
import { identityApi } from "./api/identity";
import { AuthContext } from "./authContext";
import { callbackError, callbackState, errorText, reportCallbackFailure, toError } from "./callbackUrl";
import { beginSignIn, endSignIn, expectCallback, isExpectedState, releaseOnFocus } from "./signInAttempt";
import { abandonRoad, beginRoad, finishRoad } from "./signInTiming";
import type { AuthContextValue, AuthUser, UserInfo } from "./types";
import { buildUser, userEmailOf } from "./userRecord";

/** The bearer token service is told this lifetime unless the token names its own expiry. */
const kAssumedLifetimeSeconds = 3600;
export const kRestoredSessionMethod = "ciam_session_restore";
export const kSignInMethod = "ciam_browser_pkce";
const kCallbackEvent = "oauth-callback";

// Telemetry is sent without waiting, and its failures (also while building) are ignored.
function send(report: () => Promise<void>): void {
  try {
    report().catch(() => {});
  } catch {
    // Nothing to do: telemetry never disturbs signing in.
  }
}

function isDuplicateDelivery(err: unknown): boolean {
  const text = errorText(err);
  return text.includes("already processed") || text.includes("duplicate");
}

export function AuthenticationProvider({ children }: { children: ReactNode }) {
  const [isAuthenticated, setIsAuthenticated] = useState(false);
  const [user, setUserState] = useState<AuthUser | null>(null);
  const [accessToken, setAccessToken] = useState<string | null>(null);
  const [sessionState, setSessionState] = useState<SessionState>("active");
  const userRef = useRef<AuthUser | null>(null);
  const started = useRef(false);
  const recovering = useRef(false);
  const callbacks = useRef<Promise<void>>(Promise.resolve());

  const setUser = useCallback((next: AuthUser | null) => {
    userRef.current = next;
    setUserState(next);
  }, []);

  const signedIn = useCallback(
    (token: string, next: AuthUser | null) => {
      setAccessToken(token);
      setIsAuthenticated(true);
      if (next) setUser(next);
      oauthBearerTokenService.setTokenFromSignIn(token, kAssumedLifetimeSeconds);
    },
    [setUser],
  );

  // Restore at start: the token first, since after a restart only the refresh it triggers brings
  // the ID token back that the user information is read from.
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    if (!isDesktopShell()) {
      logger.warn("[AuthProvider] Not inside the desktop shell: no stored session to restore");
      return;
    }
    void (async () => {
      beginRoad("corvanel:restore");
      try {
        if (!(await identityApi.isAuthenticated())) return abandonRoad();
        const token = await identityApi.getAccessToken();
        const info = await identityApi.getUserInfo();
        signedIn(token, buildUser(info, info.sub));
        const id = info.sub || info.email || "";
        send(() => trackUserLogin(id, kRestoredSessionMethod));
      } catch (err) {
        abandonRoad();
        logger.error("❌ [AuthProvider] Checking the stored session at start-up failed:", err);
      }
    })();
  }, [signedIn]);

  const completeSignIn = useCallback(
    async (callbackUrl: string) => {
      // Only the callback of the sign-in this page started counts; anything else (another
      // page's or process's address, a second delivery after the first was handled) is dropped
      // without a word.
      if (!isExpectedState(callbackState(callbackUrl))) {
        logger.debug("[AuthProvider] Ignored a callback that belongs to no sign-in in progress");
        return;
      }
      beginRoad("corvanel:signin");
      try {
        const oauthError = callbackError(callbackUrl);
        if (oauthError !== null) throw new Error(oauthError);
        try {
          await identityApi.handleCallback(callbackUrl);
        } catch (err) {
          logger.error("❌ [handleOAuthCallback] handle_ciam_oauth_callback FAILED:", err);
          if (!isDuplicateDelivery(err)) throw err;
        }
        const token = await identityApi.getAccessToken();
        const info: UserInfo | null = await identityApi.getUserInfo();
        signedIn(token, info ? buildUser(info, info.oid) : null);
        if (info) {
          const id = info.oid || info.email || "";
          send(() => trackUserLogin(id, kSignInMethod));
        }
      } catch (err) {
        abandonRoad();
        reportCallbackFailure(err);
      } finally {
        endSignIn();
      }
    },
    [signedIn],
  );

  // One delivery at a time: a duplicate that arrives during the first exchange waits for it and
  // then finds no sign-in in progress.
  const onCallback = useCallback(
    (callbackUrl: string) => {
      callbacks.current = callbacks.current.then(() => completeSignIn(callbackUrl));
    },
    [completeSignIn],
  );

  useEffect(() => {
    if (!isDesktopShell()) return;
    let unlisten: (() => Promise<void>) | null = null;
    let unmounted = false;
    listen<string>(kCallbackEvent, (event) => onCallback(String(event.payload)))
      .then((off) => {
        // A cleanup that ran while the subscription was on its way must still end it, or the
        // next mount would add a second listener and every callback would be handled twice.
        if (unmounted) off().catch(() => {});
        else unlisten = off;
      })
      .catch((err) => logger.error("Failed to setup deep link listener:", err));
    return () => {
      unmounted = true;
      unlisten?.().catch(() => {});
    };
  }, [onCallback]);

  const login = useCallback(async () => {
    if (!beginSignIn()) return;
    if (!isDesktopShell()) {
      endSignIn();
      logger.error("No sign-in method available: neither the desktop shell nor a browser sign-in");
      return;
    }
    try {
      const { url, state } = await identityApi.startAuthFlow();
      expectCallback(state);
      await identityApi.openInBrowser(url);
      releaseOnFocus();
    } catch (err) {
      logger.error("❌ Login failed:", err);
      window.alert(`Login failed: ${errorText(err)}`);
      endSignIn();
    }
  }, []);

  const logout = useCallback(async () => {
    if (!isDesktopShell()) return;
    try {
      const current = userRef.current;
      const id = current?.localAccountId || current?.username || "unknown";
      send(() => trackUserLogout(id));
      await oauthBearerTokenService.clearCache();
      await identityApi.signOut();
      setIsAuthenticated(false);
      setUser(null);
      setAccessToken(null);
    } catch (err) {
      logger.error("Logout failed:", err);
      send(() => trackError(toError(err), "logout"));
    }
  }, [setUser]);

  const recoverSession = useCallback(async () => {
    if (recovering.current || !isDesktopShell()) return;
    recovering.current = true;
    setSessionState("recovering");
    try {
      const token = await identityApi.getAccessToken();
      if (!token) throw new Error("No token returned from backend");
      signedIn(token, null);
      if (!userRef.current) {
        try {
          const info = await identityApi.getUserInfo();
          setUser(buildUser(info, info.oid));
        } catch {
          // The token is what matters here; the record comes with the next successful read.
        }
      }
      sessionRecoveryService.markActive();
      setSessionState("active");
    } catch (err) {
      await recoveryFailed(err);
    } finally {
      recovering.current = false;
    }

    async function recoveryFailed(err: unknown) {
      let stillSignedIn: boolean | null = null;
      try {
        stillSignedIn = await identityApi.isAuthenticated();
      } catch {
        // Unknown: report the recovery failure below.
      }
      if (stillSignedIn === false) {
        setSessionState("expired");
        sessionRecoveryService.markExpired();
        setIsAuthenticated(false);
        return;
      }
      logger.error("❌ [AuthProvider] Session recovery failed:", err);
      setSessionState("error");
      sessionRecoveryService.markExpired();
      send(() => trackError(toError(err), "session-recovery"));
    }
  }, [signedIn, setUser]);

  // Effects run once the user is committed to the page: the end of the timed road.
  useEffect(() => {
    if (user) finishRoad();
  }, [user]);

  useEffect(() => {
    if (!isAuthenticated || !isDesktopShell()) return;
    sessionRecoveryService.initialize();
    const stopRecovery = sessionRecoveryService.onRecoveryNeeded(recoverSession);
    const stopState = sessionRecoveryService.onStateChange(setSessionState);
    return () => {
      stopRecovery();
      stopState();
    };
  }, [isAuthenticated, recoverSession]);

  const value = useMemo<AuthContextValue>(
    () => ({
      isAuthenticated,
      user,
      login,
      logout,
      accessToken,
      userEmail: userEmailOf(user),
      sessionState,
      recoverSession,
    }),
    [isAuthenticated, user, login, logout, accessToken, sessionState, recoverSession],
  );

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
