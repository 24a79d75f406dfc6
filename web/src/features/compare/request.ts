// The comparison request: the blob paths it names, its query, and the readable text of a refusal.
import { detectPlatform } from "../../shell/detectPlatform";
import { parseBackendError } from "../../services/backendApi";
import { errorText } from "../../services/withRetry";

export const kComparePath = "/corvanel-backend-v1/v1/compare_items";
export const kNamePattern = /^[a-zA-Z0-9 _\-.,!@#&()]+$/;
export const kNameError = "Only letters, numbers, spaces, and - _ . , ! @ # & ( ) are allowed.";

const kContainers = ["figma-extracts", "web-extracts", "comparisons-done"];

/** The name's error text, or "" when it is empty or acceptable. */
export function nameError(name: string): string {
  return name !== "" && !kNamePattern.test(name) ? kNameError : "";
}

/** `path` as "container/blob". */
export function resolveBlobPath(path: string, selectedDesignPath: string | null): string {
  if (kContainers.some((c) => path.startsWith(`${c}/`))) return path;
  if (path.includes("figma") || path === selectedDesignPath) return `figma-extracts/${path}`;
  return `web-extracts/${path}`;
}

export function compareQuery(input: {
  designPath: string;
  capturePath: string;
  email: string;
  name: string;
}): string {
  const params = new URLSearchParams();
  params.append("expected_blob_path", resolveBlobPath(input.designPath, input.designPath));
  params.append("delivered_blob_path", resolveBlobPath(input.capturePath, input.designPath));
  params.append("appUser", input.email);
  params.append("platform_os", detectPlatform());
  const name = input.name.trim();
  if (name) params.append("comparison_name", name);
  return `${kComparePath}?${params.toString()}`;
}

const kUnavailableTitle =
  "The analysis service is temporarily unavailable. This can happen when the service is starting up (cold start) or is experiencing high load.";

/** The text shown for a failed comparison: a title, then a blank line and details when there are any. */
export function comparisonErrorText(err: unknown): string {
  const raw = errorText(err);
  let title = "Failed to compare images";
  let details = "";
  try {
    const reply = parseBackendError(err);
    if (!reply) throw new Error("not a backend reply");
    const body = (reply.body ?? {}) as Record<string, unknown>;
    const detail = body.detail;
    // A detail that is a list or an object is not readable text: the whole reply is shown instead.
    if (detail !== undefined && detail !== null && typeof detail !== "string") throw new Error("unreadable detail");
    details = detail ?? "";
    const message = typeof body.message === "string" ? body.message : "";
    const status = reply.status;
    if (status === 401 && message.includes("subscription key")) {
      title = "API Configuration Error";
      details =
        "The backend API requires a subscription key. Please contact support - the API Management configuration needs to be updated for the new compare_items endpoint.";
    } else if (status === 500 && details.includes("503")) {
      title = kUnavailableTitle;
      details = "Please wait 30-60 seconds and try again. If the problem persists, the backend service may need attention.";
    } else if (status === 500) {
      title = "The backend service encountered an error.";
      details = detail || "An internal server error occurred. Please try again later.";
    } else if (status === 401 || status === 403) {
      title = "Authentication failed.";
      details = `Your session may have expired. Please log out and log in again. (Status: ${status}, Message: ${message || "No details"})`;
    } else if (details.toLowerCase().includes("timeout")) {
      title = "The analysis request timed out.";
      details = "The image analysis is taking longer than expected. Please try with smaller images or try again later.";
    } else if (details) {
      title = details;
      details = "";
    }
  } catch {
    title = raw;
    details = "";
  }
  return details ? `${title}\n\n${details}` : title;
}

/** The last path segment of a blob name (the whole name without "/"). */
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}
