import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FigmaExtractor } from "../../../src/features/import";
import { sasTokenService } from "../../../src/services/sasTokenService";
import { backendAnswer, installFakeBridge, tokenReply, type CommandHandler } from "../fakeNativeBridge";
import { advance, email, fakeImages, renderStep, seen, telemetryEvents, telemetryHandlers, useFakeClock } from "./workflowHarness";

// Only the step reloads from storage before asking: its attempts are counted there, and fail there.
const bearer = vi.hoisted(() => ({ failures: 0, calls: 0 }));
vi.mock("../../../src/services/oauthBearerTokenService", () => ({
  oauthBearerTokenService: {
    reloadFromStorage: async () => {
      bearer.calls++;
      if (bearer.failures > 0) {
        bearer.failures--;
        throw new Error("Authentication required. Please log in to access the backend API.");
      }
      return true;
    },
    getBearerToken: async () => "bearer-1",
  },
}));
const recovery = vi.hoisted(() => ({ marks: [] as string[], receiver: null as null | ((s: string) => void) }));
vi.mock("../../../src/services/sessionRecoveryService", () => ({
  sessionRecoveryService: {
    markActive: () => recovery.marks.push("active"),
    markExpired: () => recovery.marks.push("expired"),
    onStateChange: (receiver: (s: string) => void) => {
      recovery.receiver = receiver;
      return () => (recovery.receiver = null);
    },
  },
}));

const frameLink = "https://www.figma.com/design/abc/Home?node-id=1-2";
const authUrl = "https://design.example.test/oauth?client_id=c&state=s1";
const base = "https://api.gw.example.test";

type Reply = () => unknown;

/** A backend whose extraction and status answers follow scripts; the last answer repeats. */
function mount(script: { extract?: Reply[]; status?: Reply[]; list?: CommandHandler; shellOpen?: CommandHandler } = {}, props = {}) {
  const extract = [...(script.extract ?? [() => backendAnswer(200, { frame_count: 2 })])];
  const status = [...(script.status ?? [() => backendAnswer(200, { status: "connected" })])];
  const next = (queue: Reply[]) => (queue.length > 1 ? queue.shift()! : queue[0])();
  const bridge = installFakeBridge({
    backend_api_request: (a) => {
      const url = String(a.url);
      if (url.includes("/generate_sas")) return backendAnswer(200, tokenReply(email));
      if (url === `${base}/extract_figma`) return next(extract);
      if (url.startsWith(`${base}/oauth/status/`)) return next(status);
      if (url.startsWith(`${base}/oauth/revoke/`)) return backendAnswer(200, { status: "revoked" });
      return expect.fail(`unexpected backend address ${url}`);
    },
    list_blobs_detailed:
      script.list ??
      (() => [
        { contentType: "image/png", etag: "1", lastModified: "Thu, 17 Dec 2026 10:00:00 GMT", name: `${email}/home/FRAME.PNG`, size: 4096, url: "https://img.test/FRAME.PNG" },
        { contentType: "image/webp", etag: "2", lastModified: "Thu, 17 Dec 2026 11:00:00 GMT", name: `${email}/home/frame.webp`, size: 4096, url: "https://img.test/frame.webp" },
        { contentType: "image/png", etag: "3", lastModified: "Thu, 17 Dec 2026 09:00:00 GMT", name: `${email}/home/broken.png`, size: 4096, url: "https://img.test/broken.png" },
      ]),
    shell_open: script.shellOpen ?? (() => null),
    ...telemetryHandlers,
  });
  const onBack = vi.fn();
  renderStep(<FigmaExtractor userEmail={email} onNavigateBack={onBack} onNavigateNext={() => {}} {...props} />);
  const backend = (pathStart: string) =>
    bridge.calls.filter((c) => c.cmd === "backend_api_request" && String(c.args.url).startsWith(`${base}${pathStart}`));
  return { ...bridge, backend };
}

function extract(link = frameLink) {
  fireEvent.change(screen.getByRole("textbox", { name: "Figma frame link" }), { target: { value: link } });
  fireEvent.click(screen.getByRole("button", { name: "Import Figma Frame" }));
}

const logCodes = () => [...document.querySelectorAll("[data-error-code]")].map((e) => e.getAttribute("data-error-code"));
const dialog = () => screen.queryByRole("dialog");

