import { describe, expect, it } from "vitest";
import { buildModel } from "../../../src/features/results/model";
import { cropOf, diffColor, differenceImage, fitScale } from "../../../src/features/report/crops";
import { kBottom, layOutReport, PageWriter, type ReportContent } from "../../../src/features/report/layout";
import { hasOwnPage, reportFileName, sectionRecords, totalsOf, type SectionRecord } from "../../../src/features/report/records";
import type { PdfSurface } from "../../../src/features/report/surface";
import { exampleFiles } from "../results/contractExample";


// Records every call, with the page it landed on.
function recordingSurface() {
  let pages = 1;
  let page = 1;
  const texts: { page: number; text: string; y: number }[] = [];
  const images: { page: number }[] = [];
  const surface: PdfSurface = {
    text: (t, _x, y) => void texts.push({ page, text: Array.isArray(t) ? t.join(" ") : t, y }),
    setFontSize: () => {}, setFont: () => {}, setTextColor: () => {}, setFillColor: () => {}, setDrawColor: () => {},
    rect: () => {}, roundedRect: () => {}, line: () => {},
    addImage: () => void images.push({ page }),
    addPage: () => { pages += 1; page = pages; },
    setPage: (n) => { page = n; },
    getNumberOfPages: () => pages,
    splitTextToSize: (t) => [t],
  };
  return { surface, texts, images, pageCount: () => pages };
}

const noImages = async () => ({ expected: null, delivered: null });

function content(records: SectionRecord[], extra: Partial<ReportContent> = {}): ReportContent {
  return {
    reportName: "cmp-1", comparisonId: "cmp-1", generatedAt: new Date(0), logo: null, records, totals: totalsOf(records),
    expected: null, delivered: null, missing: [], extra: [], selected: null, sectionImages: noImages, ...extra,
  };
}

const record = (score: number, diffs = 0, missing = 0): SectionRecord => ({
  clusterId: `c${score}`, name: `S${score}`, score, matched: 1, missing, extra: 0, members: [], diffCount: diffs,
  wrapperDiffs: Array.from({ length: diffs }, () => ({ property: "Gap", css_property: "gap", expected: "8px", delivered: "12px" })),
});

describe("records of the example comparison", () => {
  it("agree with the viewer's counts and split critical from other differences", () => {
    const model = buildModel(exampleFiles());
    const records = sectionRecords(model);
    expect(records.map((r) => r.clusterId)).toEqual(model.sections.map((c) => c.cluster_id));
    const totals = totalsOf(records);
    expect(totals.critical + totals.other).toBe(totals.diffs);
    expect(totals.diffs).toBe(records.reduce((n, r) => n + r.diffCount, 0));
    expect(records[0].score).toBe(model.sections[0].combined_score);
  });

  it("have no sections without the property file", () => {
    expect(sectionRecords(buildModel(exampleFiles(false)))).toEqual([]);
  });
});

describe("which sections get a page", () => {
  it.each([
    [record(0.96), false],
    [record(0.94), true],
    [record(0.96, 1), true],
    [record(0.99, 0, 1), true],
  ])("%o → %s", (r, page) => expect(hasOwnPage(r)).toBe(page));

  it("numbers pages by sorted position, leaving gaps for skipped sections", async () => {
    const pdf = recordingSurface();
    await layOutReport(pdf.surface, content([record(0.5, 2), record(0.96), record(0.97, 1)]));
    const titles = pdf.texts.map((t) => t.text).filter((t) => t.startsWith("Section "));
    expect(titles).toEqual(["Section 1: S0.5", "Section 3: S0.97"]);
  });
});

