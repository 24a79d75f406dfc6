import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CompareLayouts } from "../../../src/features/compare";
import { comparisonErrorText, nameError, resolveBlobPath } from "../../../src/features/compare/request";
import { backendAnswer, installFakeBridge, type CommandHandler } from "../fakeNativeBridge";
import { advance, email, pretendLinux, record, renderStep, telemetryErrors, telemetryEvents, telemetryHandlers, useFakeClock } from "./workflowHarness";

const bearer = vi.hoisted(() => ({ get: async (): Promise<string> => "bearer-1" }));
vi.mock("../../../src/services/oauthBearerTokenService", () => ({
  oauthBearerTokenService: { getBearerToken: () => bearer.get() },
}));

const design = `${email}/home/frame 1.png`;
const capture = `${email}/1765972800000_example.com.png`;
const chosen = {
  selectedFigmaImagePath: `figma-extracts/${design}`,
  selectedFigmaImageMetadata: record(design),
  selectedWebCaptureImagePath: `web-extracts/${capture}`,
  selectedWebCaptureImageMetadata: record(capture, 1440, 3200),
};
const current = { status: "success", comparison_id: "home-1", blob_prefix: `${email}/home-1/`, api_version: "v1" };

function mount(compare: CommandHandler, selection = chosen) {
  const bridge = installFakeBridge({ backend_api_request: compare, ...telemetryHandlers });
  const onResults = vi.fn();
  renderStep(<CompareLayouts userEmail={email} onNavigateBack={() => {}} onNavigateToResults={onResults} />, selection);
  return { ...bridge, onResults };
}

function typeName(text: string) {
  fireEvent.change(screen.getByRole("textbox", { name: "Comparison name" }), { target: { value: text } });
}

const compareButton = () => screen.getByRole("button", { name: /Compare Layouts|Comparing/ }) as HTMLButtonElement;
const shownError = () => document.querySelector("[data-comparison-error]")?.textContent;
const rejectWith = (status: number, body: unknown) => () => Promise.reject(backendAnswer(status, body));

// Each case renders a whole step; under a full parallel run the first one also pays for loading it.
vi.setConfig({ testTimeout: 20_000 });

