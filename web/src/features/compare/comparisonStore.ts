// The last comparison reply of this page session, so that a reload does not lose it: a current
// reply under "compareItemsResponse", an older-style one under "comparisonResult". Storage that
// cannot be read or written is ignored.

export interface CompareItemsResponse {
  status: string;
  comparison_id: string;
  blob_prefix: string;
  api_version: string;
  [key: string]: unknown;
}

export const kCurrentKey = "compareItemsResponse";
export const kLegacyKey = "comparisonResult";

export function readHeld(key: string): unknown {
  try {
    const text = sessionStorage.getItem(key);
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

export function writeHeld(key: string, value: unknown): void {
  try {
    if (value === null || value === undefined) sessionStorage.removeItem(key);
    else sessionStorage.setItem(key, JSON.stringify(value));
  } catch {
    // The reply is still handed on; only a reload would lose it.
  }
}

export function isCurrentReply(reply: unknown): reply is CompareItemsResponse {
  const r = reply as Partial<CompareItemsResponse> | null;
  return (
    r !== null &&
    typeof r === "object" &&
    r.status === "success" &&
    typeof r.comparison_id === "string" &&
    r.comparison_id !== "" &&
    typeof r.blob_prefix === "string" &&
    r.blob_prefix !== ""
  );
}

/** The record handed on for an older-style reply. */
export function fromLegacy(reply: unknown): CompareItemsResponse {
  const folder = (reply as { output_folder?: unknown } | null)?.output_folder;
  const outputFolder = typeof folder === "string" ? folder : "";
  return { status: "success", comparison_id: outputFolder || "legacy", blob_prefix: outputFolder, api_version: "legacy" };
}