describe("layout", () => {
  it("without sections says SECTIONS 0 and draws no overview", async () => {
    const pdf = recordingSurface();
    await layOutReport(pdf.surface, content([]));
    const texts = pdf.texts.map((t) => t.text);
    expect(texts).toContain("Layout Comparison Report");
    expect(texts).toContain("Comparison ID: cmp-1");
    expect(texts).not.toContain("Sections Overview");
    expect(pdf.pageCount()).toBe(1);
    expect(texts).toContain("Page 1 of 1");
  });

  it("starts a new page for a block that would pass the bottom limit", () => {
    const pdf = recordingSurface();
    const writer = new PageWriter(pdf.surface);
    writer.y = kBottom - 10;
    writer.ensure(14);
    expect(pdf.pageCount()).toBe(2);
    writer.ensure(14);
    expect(pdf.pageCount()).toBe(2);
  });

  it("keeps the extra list on the page when 20 mm remain", async () => {
    const pdf = recordingSurface();
    const items = [{ id: "e9", x: 1, y: 2, width: 3, height: 4 }];
    await layOutReport(pdf.surface, content([], { missing: items, extra: [{ ...items[0], id: "d9" }] }));
    const pageOf = (prefix: string) => pdf.texts.find((t) => t.text.startsWith(prefix))!.page;
    expect(pageOf("Extra Elements (1)")).toBe(pageOf("Missing Elements (1)"));
  });

  it("reports progress up to the whole", async () => {
    const seen: number[] = [];
    await layOutReport(recordingSurface().surface, content([record(0.5, 1)]), (done, total) => seen.push(done / total));
    expect(seen.at(-1)).toBe(1);
    expect(seen).toEqual([...seen].sort((a, b) => a - b));
  });
});

describe("crops", () => {
  it.each([
    [{ x: 10, y: 10, width: 20, height: 20 }, 15, { sx: 0, sy: 0, width: 45, height: 45 }],
    [{ x: 50, y: 50, width: 20, height: 20 }, 15, { sx: 35, sy: 35, width: 50, height: 50 }],
    [{ x: 90, y: 90, width: 50, height: 50 }, 15, { sx: 75, sy: 75, width: 25, height: 25 }],
    [{ x: 200, y: 10, width: 20, height: 20 }, 15, null],
    [{ x: 10, y: 5000, width: 20, height: 20 }, 20, null],
    [{ x: 10, y: 10, width: -40, height: 5 }, 15, null],
  ])("%o padded by %i in a 100×100 image → %o", (box, pad, crop) => expect(cropOf(box, pad, 100, 100)).toEqual(crop));

  // A page tens of thousands of pixels tall is drawn small enough for a canvas; small ones as they are.
  it.each([
    [[{ width: 1440, height: 63776 }], 2400, 2400 / 63776],
    [[{ width: 800, height: 600 }], 2400, 1],
    [[{ width: 2000, height: 300 }, { width: 500, height: 4000 }], 1000, 1000 / 4000],
    [[{ width: 1000, height: 1000 }], 1000, 1],
    [[], 1000, 1],
  ])("%o within %i px → ×%f", (sizes, max, scale) => expect(fitScale(sizes, max)).toBeCloseTo(scale, 12));
});

describe("difference image", () => {
  const white = [255, 255, 255];
  const black = [0, 0, 0];
  it.each([
    [white, white, [30, 30, 40]],
    [black, white, [255, 30, 160]],
    [white, black, [0, 220, 255]],
    [[100, 100, 100], [100, 110, 100], [60, 60, 60]],
    [[0, 0, 0], [200, 0, 0], [255, 200, 0]],
  ])("%o vs %o → %o", (e, d, color) => expect(diffColor(e, d)).toEqual(color));

  it("is 40 px larger than the larger crop and white outside a crop", () => {
    const px = (w: number, h: number, v: number) => ({ data: new Uint8ClampedArray(w * h * 4).fill(v), width: w, height: h });
    const diff = differenceImage(px(10, 5, 0), px(4, 8, 0));
    expect([diff.width, diff.height]).toEqual([50, 48]);
    const at = (x: number, y: number) => [...diff.data.slice((y * diff.width + x) * 4, (y * diff.width + x) * 4 + 3)];
    expect(at(0, 0)).toEqual([60, 60, 60]); // ink on both sides, identical
    expect(at(8, 0)).toEqual([255, 30, 160]); // only the expected crop reaches here
    expect(at(45, 45)).toEqual([30, 30, 40]);
  });
});

describe("file name", () => {
  it("is comparison_<name>_<ms>.pdf", () => expect(reportFileName("cmp-1", 1700000000000)).toBe("comparison_cmp-1_1700000000000.pdf"));
});
