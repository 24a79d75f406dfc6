// Builds the PDF of the comparison on screen and hands it to the web view's download, which the
// desktop shell saves where the user chooses. Loaded only when a report is asked for.
import { jsPDF } from "jspdf";
import { logger } from "../../lib/logger";
import { firstFilled } from "../results/display";
import type { ResultsBlobService } from "../results/loadComparison";
import { kResultsContainer } from "../results/loadComparison";
import type { ComparisonModel } from "../results/model";
import type { Cluster, Item, Match } from "../results/types";
import { boxOf } from "../results/highlight/marks";
import { familyFor } from "./fonts";
import { layOutReport, type ReportContent, type SelectedContent, type SelectedTable, type UnmatchedRow } from "./layout";
import { reportFileName, sectionRecords, totalsOf } from "./records";
import { ReportImages } from "./reportImages";
import type { Boxes } from "./canvasImages";
import type { PdfSurface, PlacedImage } from "./surface";

/** What the viewer has selected that the report gives a page of its own; an unmatched element has none. */
export type ReportSelection = { kind: "match"; match: Match } | { kind: "section"; cluster: Cluster } | null;

export interface ReportRequest {
  model: ComparisonModel;
  service: ResultsBlobService;
  folder: string;
  comparisonId: string;
  /** The name field's text in the viewer's header; the comparison id stands in when it is empty. */
  reportName?: string;
  selection: ReportSelection;
  onProgress?: (done: number, total: number) => void;
}

const kSectionPad = 15;
const kSelectedPad = 20;
const kNoCrops = { expected: null, delivered: null };

async function logo(): Promise<PlacedImage | null> {
  try {
    const image = new Image();
    await new Promise<void>((resolve, reject) => {
      image.onload = () => resolve();
      image.onerror = () => reject(new Error("no logo"));
      image.src = "/app-icon.svg";
    });
    const size = { width: image.naturalWidth || 64, height: image.naturalHeight || 64 };
    const canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext("2d");
    if (!context) return null;
    context.drawImage(image, 0, 0, size.width, size.height);
    // Plain pixels keep the logo's transparent corners; as PNG the generator would spend a long
    // moment of the page's thread inflating it again.
    return { data: context.getImageData(0, 0, size.width, size.height).data, format: "RGBA", width: size.width, height: size.height };
  } catch {
    // The report reads as well without the logo.
    return null;
  }
}

async function selectedContent(model: ComparisonModel, selection: ReportSelection, images: ReportImages | null): Promise<SelectedContent | null> {
  if (!selection) return null;
  let title: string;
  let boxes: Boxes;
  let tables: SelectedTable[];
  if (selection.kind === "match") {
    const { match } = selection;
    const member = model.propertyOfMatch(match);
    title = firstFilled(member?.comparison?.expected_properties?.html_name, match.expected_text) ?? match.expected_node_id;
    boxes = { expected: boxOf(model.expectedById.get(match.expected_node_id)), delivered: boxOf(model.deliveredById.get(match.delivered_node_id)) };
    tables = [{ title: "Property Mismatches", diffs: member?.comparison?.property_diffs ?? [], room: 20 }];
  } else {
    const { cluster } = selection;
    const section = model.sectionOf(cluster.cluster_id);
    title = firstFilled(section?.expected_section?.wrapper?.html_name) ?? cluster.cluster_id;
    boxes = { expected: cluster.expected_bbox ?? null, delivered: cluster.delivered_bbox ?? null };
    const wrapperDiffs = section?.wrapper_diffs ?? [];
    tables = wrapperDiffs.length > 0 ? [{ title: "Wrapper Differences", diffs: wrapperDiffs, room: 16 }] : [];
    for (const member of section?.member_comparisons ?? []) {
      const diffs = member.comparison?.property_diffs ?? [];
      if (member.status === "matched" && diffs.length === 0) continue;
      const e = member.comparison?.expected_properties;
      const name = firstFilled(e?.html_name, e?.element_name, member.exp_item_id) ?? "Component";
      tables.push({ title: `${name} (${member.status})`, diffs, room: 14 });
    }
  }
  const shown = images && boxes.expected && boxes.delivered ? await images.cropsWithDifference(boxes, kSelectedPad) : null;
  return { title, images: shown, tables };
}

const rowsOf = (ids: string[], items: Map<string, Item>): UnmatchedRow[] => ids.map((id) => ({ id, item: items.get(id) ?? null }));

/** Both result images' bytes, or null when either cannot be read: the report is then made without pictures. */
async function downloadImages(service: ResultsBlobService, folder: string): Promise<[Uint8Array, Uint8Array] | null> {
  try {
    return await Promise.all([
      service.downloadBlobBytes(kResultsContainer, `${folder}expected.png`),
      service.downloadBlobBytes(kResultsContainer, `${folder}delivered.png`),
    ]);
  } catch (err) {
    logger.warn("[ComparisonViewer] The report is made without images:", err);
    return null;
  }
}

export async function generateReport(request: ReportRequest): Promise<string> {
  const { model, service, folder, comparisonId } = request;
  const bytes = await downloadImages(service, folder);
  const images = bytes ? new ReportImages() : null;
  try {
    const wholes = bytes && images ? await images.open(bytes[0], bytes[1]) : null;
    const clusters = new Map<string, Cluster>(model.files.clusters.map((c) => [c.cluster_id, c]));
    const records = sectionRecords(model);
    const reportName = firstFilled(request.reportName?.trim(), comparisonId) ?? comparisonId;
    const content: ReportContent = {
      reportName,
      generatedAt: new Date(),
      logo: await logo(),
      records,
      totals: totalsOf(records, { matched: model.files.matches.length, missing: model.files.missingIds.length, extra: model.files.extraIds.length }),
      expected: wholes?.[0] ?? null,
      delivered: wholes?.[1] ?? null,
      missing: rowsOf(model.files.missingIds, model.expectedById),
      extra: rowsOf(model.files.extraIds, model.deliveredById),
      selected: await selectedContent(model, request.selection, images),
      sectionImages: async (record) => {
        const cluster = clusters.get(record.clusterId);
        if (!images || !cluster) return kNoCrops;
        return images.crops({ expected: cluster.expected_bbox, delivered: cluster.delivered_bbox }, kSectionPad);
      },
    };
    // Compressed streams: the logo and the difference image go in as plain pixels, which would
    // otherwise weigh their full size in every report.
    const pdf = new jsPDF({ orientation: "portrait", unit: "mm", format: "a4", compress: true });
    // Everything the pages print comes from these; their JSON keeps every character as it is.
    const texts = JSON.stringify([content.reportName, records, content.missing, content.extra, content.selected?.title, content.selected?.tables]);
    content.fontFamily = await familyFor(pdf, texts);
    await layOutReport(pdf as unknown as PdfSurface, content, request.onProgress);
    const name = reportFileName(reportName, Date.now());
    pdf.save(name);
    return name;
  } finally {
    images?.close();
  }
}
