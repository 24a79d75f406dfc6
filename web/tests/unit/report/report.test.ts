import { describe, expect, it } from "vitest";
import { buildModel } from "../../../src/features/results/model";
import { reportSelectionOf } from "../../../src/features/results/useReport";
import { cropOf, diffColor, differenceImage, differenceRegion, fitScale } from "../../../src/features/report/crops";
import { bandColor, kBottom, kColors, layOutReport, PageWriter, propertyTable, type ReportContent, type SelectedContent } from "../../../src/features/report/layout";
import { hasOwnPage, reportFileName, sectionRecords, totalsOf, type MemberRecord, type SectionRecord } from "../../../src/features/report/records";
import type { PdfSurface, PlacedImage } from "../../../src/features/report/surface";
import type { Item, PropertyDiff } from "../../../src/features/results/types";
import { exampleFiles } from "../results/contractExample";

type Rgb = number[];
interface TextCall { page: number; text: string; x: number; y: number; size: number; color: Rgb; align?: string; maxWidth?: number }
interface ShapeCall { page: number; kind: "rect" | "roundedRect" | "line" | "image"; x: number; y: number; w: number; h: number; fill: Rgb; draw: Rgb; lineWidth: number; style?: string; r?: number; format?: string }

// Records every drawing call with the state it was drawn in and the page it landed on. Text is
// 0.5 mm wide per character and point of size / 10, enough to place things after a text.
function recordingSurface() {
  let pages = 1;
  let page = 1;
  let size = 16;
  let color: Rgb = [0, 0, 0];
  let fill: Rgb = [0, 0, 0];
  let draw: Rgb = [0, 0, 0];
  let lineWidth = 0.2;
  const texts: TextCall[] = [];
  const shapes: ShapeCall[] = [];
  const fonts: string[] = [];
  const shape = (kind: ShapeCall["kind"], x: number, y: number, w: number, h: number, extra: Partial<ShapeCall> = {}) =>
    void shapes.push({ page, kind, x, y, w, h, fill, draw, lineWidth, ...extra });
  const surface: PdfSurface = {
    text: (t, x, y, options) => void texts.push({ page, text: Array.isArray(t) ? t.join(" ") : t, x, y, size, color, align: options?.align, maxWidth: options?.maxWidth }),
    setFontSize: (s) => void (size = s),
    setFont: (family, style) => void fonts.push(`${family} ${style}`),
    setTextColor: (r, g, b) => void (color = [r, g, b]),
    setFillColor: (r, g, b) => void (fill = [r, g, b]),
    setDrawColor: (r, g, b) => void (draw = [r, g, b]),
    setLineWidth: (w) => void (lineWidth = w),
    getTextWidth: (t) => (t.length * size) / 20,
    rect: (x, y, w, h, style) => shape("rect", x, y, w, h, { style }),
    roundedRect: (x, y, w, h, r, _ry, style) => shape("roundedRect", x, y, w, h, { style, r }),
    line: (x1, y1, x2, y2) => shape("line", x1, y1, x2 - x1, y2 - y1),
    addImage: (_data, format, x, y, w, h) => shape("image", x, y, w, h, { format }),
    addPage: () => { pages += 1; page = pages; },
    setPage: (n) => { page = n; },
    getNumberOfPages: () => pages,
  };
  const text = (t: string) => {
    const found = texts.filter((c) => c.text === t);
    if (found.length !== 1) throw new Error(`"${t}" drawn ${found.length} times: ${texts.map((c) => c.text).join(" | ")}`);
    return found[0];
  };
  const startingWith = (prefix: string) => texts.filter((c) => c.text.startsWith(prefix));
  return { surface, texts, shapes, fonts, text, startingWith, pageCount: () => pages };
}

const noImages = async () => ({ expected: null, delivered: null });

function content(records: SectionRecord[], extra: Partial<ReportContent> = {}): ReportContent {
  return {
    reportName: "Landing page", generatedAt: new Date(0), logo: null, records,
    totals: totalsOf(records, { matched: 7, missing: 0, extra: 0 }),
    expected: null, delivered: null, missing: [], extra: [], selected: null, sectionImages: noImages, ...extra,
  };
}

