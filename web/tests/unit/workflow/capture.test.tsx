import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WebCapture } from "../../../src/features/capture";
import { normaliseAddress } from "../../../src/features/capture/capture";
import { sasTokenService } from "../../../src/services/sasTokenService";
import { backendAnswer, installFakeBridge, tokenReply, type CommandHandler } from "../fakeNativeBridge";
import { advance, email, fakeImages, pretendLinux, renderStep, seen, telemetryErrors, telemetryEvents, telemetryHandlers, useFakeClock } from "./workflowHarness";

vi.mock("../../../src/services/oauthBearerTokenService", () => ({
  oauthBearerTokenService: { getBearerToken: async () => "bearer-1" },
}));

const folder = "ada-folder";
const png = "/tmp/captures/1765972800000_example.com.png";
const props = "/tmp/captures/1765972800000_example.com.json";

interface Listed {
  name: string;
  minute: number;
}

function listing(items: Listed[]) {
  return items.map(({ name, minute }) => ({
    contentType: name.endsWith(".json") ? "application/json" : "image/png",
    etag: `"${name}"`,
    lastModified: new Date(Date.UTC(2026, 11, 17, 11, minute)).toUTCString(),
    name,
    size: 2048,
    url: `https://fakeaccount.blob.example.test/web-extracts/${encodeURIComponent(name)}?sig=x`,
  }));
}

const older: Listed[] = [
  { name: `${folder}/1765969200000_old.test.png`, minute: 0 },
  { name: `${folder}/1765969200000_old.test.json`, minute: 0 },
];
const added: Listed[] = [
  { name: `${folder}/1765972800000_example.com.png`, minute: 59 },
  { name: `${folder}/1765972800000_example.com.json`, minute: 59 },
];

function mount(handlers: Record<string, CommandHandler>, selection = { selectedImageWidth: 1440, selectedImageHeight: 900 }) {
  const stored = [...older];
  const bridge = installFakeBridge({
    backend_api_request: () => backendAnswer(200, tokenReply(folder)),
    list_blobs_detailed: () => listing(stored),
    upload_screenshot_to_azure: (a) => {
      if (String(a.screenshotPath).endsWith(".png")) stored.push(added[0]);
      else stored.push(added[1]);
      return `Successfully uploaded ${String(a.screenshotPath).split("/").pop()} to web-extracts/${folder}`;
    },
    delete_local_file: (a) => `Deleted local file: ${String(a.filePath)}`,
    ...telemetryHandlers,
    ...handlers,
  });
  renderStep(<WebCapture userEmail={email} onNavigateBack={() => {}} onNavigateNext={() => {}} />, selection);
  const sent = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  return { ...bridge, sent };
}

const field = () => screen.getByRole("textbox", { name: "Website URL" });
const status = () => document.querySelector("[data-capture-status]")?.textContent ?? null;

function captureAddress(address: string, how: "button" | "enter" = "button") {
  fireEvent.change(field(), { target: { value: address } });
  if (how === "enter") fireEvent.keyDown(field(), { key: "Enter" });
  else fireEvent.click(screen.getByRole("button", { name: "Capture" }));
}

const succeeded = (properties: string | null = props) => () => ({
  success: true,
  snapshot_path: png,
  properties_path: properties,
  required_auth: false,
  error: null,
});

// jsdom lays nothing out: the status box gets a height of 16 px a line and a scroll position it
// keeps, so a test can see where the box was scrolled to. Returns the box's {top, height}.
function layOutStatusBox() {
  let top = 0;
  Object.defineProperty(HTMLPreElement.prototype, "scrollHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return (this.textContent ?? "").split("\n").length * 16;
    },
  });
  Object.defineProperty(HTMLPreElement.prototype, "scrollTop", {
    configurable: true,
    get: () => top,
    set: (value: number) => {
      top = value;
    },
  });
  return () => {
    const box = document.querySelector<HTMLPreElement>("[data-capture-status]")!;
    return { top: box.scrollTop, height: box.scrollHeight };
  };
}

// Each case renders a whole step; under a full parallel run the first one also pays for loading it.
vi.setConfig({ testTimeout: 20_000 });

beforeEach(() => {
  useFakeClock();
  pretendLinux();
  fakeImages();
});

