// The interface's telemetry client: one function per thing the interface reports. Each builds its
// record, passes the switches of APP_INSIGHTS_CONFIG and a fresh sampling draw, and hands the
// record to the native telemetry commands. A failure of the native call is swallowed: telemetry
// may be lost but must never disturb the page. Only building a record can reject (an address
// that is not absolute, an error that is not an error object), before anything is sent.
import { APP_INSIGHTS_CONFIG } from "../config/appConfig";
import { invoke } from "../shell/bridge";
import { detectPlatform } from "../shell/detectPlatform";

type Properties = Record<string, string>;
type Measurements = Record<string, number>;

// Event name → the TRACK_EVENTS switch that governs it; null: governed by ENABLED alone. A name
// that is not listed never passes.
const kEventSwitches: Record<string, string | null> = {
  user_login: "USER_LOGIN",
  user_logout: "USER_LOGOUT",
  web_capture: "WEB_CAPTURE",
  figma_extract: "FIGMA_EXTRACT",
  comparison: "COMPARISON",
  error: "ERRORS",
  app_start: null,
  app_close: null,
};

function passesSwitches(eventName: string): boolean {
  if (!APP_INSIGHTS_CONFIG.ENABLED) return false;
  if (!Object.hasOwn(kEventSwitches, eventName)) return false;
  const name = kEventSwitches[eventName];
  return name === null || APP_INSIGHTS_CONFIG.TRACK_EVENTS[name] === true;
}

// A fresh draw per call: nothing is remembered between calls.
function passesSampling(): boolean {
  const rate = APP_INSIGHTS_CONFIG.SAMPLING_RATE;
  return rate >= 1 || Math.random() < rate;
}

function passesGate(eventName: string): boolean {
  return passesSwitches(eventName) && passesSampling();
}

function now(): string {
  return new Date().toISOString();
}

async function trackEvent(eventName: string, properties?: Properties, measurements?: Measurements): Promise<void> {
  if (!passesGate(eventName)) return;
  try {
    await invoke("track_telemetry_event", {
      eventName,
      properties: properties ?? {},
      measurements: measurements ?? {},
    });
  } catch {
    // Outside the shell, or the command refused the record: the event is lost, nothing more.
  }
}

async function trackException(message: string, stack: string | undefined, properties?: Properties): Promise<void> {
  if (!passesGate("error")) return;
  try {
    await invoke("track_telemetry_exception", { message, stack: stack ?? "", properties: properties ?? {} });
  } catch {
    // As for events: lost, never reported.
  }
}

export async function trackAppStart(version: string): Promise<void> {
  await trackEvent("app_start", { app_version: version, platform: detectPlatform(), timestamp: now() });
}

export async function trackAppClose(sessionDurationMs: number): Promise<void> {
  await trackEvent("app_close", { timestamp: now() }, { session_duration_ms: sessionDurationMs });
}

export async function trackUserLogin(userId: string, authMethod: string): Promise<void> {
  await trackEvent("user_login", { user_id: userId, auth_method: authMethod, timestamp: now() });
}

export async function trackUserLogout(userId: string): Promise<void> {
  await trackEvent("user_logout", { user_id: userId, timestamp: now() });
}

/** Sends only the host name of `url`; rejects, sending nothing, when it is not an absolute URL. */
export async function trackWebCapture(url: string, success: boolean, durationMs?: number): Promise<void> {
  const urlDomain = new URL(url).hostname;
  const measurements: Measurements = durationMs === undefined ? {} : { duration_ms: durationMs };
  await trackEvent("web_capture", { url_domain: urlDomain, success: String(success), timestamp: now() }, measurements);
}

export async function trackFigmaExtract(projectName: string, frameCount: number, success: boolean): Promise<void> {
  await trackEvent(
    "figma_extract",
    { project_name: projectName, success: String(success), timestamp: now() },
    { frame_count: frameCount },
  );
}

export async function trackComparison(figmaFile: string, webFile: string, durationMs?: number): Promise<void> {
  const measurements: Measurements = durationMs === undefined ? {} : { duration_ms: durationMs };
  await trackEvent("comparison", { figma_file: figmaFile, web_file: webFile, timestamp: now() }, measurements);
}

/** Reports an exception; rejects, sending nothing, when `error` is not an error object. */
export async function trackError(error: Error, context?: string): Promise<void> {
  if (!(error instanceof Error)) throw new TypeError("trackError needs an Error object");
  await trackException(error.message, error.stack, {
    context: context ?? "unknown",
    error_name: error.name,
    timestamp: now(),
  });
}