const gap: PropertyDiff = { property: "Gap", css_property: "gap", expected: "8px", delivered: "12px" };
const lineHeight: PropertyDiff = { property: "Line Height", css_property: "line-height", expected: "1.5", delivered: "1.2" };

const record = (score: number, diffs = 0, missing = 0, members: MemberRecord[] = []): SectionRecord => ({
  clusterId: `c${score}`, name: `S${score}`, score, matched: 1, missing, extra: 0, members,
  diffCount: diffs + members.reduce((n, m) => n + m.diffs.length, 0),
  wrapperDiffs: Array.from({ length: diffs }, () => gap),
});

const picture = (width: number, height: number): PlacedImage => ({ data: new Uint8Array([0xff, 0xd8, 0xff]), format: "JPEG", width, height });
const rows = (prefix: string, n: number, item: Partial<Item> | null = { x: 1.4, y: 2.6, width: 30, height: 40 }) =>
  Array.from({ length: n }, (_, i) => ({ id: `${prefix}${i}`, item: item && { id: `${prefix}${i}`, ...item } }));

describe("records of the example comparison", () => {
  it("agree with the viewer's counts and split critical from other differences", () => {
    const model = buildModel(exampleFiles());
    const records = sectionRecords(model);
    expect(records.map((r) => r.clusterId)).toEqual(model.sections.map((c) => c.cluster_id));
    const totals = totalsOf(records, { matched: 3, missing: 1, extra: 2 });
    expect(totals).toMatchObject({ matched: 3, missing: 1, extra: 2 });
    expect(totals.critical + totals.other).toBe(totals.diffs);
    expect(totals.diffs).toBe(records.reduce((n, r) => n + r.diffCount, 0));
    expect(records[0].score).toBe(model.sections[0].combined_score);
  });

  it("have no sections without the property file", () => {
    expect(sectionRecords(buildModel(exampleFiles(false)))).toEqual([]);
  });

  it("name a member by its expected side's names and tag before the delivered side's", () => {
    const files = exampleFiles();
    const [section] = files.propertySections!;
    const member = (expected: Record<string, string>, delivered: Record<string, string>) => ({
      exp_item_id: "e1", del_item_id: "d1", status: "matched" as const,
      comparison: { expected_properties: expected, delivered_properties: delivered },
    });
    files.propertySections = [{ ...section, member_comparisons: [
      member({ tag: "h1" }, { html_name: "Title" }),
      member({}, { element_name: "Heading" }),
      member({}, {}),
    ] }];
    expect(sectionRecords(buildModel(files))[0].members.map((m) => m.name)).toEqual(["h1", "Heading", "e1"]);
  });
});

describe("which sections get a page", () => {
  it.each([
    [record(0.96), false],
    [record(0.95), false],
    [record(0.94), true],
    [record(0.96, 1), true],
    [record(0.99, 0, 1), true],
  ])("%o → %s", (r, page) => expect(hasOwnPage(r)).toBe(page));

  it("numbers pages by sorted position, leaving gaps for skipped sections", async () => {
    const pdf = recordingSurface();
    await layOutReport(pdf.surface, content([record(0.5, 2), record(0.94), record(0.96), record(0.97, 1)]));
    expect(pdf.startingWith("Section ").map((t) => t.text)).toEqual(["Section 1: S0.5", "Section 2: S0.94", "Section 4: S0.97"]);
  });
});

