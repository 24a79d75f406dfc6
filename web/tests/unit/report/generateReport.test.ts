// The report as the viewer asks for it: the example comparison through the real records and
// layout, with the PDF generator and the image worker replaced by recorders.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { buildModel } from "../../../src/features/results/model";
import type { ResultsBlobService } from "../../../src/features/results/loadComparison";
import type { Boxes } from "../../../src/features/report/canvasImages";
import { fitsBuiltInFont } from "../../../src/features/report/fonts";
import { exampleFiles } from "../results/contractExample";

const recorded = vi.hoisted(() => ({
  opened: [] as Uint8Array[][],
  crops: [] as { boxes: unknown; pad: number }[],
  withDifference: [] as { boxes: unknown; pad: number }[],
  closed: 0,
  pdfs: [] as { texts: { page: number; text: string; family: string }[]; images: { page: number; format: string; width: number }[]; fonts: string[]; saved: string | null }[],
}));

const picture = (width: number) => ({ data: new Uint8Array([0xff, 0xd8, 0xff]), format: "JPEG" as const, width, height: 50 });

vi.mock("../../../src/features/report/reportImages", () => ({
  ReportImages: class {
    async open(expected: Uint8Array, delivered: Uint8Array) {
      recorded.opened.push([expected, delivered]);
      return [picture(54), picture(54)];
    }
    async crops(boxes: Boxes, pad: number) {
      recorded.crops.push({ boxes, pad });
      return { expected: picture(100), delivered: picture(101) };
    }
    async cropsWithDifference(boxes: Boxes, pad: number) {
      recorded.withDifference.push({ boxes, pad });
      return { expected: picture(200), delivered: picture(201), diff: { data: new Uint8ClampedArray(4), format: "RGBA" as const, width: 1, height: 1 } };
    }
    close() {
      recorded.closed += 1;
    }
  },
}));

vi.mock("jspdf", () => ({
  jsPDF: class {
    page = 1;
    pages = 1;
    family = "helvetica";
    vfs = new Map<string, string>();
    record = { texts: [] as { page: number; text: string; family: string }[], images: [] as { page: number; format: string; width: number }[], fonts: [] as string[], saved: null as string | null };
    constructor() {
      recorded.pdfs.push(this.record);
    }
    text(t: string | string[]) {
      this.record.texts.push({ page: this.page, text: Array.isArray(t) ? t.join(" ") : t, family: this.family });
    }
    addImage(data: { width?: number } | Uint8Array, format: string, _x: number, _y: number, w: number) {
      this.record.images.push({ page: this.page, format, width: w });
    }
    addPage() {
      this.pages += 1;
      this.page = this.pages;
    }
    setPage(n: number) {
      this.page = n;
    }
    getNumberOfPages() {
      return this.pages;
    }
    splitTextToSize(t: string) {
      return [t];
    }
    save(name: string) {
      this.record.saved = name;
    }
    addFileToVFS(name: string, data: string) {
      this.vfs.set(name, data);
    }
    addFont(file: string, family: string, style: string, encoding: string) {
      // The generator reads a TrueType file from its store as one character per byte.
      if (!this.vfs.get(file)?.startsWith("\x00\x01\x00\x00")) throw new Error(`no TrueType file ${file}`);
      this.record.fonts.push(`${family} ${style} ${encoding}`);
    }
    setFont(family: string) {
      if (family !== "helvetica" && !this.record.fonts.some((f) => f.startsWith(`${family} `))) throw new Error(`unknown font ${family}`);
      this.family = family;
    }
    setFontSize() {}
    setTextColor() {}
    setFillColor() {}
    setDrawColor() {}
    setLineWidth() {}
    getTextWidth(t: string) {
      return t.length;
    }
    rect() {}
    roundedRect() {}
    line() {}
  },
}));

const { generateReport } = await import("../../../src/features/report/generateReport");

// The example with a second section, so pages of two sections can be told apart.
function twoSectionModel(secondName?: string) {
  const files = exampleFiles();
  const [cluster] = files.clusters;
  const [section] = files.propertySections!;
  files.clusters = [cluster, { ...cluster, cluster_id: "c2", combined_score: 0.5, expected_bbox: { x: 1, y: 2, width: 3, height: 4 } }];
  const wrapper = { ...section.expected_section?.wrapper, html_name: secondName ?? section.expected_section?.wrapper?.html_name };
  files.propertySections = [section, { ...section, cluster_id: "c2", expected_section: { ...section.expected_section, wrapper } }];
  return buildModel(files);
}

