// The report's pages: A4 portrait in millimetres, 15 mm margins, a running cursor that starts a
// new page whenever the next block would pass the bottom limit.
import { bandOf, kCriticalKeys, percentOf, textOf, type Band } from "../results/display";
import type { Item, MemberStatus, PropertyDiff } from "../results/types";
import { logger } from "../../lib/logger";
import { kBuiltInFamily } from "./fonts";
import { hasOwnPage, type SectionRecord, type Totals } from "./records";
import { imageSource, type PdfSurface, type PlacedImage } from "./surface";

export interface SectionCrops {
  expected: PlacedImage | null;
  delivered: PlacedImage | null;
}

export const kPageWidth = 210;
export const kPageHeight = 297;
export const kMargin = 15;
export const kWidth = kPageWidth - 2 * kMargin;
export const kBottom = kPageHeight - kMargin;
/** Width of one of two side-by-side columns (images, crops). */
export const kColumn = (kWidth - 4) / 2;

type Rgb = readonly [number, number, number];

export const kColors = {
  accent: [143, 143, 190],
  expected: [75, 75, 80],
  delivered: [100, 100, 105],
  red: [220, 38, 38],
  amber: [217, 119, 6],
  green: [5, 150, 105],
  heading: [30, 30, 40],
  grey: [142, 142, 147],
  tile: [249, 249, 255],
  border: [234, 234, 246],
  separator: [240, 240, 240],
  criticalRow: [255, 245, 245],
  weakRow: [255, 248, 248],
  extraRow: [255, 252, 245],
  name: [40, 40, 40],
  criticalName: [180, 30, 30],
  plainName: [60, 60, 60],
  legendText: [80, 80, 80],
  diffFrame: [38, 38, 48],
  white: [255, 255, 255],
} as const satisfies Record<string, Rgb>;

const kBandColor: Record<Band, Rgb> = { green: kColors.green, amber: kColors.amber, red: kColors.red };
export const bandColor = (score: number): Rgb => kBandColor[bandOf(score)];
const kStatusColor: Record<MemberStatus, Rgb> = { matched: kColors.green, missing: kColors.red, extra: kColors.amber };

/** A titled property table of the selection's page, with the room it asks for before its title. */
export interface SelectedTable {
  title: string;
  diffs: PropertyDiff[];
  room: number;
}

export interface SelectedContent {
  title: string;
  /** The crops and their difference image; null when the boxes or the images are missing. */
  images: (SectionCrops & { diff: PlacedImage | null }) | null;
  tables: SelectedTable[];
}

/** An unmatched element's id, with its item when the comparison lists one under that id. */
export interface UnmatchedRow {
  id: string;
  item: Item | null;
}

export interface ReportContent {
  /** The name field's text, else the comparison id: the header, the footers and the file name say it. */
  reportName: string;
  /** The font family every text is drawn in (the built-in one when absent). */
  fontFamily?: string;
  generatedAt: Date;
  logo: PlacedImage | null;
  records: SectionRecord[];
  totals: Totals;
  expected: PlacedImage | null;
  delivered: PlacedImage | null;
  missing: UnmatchedRow[];
  extra: UnmatchedRow[];
  selected: SelectedContent | null;
  /** A section page's crops, made when that page is drawn: a section shows no difference image. */
  sectionImages: (record: SectionRecord) => Promise<SectionCrops>;
}

export class PageWriter {
  y = kMargin;
  constructor(
    readonly pdf: PdfSurface,
    readonly family = kBuiltInFamily,
  ) {}

  /** Every text is in the report's one font at its regular weight; sizes alone set texts apart. */
  font(): void {
    this.pdf.setFont(this.family, "normal");
  }

  /** Starts a new page unless `height` mm still fit above the bottom limit. */
  ensure(height: number): void {
    if (this.y + height > kBottom) this.newPage();
  }

  newPage(): void {
    this.pdf.addPage();
    this.y = kMargin;
  }

  fill(c: Rgb): void {
    this.pdf.setFillColor(c[0], c[1], c[2]);
  }

  draw(c: Rgb): void {
    this.pdf.setDrawColor(c[0], c[1], c[2]);
  }

  write(text: string, x: number, y: number, size: number, c: Rgb, options?: { align?: "center" | "right"; maxWidth?: number }): void {
    this.pdf.setFontSize(size);
    this.pdf.setTextColor(c[0], c[1], c[2]);
    if (options) this.pdf.text(text, x, y, options);
    else this.pdf.text(text, x, y);
  }