describe("first page", () => {
  it("without property sections shows SECTIONS 0 and TOTAL DIFFS 0, and neither overview nor section pages", async () => {
    const pdf = recordingSurface();
    await layOutReport(pdf.surface, content([]));
    const tileValue = (label: string) => {
      const l = pdf.text(label);
      return pdf.texts.find((t) => t.x === l.x && t.y === l.y - 5 && t.size === 14)?.text;
    };
    expect(tileValue("SECTIONS")).toBe("0");
    expect(tileValue("TOTAL DIFFS")).toBe("0");
    expect(tileValue("MATCHED")).toBe("7");
    expect(pdf.startingWith("Sections Overview")).toEqual([]);
    expect(pdf.startingWith("Section ")).toEqual([]);
    expect(pdf.pageCount()).toBe(1);
  });

  it("draws the header in the report name, the summary tiles and the difference counts where they belong", async () => {
    const pdf = recordingSurface();
    await layOutReport(pdf.surface, content([record(0.5, 2)]));
    expect(pdf.text("Layout Comparison Report")).toMatchObject({ x: 15, y: 21, size: 18 });
    expect(pdf.text("Comparison ID: Landing page")).toMatchObject({ x: 15, y: 27, size: 9, color: kColors.grey });
    expect(pdf.startingWith("Generated: ")[0]).toMatchObject({ y: 32 });
    // Accent rule at 39, heading at 49: bar 3×6 at (15, 49), text at (21, 53.5).
    expect(pdf.shapes.find((s) => s.kind === "line" && s.y === 39)).toMatchObject({ x: 15, w: 180, lineWidth: 0.6, draw: kColors.accent });
    expect(pdf.text("Executive Summary")).toMatchObject({ x: 21, y: 53.5, size: 11, color: kColors.heading });
    expect(pdf.shapes).toContainEqual(expect.objectContaining({ kind: "rect", x: 15, y: 49, w: 3, h: 6, fill: kColors.accent }));
    const tiles = pdf.shapes.filter((s) => s.page === 1 && s.kind === "roundedRect" && s.y === 59);
    expect(tiles.map((t) => t.x)).toEqual([15, 51.5, 88, 124.5, 161]);
    expect(tiles[0]).toMatchObject({ w: 34, h: 14, r: 1.5, style: "FD", fill: kColors.tile, draw: kColors.border, lineWidth: 0.3 });
    expect(pdf.text("SECTIONS")).toMatchObject({ x: 32, y: 71, size: 5.5, align: "center" });
    expect(pdf.text("Critical Differences (layout, text, color): ")).toMatchObject({ x: 21, y: 84, size: 7 });
    // The count follows its label in red; gap is a critical property.
    expect(pdf.texts.find((t) => t.y === 84 && t.text === "2")).toMatchObject({ color: kColors.red, x: 21 + (44 * 7) / 20 });
    expect(pdf.texts.find((t) => t.y === 89 && t.text === "0")).toMatchObject({ color: kColors.amber });
  });

  it("draws the logo at its aspect ratio with the title column beside it", async () => {
    const pdf = recordingSurface();
    await layOutReport(pdf.surface, content([], { logo: { data: new Uint8ClampedArray(4 * 128 * 64), format: "RGBA", width: 128, height: 64 } }));
    expect(pdf.shapes.find((s) => s.kind === "image")).toMatchObject({ x: 15, y: 15, w: 20, h: 10 });
    expect(pdf.text("Layout Comparison Report")).toMatchObject({ x: 40, y: 22 });
  });

  it("lists the sections with their columns, a band under a weak score and band colours", async () => {
    const pdf = recordingSurface();
    await layOutReport(pdf.surface, content([{ ...record(0.5, 1), name: "N".repeat(60) }, record(0.8), record(0.92)]));
    const header = ["SECTION", "SCORE", "MATCHED", "MISSING", "EXTRA", "DIFFS"].map((l) => pdf.texts.find((t) => t.page === 1 && t.text === l && t.size === 6.5)!);
    expect(header.map((t) => t.x)).toEqual([18, 96, 114, 135.6, 155.4, 175.2].map((x) => expect.closeTo(x, 9)));
    const name = pdf.text("N".repeat(40));
    expect(name).toMatchObject({ x: 18, size: 6.5, color: kColors.name, maxWidth: 72 });
    expect(pdf.shapes).toContainEqual(expect.objectContaining({ kind: "rect", y: name.y - 4, h: 5.5, fill: [255, 248, 248] }));
    expect(pdf.shapes.filter((s) => s.kind === "rect" && s.fill.join() === "255,248,248")).toHaveLength(1);
    const score = (text: string) => pdf.texts.find((t) => t.page === 1 && t.text === text)?.color;
    expect([score("50%"), score("80%"), score("92%")]).toEqual([[220, 38, 38], [217, 119, 6], [5, 150, 105]]);
  });

  it.each([
    [0.9, [5, 150, 105]],
    [0.89, [217, 119, 6]],
    [0.7, [217, 119, 6]],
    [0.69, [220, 38, 38]],
  ])("score %f is drawn in %o", (score, rgb) => expect(bandColor(score)).toEqual(rgb));
});