function service(fail = false): ResultsBlobService {
  return {
    getSignedBlobUrl: async () => "unused",
    downloadBlobText: async () => "unused",
    downloadBlobBytes: async (_container, name) => (fail && name.endsWith("delivered.png") ? Promise.reject(new Error("HTTP 500")) : new TextEncoder().encode(name)),
  };
}

beforeEach(() => {
  recorded.opened.length = 0;
  recorded.crops.length = 0;
  recorded.withDifference.length = 0;
  recorded.closed = 0;
  recorded.pdfs.length = 0;
  // No logo: jsdom never loads an image.
  vi.stubGlobal(
    "Image",
    class {
      onerror: (() => void) | null = null;
      set src(_: string) {
        setTimeout(() => this.onerror?.());
      }
    },
  );
});

const pagesWith = (pdf: (typeof recorded.pdfs)[number], prefix: string) => pdf.texts.filter((t) => t.text.startsWith(prefix)).map((t) => t.page);

describe("generateReport", () => {
  it("draws a difference image for the selection only, and plain crops on every section page", async () => {
    const model = twoSectionModel();
    const match = model.files.matches[0];
    await generateReport({ model, service: service(), folder: "ada@example.com/cmp-1/", comparisonId: "cmp-1", selection: { kind: "match", match } });
    const [pdf] = recorded.pdfs;
    expect(pdf.saved).toMatch(/^comparison_cmp-1_\d+\.pdf$/);
    expect(recorded.opened.map((pair) => pair.map((b) => new TextDecoder().decode(b)))).toEqual([["ada@example.com/cmp-1/expected.png", "ada@example.com/cmp-1/delivered.png"]]);
    expect(recorded.crops.map((c) => c.pad)).toEqual([15, 15]);
    expect(recorded.crops.map((c) => c.boxes)).toContainEqual({ expected: { x: 1, y: 2, width: 3, height: 4 }, delivered: model.files.clusters[0].delivered_bbox });
    expect(recorded.withDifference).toEqual([{ boxes: expect.objectContaining({ expected: expect.anything(), delivered: expect.anything() }), pad: 20 }]);

    const sectionPages = pagesWith(pdf, "Section ");
    const [selectedPage] = pagesWith(pdf, "Selected: ");
    expect(sectionPages).toHaveLength(2);
    for (const page of sectionPages) expect(pdf.images.filter((i) => i.page === page).map((i) => i.format)).toEqual(["JPEG", "JPEG"]);
    expect(pagesWith(pdf, "Visual Regression Analysis")).toEqual([selectedPage]);
    expect(pdf.images.filter((i) => i.page === selectedPage).map((i) => i.format)).toEqual(["JPEG", "JPEG", "RGBA"]);
    expect(recorded.closed).toBe(1);
  });

  it("without a selection computes no difference image at all", async () => {
    await generateReport({ model: twoSectionModel(), service: service(), folder: "f/", comparisonId: "cmp-1", selection: null });
    expect(recorded.withDifference).toEqual([]);
    expect(recorded.crops).toHaveLength(2);
    expect(pagesWith(recorded.pdfs[0], "Visual Regression Analysis")).toEqual([]);
  });

  it("is still made, without any picture, when an image cannot be downloaded", async () => {
    const model = twoSectionModel();
    await generateReport({ model, service: service(true), folder: "f/", comparisonId: "cmp-1", selection: { kind: "match", match: model.files.matches[0] } });
    const [pdf] = recorded.pdfs;
    expect(pdf.saved).not.toBeNull();
    expect(recorded.opened).toEqual([]);
    expect(pdf.images).toEqual([]);
    expect(pagesWith(pdf, "Full Layout Comparison")).toEqual([]);
    expect(pagesWith(pdf, "Selected: ")).toHaveLength(1);
  });
});