  /** `label` then `value` right after it on one line, the value in its own colour. */
  labelled(label: string, value: string, x: number, y: number, size: number, labelColor: Rgb, valueColor: Rgb): void {
    this.write(label, x, y, size, labelColor);
    this.write(value, x + this.pdf.getTextWidth(label), y, size, valueColor);
  }

  heading(text: string, color: Rgb = kColors.accent): void {
    this.fill(color);
    this.pdf.rect(kMargin, this.y, 3, 6, "F");
    this.write(text, 21, this.y + 4.5, 11, kColors.heading);
    this.y += 10;
  }

  /** A page title: a taller bar and the text in size 13. */
  title(text: string): void {
    this.fill(kColors.accent);
    this.pdf.rect(kMargin, this.y, 3, 8, "F");
    this.write(text, 21, this.y + 5.5, 13, kColors.heading);
  }

  rule(): void {
    this.draw(kColors.accent);
    this.pdf.setLineWidth(0.6);
    this.pdf.line(kMargin, this.y, kMargin + kWidth, this.y);
  }

  /** Places `image`; one the generator refuses (bytes it cannot read) is left out and the page goes on. */
  image(image: PlacedImage, x: number, y: number, width: number, height: number): void {
    try {
      this.pdf.addImage(imageSource(image), image.format, x, y, width, height);
    } catch (err) {
      logger.warn("[ComparisonViewer] A picture was left out of the report:", err);
    }
  }

  /** A tile at the current y; the cursor stays. */
  tile(label: string, value: number, color: Rgb, x: number, width: number): void {
    this.fill(kColors.tile);
    this.draw(kColors.border);
    this.pdf.setLineWidth(0.3);
    this.pdf.roundedRect(x, this.y, width, 14, 1.5, 1.5, "FD");
    this.write(String(value), x + width / 2, this.y + 7, 14, color, { align: "center" });
    this.write(label, x + width / 2, this.y + 12, 5.5, kColors.grey, { align: "center" });
  }

  /** A table's header band with its column titles. */
  tableHeader(columns: readonly (readonly [string, number])[]): void {
    this.fill(kColors.border);
    this.pdf.roundedRect(kMargin, this.y, kWidth, 6, 1, 1, "F");
    for (const [label, x] of columns) this.write(label, x, this.y + 4, 6.5, kColors.grey);
    this.y += 7.5;
  }

  /** Starts a table row: a new page when the row would pass the bottom, and its band if any. */
  row(band: Rgb | null): void {
    if (this.y + 5 > kBottom) this.newPage();
    if (!band) return;
    this.fill(band);
    this.pdf.rect(kMargin, this.y - 1, kWidth, 5.5, "F");
  }

  separator(): void {
    this.draw(kColors.separator);
    this.pdf.setLineWidth(0.15);
    this.pdf.line(kMargin, this.y + 4.5, kMargin + kWidth, this.y + 4.5);
    this.y += 5.5;
  }

  /**
   * A crop under its label, scaled to fit `maxWidth` by `maxHeight` (small crops are enlarged), on
   * a framed box; returns the y 3 below it. The cursor stays.
   */
  placedCrop(image: PlacedImage, label: string, labelColor: Rgb, x: number, maxWidth: number, maxHeight: number): number {
    const scale = Math.min(maxWidth / image.width, maxHeight / image.height);
    const width = image.width * scale;
    const height = image.height * scale;
    this.write(label, x, this.y + 3, 7, labelColor);
    const top = this.y + 5;
    this.fill(kColors.tile);
    this.draw(kColors.border);
    this.pdf.setLineWidth(0.3);
    this.pdf.roundedRect(x - 1, top - 1, width + 2, height + 2, 1, 1, "FD");
    this.image(image, x, top, width, height);
    return top + height + 3;
  }

  /** The expected and delivered crops side by side; the cursor moves below the taller. */
  cropPair(crops: SectionCrops, maxHeight: number): void {
    const bottoms = [
      crops.expected ? this.placedCrop(crops.expected, "EXPECTED", kColors.expected, kMargin, kColumn, maxHeight) : this.y,
      crops.delivered ? this.placedCrop(crops.delivered, "DELIVERED", kColors.delivered, kMargin + kColumn + 4, kColumn, maxHeight) : this.y,
    ];
    this.y = Math.max(...bottoms) + 4;
  }
}

const kPropertyColumns = [
  ["PROPERTY", 18],
  ["EXPECTED", kMargin + 0.32 * kWidth],
  ["DELIVERED", kMargin + 0.66 * kWidth],
] as const;

