// The design-tool connection window and the wait for the backend to report the account connected.
// The authorisation address comes from the backend and is handed to the system browser, which
// would launch any scheme's handler: only the design tool's configured authorisation origin is
// opened, and never inside the application, whose windows carry the native command bridge.
import { useCallback, useRef, useState } from "react";
import { DESIGN_TOOL_CONFIG } from "../../config/designTool";
import { logger } from "../../lib/logger";
import { backendRequest } from "../../services/backendApi";
import { invoke } from "../../shell/bridge";
import { isConnectionDone } from "./extraction";

export const kPollIntervalMs = 2000;
export const kPollLimitMs = 300_000;

export type WindowMode = "connect" | "reconnect";

export interface ConnectionWindow {
  open: boolean;
  mode: WindowMode;
  message: string;
  authUrl: string | null;
}

const kClosed: ConnectionWindow = { open: false, mode: "connect", message: "", authUrl: null };

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Whether `url` is on the design tool's authorisation origin (https outside the local build). */
export function isAllowedAuthUrl(url: string, allowedOrigin = DESIGN_TOOL_CONFIG.AUTHORIZE_ORIGIN): boolean {
  try {
    const parsed = new URL(url);
    if (parsed.protocol !== "https:" && parsed.protocol !== "http:") return false;
    return allowedOrigin !== "" && parsed.origin === allowedOrigin && parsed.username === "" && parsed.password === "";
  } catch {
    return false;
  }
}

/** Hands an allowed address to the system browser; a failure to launch is only logged. */
export async function openInBrowser(url: string): Promise<void> {
  try {
    await invoke("shell_open", { path: url });
  } catch (err) {
    logger.error("Could not open the browser for the Figma connection:", err);
  }
}

export function useConnection() {
  const [dialog, setDialog] = useState<ConnectionWindow>(kClosed);
  const [polling, setPolling] = useState(false);
  // Read by the running wait on every round: cleared by Cancel, a retry on return and every
  // new extraction, each of which gives the wait up.
  const waiting = useRef(false);
  const pending = useRef<string | null>(null);

  const show = useCallback((mode: WindowMode, message: string, authUrl: string | null = null) => {
    setDialog({ open: true, mode, message, authUrl });
  }, []);
  const keepAuthUrl = useCallback((authUrl: string) => setDialog((w) => ({ ...w, authUrl })), []);
  const close = useCallback(() => setDialog((w) => ({ ...w, open: false })), []);

  const cancel = useCallback(() => {
    close();
    waiting.current = false;
    setPolling(false);
  }, [close]);

  /** Polls the connection status until done (true), the time limit or the wait is given up (false). */
  const waitForConnection = useCallback(
    async (email: string | null | undefined, token: string | null): Promise<boolean> => {
      if (!email || !token) return false;
      setPolling(true);
      const start = Date.now();
      while (Date.now() - start < kPollLimitMs) {
        if (!waiting.current) {
          setPolling(false);
          return false;
        }
        try {
          const reply = await backendRequest({ method: "GET", path: `/oauth/status/${encodeURIComponent(email)}`, token });
          if (isConnectionDone(reply) && waiting.current) {
            setPolling(false);
            close();
            waiting.current = false;
            return true;
          }
        } catch {
          // A failed status request is asked again after the pause.
        }
        await sleep(kPollIntervalMs);
      }
      setPolling(false);
      return false;
    },
    [close],
  );

  return { dialog, polling, waiting, pending, show, keepAuthUrl, close, cancel, waitForConnection };
}

export type Connection = ReturnType<typeof useConnection>;