// Each case renders a whole step; under a full parallel run the first one also pays for loading it.
vi.setConfig({ testTimeout: 20_000 });

beforeEach(() => {
  useFakeClock();
  fakeImages();
  bearer.failures = 0;
  bearer.calls = 0;
  recovery.marks = [];
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  sasTokenService.clearCache();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("extraction", () => {
  it("posts the link with the user, reports the frames and reloads the library past its cache", async () => {
    const { backend, calls, count } = mount({ extract: [() => backendAnswer(200, { frame_count: 3, images: [] })] });
    await advance(0);
    expect(recovery.marks).toEqual(["active"]);
    const listings = count("list_blobs_detailed");
    extract(`  ${frameLink} `);
    await advance(0);
    expect(backend("/extract_figma").map((c) => c.args)).toEqual([
      {
        url: `${base}/extract_figma`,
        method: "POST",
        headers: { Authorization: "Bearer bearer-1", "Content-Type": "application/json" },
        body: `{"file_url":"${frameLink}","details":false,"appUser":"${email}"}`,
      },
    ]);
    expect(telemetryEvents(calls)).toEqual([
      ["figma_extract", expect.objectContaining({ project_name: frameLink, success: "true" }), { frame_count: 3 }],
    ]);
    // A listing made a moment ago would hide the new frames: every reload goes past the cache.
    expect(count("list_blobs_detailed")).toBe(listings + 1);
    expect(screen.queryByRole("region", { name: "Latest Extraction" })).toBeNull();
  });

  it.each([
    ["a 404 with error and error_code", () => Promise.reject(backendAnswer(404, { error: "File not found", error_code: "X" })), "RESOURCE_NOT_FOUND", "File not found"],
    ["a 502", () => Promise.reject(backendAnswer(502, { detail: "bad gateway" })), "SERVER_ERROR", "The extraction request failed after 0ms. Please check the Figma URL and try again."],
    ["a network failure", () => Promise.reject("Network error: refused"), "EXTRACTION_FAILED", "Network error: refused"],
  ])("%s is recorded in the log and the latest extraction, and reported", async (_n, reply, code, details) => {
    const { calls } = mount({ extract: [reply] });
    await advance(0);
    extract();
    await advance(0);
    expect(logCodes()).toEqual([code]);
    const log = screen.getByRole("complementary", { name: "Error Log" });
    expect(within(log).getByText(details)).toBeTruthy();
    expect(within(log).getByText("ERROR")).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "Latest Extraction" })).getByText("ERROR")).toBeTruthy();
    expect(telemetryEvents(calls)).toEqual([["figma_extract", expect.objectContaining({ success: "false" }), { frame_count: 0 }]]);
    expect(console.error).toHaveBeenCalledWith("[ERROR]", expect.stringContaining(`Code: ${code}`));
    fireEvent.click(within(log).getByText("Clear All"));
    expect(screen.queryByRole("complementary", { name: "Error Log" })).toBeNull();
  });

  it("a rate-limit refusal is waited out once; a second refusal is recorded with the text as details", async () => {
    const limited = () => Promise.reject("Rate limited: backend_api_request - please wait 30ms before retrying");
    const { backend } = mount({ extract: [limited, () => backendAnswer(200, {}), limited] });
    await advance(0);
    extract();
    await advance(100);
    expect(backend("/extract_figma")).toHaveLength(2);
    expect(logCodes()).toEqual([]);
    extract();
    await advance(100);
    expect(backend("/extract_figma")).toHaveLength(4);
    expect(logCodes()).toEqual(["EXTRACTION_FAILED"]);
    expect(screen.getByText("Rate limited: backend_api_request - please wait 30ms before retrying", { selector: "p.line-clamp-2" })).toBeTruthy();
  });

  it("an empty link is a validation warning; no user asks for a login or records it", async () => {
    mount();
    await advance(0);
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Figma frame link" }), { key: "Enter" });
    expect(logCodes()).toEqual(["VALIDATION_ERROR"]);
    expect(screen.getByText("WARNING")).toBeTruthy();
    cleanup();
    const onLoginRequired = vi.fn();
    mount({}, { userEmail: null, onLoginRequired });
    await advance(0);
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Figma frame link" }), { key: "Enter" });
    expect(onLoginRequired).toHaveBeenCalledTimes(1);
    expect(logCodes()).toEqual([]);
    cleanup();
    mount({}, { userEmail: null });
    await advance(0);
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Figma frame link" }), { key: "Enter" });
    expect(logCodes()).toEqual(["AUTH_REQUIRED"]);
  });
});

