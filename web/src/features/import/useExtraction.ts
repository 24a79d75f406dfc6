// Extracting a design frame through the backend, with the design-tool connection flow when the
// backend asks for a first connection (428) or a reconnection (403, 401).
import { useCallback, useEffect, useRef, useState } from "react";
import { logger } from "../../lib/logger";
import { backendRequest, parseBackendError, type BackendResponse } from "../../services/backendApi";
import { trackError, trackFigmaExtract } from "../../services/telemetry";
import { errorText } from "../../services/withRetry";
import { isAllowedAuthUrl, openInBrowser, useConnection } from "./connection";
import type { ErrorLog } from "./errorLog";
import { authUrlOf, classifyFailure, frameCount, newRequestId } from "./extraction";

export interface ExtractionRecord {
  id: string;
  timestamp: Date;
  figmaUrl: string;
  userEmail: string;
  responseData?: unknown;
  duration?: number;
  error?: string;
}

export const kRetryOnReturnMs = 1500;

const kConnectMessage =
  "Connect your Figma account to enable design extraction. A browser window will open to complete the authentication.";
const kLapsedMessage = "Your Figma connection has expired or lost access to this file. Please reconnect your Figma account.";
const kIncompleteAdvice = 'Please complete Figma authentication to extract designs. Click "Extract Design" to try again.';

function reconnectMessage(figmaEmail?: string): string {
  if (!figmaEmail) return kLapsedMessage;
  return `Your Figma connection needs to be refreshed. This file was shared with ${figmaEmail}. Please reconnect to continue.`;
}

function asError(err: unknown): Error {
  return err instanceof Error ? err : new Error(errorText(err));
}

interface Inputs {
  email: string | null | undefined;
  token: string | null;
  log: ErrorLog;
  reloadLibrary: () => Promise<unknown>;
  onLoginRequired?: () => void;
  setAddress: (address: string) => void;
}