/** The differences of one element or wrapper as rows of property, expected and delivered value. */
export function propertyTable(w: PageWriter, diffs: readonly PropertyDiff[], title?: string): void {
  if (title !== undefined) {
    w.ensure(14);
    w.heading(title, kColors.delivered);
  }
  if (diffs.length === 0) {
    w.write("No property differences found.", 21, w.y + 3, 8, kColors.grey);
    w.y += 8;
    return;
  }
  w.ensure(10);
  w.tableHeader(kPropertyColumns);
  for (const diff of diffs) {
    const critical = kCriticalKeys.has(diff.css_property);
    w.row(critical ? kColors.criticalRow : null);
    const name = textOf(diff.property) || diff.css_property;
    w.write(name, 18, w.y + 3, 6.5, critical ? kColors.criticalName : kColors.plainName, { maxWidth: 0.28 * kWidth });
    w.write(textOf(diff.expected).slice(0, 45), kPropertyColumns[1][1], w.y + 3, 6.5, kColors.expected, { maxWidth: 0.32 * kWidth });
    w.write(textOf(diff.delivered).slice(0, 45), kPropertyColumns[2][1], w.y + 3, 6.5, kColors.delivered, { maxWidth: 0.32 * kWidth });
    w.separator();
  }
  w.y += 3;
}

function header(w: PageWriter, c: ReportContent): void {
  let column = kMargin;
  if (c.logo) {
    const width = 10 * (c.logo.width / c.logo.height);
    w.image(c.logo, kMargin, kMargin, width, 10);
    column = kMargin + width + 5;
    w.y = 16;
  }
  w.write("Layout Comparison Report", column, w.y + 6, 18, kColors.heading);
  w.write(`Comparison ID: ${c.reportName}`, column, w.y + 12, 9, kColors.grey);
  w.write(`Generated: ${c.generatedAt.toLocaleString()}`, column, w.y + 17, 9, kColors.grey);
  w.y += 24;
  w.rule();
  w.y += 10;
}

function summary(w: PageWriter, c: ReportContent): void {
  w.heading("Executive Summary");
  const tiles: [string, number, Rgb][] = [
    ["SECTIONS", c.records.length, kColors.accent],
    ["MATCHED", c.totals.matched, kColors.green],
    ["MISSING", c.totals.missing, kColors.red],
    ["EXTRA", c.totals.extra, kColors.amber],
    ["TOTAL DIFFS", c.totals.diffs, kColors.red],
  ];
  const width = kWidth / 5 - 2;
  tiles.forEach(([label, value, color], i) => w.tile(label, value, color, kMargin + i * (width + 2.5), width));
  w.y += 22;
  w.ensure(14);
  w.labelled("Critical Differences (layout, text, color): ", String(c.totals.critical), 21, w.y + 3, 7, kColors.heading, kColors.red);
  w.y += 5;
  w.labelled("Other Differences (style, spacing, misc): ", String(c.totals.other), 21, w.y + 3, 7, kColors.heading, kColors.amber);
  w.y += 8;
}

const kOverviewColumns = [
  ["SECTION", 18],
  ["SCORE", kMargin + 0.45 * kWidth],
  ["MATCHED", kMargin + 0.55 * kWidth],
  ["MISSING", kMargin + 0.67 * kWidth],
  ["EXTRA", kMargin + 0.78 * kWidth],
  ["DIFFS", kMargin + 0.89 * kWidth],
] as const;

function overview(w: PageWriter, records: readonly SectionRecord[]): void {
  if (records.length === 0) return;
  w.ensure(14);
  w.heading("Sections Overview");
  w.tableHeader(kOverviewColumns);
  const x = kOverviewColumns.map(([, at]) => at);
  for (const r of records) {
    w.row(r.score < 0.7 ? kColors.weakRow : null);
    const y = w.y + 3;
    w.write(r.name.slice(0, 40), x[0], y, 6.5, kColors.name, { maxWidth: 0.4 * kWidth });
    w.write(percentOf(r.score), x[1], y, 6.5, bandColor(r.score));
    w.write(String(r.matched), x[2], y, 6.5, kColors.green);
    w.write(String(r.missing), x[3], y, 6.5, kColors.red);
    w.write(String(r.extra), x[4], y, 6.5, kColors.amber);
    w.write(String(r.diffCount), x[5], y, 6.5, r.diffCount > 0 ? kColors.red : kColors.grey);
    w.separator();
  }
  w.y += 4;
}

