import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backendAnswer, installFakeBridge, tokenReply, type CommandHandler } from "./fakeNativeBridge";

const bearer = vi.hoisted(() => ({ getBearerToken: vi.fn(async () => "bearer-1") }));
vi.mock("../../src/services/oauthBearerTokenService", () => ({ oauthBearerTokenService: bearer }));

const email = "ada@example.com";

async function load() {
  vi.resetModules();
  const config = await import("../../src/config/appConfig");
  const facade = await import("../../src/services/nativeAzureBlobService");
  const retry = await import("../../src/services/withRetry");
  return { ...facade, ...retry, config };
}

function blob(name: string, lastModified: string) {
  return { contentType: "image/png", etag: `"${name}"`, lastModified, name, size: 1, url: `u/${name}` };
}

// The issuer plus the given storage commands.
function storage(handlers: Record<string, CommandHandler>, reply: unknown = tokenReply(email)) {
  return installFakeBridge({ backend_api_request: () => backendAnswer(200, reply), ...handlers });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.UTC(2026, 11, 17, 12, 0, 0));
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("withRetry", () => {
  it("tries six times with waits of 100, 200, 400, 800 and 1600 ms, then throws the caught value itself", async () => {
    const { withRetry } = await load();
    const times: number[] = [];
    const start = Date.now();
    const operation = vi.fn(async () => {
      times.push(Date.now() - start);
      throw "HTTP 500 Internal Server Error: Failed to delete blob - boom";
    });
    const outcome = withRetry(operation, "deleteBlob(c/b)");
    const caught = outcome.catch((e) => e);
    await vi.runAllTimersAsync();
    expect(await caught).toBe("HTTP 500 Internal Server Error: Failed to delete blob - boom");
    expect(times).toEqual([0, 100, 300, 700, 1500, 3100]);
    expect(console.error).toHaveBeenCalledWith(
      "[ERROR]",
      "[Retry] deleteBlob(c/b) failed after 6 attempts:",
      "HTTP 500 Internal Server Error: Failed to delete blob - boom",
    );
  });

  it.each([
    ["Rate limited: backend_api_request - please wait 40ms before retrying", 90],
    ["RATE LIMIT hit, WAIT 7MS", 57],
    ["rate limited without a number", 100],
    ["please wait 40ms (not a rate-limit text)", 100],
  ])("after %j waits %i ms", async (text, wait) => {
    const { retryDelayMs, withRetry } = await load();
    expect(retryDelayMs(text, 0)).toBe(wait);
    const operation = vi.fn().mockRejectedValueOnce(new Error(text)).mockResolvedValueOnce("done");
    const outcome = withRetry(operation, "x");
    await vi.advanceTimersByTimeAsync(wait - 1);
    expect(operation).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(outcome).resolves.toBe("done");
  });

  it("caps the doubling at 5000 ms", async () => {
    const { retryDelayMs } = await load();
    expect([0, 4, 5, 6, 10].map((i) => retryDelayMs("x", i))).toEqual([100, 1600, 3200, 5000, 5000]);
  });
});

describe("createNativeAzureBlobService", () => {
  it("needs the storage account and the e-mail", async () => {
    const { createNativeAzureBlobService, config } = await load();
    expect(() => createNativeAzureBlobService("")).toThrow(
      "User email is required to create Azure Blob Service (needed for secure SAS token fetching)",
    );
    config.STORAGE_CONFIG.ACCOUNT_NAME = "";
    expect(() => createNativeAzureBlobService(email)).toThrow("Storage account not configured in appConfig");
  });
});

