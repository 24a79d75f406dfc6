import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ComparisonViewer } from "../../../src/features/results";
import { createNativeAzureBlobService } from "../../../src/services/nativeAzureBlobService";
import { sasTokenService } from "../../../src/services/sasTokenService";
import { backendAnswer } from "../fakeNativeBridge";
import { email, exampleStore, kOptionalFiles, type StoreOptions } from "./contractExample";

vi.setConfig({ testTimeout: 20_000 });
vi.mock("../../../src/services/oauthBearerTokenService", () => ({
  oauthBearerTokenService: { getBearerToken: async () => "bearer" },
}));

async function settle(ms = 0) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

async function mount(options: StoreOptions = {}) {
  const store = exampleStore(options);
  const onClose = vi.fn();
  render(<ComparisonViewer comparisonResponse={store.response} blobService={createNativeAzureBlobService(email)} userEmail={email} onClose={onClose} />);
  await settle(10);
  return { store, onClose };
}

const row = (index: number) => document.querySelector(`[data-row="${index}"]`) as HTMLElement;
const toItems = () => fireEvent.click(screen.getByRole("button", { name: "Items" }));
const fixRequests = (store: ReturnType<typeof exampleStore>) =>
  store.calls.filter((c) => c.cmd === "backend_api_request" && String(c.args.url).includes("fix_prompt"));

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  sasTokenService.clearCache(email);
  vi.useRealTimers();
});

