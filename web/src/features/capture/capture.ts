// The capture step's rules: the address as captured, the engine, the command's parameters, and
// the upload of one local file into the user's folder of "web-extracts".
import { STORAGE_CONFIG } from "../../config/appConfig";
import { sasTokenService } from "../../services/sasTokenService";
import { invoke } from "../../shell/bridge";
import { detectPlatform } from "../../shell/detectPlatform";

export const kDefaultCaptureWidth = 1512;
const kContainer = "web-extracts";

/** The command's result (its fields as the native side declares them). */
export interface CaptureResult {
  success: boolean;
  snapshot_path?: string | null;
  properties_path?: string | null;
  required_auth?: boolean;
  error?: string | null;
}

/** Trimmed; "https:" before "//…", "https://" before an address without a scheme. */
export function normaliseAddress(input: string): string {
  const trimmed = input.trim();
  if (/^https?:\/\//i.test(trimmed)) return trimmed;
  if (trimmed.startsWith("//")) return `https:${trimmed}`;
  return `https://${trimmed}`;
}

export interface Engine {
  command: "capture_with_chrome" | "capture_with_edge";
  label: string;
}

// Linux runs WebKit like macOS, so it takes the same command; the label names its own engine.
export function engineFor(trigger: "button" | "enter"): Engine {
  const platform = detectPlatform();
  if (platform === "macos") return { command: "capture_with_chrome", label: "Safari WKWebView" };
  if (platform === "linux") return { command: "capture_with_chrome", label: "WebKitGTK" };
  if (trigger === "enter") return { command: "capture_with_chrome", label: "Safari WKWebView" };
  return { command: "capture_with_edge", label: "Edge WebView2" };
}

export function launchLine(label: string, width: number | null, height: number | null): string {
  return `🚀 Launching ${label} capture with WIDTH: ${width || "default"}px, LENGTH: ${height || "default"}px...`;
}

export function captureParams(url: string, email: string | null | undefined, width: number | null, height: number | null) {
  return { url, userEmail: email || "unknown", width: width || kDefaultCaptureWidth, length: height || null, skipLogin: false };
}

export function successLines(result: CaptureResult): string[] {
  return [
    "✅ Capture Success!",
    "",
    `📸 Snapshot saved to: ${result.snapshot_path}`,
    `Properties saved to: ${result.properties_path || "N/A"}`,
    `🔐 Authentication required: ${result.required_auth ? "Yes" : "No"}`,
  ];
}

/** The error's message, or the rejection itself (native commands reject with plain texts). */
export function messageOf(err: unknown): string {
  if (err !== null && typeof err === "object" && typeof (err as { message?: unknown }).message === "string") {
    return (err as { message: string }).message;
  }
  return String(err);
}

/** Uploads one local file into the user's folder; resolves with the native success text. */
export async function uploadToWebExtracts(localPath: string, email: string | null | undefined): Promise<string> {
  if (!email) throw new Error("User email not available for upload");
  const reply = await sasTokenService.ensureFreshToken(email);
  const entry = reply.containers?.[kContainer];
  if (!entry) throw new Error(`Container "${kContainer}" not found in SAS response`);
  const sasToken = entry.container_sas_token || entry.blob_sas_token || entry.sas_token || "";
  return invoke<string>("upload_screenshot_to_azure", {
    screenshotPath: localPath,
    userEmail: reply.user_folder,
    storageAccount: STORAGE_CONFIG.ACCOUNT_NAME,
    containerName: kContainer,
    sasToken,
  });
}
