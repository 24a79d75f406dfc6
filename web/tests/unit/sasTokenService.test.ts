import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backendAnswer, installFakeBridge, tokenReply } from "./fakeNativeBridge";

const bearer = vi.hoisted(() => ({ getBearerToken: vi.fn(async () => "bearer-1") }));
vi.mock("../../src/services/oauthBearerTokenService", () => ({ oauthBearerTokenService: bearer }));

type Module = typeof import("../../src/services/sasTokenService");
type Config = typeof import("../../src/config/appConfig");

const email = "ada@example.com";
const minute = 60_000;

async function load(): Promise<Module & { config: Config }> {
  vi.resetModules();
  const config = await import("../../src/config/appConfig");
  return { ...(await import("../../src/services/sasTokenService")), config };
}

// An issuer that answers every request with the next reply of `replies` (the last one repeats).
function issuer(...replies: (() => unknown)[]) {
  let n = 0;
  return installFakeBridge({
    backend_api_request: () => replies[Math.min(n++, replies.length - 1)](),
  });
}

const ok = (extra: Record<string, unknown> = {}) => () => backendAnswer(200, tokenReply(email, extra));

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.UTC(2026, 11, 17, 12, 0, 0));
  bearer.getBearerToken.mockReset().mockResolvedValue("bearer-1");
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("getSasToken", () => {
  it.each([
    ["", "Email is required to fetch SAS token"],
    ["   ", "Email is required to fetch SAS token"],
    [` ${email}`, "Invalid email format"],
    [`${"a".repeat(243)}@example.com`, "Invalid email format"],
    ["no-at-sign.example.com", "Invalid email format"],
    ["ada@example", "Invalid email format"],
  ])("refuses %j before any request: %s", async (address, text) => {
    const bridge = issuer(ok());
    const { sasTokenService } = await load();
    await expect(sasTokenService.getSasToken(address)).rejects.toThrow(text);
    expect(bridge.count("backend_api_request")).toBe(0);
  });

  it("asks the issuer with the bearer token and caches the reply", async () => {
    const bridge = issuer(ok({ expires_at: "2026-12-17T13:00:00Z" }));
    const { sasTokenService } = await load();
    const reply = await sasTokenService.getSasToken("a.b+c@example.com");
    expect(reply.user_folder).toBe(email);
    expect(bridge.calls[0]).toEqual({
      cmd: "backend_api_request",
      args: {
        url: "https://api.gw.example.test/sas-issuer-backend/generate_sas?email=a.b%2Bc%40example.com",
        method: "GET",
        headers: { Authorization: "Bearer bearer-1", "Content-Type": "application/json" },
        body: null,
      },
    });
    await sasTokenService.getSasToken("a.b+c@example.com");
    expect(bridge.count("backend_api_request")).toBe(1);
  });

  it("without expires_at counts a reply valid for one hour; only ensureFreshToken applies the 15-minute age", async () => {
    const bridge = issuer(ok());
    const { sasTokenService } = await load();
    await sasTokenService.getSasToken(email);
    expect(sasTokenService.getRefreshStatus(email)).toEqual({ needsRefresh: false, ageMs: 0, expiresInMs: 60 * minute });

    vi.setSystemTime(Date.now() + 14 * minute);
    await sasTokenService.ensureFreshToken(email);
    expect(bridge.count("backend_api_request")).toBe(1);

    vi.setSystemTime(Date.now() + 1 * minute); // 15 minutes old, 45 from expiry
    await sasTokenService.getSasToken(email);
    expect(bridge.count("backend_api_request")).toBe(1);
    expect(sasTokenService.hasFreshCache(email)).toBe(false);

    await sasTokenService.ensureFreshToken(email);
    expect(bridge.count("backend_api_request")).toBe(2);
    expect(sasTokenService.getRefreshStatus(email)?.ageMs).toBe(0);
  });

  it("renews five minutes before expiry", async () => {
    const bridge = issuer(ok({ expires_at: "2026-12-17T12:10:00Z" }));
    const { sasTokenService } = await load();
    await sasTokenService.getSasToken(email);
    vi.setSystemTime(Date.UTC(2026, 11, 17, 12, 4, 59, 999));
    await sasTokenService.getSasToken(email);
    await sasTokenService.ensureFreshToken(email);
    expect(bridge.count("backend_api_request")).toBe(1);
    vi.setSystemTime(Date.UTC(2026, 11, 17, 12, 5, 0));
    await sasTokenService.getSasToken(email);
    expect(bridge.count("backend_api_request")).toBe(2);
  });

  it("with an unreadable expires_at never serves getSasToken from the cache, but ensureFreshToken for 15 minutes", async () => {
    const bridge = issuer(ok({ expires_at: "soon" }));
    const { sasTokenService } = await load();
    await sasTokenService.getSasToken(email);
    await sasTokenService.ensureFreshToken(email);
    expect(bridge.count("backend_api_request")).toBe(1);
    await sasTokenService.getSasToken(email);
    expect(bridge.count("backend_api_request")).toBe(2);
    vi.setSystemTime(Date.now() + 15 * minute);
    await sasTokenService.ensureFreshToken(email);
    expect(bridge.count("backend_api_request")).toBe(3);
  });

  it("a 2xx other than 200 fails with the status and logs the status only, never the body", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    issuer(() => backendAnswer(201, tokenReply(email)));
    const { sasTokenService } = await load();
    await expect(sasTokenService.getSasToken(email)).rejects.toThrow("Failed to fetch SAS token: HTTP 201");
    expect(error.mock.calls).toEqual([
      ["[ERROR]", "API returned error:", 201],
      ["[ERROR]", "❌ [SAS Token Service] Backend API returned error:", 201],
    ]);
    expect(JSON.stringify(error.mock.calls)).not.toContain("sig=");
  });

  it.each([
    ["no user_folder", { containers: tokenReply(email).containers }],
    ["empty user_folder", { ...tokenReply(email), user_folder: "" }],
    ["no containers", { user_folder: email }],
    ["empty containers", { user_folder: email, containers: {} }],
    ["no body", null],
  ])("a reply with %s is refused", async (_case, body) => {
    issuer(() => backendAnswer(200, body));
    const { sasTokenService } = await load();
    await expect(sasTokenService.getSasToken(email)).rejects.toThrow(
      "Invalid SAS token response: missing required fields",
    );
    expect(sasTokenService.getCachedResponse(email)).toBeNull();
  });

  it("passes the command's rejection and the bearer failure through unchanged", async () => {
    const limited = "Rate limited: backend_api_request - please wait 12ms before retrying";
    issuer(() => Promise.reject(limited));
    const { sasTokenService } = await load();
    await expect(sasTokenService.getSasToken(email)).rejects.toBe(limited);

    const auth = new Error("Authentication required. Please log in to access the backend API.");
    bearer.getBearerToken.mockRejectedValueOnce(auth);
    await expect(sasTokenService.getSasToken(email)).rejects.toBe(auth);
  });

  it.each([
    ["", "Backend API URL not configured"],
    ["http://api.gw.example.test", "Backend API URL is not from an allowed domain"],
    ["https://evil.example.test", "Backend API URL is not from an allowed domain"],
    ["https://gw.example.test.evil.test", "Backend API URL is not from an allowed domain"],
    ["not a url", "Backend API URL is not from an allowed domain"],
    ["http://127.0.0.1:47110", null],
    ["http://localhost:8080", null],
    ["https://gw.example.test", null],
    ["https://eu.API.gw.example.test", null],
  ])("backend base URL %j: %s", async (base, text) => {
    const bridge = issuer(ok());
    const { sasTokenService, config } = await load();
    config.BACKEND_CONFIG.BASE_URL = base;
    const outcome = sasTokenService.getSasToken(email);
    if (text === null) {
      await expect(outcome).resolves.toMatchObject({ user_folder: email });
      expect(String(bridge.calls[0].args.url)).toBe(`${base}/sas-issuer-backend/generate_sas?email=ada%40example.com`);
    } else {
      await expect(outcome).rejects.toThrow(text);
      expect(bridge.count("backend_api_request")).toBe(0);
    }
  });
});