describe("loading", () => {
  it("shows the sections first and every element in the items view, with both images", async () => {
    await mount();
    expect(screen.getByText("Comparison Results")).toBeTruthy();
    expect(screen.getByText("Matched Sections")).toBeTruthy();
    expect(screen.getByText("1 sections")).toBeTruthy();
    expect(screen.getByText("Select an section to view details")).toBeTruthy();
    const images = screen.getAllByRole("img") as HTMLImageElement[];
    expect(images.map((i) => i.alt)).toEqual(["EXPECTED (Figma)", "DELIVERED (Web)"]);
    expect(images[0].src).toContain(`comparisons-done/${email}/cmp-1/expected.png?`);
    toItems();
    expect(screen.getByText("All Elements")).toBeTruthy();
    expect(screen.getByText("4 total · 2 matched · 1 missing · 1 extra")).toBeTruthy();
    expect(row(0).textContent).toContain("MISSING");
    expect(row(0).textContent).toContain("— Not delivered —");
    expect(row(1).textContent).toContain("— Not expected —");
    expect(row(2).textContent).toContain("93%");
  });

  it("reads the files all at once", async () => {
    const { store } = await mount();
    const reads = store.calls.filter((c) => c.cmd === "fetch_azure_blob_content").length;
    expect(reads).toBe(6);
  });

  it("starts both images as soon as their URLs are known, while the JSON files are still being read", async () => {
    const started: string[] = [];
    vi.stubGlobal(
      "Image",
      class {
        set src(url: string) {
          started.push(url);
        }
      },
    );
    await mount({ overrides: { fetch_azure_blob_content: () => new Promise(() => {}) } });
    expect(screen.queryByRole("img")).toBeNull();
    expect(started.map((url) => new URL(url).pathname)).toEqual(
      expect.arrayContaining([`/comparisons-done/${email}/cmp-1/expected.png`, `/comparisons-done/${email}/cmp-1/delivered.png`]),
    );
    expect(started).toHaveLength(2);
  });

  it("loads without the optional files and says a match has no property data", async () => {
    await mount({ without: kOptionalFiles });
    // The storage facade retries a read that failed before the viewer learns the file is absent.
    await settle(10_000);
    fireEvent.click(row(0));
    expect(screen.getByText("Missing Elements (1)")).toBeTruthy();
    expect(screen.getByText("Extra Elements (1)")).toBeTruthy();
    toItems();
    fireEvent.click(row(2));
    expect(screen.getByText("Property comparison data not available for this item")).toBeTruthy();
    expect(document.querySelector("[data-diff-count]")).toBeNull();
  });

  it("ends in the error state when a required file is not JSON", async () => {
    const { onClose } = await mount({ replace: { "graphs/match_summary.json": "{not json" } });
    expect(screen.getByText("Error Loading Comparison")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toContain("Failed to load comparison data: match_summary.json is not valid JSON");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalled();
  });
});

describe("detail panels", () => {
  it("shows a section's members and the focused member's differences", async () => {
    await mount();
    fireEvent.click(row(0));
    expect(screen.getByText(/^Section Wrapper Differences/)).toBeTruthy();
    fireEvent.click(document.querySelector('[data-member="0"]') as HTMLElement);
    expect(screen.getByText("← Back to Wrapper")).toBeTruthy();
    fireEvent.click(screen.getByText("← Back to Wrapper"));
    expect(screen.getByText(/^Section Wrapper Differences/)).toBeTruthy();
  });

  it("brings up the component preview on a member click and lets it fade away", async () => {
    await mount();
    fireEvent.click(row(0));
    fireEvent.click(document.querySelector('[data-member="0"]') as HTMLElement, { clientY: 500 });
    const card = screen.getByRole("dialog", { name: "Component Preview" });
    expect(card.textContent).toContain("Expected");
    await settle(600);
    expect(card.style.opacity).toBe("0");
    await settle(3100);
    expect(screen.queryByRole("dialog", { name: "Component Preview" })).toBeNull();
    // The member stays focused after the card is gone.
    expect(screen.getByText("← Back to Wrapper")).toBeTruthy();
  });

  it("shows an unmatched element's properties, outside objects as text", async () => {
    await mount({
      replace: {
        "expected_items.json": JSON.stringify([
          { id: "e1", x: 40, y: 40, width: 400, height: 48 },
          { id: "e2", x: 40, y: 120, width: 160, height: 44 },
          { id: "e3", x: 40.4, y: 200, width: 300, height: 20, text: "Terms apply", style: { color: "red" }, empty: null },
        ]),
      },
    });
    toItems();
    fireEvent.click(row(0));
    expect(screen.getByText(/This element was found in the expected design/)).toBeTruthy();
    expect(screen.getByText('{"color":"red"}')).toBeTruthy();
    expect(screen.queryByText("empty")).toBeNull();
    expect(screen.getByText("Element Properties (6 properties)")).toBeTruthy();
  });
});

describe("fix suggestions", () => {
  const reply = (status: number, body: unknown) => () => (status < 300 ? backendAnswer(status, body) : Promise.reject(backendAnswer(status, body)));

  it("asks for an element fix with the selected pair and shows the suggestion as text", async () => {
    const { store } = await mount({ fix: reply(200, { prompt_fix: "<b>Change font-size</b>" }) });
    toItems();
    fireEvent.click(row(3));
    fireEvent.click(screen.getByRole("button", { name: "Generate Prompt Fix" }));
    await settle(10);
    const [request] = fixRequests(store);
    expect(String(request.args.url)).toMatch(/\/corvanel-backend-v1\/v1\/fix_prompt_element$/);
    expect(request.args.headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer bearer" });
    expect(JSON.parse(String(request.args.body))).toEqual({ comparison_id: "cmp-1", exp_item_id: "e1", del_item_id: "d1", appUser: email, local_write: false });
    expect(screen.getByText("Generated Fix Prompt")).toBeTruthy();
    expect(document.querySelector("pre")!.textContent).toBe("<b>Change font-size</b>");
    expect(document.querySelector("pre b")).toBeNull();
  });

  it("asks for a section fix in the sections view", async () => {
    const { store } = await mount({ fix: reply(200, { explanation: "Tighten the hero" }) });
    fireEvent.click(row(0));
    fireEvent.click(screen.getByRole("button", { name: "Generate Prompt Fix" }));
    await settle(10);
    expect(JSON.parse(String(fixRequests(store)[0].args.body))).toEqual({ comparison_id: "cmp-1", cluster_id: "c1", appUser: email, local_write: false });
    expect(document.querySelector("pre")!.textContent).toBe("Tighten the hero");
  });

  it("sends nothing with only an unmatched element selected", async () => {
    const { store } = await mount({ fix: reply(200, {}) });
    toItems();
    fireEvent.click(row(0));
    fireEvent.click(screen.getByRole("button", { name: "Generate Prompt Fix" }));
    await settle(10);
    expect(fixRequests(store)).toHaveLength(0);
  });

  it.each([
    [{ detail: "Comparison not found" }, "Comparison not found"],
    [{ detail: [{ loc: ["body", "cluster_id"], msg: "field required" }] }, '[{"loc":["body","cluster_id"],"msg":"field required"}]'],
    [{ message: "Forbidden" }, "Forbidden"],
    [{}, "Failed to generate fix prompt"],
  ])("shows a rejection with body %j as %j", async (body, shown) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await mount({ fix: reply(422, body) });
    fireEvent.click(row(0));
    fireEvent.click(screen.getByRole("button", { name: "Generate Prompt Fix" }));
    await settle(10);
    expect(screen.getByRole("alert").textContent).toBe(shown);
  });

  it("shows an object suggestion as its JSON text", async () => {
    await mount({ fix: reply(200, { fix_prompt: { steps: ["a"] } }) });
    fireEvent.click(row(0));
    fireEvent.click(screen.getByRole("button", { name: "Generate Prompt Fix" }));
    await settle(10);
    expect(document.querySelector("pre")!.textContent).toBe('{"steps":["a"]}');
  });
});

describe("rename", () => {
  async function rename(typed: string) {
    fireEvent.click(screen.getByTitle("Click to rename"));
    const field = screen.getByRole("textbox", { name: "Comparison name" });
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle(50);
  }
  const names = (store: ReturnType<typeof exampleStore>) => [...store.blobs.keys()].map((n) => n.split("/")[1]);

  it("moves the folder under the cleaned name and shows it from there", async () => {
    const { store } = await mount();
    await rename("  a/b  ");
    expect(new Set(names(store))).toEqual(new Set(["ab"]));
    expect(store.blobs.size).toBe(8);
    expect(screen.getByTitle("Click to rename").textContent).toBe("ab");
    expect(screen.getByText("Matched Sections")).toBeTruthy();
  });

  it.each([["cmp-1"], ["  "], ["?#*"], [".."]])("leaves everything as it was for %j", async (typed) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { store } = await mount();
    await rename(typed);
    expect(new Set(names(store))).toEqual(new Set(["cmp-1"]));
    expect(store.calls.some((c) => c.cmd === "copy_blob")).toBe(false);
    expect(screen.getByTitle("Click to rename").textContent).toBe("cmp-1");
  });

  it("deletes no source when a copy fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let copies = 0;
    const { store } = await mount({
      overrides: {
        copy_blob: () => (++copies === 2 ? Promise.reject("HTTP 500: copy refused") : "Successfully copied"),
      },
    });
    await rename("new-name");
    await settle(10_000);
    expect(store.calls.some((c) => c.cmd === "delete_blob")).toBe(false);
    expect([...store.blobs.keys()].filter((n) => n.includes("/cmp-1/"))).toHaveLength(8);
    expect(screen.getByTitle("Click to rename").textContent).toBe("cmp-1");
  });
});