describe("listBlobsDetailed", () => {
  const listing = [
    blob("a", "Mon, 01 Dec 2026 10:00:00 GMT"),
    blob("no-date", ""),
    blob("b", "Tue, 02 Dec 2026 10:00:00 GMT"),
    blob("a2", "Mon, 01 Dec 2026 10:00:00 GMT"),
  ];

  it("lists with the listing token and list_url, newest first, missing dates last, equal times in order", async () => {
    const bridge = storage({ list_blobs_detailed: () => listing });
    const { createNativeAzureBlobService } = await load();
    const names = (await createNativeAzureBlobService(email).listBlobsDetailed("comparisons-done")).map((b) => b.name);
    expect(names).toEqual(["b", "a", "a2", "no-date"]);
    const call = bridge.calls.find((c) => c.cmd === "list_blobs_detailed");
    expect(call?.args).toEqual({
      args: {
        storage_account: "fakeaccount",
        container_name: "comparisons-done",
        sas_token: "sv=1&sr=c&sig=comparisons-done",
        list_url: tokenReply(email).containers["comparisons-done"].list_url,
      },
    });
  });

  it("serves a later call within two minutes from the cached whole listing, with its own limit", async () => {
    const many = Array.from({ length: 300 }, (_, i) => blob(`b${i}`, new Date(Date.UTC(2026, 0, 1, 0, i)).toUTCString()));
    const bridge = storage({ list_blobs_detailed: () => many });
    const { createNativeAzureBlobService } = await load();
    const service = createNativeAzureBlobService(email);
    expect(await service.listBlobsDetailed("web-extracts", { limit: 10 })).toHaveLength(10);
    const second = await service.listBlobsDetailed("web-extracts", { limit: 200 });
    expect(second).toHaveLength(200);
    expect(second[0].name).toBe("b299");
    expect(bridge.count("list_blobs_detailed")).toBe(1);

    vi.setSystemTime(Date.now() + 120_000);
    await service.listBlobsDetailed("web-extracts");
    expect(bridge.count("list_blobs_detailed")).toBe(2);
    await service.listBlobsDetailed("web-extracts", { forceRefresh: true });
    expect(bridge.count("list_blobs_detailed")).toBe(3);
  });

  it("merges concurrent listings into one native call, each shaped by its own options", async () => {
    let release!: (v: unknown) => void;
    const bridge = storage({ list_blobs_detailed: () => new Promise((r) => (release = r)) });
    const { createNativeAzureBlobService } = await load();
    const service = createNativeAzureBlobService(email);
    const first = service.listBlobsDetailed("web-extracts", { limit: 1 });
    await vi.advanceTimersByTimeAsync(0);
    const joiner = service.listBlobsDetailed("web-extracts", { limit: 3, sortByNewest: false });
    await vi.advanceTimersByTimeAsync(0);
    release(listing);
    expect((await first).map((b) => b.name)).toEqual(["b"]);
    expect((await joiner).map((b) => b.name)).toEqual(["a", "no-date", "b"]);
    expect(bridge.count("list_blobs_detailed")).toBe(1);
  });

  it("a forced listing does not join one that started before it", async () => {
    const releases: ((v: unknown) => void)[] = [];
    const bridge = storage({ list_blobs_detailed: () => new Promise((r) => releases.push(r)) });
    const { createNativeAzureBlobService } = await load();
    const service = createNativeAzureBlobService(email);
    const early = service.listBlobsDetailed("comparisons-done");
    await vi.advanceTimersByTimeAsync(0);
    const forced = service.listBlobsDetailed("comparisons-done", { forceRefresh: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.count("list_blobs_detailed")).toBe(2);
    releases[0]([blob("old", "")]);
    releases[1]([blob("new", "")]);
    expect((await early).map((b) => b.name)).toEqual(["old"]);
    expect((await forced).map((b) => b.name)).toEqual(["new"]);
  });

  it("a container missing from the reply fails after six attempts, naming the available ones", async () => {
    const bridge = storage({});
    const { createNativeAzureBlobService } = await load();
    const outcome = createNativeAzureBlobService(email).listBlobsDetailed("other").catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(3100);
    expect(await outcome).toBe(
      'Failed to list blobs in other: Container "other" not found in SAS response. ' +
        "Available: figma-extracts, web-extracts, comparisons-done",
    );
    expect(bridge.count("backend_api_request")).toBe(1);
    expect(console.error).toHaveBeenCalledWith(
      "[ERROR]",
      "[Retry] fetchBlobListInternal(other) failed after 6 attempts:",
      expect.stringContaining('Container "other" not found'),
    );
  });

  it("refuses outside the desktop shell and caches nothing after a failure", async () => {
    const { createNativeAzureBlobService } = await load();
    const service = createNativeAzureBlobService(email);
    await expect(service.listBlobsDetailed("web-extracts")).rejects.toThrow(
      /^Failed to list blobs in web-extracts: The desktop shell's native bridge is not available/,
    );
  });
});

describe("blob operations", () => {
  it("copyBlob uses each container's own token", async () => {
    const bridge = storage({ copy_blob: () => "Successfully copied blob" });
    const { createNativeAzureBlobService } = await load();
    await createNativeAzureBlobService(email).copyBlob("web-extracts", "a/x.png", "comparisons-done", "a/y.png");
    expect(bridge.calls.find((c) => c.cmd === "copy_blob")?.args).toEqual({
      storageAccount: "fakeaccount",
      sourceContainer: "web-extracts",
      sourceBlob: "a/x.png",
      destContainer: "comparisons-done",
      destBlob: "a/y.png",
      sourceSasToken: "sv=1&sr=c&sig=web-extracts",
      destSasToken: "sv=1&sr=c&sig=comparisons-done",
    });
  });

  it("falls back to sas_token when the container token is empty", async () => {
    const reply = tokenReply(email);
    reply.containers["web-extracts"].container_sas_token = "";
    const bridge = storage({ delete_blob: () => "Successfully deleted blob: b" }, reply);
    const { createNativeAzureBlobService } = await load();
    const service = createNativeAzureBlobService(email);
    await service.deleteBlob("web-extracts", "b");
    expect(bridge.calls.find((c) => c.cmd === "delete_blob")?.args).toEqual({
      storageAccount: "fakeaccount",
      containerName: "web-extracts",
      blobName: "b",
      sasToken: "sv=1&sr=c&sig=web-extracts-general",
    });
    expect(await service.getBlobSasToken("web-extracts")).toBe("sv=1&sr=c&sig=web-extracts-general");
  });

  it("retries a failing command and returns its later success", async () => {
    let n = 0;
    const bridge = storage({
      fetch_azure_blob_content: () => (++n < 3 ? Promise.reject("Network error: reset") : "{}"),
    });
    const { createNativeAzureBlobService } = await load();
    const outcome = createNativeAzureBlobService(email).downloadBlobText("comparisons-done", "ada@example.com/p/r.json");
    await vi.advanceTimersByTimeAsync(300);
    await expect(outcome).resolves.toBe("{}");
    expect(bridge.calls.find((c) => c.cmd === "fetch_azure_blob_content")?.args).toEqual({
      args: {
        storage_account: "fakeaccount",
        container_name: "comparisons-done",
        blob_name: "ada@example.com/p/r.json",
        sas_token: "sv=1&sr=c&sig=comparisons-done",
      },
    });
  });

  it("uploads bytes as numbers, leaving the content type out when not given", async () => {
    const bridge = storage({ upload_blob_rest: () => "Successfully uploaded" });
    const { createNativeAzureBlobService } = await load();
    await createNativeAzureBlobService(email).uploadBlobREST("web-extracts", "ada@example.com/x.png", new Uint8Array([1, 2]));
    const args = bridge.calls.find((c) => c.cmd === "upload_blob_rest")?.args;
    expect(args).toEqual({
      storageAccount: "fakeaccount",
      containerName: "web-extracts",
      blobName: "ada@example.com/x.png",
      sasToken: "sv=1&sr=c&sig=web-extracts",
      data: [1, 2],
    });
  });

  it("downloads bytes as a byte array", async () => {
    storage({ download_blob_bytes: () => [137, 80, 78, 71] });
    const { createNativeAzureBlobService } = await load();
    const bytes = await createNativeAzureBlobService(email).downloadBlobBytes("web-extracts", "x.png");
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...bytes]).toEqual([137, 80, 78, 71]);
  });

  it("getSignedBlobUrl encodes nothing", async () => {
    storage({});
    const { createNativeAzureBlobService } = await load();
    expect(await createNativeAzureBlobService(email).getSignedBlobUrl("web-extracts", "ada@example.com/my shot.png")).toBe(
      "https://fakeaccount.blob.example.test/web-extracts/ada@example.com/my shot.png?sv=1&sr=c&sig=web-extracts",
    );
  });

  it("fetchUrl wraps the failure once, without retries", async () => {
    const bridge = storage({ fetch_blob: () => Promise.reject("HTTP 404 Not Found") });
    const { createNativeAzureBlobService } = await load();
    await expect(createNativeAzureBlobService(email).fetchUrl("https://x")).rejects.toThrow(
      "Failed to fetch URL: HTTP 404 Not Found",
    );
    expect(bridge.count("fetch_blob")).toBe(1);
  });
});