afterEach(() => {
  cleanup();
  delete (HTMLPreElement.prototype as { scrollHeight?: number }).scrollHeight;
  delete (HTMLPreElement.prototype as { scrollTop?: number }).scrollTop;
  sasTokenService.clearCache();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("address", () => {
  it.each([
    ["example.com", "https://example.com"],
    ["//x.io/page", "https://x.io/page"],
    ["HTTPS://X.IO", "HTTPS://X.IO"],
    ["  http://a  ", "http://a"],
    ["Http://b.test", "Http://b.test"],
  ])("%j is captured as %j", (typed, url) => {
    expect(normaliseAddress(typed)).toBe(url);
  });
});

describe("capture", () => {
  it("captures at the design's size, stores PNG then JSON in the user's folder, removes both and selects the new capture", async () => {
    const { sent, calls } = mount({ capture_with_chrome: succeeded() });
    await advance(0);
    // The mount-time listing has filled the facade's cache with the older capture only.
    expect(screen.getAllByRole("button", { pressed: false })).toHaveLength(1);
    captureAddress("example.com");
    expect(status()).toBe("🚀 Launching WebKitGTK capture with WIDTH: 1440px, LENGTH: 900px...");
    expect(screen.getByRole("button", { name: /Capturing/ })).toBeTruthy();
    await advance(0);
    expect(sent("capture_with_chrome")).toEqual([
      { params: { url: "https://example.com", userEmail: email, width: 1440, length: 900, skipLogin: false } },
    ]);
    expect(sent("upload_screenshot_to_azure")).toEqual(
      [png, props].map((path) => ({
        screenshotPath: path,
        userEmail: folder,
        storageAccount: "fakeaccount",
        containerName: "web-extracts",
        sasToken: "sv=1&sr=c&sig=web-extracts",
      })),
    );
    expect(sent("delete_local_file")).toEqual([{ filePath: props }, { filePath: png }]);
    expect(status()).toBe(
      [
        "✅ Capture Success!",
        "",
        `📸 Snapshot saved to: ${png}`,
        `Properties saved to: ${props}`,
        "🔐 Authentication required: No",
        "",
        "📤 Uploading screenshot to Azure Blob Storage...",
        `   Path: ${png}`,
        `✅ Successfully uploaded 1765972800000_example.com.png to web-extracts/${folder}`,
        "",
        "📋 Uploading page properties to Azure Blob Storage...",
        `   Path: ${props}`,
        `✅ Successfully uploaded 1765972800000_example.com.json to web-extracts/${folder}`,
        "🧹 Local properties file cleaned up",
        `🧹 Deleted local file: ${png}`,
      ].join("\n"),
    );
    expect(screen.getByText("SUCCESS")).toBeTruthy();
    await advance(999);
    expect(status()).not.toBeNull();
    await advance(10);
    expect(status()).toBeNull();
    expect(seen.ctx?.selectedWebCaptureImagePath).toBe(`web-extracts/${added[0].name}`);
    expect(seen.ctx?.selectedWebCaptureImageMetadata).toMatchObject({ name: added[0].name, width: 800, height: 600, size: 2048 });
    expect(screen.getByRole("button", { pressed: true }).getAttribute("data-image")).toBe(added[0].name);
    expect((screen.getByRole("button", { name: "Next step" }) as HTMLButtonElement).disabled).toBe(false);
    expect(telemetryEvents(calls)).toEqual([
      ["web_capture", expect.objectContaining({ url_domain: "example.com", success: "true" }), { duration_ms: 0 }],
    ]);
  });

  it("without a design: default size in the text, width 1512 and no length; no properties file: only the PNG moves", async () => {
    const { sent } = mount({ capture_with_chrome: succeeded(null) }, { selectedImageWidth: null, selectedImageHeight: null } as never);
    await advance(0);
    captureAddress("https://example.com", "enter");
    expect(status()).toBe("🚀 Launching WebKitGTK capture with WIDTH: defaultpx, LENGTH: defaultpx...");
    await advance(0);
    expect(sent("capture_with_chrome")[0]).toEqual({
      params: { url: "https://example.com", userEmail: email, width: 1512, length: null, skipLogin: false },
    });
    expect(status()).toContain("Properties saved to: N/A");
    expect(sent("upload_screenshot_to_azure").map((a) => a.screenshotPath)).toEqual([png]);
    expect(sent("delete_local_file")).toEqual([{ filePath: png }]);
  });

  it.each([
    ["the upload is refused", { upload_screenshot_to_azure: () => Promise.reject("HTTP 403 Forbidden: Failed to upload blob - AuthorizationFailure") }, "⚠️ Upload failed: HTTP 403 Forbidden: Failed to upload blob - AuthorizationFailure"],
    [
      "the token reply has no web-extracts",
      { backend_api_request: () => backendAnswer(200, { user_folder: folder, containers: { "figma-extracts": {} } }) },
      '⚠️ Upload failed: Container "web-extracts" not found in SAS response',
    ],
  ])("when %s, the status ends with the failure in view, nothing is deleted, the library stays and the panel stays", async (_n, handlers, line) => {
    const scrolled = layOutStatusBox();
    const { sent, count } = mount({ capture_with_chrome: succeeded(), ...handlers } as Record<string, CommandHandler>);
    await advance(0);
    const listings = count("list_blobs_detailed");
    captureAddress("example.com");
    await advance(0);
    await advance(5000);
    expect(status()?.split("\n").at(-1)).toBe(line);
    // The box is shorter than the report: its end, where the failure is, is what it shows.
    expect(scrolled()).toEqual({ top: status()!.split("\n").length * 16, height: status()!.split("\n").length * 16 });
    expect(sent("delete_local_file")).toEqual([]);
    expect(sent("upload_screenshot_to_azure").length).toBeLessThanOrEqual(1);
    expect(count("list_blobs_detailed")).toBe(listings);
    expect(screen.getByRole("region", { name: "Latest Capture" })).toBeTruthy();
  });

  it("a refused properties upload keeps the JSON, still removes the PNG, and says it is not fatal", async () => {
    const { sent } = mount({
      capture_with_chrome: succeeded(),
      upload_screenshot_to_azure: (a) =>
        String(a.screenshotPath).endsWith(".json") ? Promise.reject("Network error: reset") : "Successfully uploaded png",
    });
    await advance(0);
    captureAddress("example.com");
    await advance(0);
    expect(status()).toContain("⚠️ Properties upload failed (non-fatal): Network error: reset");
    expect(sent("delete_local_file")).toEqual([{ filePath: png }]);
  });

  it("a refused capture shows the error, reports the address as typed (no event without a scheme) and the error as web_capture", async () => {
    const { sent, calls } = mount({ capture_with_chrome: () => Promise.reject("URL refused: only http and https pages can be captured") });
    await advance(0);
    captureAddress("example.com");
    await advance(0);
    expect(status()).toBe("❌ Error: URL refused: only http and https pages can be captured");
    expect(screen.getByText("ERROR")).toBeTruthy();
    expect(telemetryEvents(calls)).toEqual([]);
    expect(telemetryErrors(calls)).toEqual([["URL refused: only http and https pages can be captured", "web_capture"]]);
    expect(sent("upload_screenshot_to_azure")).toEqual([]);
  });

  it("a result without success shows 'Unknown error' and reports a failed capture", async () => {
    const { calls } = mount({ capture_with_chrome: () => ({ success: false, snapshot_path: null, properties_path: null, required_auth: false, error: null }) });
    await advance(0);
    captureAddress("https://example.com/");
    await advance(0);
    expect(status()).toBe("❌ Capture failed: Unknown error");
    expect(telemetryEvents(calls)).toEqual([["web_capture", expect.objectContaining({ success: "false" }), { duration_ms: 0 }]]);
  });

  it("Enter in an empty field says so in the panel and starts nothing", async () => {
    const { sent } = mount({});
    await advance(0);
    captureAddress("   ", "enter");
    expect(status()).toBe("❌ Error: Please enter a URL");
    expect(sent("capture_with_chrome")).toEqual([]);
    expect((screen.getByRole("button", { name: "Capture" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("library", () => {
  it("lists only images, newest first, with name, kind, pixel size and size in KB", async () => {
    mount({
      list_blobs_detailed: () =>
        listing([
          { name: `${folder}/a.png`, minute: 1 },
          { name: `${folder}/a.json`, minute: 1 },
          { name: `${folder}/b.JPG`, minute: 5 },
          { name: `${folder}/broken.svg`, minute: 3 },
        ]),
    });
    await advance(0);
    const cards = screen.getAllByRole("button", { pressed: false }).map((b) => b.textContent);
    expect(cards).toEqual(["b.JPGWeb capture800×600px2KB", "broken.svgWeb capture2KB2KB", "a.pngWeb capture800×600px2KB"]);
  });

  it("a failed listing shows the failure in the library only; an empty one shows the guide", async () => {
    mount({ list_blobs_detailed: () => Promise.reject("HTTP 403 Forbidden: Failed to list blobs") });
    await advance(0);
    expect(screen.getByText("Loading captures...")).toBeTruthy();
    await advance(5000);
    expect(screen.getByText(/Failed to load images: Failed to list blobs in web-extracts: HTTP 403 Forbidden/)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Capture" })).toBeTruthy();
    cleanup();
    mount({ list_blobs_detailed: () => [] });
    await advance(0);
    expect(screen.getByText("How to capture a website?")).toBeTruthy();
    expect(screen.getByText("Go to Step 1 and import or select a Figma frame to set the capture dimensions.")).toBeTruthy();
  });
});