describe("missing and extra elements", () => {
  it("print each id with its text and position, and nothing for an id without an item", async () => {
    const pdf = recordingSurface();
    const missing = [
      { id: "e1", item: { id: "e1", text: "Contact us today".repeat(4), x: 660.4, y: 22.5, width: 80, height: 20 } },
      { id: "e2", item: null },
    ];
    await layOutReport(pdf.surface, content([], { missing }));
    const first = pdf.text(`1. e1 - "${"Contact us today".repeat(4).slice(0, 50)}"`);
    expect(first).toMatchObject({ x: 18, size: 6.5, color: kColors.red });
    expect(pdf.text("pos: (660, 23)  size: 80x20)")).toMatchObject({ x: expect.closeTo(123, 9), y: first.y, color: kColors.grey });
    expect(pdf.text("2. e2")).toMatchObject({ y: first.y + 7 });
    expect(pdf.startingWith("pos: ")).toHaveLength(1);
    expect(pdf.text("Missing Elements (2)").page).toBe(2);
  });

  // The missing list starts a page at 15: heading 10, note 8, then 7 per row, and 4 after the list.
  it.each([
    ["ends high on its page", 10, "same page"],
    ["leaves 21 below it", 32, "same page"],
    ["leaves 14 below it", 33, "next page"],
  ])("extra follows a missing list that %s (%i rows) on the %s", async (_what, count, where) => {
    const pdf = recordingSurface();
    await layOutReport(pdf.surface, content([], { missing: rows("e", count), extra: rows("d", 1) }));
    const missingPage = pdf.text(`Missing Elements (${count})`).page;
    const extra = pdf.text("Extra Elements (1)");
    expect(extra.page).toBe(where === "same page" ? missingPage : missingPage + 1);
    expect(pdf.text("1. d0").color).toEqual(kColors.amber);
  });
});