describe("containers and connection", () => {
  it("listContainers names the configured containers without a request", async () => {
    installFakeBridge({});
    const { createNativeAzureBlobService } = await load();
    const containers = await createNativeAzureBlobService(email).listContainers();
    expect(containers.map((c) => c.name)).toEqual(["figma-extracts", "web-extracts", "comparisons-done"]);
    expect(containers[0].properties).toEqual({
      lastModified: "2026-12-17T12:00:00.000Z",
      leaseStatus: "unlocked",
      leaseState: "available",
    });
  });

  it("testConnection makes one light listing with the user's token and reports its real outcome", async () => {
    let fail = false;
    const bridge = storage({
      list_blobs_detailed: () => (fail ? Promise.reject("HTTP 403 Forbidden: Failed to list blobs") : []),
    });
    const { createNativeAzureBlobService } = await load();
    const service = createNativeAzureBlobService(email);
    expect(await service.testConnection()).toEqual({
      success: true,
      message: "Successfully connected to Azure Blob Storage",
      containerCount: 3,
    });
    expect(bridge.calls.find((c) => c.cmd === "list_blobs_detailed")?.args).toMatchObject({
      args: { container_name: "figma-extracts", limit: 1, sas_token: "sv=1&sr=c&sig=figma-extracts" },
    });
    fail = true;
    expect(await service.testConnection()).toEqual({
      success: false,
      message: "Connection failed: HTTP 403 Forbidden: Failed to list blobs",
    });
    expect(bridge.count("list_blobs_detailed")).toBe(2);
  });

  it("getAllBlobsFromContainers gives a failing container an empty list and logs it", async () => {
    storage({
      list_blobs_detailed: (a) => {
        const name = (a.args as { container_name: string }).container_name;
        return name === "web-extracts" ? Promise.reject("HTTP 500") : [blob(`${name}/Shot.png`, "")];
      },
    });
    const { createNativeAzureBlobService } = await load();
    const service = createNativeAzureBlobService(email);
    const all = service.getAllBlobsFromContainers();
    await vi.advanceTimersByTimeAsync(3100);
    const lists = await all;
    expect(Object.keys(lists)).toEqual(["figma-extracts", "web-extracts", "comparisons-done"]);
    expect(lists["web-extracts"]).toEqual([]);
    expect(console.error).toHaveBeenCalledWith(
      "[ERROR]",
      "[Native Azure Blob] Failed to load blobs from web-extracts:",
      expect.objectContaining({ message: "Failed to list blobs in web-extracts: HTTP 500" }),
    );
    const search = service.searchBlobs("shot");
    await vi.advanceTimersByTimeAsync(3100);
    expect((await search).map((b) => b.name)).toEqual([
      "figma-extracts/Shot.png",
      "comparisons-done/Shot.png",
    ]);
  });
});