function fullLayout(w: PageWriter, c: ReportContent): void {
  if (!c.expected || !c.delivered) return;
  w.newPage();
  w.heading("Full Layout Comparison");
  const columns: [PlacedImage, string, Rgb, number][] = [
    [c.expected, "EXPECTED (Figma Design)", kColors.expected, kMargin],
    [c.delivered, "DELIVERED (Web Capture)", kColors.delivered, kMargin + kColumn + 4],
  ];
  const heights = columns.map(([image, label, color, x]) => {
    const scale = Math.min(kColumn / image.width, (kPageHeight - 50) / image.height);
    w.write(label, x, w.y + 3, 7, color);
    w.image(image, x, w.y + 5, image.width * scale, image.height * scale);
    return image.height * scale;
  });
  w.y += 5 + Math.max(...heights) + 5;
}

const round = (n: unknown) => Math.round(typeof n === "number" ? n : 0);

function unmatchedList(w: PageWriter, kind: "missing" | "extra", items: readonly UnmatchedRow[]): void {
  if (items.length === 0) return;
  const missing = kind === "missing";
  if (missing) w.newPage();
  else if (w.y + 20 > kBottom) w.newPage();
  const color = missing ? kColors.red : kColors.amber;
  w.heading(`${missing ? "Missing" : "Extra"} Elements (${items.length})`, color);
  const note = missing
    ? "Elements present in the expected design but not found in the delivered implementation."
    : "Elements found in the delivered implementation but not present in the expected design.";
  w.write(note, 21, w.y + 2, 7, kColors.grey);
  w.y += 8;
  items.forEach(({ id, item }, i) => {
    if (w.y + 8 > kBottom) w.newPage();
    w.fill(missing ? kColors.weakRow : kColors.extraRow);
    w.pdf.rect(kMargin, w.y - 1, kWidth, 6.5, "F");
    const text = typeof item?.text === "string" && item.text !== "" ? ` - "${item.text.slice(0, 50)}"` : "";
    w.write(`${i + 1}. ${id}${text}`, 18, w.y + 3.5, 6.5, color);
    if (item) {
      const where = `pos: (${round(item.x)}, ${round(item.y)})  size: ${round(item.width)}x${round(item.height)})`;
      w.write(where, kMargin + 0.6 * kWidth, w.y + 3.5, 6.5, kColors.grey);
    }
    w.y += 7;
  });
  w.y += 4;
}

/** A rounded badge whose right edge is at `right`, with `text` in white. */
function badge(w: PageWriter, text: string, right: number, y: number, width: number, height: number, corner: number, size: number, color: Rgb): void {
  w.fill(color);
  w.pdf.roundedRect(right - width, y, width, height, corner, corner, "F");
  w.write(text, right - width / 2, y + height / 2 + size * 0.13, size, kColors.white, { align: "center" });
}

function memberBlock(w: PageWriter, number: number, member: SectionRecord["members"][number]): void {
  w.ensure(16);
  w.fill(kColors.tile);
  w.draw(kColors.border);
  w.pdf.setLineWidth(0.3);
  w.pdf.roundedRect(kMargin, w.y, kWidth, 7, 1, 1, "FD");
  w.write(`${number}. ${member.name}`, 18, w.y + 4.5, 7.5, kColors.name);
  const status = member.status.toUpperCase();
  w.pdf.setFontSize(5.5);
  badge(w, status, kMargin + kWidth - 2, w.y + 1, w.pdf.getTextWidth(status) + 6, 5, 1, 5.5, kStatusColor[member.status]);
  w.y += 9;
  if (member.status === "matched" && member.score < 1) {
    w.labelled("Match Score: ", percentOf(member.score), 21, w.y + 2, 6.5, kColors.grey, bandColor(member.score));
    w.y += 5;
  }
  if (member.status !== "matched" && member.diffs.length === 0) {
    w.write(`Element is ${member.status} — no property comparison available.`, 21, w.y + 3, 7, kColors.grey);
    w.y += 8;
  } else {
    propertyTable(w, member.diffs);
  }
}

