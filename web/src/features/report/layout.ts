// The report's pages: A4 portrait in millimetres, 15 mm margins, a new page whenever the next
// block would pass the bottom limit.
import { bandOf, formatValue, orderElementDiffs, percentOf, severityOf } from "../results/display";
import type { Item, PropertyDiff } from "../results/types";
import { kBuiltInFamily } from "./fonts";
import { hasOwnPage, type SectionRecord, type Totals } from "./records";
import { imageSource, type PdfSurface, type PlacedImage } from "./surface";

export interface SectionCrops {
  expected: PlacedImage | null;
  delivered: PlacedImage | null;
}

export const kMargin = 15;
export const kWidth = 180;
export const kBottom = 282;
const kBandRgb = { green: [22, 163, 74], amber: [217, 119, 6], red: [174, 37, 53] } as const;

export interface ReportContent {
  reportName: string;
  comparisonId: string;
  /** The font family every text is drawn in (the built-in one when absent). */
  fontFamily?: string;
  generatedAt: Date;
  logo: PlacedImage | null;
  records: SectionRecord[];
  totals: Totals;
  expected: PlacedImage | null;
  delivered: PlacedImage | null;
  missing: Item[];
  extra: Item[];
  selected: (SectionCrops & { title: string; diff: PlacedImage | null; score: number; diffs: PropertyDiff[] }) | null;
  /** A section page's crops, made when that page is drawn: a section shows no difference image. */
  sectionImages: (record: SectionRecord) => Promise<SectionCrops>;
}

export class PageWriter {
  y = kMargin;
  constructor(
    readonly pdf: PdfSurface,
    readonly family = kBuiltInFamily,
  ) {}

  /** The report's font in `style`; the Unicode font comes in one weight, so its bold is regular. */
  font(style: "normal" | "bold"): void {
    this.pdf.setFont(this.family, this.family === kBuiltInFamily ? style : "normal");
  }

  /** Starts a new page unless `height` mm still fit above the bottom limit. */
  ensure(height: number): void {
    if (this.y + height > kBottom) this.newPage();
  }

  newPage(): void {
    this.pdf.addPage();
    this.y = kMargin;
  }

  heading(text: string, size = 14): void {
    this.ensure(14);
    this.font("bold");
    this.pdf.setFontSize(size);
    this.pdf.setTextColor(23, 23, 23);
    this.pdf.text(text, kMargin, this.y + 5);
    this.y += 9;
    this.font("normal");
  }

  line(text: string, size = 9, color: readonly number[] = [60, 60, 60]): void {
    this.pdf.setFontSize(size);
    this.pdf.setTextColor(color[0], color[1], color[2]);
    for (const part of this.pdf.splitTextToSize(text, kWidth)) {
      this.ensure(5);
      this.pdf.text(part, kMargin, this.y + 4);
      this.y += 4.6;
    }
  }

  image(image: PlacedImage, x: number, width: number, maxHeight: number): number {
    const height = Math.min(maxHeight, (image.height / image.width) * width);
    const shownWidth = (image.width / image.height) * height;
    this.pdf.addImage(imageSource(image), image.format, x, this.y, shownWidth, height);
    return height;
  }
}

function header(w: PageWriter, c: ReportContent): void {
  if (c.logo) w.pdf.addImage(imageSource(c.logo), c.logo.format, kMargin, w.y, 10, 10);
  w.font("bold");
  w.pdf.setFontSize(18);
  w.pdf.setTextColor(23, 23, 23);
  w.pdf.text("Layout Comparison Report", kMargin + (c.logo ? 13 : 0), w.y + 8);
  w.y += 15;
  w.font("normal");
  w.line(`Comparison ID: ${c.comparisonId}`);
  w.line(`Generated: ${c.generatedAt.toLocaleString("en-US")}`);
  w.y += 3;
}

