// How a design extraction's reply and failure are read: the frame count and images of a success,
// and what a refusal asks for (a first connection, a reconnection, or an error to record).
import type { BackendResponse } from "../../services/backendApi";
import { parseBackendError } from "../../services/backendApi";
import { errorText } from "../../services/withRetry";

type Json = Record<string, unknown>;

function asObject(value: unknown): Json | null {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Json) : null;
}

function textAt(source: Json | null, key: string): string | undefined {
  const value = source?.[key];
  return typeof value === "string" && value !== "" ? value : undefined;
}

function isFilled(value: unknown): boolean {
  return value !== undefined && value !== null && value !== "";
}

/** `frames.length`, else `frame_count`, else 1. */
export function frameCount(body: unknown): number {
  const reply = asObject(body);
  if (Array.isArray(reply?.frames) && reply.frames.length > 0) return reply.frames.length;
  if (typeof reply?.frame_count === "number" && reply.frame_count > 0) return reply.frame_count;
  return 1;
}

/** The reply's image addresses (items are addresses or records with `url`). */
export function extractedImages(body: unknown): string[] {
  const images = asObject(body)?.images;
  if (!Array.isArray(images)) return [];
  return images
    .map((item) => (typeof item === "string" ? item : textAt(asObject(item), "url")))
    .filter((url): url is string => Boolean(url));
}

/** The authorisation address of a refusal: in `body`, in `body.detail`, in a top-level `detail`, top level. */
export function authUrlOf(response: BackendResponse): string | undefined {
  const top = response as unknown as Json;
  const body = asObject(response.body);
  return (
    textAt(body, "auth_url") ??
    textAt(asObject(body?.detail), "auth_url") ??
    textAt(asObject(top.detail), "auth_url") ??
    textAt(top, "auth_url")
  );
}

export function figmaEmailOf(response: BackendResponse): string | undefined {
  const top = response as unknown as Json;
  const body = asObject(response.body);
  return textAt(body, "figma_email") ?? textAt(asObject(body?.detail), "figma_email") ?? textAt(asObject(top.detail), "figma_email");
}

export type ExtractionFailure =
  | { kind: "connect"; authUrl: string }
  | { kind: "reconnect"; figmaEmail?: string; tokenExpired: boolean }
  | { kind: "failed"; code: string; shown: string; details?: string };

function failedFrom(response: BackendResponse, raw: string): ExtractionFailure {
  let code = "EXTRACTION_FAILED";
  let shown = raw;
  let details: string | undefined;
  const body = asObject(response.body);
  if (body) {
    shown = JSON.stringify(body);
    if (isFilled(body.error)) {
      code = textAt(body, "error_code") ?? "API_ERROR";
      details = typeof body.error === "string" ? body.error : JSON.stringify(body.error);
    }
  } else if (isFilled(response.body)) {
    shown = String(response.body);
  }
  if (response.status === 404) code = "RESOURCE_NOT_FOUND";
  else if (response.status === 429) code = "RATE_LIMITED";
  else if (response.status >= 500) code = "SERVER_ERROR";
  return { kind: "failed", code, shown, details };
}

/** What a rejected extraction asks for. */
export function classifyFailure(err: unknown): ExtractionFailure {
  const raw = errorText(err);
  const response = parseBackendError(err);
  if (!response) return { kind: "failed", code: "EXTRACTION_FAILED", shown: raw, details: raw };
  const authUrl = authUrlOf(response);
  if (response.status === 428 && authUrl) return { kind: "connect", authUrl };
  if (response.status === 403 || response.status === 401) {
    return { kind: "reconnect", figmaEmail: figmaEmailOf(response), tokenExpired: response.status === 401 };
  }
  return failedFrom(response, raw);
}

const kDoneStates = ["onboarded", "connected", "active"];

/** Whether a connection-status reply says the design-tool account is connected. */
export function isConnectionDone(response: BackendResponse): boolean {
  const body = asObject(response.body);
  const state = body?.status ?? body?.oauth_status ?? response.status;
  return typeof state === "string" && kDoneStates.includes(state);
}

function randomPart(): string {
  return Math.random().toString(36).slice(2, 11);
}

export function newRequestId(now = Date.now()): string {
  return `req-${now}-${randomPart()}`;
}

export function newErrorId(now = Date.now()): string {
  return `err-${now}-${randomPart()}`;
}