describe("refresh and timer", () => {
  it("renews every 15 minutes, tells listeners in order past one that throws, and stops on clearCache", async () => {
    const bridge = issuer(ok());
    const { sasTokenService } = await load();
    const heard: string[] = [];
    sasTokenService.onRefresh((e) => heard.push(`first ${e}`));
    sasTokenService.onRefresh(() => {
      throw new Error("listener broke");
    });
    const off = sasTokenService.onRefresh((e) => heard.push(`third ${e}`));

    await sasTokenService.getSasToken(email);
    await vi.advanceTimersByTimeAsync(15 * minute);
    expect(bridge.count("backend_api_request")).toBe(2);
    expect(heard).toEqual([`first ${email}`, `third ${email}`]);

    off();
    await vi.advanceTimersByTimeAsync(15 * minute);
    expect(bridge.count("backend_api_request")).toBe(3);
    expect(heard).toEqual([`first ${email}`, `third ${email}`, `first ${email}`]);

    sasTokenService.clearCache();
    expect(sasTokenService.getCachedResponse(email)).toBeNull();
    await vi.advanceTimersByTimeAsync(60 * minute);
    expect(bridge.count("backend_api_request")).toBe(3);
  });

  it("a failed refresh leaves no entry; the timer keeps running and recovers", async () => {
    let fail = false;
    const bridge = issuer(() => (fail ? Promise.reject("HTTP 503") : backendAnswer(200, tokenReply(email))));
    const { sasTokenService } = await load();
    await sasTokenService.getSasToken(email);
    fail = true;
    await expect(sasTokenService.refreshToken(email)).rejects.toBe("HTTP 503");
    expect(sasTokenService.getCachedResponse(email)).toBeNull();
    expect(sasTokenService.getRefreshStatus(email)).toBeNull();

    await vi.advanceTimersByTimeAsync(15 * minute); // the tick fails too
    fail = false;
    await vi.advanceTimersByTimeAsync(15 * minute);
    expect(bridge.count("backend_api_request")).toBe(4);
    expect(sasTokenService.getCachedResponse(email)?.user_folder).toBe(email);
  });

  it("clearCache(email) forgets only that address", async () => {
    installFakeBridge({
      backend_api_request: (args) => {
        const who = decodeURIComponent(String(args.url).split("email=")[1]);
        return backendAnswer(200, tokenReply(who));
      },
    });
    const { sasTokenService } = await load();
    await sasTokenService.getSasToken(email);
    await sasTokenService.getSasToken("bob@example.com");
    sasTokenService.clearCache(email);
    expect(sasTokenService.getCachedResponse(email)).toBeNull();
    expect(sasTokenService.getCachedResponse("bob@example.com")?.user_folder).toBe("bob@example.com");
  });
});
