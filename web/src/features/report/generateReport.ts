// Builds the PDF of the comparison on screen and hands it to the web view's download, which the
// desktop shell saves where the user chooses. Loaded only when a report is asked for.
import { jsPDF } from "jspdf";
import { firstFilled } from "../results/display";
import type { ResultsBlobService } from "../results/loadComparison";
import { kResultsContainer } from "../results/loadComparison";
import type { ComparisonModel } from "../results/model";
import type { Cluster, Item, Match } from "../results/types";
import { boxOf } from "../results/highlight/marks";
import { cropsAround, decodeImage, placed, wholeImage, type LoadedImage } from "./canvasImages";
import { layOutReport, type ReportContent } from "./layout";
import { reportFileName, sectionRecords, totalsOf } from "./records";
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
    canvas.getContext("2d")?.drawImage(image, 0, 0, size.width, size.height);
    return placed(canvas);
  } catch {
    // The report reads as well without the logo.
    return null;
  }
}

function selectedContent(model: ComparisonModel, match: Match | null, expected: LoadedImage, delivered: LoadedImage): ReportContent["selected"] {
  if (!match) return null;
  const member = model.propertyOfMatch(match);
  const props = member?.comparison?.expected_properties;
  const title = firstFilled(props?.html_name, props?.element_name, match.expected_text, match.expected_node_id) ?? match.expected_node_id;
  const boxes = { expected: boxOf(model.expectedById.get(match.expected_node_id)), delivered: boxOf(model.deliveredById.get(match.delivered_node_id)) };
  return { title, score: match.combined_score, diffs: member?.comparison?.property_diffs ?? [], ...cropsAround(expected, delivered, boxes, kSelectedPad) };
}

const itemsOf = (ids: string[], items: Map<string, Item>) => ids.map((id) => items.get(id) ?? { id });

export async function generateReport(request: ReportRequest): Promise<string> {
  const { model, service, folder, comparisonId } = request;
  const [expectedBytes, deliveredBytes] = await Promise.all([
    service.downloadBlobBytes(kResultsContainer, `${folder}expected.png`),
    service.downloadBlobBytes(kResultsContainer, `${folder}delivered.png`),
  ]);
  const [expected, delivered] = await Promise.all([decodeImage(expectedBytes), decodeImage(deliveredBytes)]);
  const clusters = new Map<string, Cluster>(model.files.clusters.map((c) => [c.cluster_id, c]));
  const records = sectionRecords(model);
  const [expectedWhole, deliveredWhole] = await Promise.all([wholeImage(expected), wholeImage(delivered)]);
  const content: ReportContent = {
    reportName: comparisonId,
    comparisonId,
    generatedAt: new Date(),
    logo: await logo(),
    records,
    totals: totalsOf(records),
    expected: expectedWhole,
    delivered: deliveredWhole,
    missing: itemsOf(model.files.missingIds, model.expectedById),
    extra: itemsOf(model.files.extraIds, model.deliveredById),
    selected: selectedContent(model, request.selectedMatch, expected, delivered),
    sectionImages: (record) => {
      const cluster = clusters.get(record.clusterId);
      return cropsAround(expected, delivered, { expected: cluster?.expected_bbox, delivered: cluster?.delivered_bbox }, kSectionPad);
    },
  };
  const pdf = new jsPDF({ orientation: "portrait", unit: "mm", format: "a4" });
  await layOutReport(pdf as unknown as PdfSurface, content, request.onProgress);
  const name = reportFileName(comparisonId, Date.now());
  pdf.save(name);
  return name;
}