export function useExtraction(inputs: Inputs) {
  const connection = useConnection();
  const [extracting, setExtracting] = useState(false);
  const [record, setRecord] = useState<ExtractionRecord | null>(null);
  const latest = useRef(inputs);
  latest.current = inputs;
  const extractingRef = useRef(false);
  // Counts extractions; a wait overtaken by a newer extraction records nothing when it ends.
  const generation = useRef(0);

  const post = (address: string, email: string, token: string): Promise<BackendResponse> =>
    backendRequest({ method: "POST", path: "/extract_figma", token, json: { file_url: address, details: false, appUser: email } });

  // A connection that was not completed: the user is told how to try again.
  const recordIncomplete = (code: string, message: string, operation: string, address: string, email: string) =>
    latest.current.log.record({
      code,
      message,
      severity: "warning",
      details: kIncompleteAdvice,
      context: { operation, figmaUrl: address, userEmail: email },
    });

  const setRecordError = (error: string) => setRecord((r) => (r ? { ...r, error } : r));

  /** Opens the browser on an allowed address and waits; true once connected. */
  const connectThroughBrowser = async (authUrl: string): Promise<boolean> => {
    connection.keepAuthUrl(authUrl);
    await openInBrowser(authUrl);
    return connection.waitForConnection(latest.current.email, latest.current.token);
  };

  const firstConnection = async (authUrl: string, address: string, email: string) => {
    const mine = generation.current;
    connection.waiting.current = true;
    connection.pending.current = address;
    connection.show("connect", kConnectMessage, authUrl);
    const done = isAllowedAuthUrl(authUrl) && (await connectThroughBrowser(authUrl));
    if (done) {
      connection.pending.current = null;
      await extractRef.current(address);
      return;
    }
    if (!isAllowedAuthUrl(authUrl)) {
      logger.error("Refused to open a Figma authorisation address outside the design tool:", authUrl);
      connection.cancel();
    }
    if (mine !== generation.current) return;
    recordIncomplete("OAUTH_INCOMPLETE", "Figma authentication was not completed", "figma_oauth", address, email);
  };

  const reconnection = async (address: string, email: string, token: string, figmaEmail?: string) => {
    const mine = generation.current;
    connection.waiting.current = true;
    connection.pending.current = address;
    connection.show("reconnect", reconnectMessage(figmaEmail));
    try {
      await backendRequest({ method: "DELETE", path: `/oauth/revoke/${encodeURIComponent(email)}`, token });
    } catch {
      // Dropping the connection is best effort: the extraction below says what is needed.
    }
    try {
      await post(address, email, token);
      connection.close();
      connection.waiting.current = false;
      await latest.current.reloadLibrary();
      return;
    } catch (err) {
      const reply = parseBackendError(err);
      const authUrl = reply ? authUrlOf(reply) : undefined;
      if (authUrl && isAllowedAuthUrl(authUrl)) {
        const done = await connectThroughBrowser(authUrl);
        connection.close();
        if (done) {
          connection.pending.current = null;
          await extractRef.current(address);
        } else if (mine === generation.current) {
          recordIncomplete("RECONNECT_INCOMPLETE", "Figma reconnection was not completed", "figma_reconnect", address, email);
        }
        return;
      }
      logger.error("Failed to parse reconnect response:", err);
      connection.close();
      connection.waiting.current = false;
      latest.current.log.record({
        code: "RECONNECT_FAILED",
        message: "Failed to initiate Figma reconnection",
        severity: "error",
        details: "Could not get a fresh authentication URL. Please try again.",
        context: { operation: "figma_reconnect", figmaUrl: address, userEmail: email },
      });
    }
  };

  const extract = async (typed: string) => {
    const { email, token, log, onLoginRequired } = latest.current;
    if (!email) {
      if (onLoginRequired) onLoginRequired();
      else
        log.record({
          code: "AUTH_REQUIRED",
          message: "User authentication required",
          severity: "warning",
          details: "Please log in to access this feature.",
          context: { operation: "authentication_check" },
        });
      return;
    }
    const address = typed.trim();
    if (!address) {
      log.record({
        code: "VALIDATION_ERROR",
        message: "Figma URL is required",
        severity: "warning",
        details: "Please enter a valid Figma URL to extract designs.",
        context: { operation: "figma_extract", userEmail: email },
      });
      return;
    }
    if (!token) {
      log.record({
        code: "AUTH_TOKEN_MISSING",
        message: "Bearer token not available",
        severity: "error",
        details: "Please wait for token acquisition or check your credentials.",
        context: { operation: "figma_extract", figmaUrl: address, userEmail: email },
      });
      return;
    }
    generation.current++;
    extractingRef.current = true;
    setExtracting(true);
    log.hide();
    connection.waiting.current = false;
    const start = Date.now();
    const requestId = newRequestId(start);
    setRecord({ id: `extract-${start}`, timestamp: new Date(start), figmaUrl: address, userEmail: email });
    try {
      const reply = await post(address, email, token);
      setRecord((r) => (r ? { ...r, responseData: reply.body, duration: Date.now() - start } : r));
      trackFigmaExtract(address, frameCount(reply.body), true).catch(() => {});
      await latest.current.reloadLibrary();
      setRecord(null);
    } catch (err) {
      const duration = Date.now() - start;
      const failure = classifyFailure(err);
      if (failure.kind === "connect") {
        setRecordError("Connecting to Figma...");
        extractingRef.current = false;
        setExtracting(false);
        await firstConnection(failure.authUrl, address, email);
        return;
      }
      if (failure.kind === "reconnect") {
        setRecordError(failure.tokenExpired ? "Reconnecting to Figma (token expired)..." : "Reconnecting to Figma...");
        extractingRef.current = false;
        setExtracting(false);
        await reconnection(address, email, token, failure.figmaEmail);
        return;
      }
      log.record({
        code: failure.code,
        message: `Figma extraction failed: ${failure.shown}`,
        severity: failure.code.startsWith("AUTH_") ? "critical" : "error",
        details:
          failure.details ??
          `The extraction request failed after ${duration}ms. Please check the Figma URL and try again.`,
        context: { operation: "figma_extract", figmaUrl: address, userEmail: email, requestId, duration },
      });
      setRecord((r) => (r ? { ...r, error: failure.shown, duration } : r));
      trackFigmaExtract(address, 0, false).catch(() => {});
      trackError(asError(err), "figma_extract").catch(() => {});
    } finally {
      extractingRef.current = false;
      setExtracting(false);
    }
  };
  const extractRef = useRef(extract);
  extractRef.current = extract;

  // Back from the browser: the window regains focus or the page becomes visible.
  const scheduleRetryOnReturn = useCallback(() => {
    if (!connection.waiting.current || !connection.pending.current) return;
    setTimeout(() => {
      const address = connection.pending.current;
      if (!address || extractingRef.current) return;
      connection.waiting.current = false;
      latest.current.log.hide();
      connection.pending.current = null;
      latest.current.setAddress(address);
      void extractRef.current(address);
    }, kRetryOnReturnMs);
  }, [connection.waiting, connection.pending]);

  useEffect(() => {
    const onVisible = () => {
      if (document.visibilityState === "visible") scheduleRetryOnReturn();
    };
    window.addEventListener("focus", scheduleRetryOnReturn);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      window.removeEventListener("focus", scheduleRetryOnReturn);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [scheduleRetryOnReturn]);

  const openBrowserAgain = () => {
    const url = connection.dialog.authUrl;
    if (url && isAllowedAuthUrl(url)) void openInBrowser(url);
  };

  return {
    extract: (typed: string) => extractRef.current(typed),
    extracting,
    record,
    connection,
    openBrowserAgain,
  };
}
