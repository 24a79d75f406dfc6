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
import { layOutReport, type ReportContent } from "./layout";
import { reportFileName, sectionRecords, totalsOf } from "./records";
import { ReportImages } from "./reportImages";
import type { PdfSurface, PlacedImage } from "./surface";

export interface ReportRequest {
  model: ComparisonModel;
  service: ResultsBlobService;
  folder: string;
  comparisonId: string;
  selectedMatch: Match | null;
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

async function selectedContent(model: ComparisonModel, match: Match | null, images: ReportImages | null): Promise<ReportContent["selected"]> {
  if (!match) return null;
  const member = model.propertyOfMatch(match);
  const props = member?.comparison?.expected_properties;
  const title = firstFilled(props?.html_name, props?.element_name, match.expected_text, match.expected_node_id) ?? match.expected_node_id;
  const boxes = { expected: boxOf(model.expectedById.get(match.expected_node_id)), delivered: boxOf(model.deliveredById.get(match.delivered_node_id)) };
  const crops = images ? await images.cropsWithDifference(boxes, kSelectedPad) : { ...kNoCrops, diff: null };
  return { title, score: match.combined_score, diffs: member?.comparison?.property_diffs ?? [], ...crops };
}

const itemsOf = (ids: string[], items: Map<string, Item>) => ids.map((id) => items.get(id) ?? { id });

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
    const content: ReportContent = {
      reportName: comparisonId,
      comparisonId,
      generatedAt: new Date(),
      logo: await logo(),
      records,
      totals: totalsOf(records),
      expected: wholes?.[0] ?? null,
      delivered: wholes?.[1] ?? null,
      missing: itemsOf(model.files.missingIds, model.expectedById),
      extra: itemsOf(model.files.extraIds, model.deliveredById),
      selected: await selectedContent(model, request.selectedMatch, images),
      sectionImages: async (record) => {
        const cluster = clusters.get(record.clusterId);
        if (!images || !cluster) return kNoCrops;
        return images.crops({ expected: cluster.expected_bbox, delivered: cluster.delivered_bbox }, kSectionPad);
      },
    };
    const pdf = new jsPDF({ orientation: "portrait", unit: "mm", format: "a4" });
    // Everything the pages print comes from these; their JSON keeps every character as it is.
    const texts = JSON.stringify([content.reportName, records, content.missing, content.extra, content.selected?.title, content.selected?.diffs]);
    content.fontFamily = await familyFor(pdf, texts);
    await layOutReport(pdf as unknown as PdfSurface, content, request.onProgress);
    const name = reportFileName(comparisonId, Date.now());
    pdf.save(name);
    return name;
  } finally {
    images?.close();
  }
}