describe("the selected section and the report name", () => {
  it("gives a selected section its page: crops and difference image of the cluster's boxes, then its tables", async () => {
    const model = twoSectionModel("Pricing");
    const cluster = model.files.clusters[1];
    const section = model.sectionOf("c2")!;
    await generateReport({ model, service: service(), folder: "f/", comparisonId: "cmp-1", selection: { kind: "section", cluster } });
    const [pdf] = recorded.pdfs;
    expect(recorded.withDifference).toEqual([{ boxes: { expected: cluster.expected_bbox, delivered: cluster.delivered_bbox }, pad: 20 }]);
    const [page] = pagesWith(pdf, "Selected: ");
    expect(pdf.texts.find((t) => t.page === page && t.text.startsWith("Selected: "))?.text).toBe("Selected: Pricing");
    expect(pagesWith(pdf, "Visual Regression Analysis")).toEqual([page]);
    const titled = (section.member_comparisons ?? []).filter((m) => m.status !== "matched" || (m.comparison?.property_diffs ?? []).length > 0);
    expect(titled.length).toBeGreaterThan(0);
    const tables = pdf.texts.filter((t) => t.page >= page && / \((matched|missing|extra)\)$/.test(t.text)).map((t) => t.text);
    expect(tables).toEqual(titled.map((m) => `${m.comparison?.expected_properties?.html_name || m.comparison?.expected_properties?.element_name || m.exp_item_id || "Component"} (${m.status})`));
    if ((section.wrapper_diffs ?? []).length > 0) expect(pdf.texts.some((t) => t.page >= page && t.text === "Wrapper Differences")).toBe(true);
  });

  it("titles a selected match by its expected name, else its text, else its node id", async () => {
    const model = twoSectionModel();
    const match = { ...model.files.matches[0], expected_node_id: "no-such-node", expected_text: "" };
    await generateReport({ model, service: service(), folder: "f/", comparisonId: "cmp-1", selection: { kind: "match", match } });
    expect(recorded.pdfs[0].texts.map((t) => t.text)).toContain("Selected: no-such-node");
  });

  it.each([
    ["the name field's text", "Landing page v2", "Landing page v2"],
    ["the comparison id when the field is empty", "  ", "cmp-1"],
    ["the comparison id when no name is given", undefined, "cmp-1"],
  ])("heads, foots and names the file after %s", async (_what, reportName, shown) => {
    await generateReport({ model: twoSectionModel(), service: service(), folder: "f/", comparisonId: "cmp-1", reportName, selection: null });
    const [pdf] = recorded.pdfs;
    const texts = pdf.texts.map((t) => t.text);
    expect(texts).toContain(`Comparison ID: ${shown}`);
    expect(pdf.texts.filter((t) => t.text === shown).map((t) => t.page)).toEqual(Array.from({ length: Math.max(...pdf.texts.map((t) => t.page)) }, (_, i) => i + 1));
    expect(pdf.saved).toMatch(new RegExp(`^comparison_${shown}_\\d+\\.pdf$`));
  });
});

describe("fonts", () => {
  it.each([
    ["Hero", true],
    ["Café — “quoted” 12 € · 50%", true],
    ["Hero → Footer", false],
    ["日本", false],
    ["Ωmega", false],
  ])("%s fits the built-in font: %s", (text, fits) => expect(fitsBuiltInFont(text)).toBe(fits));

  const ttf = new Uint8Array([0, 1, 0, 0, 0, 9, 0x80, 0xff]);
  const report = (name?: string) =>
    generateReport({ model: twoSectionModel(name), service: service(), folder: "f/", comparisonId: "cmp-1", selection: null });

  it("keeps Helvetica, and fetches nothing, when every text fits it", async () => {
    const fetched = vi.fn();
    vi.stubGlobal("fetch", fetched);
    await report();
    expect(fetched).not.toHaveBeenCalled();
    expect(new Set(recorded.pdfs[0].texts.map((t) => t.family))).toEqual(new Set(["helvetica"]));
  });

  it("still makes the report in Helvetica when the Unicode font cannot be fetched", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response("", { status: 404 })));
    await report("Hero → 日本");
    expect(recorded.pdfs[0].saved).not.toBeNull();
    expect(recorded.pdfs[0].texts.find((t) => t.text.includes("日本"))?.family).toBe("helvetica");
  });

  it("draws a name with characters beyond WinAnsi in the Unicode font", async () => {
    const fetched = vi.fn(async () => new Response(ttf));
    vi.stubGlobal("fetch", fetched);
    await report("Hero → 日本");
    expect(fetched).toHaveBeenCalledWith("/fonts/DejaVuSans.ttf");
    const [pdf] = recorded.pdfs;
    expect(pdf.fonts).toEqual(["DejaVuSans normal Identity-H"]);
    expect(pdf.texts.filter((t) => t.text.includes("Hero → 日本"))).toContainEqual(expect.objectContaining({ text: "Section 1: Hero → 日本", family: "DejaVuSans" }));
    expect(new Set(pdf.texts.map((t) => t.family))).toEqual(new Set(["DejaVuSans"]));
  });
});
