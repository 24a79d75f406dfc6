// The dashboard steps' way to the backend: one `backend_api_request` with the bearer token, the
// reply parsed as `BackendResponse`. The native command resolves only for a 2xx status; any other
// status rejects with the same JSON text, which `parseBackendError` reads back.
import { BACKEND_CONFIG } from "../config/appConfig";
import { invoke } from "../shell/bridge";
import { errorText, retryDelayMs } from "./withRetry";

export interface BackendResponse {
  body: unknown;
  headers: Record<string, string>;
  status: number;
  statusText: string;
}

export interface BackendRequest {
  method: "GET" | "POST" | "DELETE";
  /** A path after the base address, or a whole address below it. */
  path: string;
  token: string;
  /** Sent as JSON text with a JSON content type; null sends no body. */
  json?: unknown;
  /** The comparison request sends only the Authorization header. */
  noContentType?: boolean;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function parseResponse(text: unknown): BackendResponse {
  const value = typeof text === "string" ? JSON.parse(text) : text;
  return value as BackendResponse;
}

/** The rejection as `BackendResponse`, or null when it is not one (a network or rate-limit text). */
export function parseBackendError(err: unknown): BackendResponse | null {
  try {
    const value = JSON.parse(errorText(err)) as unknown;
    if (value !== null && typeof value === "object" && typeof (value as BackendResponse).status === "number") {
      return value as BackendResponse;
    }
    return null;
  } catch {
    return null;
  }
}

function isRateLimited(err: unknown): boolean {
  return errorText(err).startsWith("Rate limited: ");
}

async function send(request: BackendRequest): Promise<BackendResponse> {
  const headers: Record<string, string> = { Authorization: `Bearer ${request.token}` };
  if (!request.noContentType) headers["Content-Type"] = "application/json";
  const body = request.json === undefined || request.json === null ? null : JSON.stringify(request.json);
  const text = await invoke<string>("backend_api_request", {
    url: `${BACKEND_CONFIG.BASE_URL}${request.path}`,
    method: request.method,
    headers,
    body,
  });
  return parseResponse(text);
}

/**
 * Sends one request. The native rate limit refuses a call that follows another within its window;
 * the steps make calls back to back (revoke then extract, status then extract), so such a refusal
 * is waited out once, for the time it announces, before the caller sees a failure.
 */
export async function backendRequest(request: BackendRequest): Promise<BackendResponse> {
  try {
    return await send(request);
  } catch (err) {
    if (!isRateLimited(err)) throw err;
    await sleep(retryDelayMs(errorText(err), 0));
    return send(request);
  }
}