describe("property table", () => {
  it("draws rows with critical bands, cut values and the columns of the table", () => {
    const pdf = recordingSurface();
    const w = new PageWriter(pdf.surface);
    w.y = 100;
    const long = "x".repeat(60);
    propertyTable(w, [gap, { ...lineHeight, expected: long }, { property: "", css_property: "overflow", expected: 1, delivered: null }], "Wrapper Differences");
    expect(pdf.text("Wrapper Differences")).toMatchObject({ x: 21, y: 104.5, size: 11 });
    expect(pdf.shapes).toContainEqual(expect.objectContaining({ kind: "rect", y: 100, w: 3, h: 6, fill: kColors.delivered }));
    expect(pdf.shapes).toContainEqual(expect.objectContaining({ kind: "roundedRect", x: 15, y: 110, w: 180, h: 6, fill: kColors.border }));
    expect([pdf.text("PROPERTY"), pdf.text("EXPECTED"), pdf.text("DELIVERED")].map((t) => [t.x, t.y, t.size])).toEqual([[18, 114, 6.5], [expect.closeTo(72.6, 9), 114, 6.5], [expect.closeTo(133.8, 9), 114, 6.5]]);
    // Rows at 117.5, 123, 128.5.
    expect(pdf.text("Gap")).toMatchObject({ x: 18, color: [180, 30, 30], maxWidth: 0.28 * 180 });
    expect(pdf.shapes.filter((s) => s.kind === "rect" && s.fill.join() === "255,245,245")).toEqual([expect.objectContaining({ x: 15, y: 116.5, w: 180, h: 5.5 })]);
    expect(pdf.text("Line Height").color).toEqual([60, 60, 60]);
    expect(pdf.text("x".repeat(45))).toMatchObject({ x: expect.closeTo(72.6, 9), color: kColors.expected, maxWidth: 0.32 * 180 });
    expect(pdf.text("overflow").y).toBe(pdf.text("1").y);
    expect(pdf.shapes.filter((s) => s.kind === "line").map((s) => [s.y, s.lineWidth, s.draw.join()])).toEqual([
      [122, 0.15, "240,240,240"], [127.5, 0.15, "240,240,240"], [133, 0.15, "240,240,240"],
    ]);
    expect(w.y).toBe(134 + 3);
  });

  it("says so when there are no differences", () => {
    const pdf = recordingSurface();
    const w = new PageWriter(pdf.surface);
    w.y = 50;
    propertyTable(w, []);
    expect(pdf.text("No property differences found.")).toMatchObject({ x: 21, y: 53, size: 8, color: kColors.grey });
    expect(w.y).toBe(58);
  });

  it.each([
    ["within 14 of the bottom", kBottom - 13, 2],
    ["with 14 left", kBottom - 14, 1],
  ])("a title %s (at y %f) starts on page %i, and its rows follow it", (_what, y, page) => {
    const pdf = recordingSurface();
    const w = new PageWriter(pdf.surface);
    w.y = y;
    propertyTable(w, [gap], "Property Mismatches");
    const title = pdf.text("Property Mismatches");
    expect(title.page).toBe(page);
    if (page === 2) expect(title.y).toBe(15 + 4.5);
    // With the title still on the first page, the header no longer fits under it: it moves on, the rows with it.
    expect([pdf.text("PROPERTY").page, pdf.text("Gap").page]).toEqual([2, 2]);
  });

  it("breaks a row onto the next page at 15 only when it would pass 5 beyond the bottom limit", () => {
    const pdf = recordingSurface();
    const w = new PageWriter(pdf.surface);
    // Header to 271.5; rows at 271.5 and 277 (ending exactly on the limit), then 282.5.
    w.y = kBottom - 18;
    propertyTable(w, [gap, lineHeight, { ...lineHeight, property: "Overflow" }]);
    expect([pdf.text("Gap").page, pdf.text("Line Height").page]).toEqual([1, 1]);
    expect(pdf.text("Overflow")).toMatchObject({ page: 2, y: 18 });
  });
});

const member = (status: MemberRecord["status"], diffs: PropertyDiff[] = [], score = status === "matched" ? 1 : 0): MemberRecord => ({ name: `${status}-${diffs.length}-${score}`, status, diffs, score });

