import { describe, expect, it } from "vitest";
import { isAllowedAuthUrl } from "../../../src/features/import/connection";
import { addEntry, logBlock, makeEntry, type ErrorLogEntry } from "../../../src/features/import/errorLog";
import { classifyFailure, extractedImages, frameCount, isConnectionDone } from "../../../src/features/import/extraction";
import { backendAnswer } from "../fakeNativeBridge";

describe("extraction failures", () => {
  const rateLimit = "Rate limited: backend_api_request - please wait 12ms before retrying";
  it.each([
    ["428 with auth_url in body.detail", backendAnswer(428, { detail: { auth_url: "https://d.test/oauth?s=1" } }), { kind: "connect", authUrl: "https://d.test/oauth?s=1" }],
    ["428 with auth_url in body", backendAnswer(428, { auth_url: "https://d.test/a" }), { kind: "connect", authUrl: "https://d.test/a" }],
    ["428 without auth_url", backendAnswer(428, { detail: {} }), { kind: "failed", code: "EXTRACTION_FAILED", shown: '{"detail":{}}', details: undefined }],
    ["403 naming the design account", backendAnswer(403, { detail: { figma_email: "d@x.test" } }), { kind: "reconnect", figmaEmail: "d@x.test", tokenExpired: false }],
    ["401", backendAnswer(401, { detail: "expired" }), { kind: "reconnect", figmaEmail: undefined, tokenExpired: true }],
    [
      "404 with error and error_code (the status wins)",
      backendAnswer(404, { error: "File not found", error_code: "FILE_GONE" }),
      { kind: "failed", code: "RESOURCE_NOT_FOUND", shown: '{"error":"File not found","error_code":"FILE_GONE"}', details: "File not found" },
    ],
    ["400 with error only", backendAnswer(400, { error: "bad link" }), { kind: "failed", code: "API_ERROR", shown: '{"error":"bad link"}', details: "bad link" }],
    ["400 with an AUTH_ code", backendAnswer(400, { error: "no scope", error_code: "AUTH_SCOPE" }), { kind: "failed", code: "AUTH_SCOPE", shown: '{"error":"no scope","error_code":"AUTH_SCOPE"}', details: "no scope" }],
    ["429", backendAnswer(429, "slow down"), { kind: "failed", code: "RATE_LIMITED", shown: "slow down", details: undefined }],
    ["502 with an empty body", backendAnswer(502, ""), { kind: "failed", code: "SERVER_ERROR", shown: backendAnswer(502, ""), details: undefined }],
    ["the rate-limit refusal", rateLimit, { kind: "failed", code: "EXTRACTION_FAILED", shown: rateLimit, details: rateLimit }],
    ["a network failure", "Network error: refused", { kind: "failed", code: "EXTRACTION_FAILED", shown: "Network error: refused", details: "Network error: refused" }],
  ])("%s", (_name, rejection, expected) => {
    expect(classifyFailure(rejection)).toEqual(expected);
  });
});

describe("replies", () => {
  it.each([
    [{ frames: [{}, {}] }, 2],
    [{ frame_count: 3 }, 3],
    [{}, 1],
    [{ frames: [], frame_count: 4 }, 4],
    [null, 1],
  ])("frame count of %j is %i", (body, count) => {
    expect(frameCount(body)).toBe(count);
  });

  it("images are addresses or records with url", () => {
    expect(extractedImages({ images: ["https://a/1.png", { url: "https://a/2.png" }, { name: "x" }] })).toEqual(["https://a/1.png", "https://a/2.png"]);
  });

  it.each([
    [{ status: "connected" }, true],
    [{ oauth_status: "onboarded" }, true],
    [{ status: "active" }, true],
    [{ status: "not_connected", oauth_status: "connected" }, false],
    [null, false],
  ])("status reply %j → done %s", (body, done) => {
    expect(isConnectionDone({ body, headers: {}, status: 200, statusText: "" })).toBe(done);
  });
});

describe("authorisation address", () => {
  it.each([
    ["https://design.example.test/oauth?client_id=c&state=s", true],
    ["https://DESIGN.example.test/oauth", true],
    ["http://design.example.test/oauth", false],
    ["https://design.example.test:8443/oauth", false],
    ["https://design.example.test.evil.test/oauth", false],
    ["https://user:pw@design.example.test/oauth", false],
    ["file:///etc/passwd", false],
    ["smb://design.example.test/share", false],
    ["javascript:alert(1)", false],
    ["not a url", false],
  ])("%s → %s", (url, allowed) => {
    expect(isAllowedAuthUrl(url)).toBe(allowed);
  });

  it("the local build's loopback design tool is allowed over plain http when configured so", () => {
    expect(isAllowedAuthUrl("http://127.0.0.1:47150/oauth?state=s", "http://127.0.0.1:47150")).toBe(true);
    expect(isAllowedAuthUrl("http://127.0.0.1:47151/oauth", "http://127.0.0.1:47150")).toBe(false);
  });
});

describe("error log", () => {
  it("keeps the newest 50, newest first", () => {
    let log: ErrorLogEntry[] = [];
    for (let i = 1; i <= 51; i++) {
      log = addEntry(log, makeEntry({ code: `E${i}`, message: "m", severity: "error", context: {} }));
    }
    expect(log).toHaveLength(50);
    expect(log[0].code).toBe("E51");
    expect(log[49].code).toBe("E2");
    expect(log[0].id).toMatch(/^err-\d+-[0-9a-z]{1,9}$/);
  });

  it("writes the labelled block, leaving out what is absent", () => {
    const at = new Date(Date.UTC(2026, 11, 17, 12, 0, 0));
    const full = makeEntry(
      {
        code: "SERVER_ERROR",
        message: "Figma extraction failed: x",
        severity: "error",
        details: "d",
        context: { operation: "figma_extract", figmaUrl: "https://f/1", userEmail: "a@b.c", requestId: "req-1-abc", duration: 42 },
      },
      at,
    );
    expect(logBlock(full).split("\n").slice(1)).toEqual([
      `Error ID: ${full.id}`,
      "Timestamp: 2026-12-17T12:00:00.000Z",
      "Severity: ERROR",
      "Code: SERVER_ERROR",
      "Message: Figma extraction failed: x",
      "Details: d",
      "Operation: figma_extract",
      "Figma URL: https://f/1",
      "User Email: a@b.c",
      "Request ID: req-1-abc",
      "Duration: 42ms",
    ]);
    expect(logBlock(full)).toContain("ENTERPRISE ERROR LOG");
    const bare = makeEntry({ code: "AUTH_REQUIRED", message: "m", severity: "warning", context: {} }, at);
    expect(logBlock(bare).split("\n").slice(4)).toEqual(["Code: AUTH_REQUIRED", "Message: m", "Operation: unknown"]);
  });
});