function sectionPage(w: PageWriter, record: SectionRecord, number: number, images: SectionCrops | null): void {
  w.newPage();
  w.title(`Section ${number}: ${record.name}`);
  badge(w, percentOf(record.score), kPageWidth - kMargin, w.y, 22, 7, 1.5, 7, bandColor(record.score));
  w.y += 14;
  const tiles: [string, number, Rgb][] = [
    ["MATCHED", record.matched, kColors.green],
    ["MISSING", record.missing, kColors.red],
    ["EXTRA", record.extra, kColors.amber],
    ["DIFFS", record.diffCount, kColors.red],
  ];
  const width = kWidth / 4 - 2;
  // The four tiles span the content width, like the summary's five.
  const step = (kWidth - width) / 3;
  tiles.forEach(([label, value, color], i) => w.tile(label, value, color, kMargin + i * step, width));
  w.y += 20;
  if (images && (images.expected || images.delivered)) {
    w.ensure(57);
    w.cropPair(images, 45);
  }
  if (record.wrapperDiffs.length > 0) propertyTable(w, record.wrapperDiffs, "Wrapper Differences");
  record.members.forEach((member, i) => {
    if (member.status === "matched" && member.diffs.length === 0) return;
    memberBlock(w, i + 1, member);
  });
}

const kLegend: [string, Rgb][] = [
  ["Missing from delivered", [255, 30, 160]],
  ["Added in delivered", [0, 220, 255]],
  ["Changed", [255, 200, 0]],
  ["Identical (faded)", [60, 60, 60]],
];

/** The colours of the difference image on the line `w.y`. */
function legend(w: PageWriter): void {
  let x = kMargin;
  for (const [label, color] of kLegend) {
    w.fill(color);
    w.pdf.roundedRect(x, w.y - 2.5, 3, 3, 0.5, 0.5, "F");
    w.write(label, x + 4, w.y, 6, kColors.legendText);
    x += 4 + w.pdf.getTextWidth(label) + 5;
  }
}

function differenceBlock(w: PageWriter, images: SectionCrops & { diff: PlacedImage | null }): void {
  w.ensure(67);
  w.cropPair(images, 55);
  w.ensure(80);
  w.heading("Visual Regression Analysis");
  legend(w);
  w.y += 4;
  const sides = [images.expected, images.delivered].filter((i): i is PlacedImage => i !== null);
  if (!images.diff || sides.length === 0) {
    w.y += 4;
    return;
  }
  const cropWidth = Math.max(...sides.map((s) => s.width));
  const cropHeight = Math.max(...sides.map((s) => s.height));
  const scale = Math.min(kWidth / cropWidth, 70 / cropHeight);
  const width = cropWidth * scale;
  const height = cropHeight * scale;
  w.fill(kColors.diffFrame);
  w.draw(kColors.accent);
  w.pdf.setLineWidth(0.4);
  w.pdf.roundedRect(kMargin - 1, w.y - 1, width + 2, height + 2, 2, 2, "FD");
  w.image(images.diff, kMargin, w.y, width, height);
  w.y += height + 8;
}

function selectedPage(w: PageWriter, selected: SelectedContent): void {
  w.newPage();
  w.title(`Selected: ${selected.title}`);
  w.y += 14;
  w.rule();
  w.y += 8;
  if (selected.images) differenceBlock(w, selected.images);
  for (const table of selected.tables) {
    w.ensure(table.room);
    propertyTable(w, table.diffs, table.title);
  }
}

function footers(w: PageWriter, reportName: string): void {
  const { pdf } = w;
  const total = pdf.getNumberOfPages();
  for (let page = 1; page <= total; page++) {
    pdf.setPage(page);
    w.write(`Page ${page} of ${total}`, kPageWidth - kMargin, kPageHeight - 8, 6, kColors.grey, { align: "right" });
    w.write(reportName, kMargin, kPageHeight - 8, 6, kColors.grey);
    w.draw(kColors.border);
    pdf.setLineWidth(0.2);
    pdf.line(kMargin, kPageHeight - 12, kPageWidth - kMargin, kPageHeight - 12);
  }
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Draws the whole report; `progress` hears each finished part so the page can show it. */
export async function layOutReport(pdf: PdfSurface, c: ReportContent, progress: (done: number, total: number) => void = () => {}): Promise<void> {
  const w = new PageWriter(pdf, c.fontFamily);
  w.font();
  const total = c.records.length + 3;
  header(w, c);
  summary(w, c);
  overview(w, c.records);
  // Yield between parts so the page keeps answering while a long report is drawn.
  await nextTask();
  fullLayout(w, c);
  unmatchedList(w, "missing", c.missing);
  unmatchedList(w, "extra", c.extra);
  progress(1, total);
  await nextTask();
  for (const [index, record] of c.records.entries()) {
    // Numbers keep the sorted position, so skipped sections leave gaps.
    if (hasOwnPage(record)) sectionPage(w, record, index + 1, await c.sectionImages(record));
    progress(index + 2, total);
    await nextTask();
  }
  if (c.selected) selectedPage(w, c.selected);
  footers(w, c.reportName);
  progress(total, total);
}