describe("section page", () => {
  it("has its title, badge, tiles, crops and members as laid out", async () => {
    const members = [member("matched"), member("matched", [gap], 0.85), member("missing"), member("extra", [lineHeight])];
    const pdf = recordingSurface();
    const crops = async () => ({ expected: picture(100, 50), delivered: picture(50, 100) });
    await layOutReport(pdf.surface, content([record(0.5, 1, 1, members)], { sectionImages: crops }));
    const title = pdf.text("Section 1: S0.5");
    const onPage = pdf.shapes.filter((s) => s.page === title.page);
    expect(title).toMatchObject({ x: 21, y: 20.5, size: 13 });
    expect(onPage[0]).toMatchObject({ kind: "rect", x: 15, y: 15, w: 3, h: 8, fill: kColors.accent });
    expect(onPage).toContainEqual(expect.objectContaining({ kind: "roundedRect", x: 173, y: 15, w: 22, h: 7, r: 1.5, fill: [220, 38, 38] }));
    expect(pdf.texts.find((t) => t.page === title.page && t.text === "50%")).toMatchObject({ x: 184, color: [255, 255, 255], size: 7, align: "center" });
    const tiles = onPage.filter((s) => s.kind === "roundedRect" && s.y === 29);
    expect(tiles.map((t) => t.w)).toEqual([43, 43, 43, 43]);
    expect(tiles[0].x).toBe(15);
    expect(tiles[3].x + tiles[3].w).toBeCloseTo(195, 10);
    expect(pdf.texts.filter((t) => t.page === title.page && t.y === 41).map((t) => t.text)).toEqual(["MATCHED", "MISSING", "EXTRA", "DIFFS"]);
    // Crops under their labels at y 49, in columns of 88 mm, at most 45 tall.
    expect(pdf.texts.filter((t) => t.page === title.page && ["EXPECTED", "DELIVERED"].includes(t.text) && t.y === 52).map((t) => [t.x, t.color.join()])).toEqual([[15, "75,75,80"], [107, "100,100,105"]]);
    const images = onPage.filter((s) => s.kind === "image");
    expect(images.map((i) => [i.x, i.y, i.w, i.h])).toEqual([[15, 54, 88, 44], [107, 54, 22.5, 45]]);
    // Below the taller crop: 54 + 45 + 3 + 4.
    expect(pdf.text("Wrapper Differences").y).toBe(106 + 4.5);
    // The matched member without differences is left out but keeps its number.
    expect(pdf.startingWith("1. ")).toEqual([]);
    expect(pdf.text("2. matched-1-0.85")).toMatchObject({ x: 18, size: 7.5, color: kColors.name });
    expect(pdf.text("Match Score: ")).toMatchObject({ x: 21, size: 6.5 });
    expect(pdf.text("85%").color).toEqual([217, 119, 6]);
    expect(pdf.text("3. missing-0-0")).toBeDefined();
    expect(pdf.text("Element is missing — no property comparison available.")).toMatchObject({ x: 21, size: 7, color: kColors.grey });
    expect(pdf.text("4. extra-1-0")).toBeDefined();
    expect(pdf.startingWith("Element is extra")).toEqual([]);
    const badges = ["MATCHED", "MISSING", "EXTRA"].map((s) => pdf.texts.find((t) => t.text === s && t.size === 5.5 && t.color.join() === "255,255,255"));
    expect(badges.map((b) => b?.x)).toEqual([193 - (7 * 5.5) / 40 - 3, 193 - (7 * 5.5) / 40 - 3, 193 - (5 * 5.5) / 40 - 3]);
    expect(pdf.shapes.find((s) => s.kind === "roundedRect" && s.h === 5 && s.fill.join() === "217,119,6")).toMatchObject({ w: (5 * 5.5) / 20 + 6 });
  });
});

const selectedWithImages = (tables: SelectedContent["tables"]): SelectedContent => ({
  title: "Hero",
  images: { expected: picture(200, 100), delivered: picture(220, 80), diff: { data: new Uint8ClampedArray(4), format: "RGBA", width: 1, height: 1 } },
  tables,
});