function summary(w: PageWriter, c: ReportContent): void {
  w.heading("Executive Summary");
  const tiles: [string, number][] = [
    ["SECTIONS", c.records.length],
    ["MATCHED", c.totals.matched],
    ["MISSING", c.totals.missing],
    ["EXTRA", c.totals.extra],
    ["TOTAL DIFFS", c.totals.diffs],
  ];
  const tileWidth = kWidth / tiles.length;
  w.ensure(20);
  tiles.forEach(([label, value], i) => {
    const x = kMargin + i * tileWidth;
    w.pdf.setFillColor(246, 246, 248);
    w.pdf.roundedRect(x + 1, w.y, tileWidth - 2, 18, 2, 2, "F");
    w.pdf.setFontSize(14);
    w.pdf.setTextColor(23, 23, 23);
    w.pdf.text(String(value), x + tileWidth / 2, w.y + 9, { align: "center" });
    w.pdf.setFontSize(7);
    w.pdf.setTextColor(142, 142, 147);
    w.pdf.text(label, x + tileWidth / 2, w.y + 15, { align: "center" });
  });
  w.y += 22;
  w.line(`Critical Differences (layout, text, color): ${c.totals.critical}`);
  w.line(`Other Differences (style, spacing, misc): ${c.totals.other}`);
  w.y += 3;
}

const kOverviewColumns: [string, number][] = [["SECTION", 0], ["SCORE", 90], ["MATCHED", 110], ["MISSING", 130], ["EXTRA", 150], ["DIFFS", 168]];

function overview(w: PageWriter, records: readonly SectionRecord[]): void {
  if (records.length === 0) return;
  w.heading("Sections Overview");
  w.pdf.setFontSize(7);
  w.pdf.setTextColor(142, 142, 147);
  for (const [label, x] of kOverviewColumns) w.pdf.text(label, kMargin + x, w.y + 4);
  w.y += 6;
  for (const r of records) {
    w.ensure(6);
    if (r.score < 0.7) {
      w.pdf.setFillColor(255, 248, 248);
      w.pdf.rect(kMargin, w.y, kWidth, 6, "F");
    }
    w.pdf.setFontSize(8);
    w.pdf.setTextColor(23, 23, 23);
    const cells = [r.name.slice(0, 50), percentOf(r.score), String(r.matched), String(r.missing), String(r.extra), String(r.diffCount)];
    cells.forEach((cell, i) => w.pdf.text(cell, kMargin + kOverviewColumns[i][1], w.y + 4));
    w.y += 6;
  }
  w.y += 3;
}

function fullLayout(w: PageWriter, c: ReportContent): void {
  if (!c.expected && !c.delivered) return;
  w.newPage();
  w.heading("Full Layout Comparison");
  const half = (kWidth - 6) / 2;
  w.line("EXPECTED (Figma Design)");
  w.y -= 4.6;
  w.pdf.text("DELIVERED (Web Capture)", kMargin + half + 6, w.y + 4);
  w.y += 6;
  const top = w.y;
  const heights = [c.expected, c.delivered].map((image, i) => {
    w.y = top;
    return image ? w.image(image, kMargin + i * (half + 6), half, kBottom - top) : 0;
  });
  w.y = top + Math.max(...heights) + 4;
}

function unmatchedList(w: PageWriter, title: string, items: readonly Item[]): void {
  if (items.length === 0) return;
  if (kBottom - w.y < 20) w.newPage();
  w.heading(`${title} (${items.length})`, 12);
  for (const item of items) {
    const text = typeof item.text === "string" ? ` "${item.text.slice(0, 50)}"` : "";
    const r = (n: unknown) => Math.round(typeof n === "number" ? n : 0);
    w.line(`${item.id}${text} - ${r(item.x)},${r(item.y)} ${r(item.width)}x${r(item.height)}`, 8);
  }
}

function diffTable(w: PageWriter, title: string, diffs: readonly PropertyDiff[]): void {
  if (diffs.length === 0) return;
  w.ensure(14);
  w.heading(title, 10);
  for (const diff of orderElementDiffs(diffs)) {
    w.ensure(5);
    w.pdf.setFontSize(7.5);
    w.pdf.setTextColor(23, 23, 23);
    w.pdf.text(formatValue(diff.property).slice(0, 30), kMargin, w.y + 4);
    w.pdf.text(formatValue(diff.expected).slice(0, 40), kMargin + 45, w.y + 4);
    w.pdf.text(formatValue(diff.delivered).slice(0, 40), kMargin + 105, w.y + 4);
    w.pdf.text(severityOf(diff), kMargin + 165, w.y + 4);
    w.y += 5;
  }
  w.y += 2;
}