describe("connection", () => {
  const connectFirst = () => Promise.reject(backendAnswer(428, { detail: { message: "Connect", auth_url: authUrl } }));

  it("a first connection opens the browser, polls until connected, closes and extracts again without a click", async () => {
    const { backend, calls } = mount({
      extract: [connectFirst, () => backendAnswer(200, { frames: [{}] })],
      status: [() => backendAnswer(200, { status: "pending" }), () => backendAnswer(200, { status: "connected" })],
    });
    await advance(0);
    extract();
    await advance(0);
    expect(within(dialog()!).getByText("Connect to Figma")).toBeTruthy();
    expect(within(dialog()!).getByText("First-time setup")).toBeTruthy();
    expect(within(dialog()!).getByText("Waiting for authentication...")).toBeTruthy();
    expect(calls.filter((c) => c.cmd === "shell_open").map((c) => c.args)).toEqual([{ path: authUrl }]);
    expect(screen.getByText("Connecting to Figma...")).toBeTruthy();
    expect(backend("/oauth/status/")[0].args.url).toBe(`${base}/oauth/status/ada%40example.com`);
    await advance(2000);
    expect(dialog()).toBeNull();
    expect(backend("/extract_figma")).toHaveLength(2);
    expect(backend("/oauth/status/")).toHaveLength(2);
    await advance(5000);
    expect(backend("/extract_figma")).toHaveLength(2);
  });

  it("a reconnection names the design account, drops the connection before asking again; Cancel ends the wait", async () => {
    const { backend, calls } = mount({
      extract: [() => Promise.reject(backendAnswer(403, { detail: { figma_email: "designer@d.test" } })), connectFirst],
      status: [() => backendAnswer(200, { status: "not_connected" })],
    });
    await advance(0);
    extract();
    await advance(0);
    expect(within(dialog()!).getByText("Reconnect to Figma")).toBeTruthy();
    expect(
      screen.getByText("Your Figma connection needs to be refreshed. This file was shared with designer@d.test. Please reconnect to continue."),
    ).toBeTruthy();
    const order = calls.filter((c) => c.cmd === "backend_api_request" && !String(c.args.url).includes("generate_sas"));
    expect(order.map((c) => `${c.args.method} ${String(c.args.url).replace(base, "")}`).slice(0, 4)).toEqual([
      "POST /extract_figma",
      "DELETE /oauth/revoke/ada%40example.com",
      "POST /extract_figma",
      "GET /oauth/status/ada%40example.com",
    ]);
    expect(calls.filter((c) => c.cmd === "shell_open")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    const polls = backend("/oauth/status/").length;
    await advance(10_000);
    expect(backend("/oauth/status/")).toHaveLength(polls);
    expect(dialog()).toBeNull();
    expect(logCodes()).toEqual(["RECONNECT_INCOMPLETE"]);
  });

  it("a 401 reconnects with the token-expired text; a refusal without a new address is RECONNECT_FAILED", async () => {
    mount({ extract: [() => Promise.reject(backendAnswer(401, {})), () => Promise.reject(backendAnswer(500, "oops"))] });
    await advance(0);
    extract();
    await advance(0);
    expect(screen.getByText("Reconnecting to Figma (token expired)...")).toBeTruthy();
    expect(logCodes()).toEqual(["RECONNECT_FAILED"]);
    expect(dialog()).toBeNull();
  });

  it("a wait that never sees the connection gives up after five minutes with OAUTH_INCOMPLETE", async () => {
    const { backend } = mount({ extract: [connectFirst], status: [() => backendAnswer(200, { status: "pending" })] });
    await advance(0);
    extract();
    await advance(0);
    await advance(299_000);
    expect(logCodes()).toEqual([]);
    await advance(2000);
    expect(logCodes()).toEqual(["OAUTH_INCOMPLETE"]);
    // One request every 2 s from 0 to 298 s.
    expect(backend("/oauth/status/").length).toBe(150);
    expect(screen.getByText("Browser opened")).toBeTruthy();
  });

  it("an authorisation address off the design tool's origin is never opened", async () => {
    const { calls } = mount({ extract: [() => Promise.reject(backendAnswer(428, { auth_url: "file:///etc/passwd" }))] });
    await advance(0);
    extract();
    await advance(0);
    expect(calls.filter((c) => c.cmd === "shell_open")).toEqual([]);
    expect(logCodes()).toEqual(["OAUTH_INCOMPLETE"]);
    expect(dialog()).toBeNull();
  });

  it("coming back to the window retries the pending link 1.5 s later; Open Browser Again opens it again", async () => {
    const { backend, calls } = mount({
      extract: [connectFirst, () => backendAnswer(200, {})],
      status: [() => backendAnswer(200, { status: "pending" })],
    });
    await advance(0);
    extract();
    await advance(0);
    fireEvent.click(screen.getByRole("button", { name: "Open Browser Again" }));
    await advance(0);
    expect(calls.filter((c) => c.cmd === "shell_open")).toHaveLength(2);
    act(() => void window.dispatchEvent(new Event("focus")));
    await advance(1499);
    expect(backend("/extract_figma")).toHaveLength(1);
    await advance(1);
    expect(backend("/extract_figma")).toHaveLength(2);
    await advance(300_000);
    // The retry overtook the wait: no incomplete connection is recorded, and no third extraction.
    expect(logCodes()).toEqual([]);
    expect(backend("/extract_figma")).toHaveLength(2);
  });
});

describe("token", () => {
  it("three failed attempts 1 s and 2 s apart end in 'Auth error' with Retry, and the session marked expired", async () => {
    bearer.failures = 3;
    mount();
    await advance(0);
    expect(screen.getByText("Authenticating...")).toBeTruthy();
    await advance(2999);
    expect(bearer.calls).toBe(2);
    await advance(1);
    expect(bearer.calls).toBe(3);
    expect(screen.getByText(/Auth error/)).toBeTruthy();
    expect(recovery.marks).toEqual(["expired"]);
    expect((screen.getByRole("button", { name: "Import Figma Frame" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await advance(0);
    expect(screen.queryByText(/Auth error/)).toBeNull();
    expect(recovery.marks).toEqual(["expired", "active"]);
    act(() => recovery.receiver?.("recovering"));
    expect(screen.getByText("Authenticating...")).toBeTruthy();
  });
});

describe("frame library", () => {
  it("shows images only, chooses a frame into the selection, and a frame whose image fails sets nothing", async () => {
    mount();
    await advance(0);
    const cards = screen.getAllByRole("button", { pressed: false }).map((b) => b.getAttribute("data-image"));
    expect(cards).toEqual([`${email}/home/FRAME.PNG`, `${email}/home/broken.png`]);
    expect(screen.getByRole("button", { name: /FRAME\.PNG/ }).textContent).toBe("FRAME.PNGFigma frame800×600px4KB");
    const next = screen.getByRole("button", { name: "Next step" }) as HTMLButtonElement;
    expect(next.disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: /broken\.png/ }));
    await advance(0);
    expect(seen.ctx?.selectedFigmaImagePath).toBeNull();
    expect(console.error).toHaveBeenCalledWith("[ERROR]", "Failed to load image dimensions:", expect.any(Error));
    fireEvent.click(screen.getByRole("button", { name: /FRAME\.PNG/ }));
    await advance(0);
    expect(seen.ctx?.selectedFigmaImagePath).toBe(`figma-extracts/${email}/home/FRAME.PNG`);
    expect([seen.ctx?.selectedImageWidth, seen.ctx?.selectedImageHeight]).toEqual([800, 600]);
    expect(next.disabled).toBe(false);
  });

  it("an empty library shows the sharing guide; the help window copies the address and says so for 2 s", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    mount({ list: () => [] });
    await advance(0);
    expect(screen.getByText("Paste the link in the field above and we'll do the rest.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "How to share a Figma link?" }));
    const help = screen.getByRole("dialog", { name: "How to share a Figma link?" });
    fireEvent.click(within(help).getByTitle("Click to copy email"));
    expect(writeText).toHaveBeenCalledWith("frames@design.example.test");
    expect(within(help).getByText("Copied!")).toBeTruthy();
    await advance(2000);
    expect(within(help).getByText("frames@design.example.test")).toBeTruthy();
  });
});
