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

describe("the eight reports", () => {
  const kTime = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

  it.each([
    ["trackUserLogin", ["oid-1", "ciam"], "user_login", { user_id: "oid-1", auth_method: "ciam" }, {}],
    ["trackUserLogout", ["oid-1"], "user_logout", { user_id: "oid-1" }, {}],
    ["trackWebCapture", ["https://user@Example.com:8080/p?q", true, 1500], "web_capture", { url_domain: "example.com", success: "true" }, { duration_ms: 1500 }],
    ["trackWebCapture", ["https://example.com/", false], "web_capture", { url_domain: "example.com", success: "false" }, {}],
    ["trackFigmaExtract", ["https://design.example/file/x", 0, false], "figma_extract", { project_name: "https://design.example/file/x", success: "false" }, { frame_count: 0 }],
    ["trackComparison", ["design.png", "capture.png", 42], "comparison", { figma_file: "design.png", web_file: "capture.png" }, { duration_ms: 42 }],
    ["trackComparison", ["design.png", "capture.png"], "comparison", { figma_file: "design.png", web_file: "capture.png" }, {}],
  ] as const)("%s(%j) sends %s", async (fn, args, eventName, properties, measurements) => {
    const invoke = fakeBridge();
    const t = await load();
    await (t[fn] as (...a: unknown[]) => Promise<void>)(...args);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith("track_telemetry_event", {
      eventName,
      properties: { ...properties, timestamp: expect.stringMatching(kTime) },
      measurements,
    });
  });

  it.each([
    ["with a stack and a context", Object.assign(new TypeError("bad"), { stack: "TypeError: bad\n  at x" }), "logout", "TypeError: bad\n  at x", "logout"],
    ["without a stack or a context", Object.assign(new Error("boom"), { stack: undefined }), undefined, "", "unknown"],
  ])("trackError %s", async (_name, error, context, stack, sentContext) => {
    const invoke = fakeBridge();
    const { trackError } = await load();
    await trackError(error as Error, context);
    expect(invoke).toHaveBeenCalledWith("track_telemetry_exception", {
      message: (error as Error).message,
      stack,
      properties: { context: sentContext, error_name: (error as Error).name, timestamp: expect.stringMatching(kTime) },
    });
  });

  it.each([
    ["trackWebCapture with an address without a scheme", (t: Telemetry) => t.trackWebCapture("example.com", true)],
    ["trackError without an error object", (t: Telemetry) => t.trackError("just text" as unknown as Error)],
  ])("%s rejects and sends nothing", async (_name, call) => {
    const invoke = fakeBridge();
    const t = await load();
    await expect(call(t)).rejects.toThrow();
    expect(invoke).not.toHaveBeenCalled();
  });

  it("resolves when the command fails", async () => {
    fakeBridge(() => Promise.reject("refused"));
    const { trackError, trackUserLogin } = await load();
    await expect(trackUserLogin("u", "m")).resolves.toBeUndefined();
    await expect(trackError(new Error("x"))).resolves.toBeUndefined();
  });
});

describe("the gate", () => {
  type Case = { name: string; enabled?: boolean; events?: Record<string, boolean>; rate?: number; draw?: number; sent: string[] };
  const all = ["app_start", "app_close", "user_login", "user_logout", "web_capture", "figma_extract", "comparison", "exception"];
  const cases: Case[] = [
    { name: "everything on", sent: all },
    { name: "ENABLED false", enabled: false, sent: [] },
    { name: "WEB_CAPTURE off", events: { WEB_CAPTURE: false }, sent: all.filter((e) => e !== "web_capture") },
    { name: "ERRORS off", events: { ERRORS: false }, sent: all.filter((e) => e !== "exception") },
    { name: "a missing switch counts as off", events: { USER_LOGIN: undefined as unknown as boolean }, sent: all.filter((e) => e !== "user_login") },
    { name: "rate 0.25, draw 0.2", rate: 0.25, draw: 0.2, sent: all },
    { name: "rate 0.25, draw 0.3", rate: 0.25, draw: 0.3, sent: [] },
    { name: "rate 0", rate: 0, draw: 0, sent: [] },
  ];

  it.each(cases)("$name", async ({ enabled, events, rate, draw, sent }) => {
    const invoke = fakeBridge();
    if (draw !== undefined) vi.spyOn(Math, "random").mockReturnValue(draw);
    const t = await load();
    if (enabled !== undefined) t.config.APP_INSIGHTS_CONFIG.ENABLED = enabled;
    if (rate !== undefined) t.config.APP_INSIGHTS_CONFIG.SAMPLING_RATE = rate;
    Object.assign(t.config.APP_INSIGHTS_CONFIG.TRACK_EVENTS, events ?? {});
    await t.trackAppStart("0.1.3");
    await t.trackAppClose(1);
    await t.trackUserLogin("u", "m");
    await t.trackUserLogout("u");
    await t.trackWebCapture("https://example.com", true);
    await t.trackFigmaExtract("p", 1, true);
    await t.trackComparison("a", "b");
    await t.trackError(new Error("e"));
    const seen = invoke.mock.calls.map((c) => {
      const [cmd, args] = c as unknown as [string, { eventName?: string }];
      return cmd === "track_telemetry_exception" ? "exception" : args.eventName;
    });
    expect(seen).toEqual(sent);
  });

  it("draws afresh for every call", async () => {
    const invoke = fakeBridge();
    vi.spyOn(Math, "random").mockReturnValueOnce(0.1).mockReturnValueOnce(0.9).mockReturnValueOnce(0.1);
    const t = await load();
    t.config.APP_INSIGHTS_CONFIG.SAMPLING_RATE = 0.5;
    for (let i = 0; i < 3; i++) await t.trackUserLogout("u");
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});