function crops(w: PageWriter, images: SectionCrops & { diff?: PlacedImage | null }): void {
  const half = (kWidth - 6) / 2;
  if (images.expected || images.delivered) {
    w.ensure(60);
    const top = w.y;
    const heights = [images.expected, images.delivered].map((image, i) => {
      w.y = top;
      return image ? w.image(image, kMargin + i * (half + 6), half, 70) : 0;
    });
    w.y = top + Math.max(...heights) + 4;
  }
  if (images.diff) {
    w.ensure(70);
    w.heading("Visual Regression Analysis", 10);
    legend(w);
    w.y += w.image(images.diff, kMargin, kWidth, 90) + 4;
  }
}

const kLegend: [string, [number, number, number]][] = [
  ["Missing from delivered", [255, 30, 160]],
  ["Added in delivered", [0, 220, 255]],
  ["Changed", [255, 200, 0]],
  ["Identical (faded)", [60, 60, 60]],
];

function legend(w: PageWriter): void {
  kLegend.forEach(([label, [r, g, b]], i) => {
    const x = kMargin + i * 45;
    w.pdf.setFillColor(r, g, b);
    w.pdf.rect(x, w.y, 3, 3, "F");
    w.pdf.setFontSize(7);
    w.pdf.setTextColor(60, 60, 60);
    w.pdf.text(label, x + 4.5, w.y + 2.6);
  });
  w.y += 6;
}

function sectionPage(w: PageWriter, record: SectionRecord, number: number, images: SectionCrops): void {
  w.newPage();
  w.heading(`Section ${number}: ${record.name}`);
  const [r, g, b] = kBandRgb[bandOf(record.score)];
  w.line(`Match Score: ${percentOf(record.score)}`, 10, [r, g, b]);
  w.line(`Matched ${record.matched} · Missing ${record.missing} · Extra ${record.extra}`, 8);
  crops(w, images);
  diffTable(w, "Wrapper Differences", record.wrapperDiffs);
  for (const member of record.members) {
    if (member.diffs.length > 0) diffTable(w, `${member.name} (${member.status})`, member.diffs);
    else if (member.status !== "matched") w.line(`Element is ${member.status} — no property comparison available.`, 8);
  }
  if (record.diffCount === 0) w.line("No property differences found.", 8);
}

function selectedPage(w: PageWriter, c: ReportContent): void {
  const selected = c.selected;
  if (!selected) return;
  w.newPage();
  w.heading(`Selected: ${selected.title}`);
  w.line(`Match Score: ${percentOf(selected.score)}`, 10);
  crops(w, selected);
  if (selected.diffs.length > 0) diffTable(w, "Property Mismatches", selected.diffs);
  else w.line("No property differences found.", 8);
}

function footers(pdf: PdfSurface, reportName: string): void {
  const total = pdf.getNumberOfPages();
  for (let page = 1; page <= total; page++) {
    pdf.setPage(page);
    pdf.setDrawColor(220, 220, 225);
    pdf.line(kMargin, 287, kMargin + kWidth, 287);
    pdf.setFontSize(7);
    pdf.setTextColor(142, 142, 147);
    pdf.text(reportName, kMargin, 291);
    pdf.text(`Page ${page} of ${total}`, kMargin + kWidth, 291, { align: "right" });
  }
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Draws the whole report; `progress` hears each finished part so the page can show it. */
export async function layOutReport(pdf: PdfSurface, c: ReportContent, progress: (done: number, total: number) => void = () => {}): Promise<void> {
  const w = new PageWriter(pdf, c.fontFamily);
  w.font("normal");
  const total = c.records.length + 3;
  header(w, c);
  summary(w, c);
  overview(w, c.records);
  // Yield between parts so the page keeps answering while a long report is drawn.
  await nextTask();
  fullLayout(w, c);
  unmatchedList(w, "Missing Elements", c.missing);
  unmatchedList(w, "Extra Elements", c.extra);
  progress(1, total);
  await nextTask();
  for (const [index, record] of c.records.entries()) {
    // Numbers keep the sorted position, so skipped sections leave gaps.
    if (hasOwnPage(record)) sectionPage(w, record, index + 1, await c.sectionImages(record));
    progress(index + 2, total);
    await nextTask();
  }
  selectedPage(w, c);
  footers(pdf, c.reportName);
  progress(total, total);
}
