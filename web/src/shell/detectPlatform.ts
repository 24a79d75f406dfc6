// The one answer to "which platform is this?" for every place of the interface that names it
// (telemetry's `platform`, the comparison request's `platform_os`, the capture engine's choice).
// Linux is named as such: it runs the same WebKit engine as macOS, but reporting it as another
// platform would make every figure that is split by platform wrong.
export type PlatformName = "macos" | "linux" | "windows";

interface NavigatorWithHints {
  platform?: string;
  userAgentData?: { platform?: string };
}

export function detectPlatform(): PlatformName {
  const nav = (globalThis as { navigator?: NavigatorWithHints }).navigator;
  const name = (nav?.userAgentData?.platform || nav?.platform || "").toLowerCase();
  if (name.includes("mac")) return "macos";
  if (name.includes("linux")) return "linux";
  return "windows";
}