beforeEach(() => {
  useFakeClock();
  pretendLinux();
  sessionStorage.clear();
  bearer.get = async () => "bearer-1";
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("name rule", () => {
  it.each([
    ["", ""],
    ["Home page v2", ""],
    ["a & b (1), #3 @x - y_z.!", ""],
    ["50%", "Only letters, numbers, spaces, and - _ . , ! @ # & ( ) are allowed."],
    ["a/b", "Only letters, numbers, spaces, and - _ . , ! @ # & ( ) are allowed."],
    ["café", "Only letters, numbers, spaces, and - _ . , ! @ # & ( ) are allowed."],
  ])("%j → %j", (name, error) => {
    expect(nameError(name)).toBe(error);
  });

  it("a name of spaces leaves the button disabled; a refused character shows the rule and disables it", () => {
    mount(() => expect.fail("nothing may be sent"));
    typeName("   ");
    expect(compareButton().disabled).toBe(true);
    typeName("50%");
    expect(screen.getByText("Only letters, numbers, spaces, and - _ . , ! @ # & ( ) are allowed.")).toBeTruthy();
    expect(compareButton().disabled).toBe(true);
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Comparison name" }), { key: "Enter" });
    typeName("ok");
    expect(compareButton().disabled).toBe(false);
  });
});

describe("path resolution", () => {
  it.each([
    ["figma-extracts/a/b.png", null, "figma-extracts/a/b.png"],
    ["comparisons-done/x/y.json", null, "comparisons-done/x/y.json"],
    ["a/figma-frame.png", null, "figma-extracts/a/figma-frame.png"],
    ["a/frame.png", "a/frame.png", "figma-extracts/a/frame.png"],
    ["a/page.png", "a/frame.png", "web-extracts/a/page.png"],
    ["web-extractsX/page.png", null, "web-extracts/web-extractsX/page.png"],
  ])("%s → %s", (path, designPath, expected) => {
    expect(resolveBlobPath(path, designPath)).toBe(expected);
  });
});

describe("request and reply", () => {
  it("sends one POST with the form-encoded query and only the Authorization header, keeps the reply and hands it on", async () => {
    const { calls, onResults } = mount(() => backendAnswer(200, current));
    typeName("  a & b  ");
    fireEvent.click(compareButton());
    await advance(0);
    const sent = calls.filter((c) => c.cmd === "backend_api_request");
    expect(sent).toHaveLength(1);
    expect(sent[0].args).toEqual({
      url:
        "https://api.gw.example.test/corvanel-backend-v1/v1/compare_items?" +
        "expected_blob_path=figma-extracts%2Fada%40example.com%2Fhome%2Fframe+1.png" +
        "&delivered_blob_path=web-extracts%2Fada%40example.com%2F1765972800000_example.com.png" +
        "&appUser=ada%40example.com&platform_os=linux&comparison_name=a+%26+b",
      method: "POST",
      headers: { Authorization: "Bearer bearer-1" },
      body: null,
    });
    expect(onResults).toHaveBeenCalledWith(current);
    expect(JSON.parse(sessionStorage.getItem("compareItemsResponse")!)).toEqual(current);
    expect(telemetryEvents(calls)).toEqual([
      ["comparison", expect.objectContaining({ figma_file: "frame 1.png", web_file: "1765972800000_example.com.png" }), { duration_ms: 0 }],
    ]);
  });

  it("a new attempt removes the held reply until its own reply arrives; a legacy reply without a folder opens as 'legacy'", async () => {
    let release: (text: string) => void = () => {};
    const { onResults } = mount(() => new Promise<string>((resolve) => (release = resolve)));
    sessionStorage.setItem("compareItemsResponse", JSON.stringify(current));
    typeName("second");
    fireEvent.click(compareButton());
    await advance(0);
    expect(sessionStorage.getItem("compareItemsResponse")).toBeNull();
    expect(compareButton().textContent).toContain("Comparing...");
    release(backendAnswer(200, { status: "done" }));
    await advance(0);
    expect(onResults).toHaveBeenCalledWith({ status: "success", comparison_id: "legacy", blob_prefix: "", api_version: "legacy" });
    expect(JSON.parse(sessionStorage.getItem("comparisonResult")!)).toEqual({ status: "done" });
    expect(sessionStorage.getItem("compareItemsResponse")).toBeNull();
  });

  it("a reply read back from session storage hides the help box after a reload", () => {
    sessionStorage.setItem("compareItemsResponse", JSON.stringify(current));
    mount(() => expect.fail("nothing may be sent"), {} as typeof chosen);
    expect(screen.queryByText("How to compare layouts?")).toBeNull();
    expect(screen.getByText("No Figma image selected")).toBeTruthy();
    expect(screen.getByText("No web capture selected")).toBeTruthy();
  });

  it("without a selection the help box shows the three steps", () => {
    mount(() => expect.fail("nothing may be sent"), {} as typeof chosen);
    expect(screen.getByText("How to compare layouts?")).toBeTruthy();
    expect(screen.getByText('Click "Compare Layouts" and our AI will detect all layout differences.')).toBeTruthy();
  });

  it("shows both chosen images with their names and sizes", () => {
    mount(() => expect.fail("nothing may be sent"));
    expect(screen.getByAltText("Selected Figma design").getAttribute("src")).toBe(`https://img.test/${design}`);
    expect(screen.getByText("1440 × 900px")).toBeTruthy();
    expect(screen.getByText("frame 1.png")).toBeTruthy();
    expect(screen.getByText("1440 × 3200px")).toBeTruthy();
  });

  it("a bearer token that cannot be had ends in the authentication text with its details, and nothing is sent", async () => {
    bearer.get = async () => {
      throw new Error("Authentication required. Please log in to access the backend API.");
    };
    const { calls } = mount(() => expect.fail("nothing may be sent"));
    typeName("x");
    fireEvent.click(compareButton());
    await advance(0);
    expect(shownError()).toBe(
      "Authentication failed.\n\nYour session may have expired. Please log out and log in again.\n\nDetails: Authentication required. Please log in to access the backend API.",
    );
    expect(calls.filter((c) => c.cmd === "backend_api_request")).toHaveLength(0);
  });
});

const kUnavailable =
  "The analysis service is temporarily unavailable. This can happen when the service is starting up (cold start) or is experiencing high load.\n\n" +
  "Please wait 30-60 seconds and try again. If the problem persists, the backend service may need attention.";

describe("error table", () => {
  const listDetail = backendAnswer(422, { detail: [{ loc: ["query", "appUser"], msg: "field required" }] });
  it.each([
    [
      "401 naming the subscription key",
      backendAnswer(401, { message: "Missing subscription key" }),
      "API Configuration Error\n\nThe backend API requires a subscription key. Please contact support - the API Management configuration needs to be updated for the new compare_items endpoint.",
    ],
    ["500 whose detail holds 503", backendAnswer(500, { detail: "upstream answered 503" }), kUnavailable],
    [
      "500 without detail",
      backendAnswer(500, {}),
      "The backend service encountered an error.\n\nAn internal server error occurred. Please try again later.",
    ],
    ["500 with a detail", backendAnswer(500, { detail: "disk full" }), "The backend service encountered an error.\n\ndisk full"],
    [
      "401 with a message",
      backendAnswer(401, { message: "token expired" }),
      "Authentication failed.\n\nYour session may have expired. Please log out and log in again. (Status: 401, Message: token expired)",
    ],
    [
      "403 with an empty message",
      backendAnswer(403, { message: "" }),
      "Authentication failed.\n\nYour session may have expired. Please log out and log in again. (Status: 403, Message: No details)",
    ],
    [
      "a detail naming a time-out",
      backendAnswer(504, { detail: "Gateway TIMEOUT after 300 s" }),
      "The analysis request timed out.\n\nThe image analysis is taking longer than expected. Please try with smaller images or try again later.",
    ],
    ["422 with a text detail", backendAnswer(422, { detail: "expected_blob_path not found" }), "expected_blob_path not found"],
    ["422 with a list detail", listDetail, listDetail],
    ["400 without detail", backendAnswer(400, { message: "bad" }), "Failed to compare images"],
    ["a network failure", "Network error: connection refused", "Network error: connection refused"],
    [
      "the rate-limit refusal",
      "Rate limited: backend_api_request - please wait 37ms before retrying",
      "Rate limited: backend_api_request - please wait 37ms before retrying",
    ],
  ])("%s", (_name, rejection, shown) => {
    expect(comparisonErrorText(rejection)).toBe(shown);
  });

  it("a 500 holding 503 offers Retry Comparison, which asks again; the failure is reported as layout_comparison", async () => {
    let attempts = 0;
    const { calls, onResults } = mount(() => {
      attempts++;
      return attempts === 1 ? Promise.reject(backendAnswer(500, { detail: "503 Service Unavailable" })) : backendAnswer(200, current);
    });
    typeName("retry me");
    fireEvent.click(compareButton());
    await advance(0);
    expect(shownError()).toBe(kUnavailable);
    expect(telemetryErrors(calls)).toEqual([[backendAnswer(500, { detail: "503 Service Unavailable" }), "layout_comparison"]]);
    fireEvent.click(screen.getByRole("button", { name: "Retry Comparison" }));
    await advance(0);
    expect(attempts).toBe(2);
    expect(onResults).toHaveBeenCalledWith(current);
    expect(shownError()).toBeUndefined();
  });

  it("a failure that is not 'temporarily unavailable' offers no retry", async () => {
    mount(rejectWith(403, { message: "" }));
    typeName("x");
    fireEvent.click(compareButton());
    await advance(0);
    expect(screen.getByText("Comparison Error")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Retry Comparison" })).toBeNull();
  });
});