describe("selected page", () => {
  it("shows the crops, the legend and the framed difference image, then the tables", async () => {
    const pdf = recordingSurface();
    await layOutReport(pdf.surface, content([], { selected: selectedWithImages([{ title: "Property Mismatches", diffs: [gap], room: 20 }]) }));
    const title = pdf.text("Selected: Hero");
    expect(title).toMatchObject({ page: 2, x: 21, y: 20.5, size: 13 });
    expect(pdf.shapes.find((s) => s.page === 2 && s.kind === "line")).toMatchObject({ y: 29, lineWidth: 0.6 });
    // Crops at 37 + 5 in 88-mm columns at most 55 tall: 200×100 → 88×44, 220×80 → 88×32.
    const images = pdf.shapes.filter((s) => s.page === 2 && s.kind === "image");
    expect(images.slice(0, 2).map((i) => [i.x, i.y, i.w, i.h])).toEqual([[15, 42, 88, 44], [107, 42, 88, 32]]);
    // Heading at 42 + 44 + 3 + 4 = 93; the legend on its bottom line, 103.
    expect(pdf.text("Visual Regression Analysis")).toMatchObject({ y: 97.5 });
    let x = 15;
    for (const label of ["Missing from delivered", "Added in delivered", "Changed", "Identical (faded)"]) {
      const text = pdf.text(label);
      const swatch = pdf.shapes.find((s) => s.kind === "roundedRect" && s.w === 3 && s.x === x);
      expect(swatch).toMatchObject({ y: 100.5, h: 3, r: 0.5 });
      expect(text).toMatchObject({ x: x + 4, y: 103, size: 6, color: [80, 80, 80] });
      x += 4 + (label.length * 6) / 20 + 5;
    }
    expect(pdf.shapes.filter((s) => s.kind === "roundedRect" && s.w === 3).map((s) => s.fill.join())).toEqual(["255,30,160", "0,220,255", "255,200,0", "60,60,60"]);
    // The difference image in the larger crop width and height (220 × 100), scaled to 180 × 70 at most.
    const scale = Math.min(180 / 220, 70 / 100);
    expect(images[2]).toMatchObject({ format: "RGBA", x: 15, y: 107, w: 220 * scale, h: 100 * scale });
    expect(pdf.shapes.find((s) => s.kind === "roundedRect" && s.fill.join() === "38,38,48")).toMatchObject({ x: 14, y: 106, w: 220 * scale + 2, h: expect.closeTo(72, 9), r: 2, draw: kColors.accent, lineWidth: 0.4 });
    expect(pdf.text("Property Mismatches").y).toBeCloseTo(107 + 70 + 8 + 4.5, 9);
  });

  it("goes on 4 lower when no difference image could be made", async () => {
    const pdf = recordingSurface();
    const selected = selectedWithImages([{ title: "Property Mismatches", diffs: [], room: 20 }]);
    await layOutReport(pdf.surface, content([], { selected: { ...selected, images: { ...selected.images!, diff: null } } }));
    expect(pdf.text("Property Mismatches").y).toBe(103 + 4 + 4 + 4.5);
    expect(pdf.text("No property differences found.").page).toBe(2);
  });

  it("without images has its title and tables only", async () => {
    const pdf = recordingSurface();
    await layOutReport(pdf.surface, content([], { selected: { title: "c1", images: null, tables: [{ title: "Hero (extra)", diffs: [], room: 14 }] } }));
    expect(pdf.text("Hero (extra)")).toMatchObject({ page: 2, y: 37 + 4.5 });
    expect(pdf.startingWith("Visual Regression Analysis")).toEqual([]);
  });

  it.each([
    [{ kind: "missing" as const, item: { id: "e1" } }, null],
    [{ kind: "extra" as const, item: { id: "d1" } }, null],
    [null, null],
    [{ kind: "section" as const, cluster: { cluster_id: "c1", combined_score: 1 } }, "section"],
    [{ kind: "match" as const, match: { expected_node_id: "e", delivered_node_id: "d", combined_score: 1 } }, "match"],
  ])("the viewer's selection %o asks for a selected page of kind %s", (selection, kind) => {
    expect(reportSelectionOf(selection)?.kind ?? null).toBe(kind);
  });
});

