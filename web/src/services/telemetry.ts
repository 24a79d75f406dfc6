// Start and close reports of the interface. Each goes through the telemetry gate and is sent by
// the native command `track_telemetry_event`; every failure on the way is swallowed, since a
// telemetry problem must never disturb the page.
import { APP_INSIGHTS_CONFIG } from "../config/appConfig";
import { invoke } from "../shell/bridge";

function platformName(): string {
  const nav = (globalThis as { navigator?: Navigator & { userAgentData?: { platform?: string } } })
    .navigator;
  const name = (nav?.userAgentData?.platform || nav?.platform || "").toLowerCase();
  if (name.includes("mac")) return "macos";
  if (name.includes("linux")) return "linux";
  return "windows";
}

function passesGate(): boolean {
  if (!APP_INSIGHTS_CONFIG.ENABLED) return false;
  const rate = APP_INSIGHTS_CONFIG.SAMPLING_RATE;
  return rate >= 1 || Math.random() < rate;
}

async function send(
  eventName: string,
  properties: Record<string, string>,
  measurements: Record<string, number>,
): Promise<void> {
  try {
    if (!passesGate()) return;
    await invoke("track_telemetry_event", { eventName, properties, measurements });
  } catch {
    // Outside the shell, or the command failed: nothing to report to.
  }
}

export function trackAppStart(version: string): Promise<void> {
  return send(
    "app_start",
    { app_version: version, platform: platformName(), timestamp: new Date().toISOString() },
    {},
  );
}

export function trackAppClose(durationMs: number): Promise<void> {
  return send("app_close", { timestamp: new Date().toISOString() }, { session_duration_ms: durationMs });
}
