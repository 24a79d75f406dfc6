import { afterEach, describe, expect, it, vi } from "vitest";

type Telemetry = typeof import("../../src/services/telemetry");
type Config = typeof import("../../src/config/appConfig");

async function load(): Promise<Telemetry & { config: Config }> {
  vi.resetModules();
  const config = await import("../../src/config/appConfig");
  return { ...(await import("../../src/services/telemetry")), config };
}

function fakeBridge(answer: () => Promise<unknown> = async () => null) {
  const invoke = vi.fn(answer);
  vi.stubGlobal("__corvanelIpc", { invoke, registerCallback: vi.fn(), unregisterCallback: vi.fn(), deliver: vi.fn() });
  return invoke;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("start and close reports", () => {
  it.each([
    ["Linux x86_64", "linux"],
    ["MacIntel", "macos"],
    ["Win32", "windows"],
  ])("sends app_start with the version, platform %s as %s and the time", async (platform, expected) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.UTC(2026, 0, 2, 3, 4, 5, 6));
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    const invoke = fakeBridge();
    const random = vi.spyOn(Math, "random");
    const { trackAppStart } = await load();
    await trackAppStart("0.1.3");
    expect(invoke).toHaveBeenCalledWith("track_telemetry_event", {
      eventName: "app_start",
      properties: { app_version: "0.1.3", platform: expected, timestamp: "2026-01-02T03:04:05.006Z" },
      measurements: {},
    });
    expect(random).not.toHaveBeenCalled();
  });

  it("sends app_close with the session duration", async () => {
    const invoke = fakeBridge();
    const { trackAppClose } = await load();
    await trackAppClose(1234);
    expect(invoke).toHaveBeenCalledWith("track_telemetry_event", {
      eventName: "app_close",
      properties: { timestamp: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/) },
      measurements: { session_duration_ms: 1234 },
    });
  });

  it("never rejects: without the bridge, or when the command fails", async () => {
    const { trackAppStart, trackAppClose } = await load();
    await expect(trackAppStart("0.1.3")).resolves.toBeUndefined();
    fakeBridge(() => Promise.reject("network down"));
    await expect(trackAppClose(1)).resolves.toBeUndefined();
  });

  it("sends nothing while telemetry is switched off", async () => {
    const invoke = fakeBridge();
    const { trackAppStart, config } = await load();
    config.APP_INSIGHTS_CONFIG.ENABLED = false;
    await trackAppStart("0.1.3");
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    [0.25, 0.1, 1],
    [0.25, 0.3, 0],
  ])("with sampling rate %s sends when the draw %s is below it", async (rate, draw, sends) => {
    const invoke = fakeBridge();
    vi.spyOn(Math, "random").mockReturnValue(draw);
    const { trackAppStart, config } = await load();
    config.APP_INSIGHTS_CONFIG.SAMPLING_RATE = rate;
    await trackAppStart("0.1.3");
    expect(invoke).toHaveBeenCalledTimes(sends);
  });
});