describe("footer", () => {
  it("names the report and numbers every page", async () => {
    const pdf = recordingSurface();
    await layOutReport(pdf.surface, content([record(0.5, 1)]));
    expect(pdf.pageCount()).toBe(2);
    for (const page of [1, 2]) {
      expect(pdf.text(`Page ${page} of 2`)).toMatchObject({ page, x: 195, y: 289, size: 6, align: "right", color: kColors.grey });
      expect(pdf.texts.find((t) => t.page === page && t.text === "Landing page")).toMatchObject({ x: 15, y: 289 });
      expect(pdf.shapes.find((s) => s.page === page && s.kind === "line" && s.y === 285)).toMatchObject({ x: 15, w: 180, lineWidth: 0.2, draw: kColors.border });
    }
  });

  it("every text is set in the regular weight", async () => {
    const pdf = recordingSurface();
    await layOutReport(pdf.surface, content([record(0.5, 1)]));
    expect(new Set(pdf.fonts)).toEqual(new Set(["helvetica normal"]));
  });

  it("leaves out a picture the generator refuses and draws the rest", async () => {
    const pdf = recordingSurface();
    const refusing: PdfSurface = { ...pdf.surface, addImage: () => { throw new Error("Invalid JPEG"); } };
    await layOutReport(refusing, content([record(0.5, 1)], { expected: picture(100, 200), delivered: picture(100, 200), sectionImages: async () => ({ expected: picture(10, 10), delivered: null }) }));
    expect(pdf.text("Full Layout Comparison").page).toBe(2);
    expect(pdf.text("Section 1: S0.5").page).toBe(3);
    expect(pdf.text("Page 3 of 3")).toBeDefined();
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
    [{ x: 10, y: 10, width: 20, height: 20 }, 15, { sx: 0, sy: 0, width: 50, height: 50 }],
    [{ x: 50, y: 50, width: 20, height: 20 }, 15, { sx: 35, sy: 35, width: 50, height: 50 }],
    [{ x: 90, y: 90, width: 50, height: 50 }, 15, { sx: 75, sy: 75, width: 25, height: 25 }],
    [{ x: 20.5, y: 30, width: 10, height: 10 }, 15, { sx: 5.5, sy: 15, width: 40, height: 40 }],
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
    ["white on both sides keeps the dark fill", white, white, [30, 30, 40]],
    ["near-white on both sides too", [241, 250, 245], [240, 240, 240], [30, 30, 40]],
    ["black only in the expected copy is missing", black, white, [255, 30, 160]],
    ["black only in the delivered copy is added", white, black, [0, 220, 255]],
    ["a faint expected ink fades towards grey", [202, 250, 250], [250, 250, 250], [216, 32, 140]],
    ["a faint delivered ink fades towards grey", [250, 250, 250], [210, 250, 250], [13, 163, 190]],
    ["ink on both sides that differs is changed", black, [30, 30, 30], [177, 142, 16]],
    ["strongly different ink is fully changed", black, [200, 0, 0], [255, 200, 0]],
    ["alike pixels take the delivered grey, dimmed", [100, 100, 100], [100, 110, 100], [61, 61, 61]],
    ["alike light pixels too", [255, 255, 255], [250, 250, 230], [90, 90, 90]],
  ])("%s: %o vs %o → %o", (_what, e, d, color) => expect(diffColor(e, d)).toEqual(color));

  it.each([
    [{ x: 10, y: 10, width: 30, height: 20 }, { x: 50, y: 5, width: 25.5, height: 40 }, 20, { width: 70, height: 80, expected: { sx: 0, sy: 0, width: 70, height: 80 }, delivered: { sx: 30, sy: 0, width: 70, height: 80 } }],
    [{ x: 100, y: 200, width: 10.2, height: 10 }, { x: 100, y: 200, width: 10, height: 10 }, 20, { width: 51, height: 50, expected: { sx: 80, sy: 180, width: 51, height: 50 }, delivered: { sx: 80, sy: 180, width: 51, height: 50 } }],
  ])("the region of %o and %o padded by %i is %o", (a, b, pad, region) => expect(differenceRegion(a, b, pad)).toEqual(region));

  it("is framed by a two-pixel half-accent border and white beyond a smaller copy", () => {
    const px = (w: number, h: number, v: number) => ({ data: new Uint8ClampedArray(w * h * 4).fill(v), width: w, height: h });
    const diff = differenceImage(px(10, 8, 0), px(4, 8, 0));
    expect([diff.width, diff.height]).toEqual([10, 8]);
    const at = (x: number, y: number) => [...diff.data.slice((y * diff.width + x) * 4, (y * diff.width + x) * 4 + 4)];
    expect(at(2, 2)).toEqual([40, 40, 40, 255]); // black on both sides, identical
    expect(at(6, 4)).toEqual([255, 30, 160, 255]); // only the expected copy reaches here
    expect(at(0, 0)).toEqual([Math.round((40 + 143) / 2), Math.round((40 + 143) / 2), Math.round((40 + 190) / 2), 255]);
    expect(at(1, 4)).toEqual(at(0, 0));
    expect(at(9, 4)).toEqual([Math.round((255 + 143) / 2), Math.round((30 + 143) / 2), Math.round((160 + 190) / 2), 255]);
    expect(at(7, 6)).toEqual([Math.round((255 + 143) / 2), Math.round((30 + 143) / 2), Math.round((160 + 190) / 2), 255]);
    expect(at(7, 5)).toEqual([255, 30, 160, 255]);
  });
});

describe("file name", () => {
  it("is comparison_<name>_<ms>.pdf", () => expect(reportFileName("Landing page", 1700000000000)).toBe("comparison_Landing page_1700000000000.pdf"));
});
