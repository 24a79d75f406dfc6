import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AuthContext } from "../../../src/features/auth/authContext";
import type { AuthContextValue } from "../../../src/features/auth";
import { runAzureConnectionTest } from "../../../src/features/dev-pages/azureConnectionRun";
import { TestAzureView } from "../../../src/features/dev-pages/TestAzurePage";
import type { NativeAzureBlobService } from "../../../src/services/nativeAzureBlobService";
import { deferred } from "../fakeBridge";
import { backendAnswer, installFakeBridge, tokenReply } from "../fakeNativeBridge";

const bearer = vi.hoisted(() => ({ getBearerToken: vi.fn(async () => "bearer-1") }));
vi.mock("../../../src/services/oauthBearerTokenService", () => ({ oauthBearerTokenService: bearer }));

const email = "ada@example.com";
const container = (name: string) => ({ name, properties: { lastModified: "2026-12-17T12:00:00Z", leaseStatus: "unlocked", leaseState: "available" } });

// A facade whose operations answer from the case; only what the run calls is there.
function fakeService(overrides: Partial<Record<keyof NativeAzureBlobService, unknown>> = {}) {
  return {
    testConnection: async () => ({ success: true, message: "ok", containerCount: 2 }),
    listContainers: async () => [container("a"), container("b")],
    listBlobsDetailed: async () => [{ name: "x" }, { name: "y" }, { name: "z" }],
    getContainerProperties: async () => ({}),
    ...overrides,
  } as unknown as NativeAzureBlobService;
}

async function runLines(service: () => NativeAzureBlobService) {
  const lines: string[] = [];
  const lists: string[][] = [];
  await runAzureConnectionTest(service, {
    line: (kind, text) => lines.push(`${kind}: ${text}`),
    containers: (l) => lists.push(l.map((c) => c.name)),
  });
  return { lines, lists };
}

const opening = ["info: Starting Azure Blob Storage Connection Test...", "info: Creating service instance...", "success: Service created successfully"];
const closing = ["success: All tests completed successfully! 🎉", "success: No CORS problem arose: every request went through the native side."];

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(cleanup);

describe("the steps of a run", () => {
  it.each([
    [
      "all succeed",
      {},
      [
        ...opening,
        "info: Test 1: Testing connection...",
        "success: Connection successful! Found 2 containers",
        "info: Test 2: Listing containers...",
        "success: Found 2 containers",
        'info: Test 3: Listing blobs in "a"...',
        "success: Found 3 blobs in a",
        "info: Test 4: Getting container properties...",
        "success: Container properties retrieved successfully",
        ...closing,
      ],
    ],
    [
      "no container configured: tests 3 and 4 skipped",
      { listContainers: async () => [] },
      [...opening, "info: Test 1: Testing connection...", "success: Connection successful! Found 2 containers", "info: Test 2: Listing containers...", "success: Found 0 containers", ...closing],
    ],
    [
      "the connection fails: the run ends there, the facade's text not prefixed twice",
      { testConnection: async () => ({ success: false, message: "Connection failed: HTTP 403" }) },
      [...opening, "info: Test 1: Testing connection...", "error: Connection failed: HTTP 403"],
    ],
    [
      "test 3 throws: one error line ends the run",
      { listBlobsDetailed: async () => Promise.reject(new Error("Failed to list blobs in a: Authentication required.")) },
      [
        ...opening,
        "info: Test 1: Testing connection...",
        "success: Connection successful! Found 2 containers",
        "info: Test 2: Listing containers...",
        "success: Found 2 containers",
        'info: Test 3: Listing blobs in "a"...',
        "error: Test failed: Failed to list blobs in a: Authentication required.",
      ],
    ],
  ])("%s", async (_, overrides, expected) => {
    const { lines } = await runLines(() => fakeService(overrides));
    expect(lines).toEqual(expected);
  });

  it("reports a facade that cannot be created, through the storage logger", async () => {
    const { lines } = await runLines(() => {
      throw new Error("Storage account not configured in appConfig");
    });
    expect(lines.at(-1)).toBe("error: Test failed: Storage account not configured in appConfig");
    expect(console.error).toHaveBeenCalledWith("[ERROR]", "[Native Azure Blob] Test error:", expect.any(Error));
  });
});

function mount(username: string | null) {
  const value = { user: username === null ? null : { username } } as unknown as AuthContextValue;
  return render(
    <AuthContext.Provider value={value}>
      <TestAzureView />
    </AuthContext.Provider>,
  );
}

const runButton = () => screen.getByText(/Run Connection Tests|Running Tests/, { selector: "button" }) as HTMLButtonElement;
const resultLines = () => [...screen.getByLabelText("Test Results").querySelectorAll("li")].map((li) => li.textContent);

describe("the page against the facade and the bridge", () => {
  it("shows the configuration and cannot run before someone is signed in", () => {
    installFakeBridge({});
    mount(null);
    expect(screen.getByText("fakeaccount")).toBeTruthy();
    expect(screen.getByText("figma-extracts, web-extracts, comparisons-done")).toBeTruthy();
    expect(runButton().disabled).toBe(true);
  });

  it("runs every step for the signed-in user's own address, with real requests, and a new run starts empty", async () => {
    const listing = deferred();
    const bridge = installFakeBridge({
      backend_api_request: () => backendAnswer(200, tokenReply(email)),
      list_blobs_detailed: async (args) => {
        if (!(args.args as { limit?: number }).limit) await listing.promise;
        return [{ name: `${email}/one.png`, lastModified: "2026-12-17T12:00:00Z" }];
      },
      get_container_properties: () => ({ lastModified: "x" }),
    });
    mount(email);
    await act(async () => fireEvent.click(runButton()));
    expect(runButton().textContent).toBe("Running Tests...");
    expect(runButton().disabled).toBe(true);
    await act(async () => listing.resolve());

    expect(runButton().textContent).toBe("Run Connection Tests");
    const lines = resultLines();
    expect(lines).toContain('🔵 Test 3: Listing blobs in "figma-extracts"...');
    expect(lines).toContain("✅ Found 1 blobs in figma-extracts");
    expect(lines.at(-2)).toBe("✅ All tests completed successfully! 🎉");
    expect(screen.getByText("figma-extracts", { selector: "li > p" })).toBeTruthy();
    expect(screen.getAllByText(/^Last Modified: /)).toHaveLength(3);
    const issuer = bridge.calls.find((c) => c.cmd === "backend_api_request")!;
    expect(JSON.stringify(issuer.args)).toContain(encodeURIComponent(email));
    expect(bridge.count("list_blobs_detailed")).toBeGreaterThanOrEqual(2);
    expect(screen.getByText(/Found 1 blobs/).className).toContain("14AE5C");

    // The second run's first line replaces the first run's lines.
    const again = deferred();
    bridge.invoke.mockImplementationOnce(async () => {
      await again.promise;
      return backendAnswer(200, tokenReply(email));
    });
    await act(async () => fireEvent.click(runButton()));
    expect(resultLines()).toEqual(["🔵 Starting Azure Blob Storage Connection Test...", "🔵 Creating service instance...", "✅ Service created successfully", "🔵 Test 1: Testing connection..."]);
    expect(screen.queryByText(/^Last Modified: /)).toBeNull();
    await act(async () => again.resolve());
  });
});
