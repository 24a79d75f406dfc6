// Fix suggestions for one element or one section, asked of the backend through the native request
// command. Whatever the backend answers is turned into text here, so the panel never renders an
// object or a list.
import { invoke } from "../../shell/bridge";
import { oauthBearerTokenService } from "../../services/oauthBearerTokenService";
import { backendBaseUrl } from "../../services/sasTokenService";
import { logger } from "../../lib/logger";
import { textOf } from "./display";

export type FixRequest =
  | { kind: "element"; comparisonId: string; expectedId?: string; deliveredId?: string; appUser: string }
  | { kind: "section"; comparisonId: string; clusterId: string; appUser: string };

const kPaths = {
  element: "/corvanel-backend-v1/v1/fix_prompt_element",
  section: "/corvanel-backend-v1/v1/fix_prompt_section",
} as const;

export const kFixFailed = "Failed to generate fix prompt";

// The backend's contract asks for an empty object in place of a side the match does not have.
const idOrEmpty = (id: string | undefined) => (id ? id : {});

export function fixRequestBody(request: FixRequest): Record<string, unknown> {
  if (request.kind === "element") {
    return {
      comparison_id: request.comparisonId,
      exp_item_id: idOrEmpty(request.expectedId),
      del_item_id: idOrEmpty(request.deliveredId),
      appUser: request.appUser,
      local_write: false,
    };
  }
  return { comparison_id: request.comparisonId, cluster_id: request.clusterId, appUser: request.appUser, local_write: false };
}

function parsed(text: unknown): { status?: number; body?: unknown } | null {
  try {
    const value = typeof text === "string" ? JSON.parse(text) : text;
    return value && typeof value === "object" ? (value as { status?: number; body?: unknown }) : null;
  } catch {
    return null;
  }
}

/** The suggestion in a 2xx reply body. */
export function suggestionOf(body: unknown): string {
  if (body && typeof body === "object" && !Array.isArray(body)) {
    const record = body as Record<string, unknown>;
    for (const key of ["prompt_fix", "fix_prompt", "explanation"]) {
      if (record[key] !== undefined && record[key] !== null && record[key] !== "") return textOf(record[key]);
    }
  }
  return typeof body === "string" ? body : JSON.stringify(body, null, 2);
}

/** The text shown for a failed request: a rejected `BackendResponse` or any other failure. */
export function fixErrorOf(err: unknown): string {
  const response = typeof err === "string" ? parsed(err) : null;
  if (response && typeof response.status === "number") {
    const body = response.body && typeof response.body === "object" ? (response.body as Record<string, unknown>) : {};
    const reason = body.detail ?? body.message;
    return reason === undefined || reason === null || reason === "" ? kFixFailed : textOf(reason);
  }
  if (err instanceof Error) return err.message;
  return textOf(err) || kFixFailed;
}

export async function requestFix(request: FixRequest): Promise<string> {
  try {
    const bearer = await oauthBearerTokenService.getBearerToken();
    const text = await invoke<string>("backend_api_request", {
      url: backendBaseUrl() + kPaths[request.kind],
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${bearer}` },
      body: JSON.stringify(fixRequestBody(request)),
    });
    return suggestionOf(parsed(text)?.body);
  } catch (err) {
    logger.error("[ComparisonViewer] Failed to generate fix prompt:", err);
    throw new Error(fixErrorOf(err));
  }
}
