// Reads a comparison's result folder: the six required files and the two optional ones, and
// starts the two images, all at once, so a large comparison is ready after the slowest read
// rather than after the sum of them.
import { kResultsContainer } from "../dashboard/projects";
import type { Association, Cluster, ComparisonFiles, Item, Match, PropertySection } from "./types";

export { kResultsContainer };

/** The facade calls the viewer needs; the native storage facade provides them all. */
export interface ResultsBlobService {
  getSignedBlobUrl(container: string, blob: string): Promise<string>;
  downloadBlobText(container: string, blob: string): Promise<string>;
  downloadBlobBytes(container: string, blob: string): Promise<Uint8Array>;
}

export const kLoadFailurePrefix = "Failed to load comparison data: ";

function parseJson(name: string, text: string): unknown {
  try {
    return JSON.parse(text);
  } catch (err) {
    throw new Error(`${name} is not valid JSON (${err instanceof Error ? err.message : String(err)})`);
  }
}

function objectOf(name: string, value: unknown): Record<string, unknown> {
  if (value === null || typeof value !== "object" || Array.isArray(value)) throw new Error(`${name} is not a JSON object`);
  return value as Record<string, unknown>;
}

function arrayOf<T>(name: string, value: unknown): T[] {
  if (!Array.isArray(value)) throw new Error(`${name} is not a JSON array`);
  return value as T[];
}

const listOr = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

async function optionalSections<T>(service: ResultsBlobService, folder: string, name: string): Promise<T[] | null> {
  try {
    const body = objectOf(name, parseJson(name, await service.downloadBlobText(kResultsContainer, folder + name)));
    return listOr<T>(body.sections);
  } catch {
    // The optional files only add detail; a comparison without them still shows.
    return null;
  }
}

// The images being fetched for the last folder asked for. An image element keeps its response in
// the page's image cache, so the panes' <img> elements with the same URLs take it from there
// instead of fetching again; holding them keeps them from being collected before that.
let preloading: HTMLImageElement[] = [];

/** Starts fetching the image at `url` now, alongside the JSON files, rather than when its pane renders. */
function preload(url: string): string {
  if (typeof Image === "function") {
    const image = new Image();
    image.src = url;
    preloading.push(image);
  }
  return url;
}

/** Loads `folder` ("<e-mail>/<id>/"); a required file that fails rejects with the viewer's message. */
export async function loadComparison(service: ResultsBlobService, folder: string): Promise<ComparisonFiles> {
  const text = (name: string) => service.downloadBlobText(kResultsContainer, folder + name);
  const optional = Promise.all([
    optionalSections<PropertySection>(service, folder, "graphs/property_comparisons.json"),
    optionalSections<Association>(service, folder, "graphs/sections_association.json"),
  ]);
  preloading = [];
  try {
    const [expectedUrl, deliveredUrl, summaryText, clustersText, expectedText, deliveredText] = await Promise.all([
      service.getSignedBlobUrl(kResultsContainer, `${folder}expected.png`).then(preload),
      service.getSignedBlobUrl(kResultsContainer, `${folder}delivered.png`).then(preload),
      text("graphs/match_summary.json"),
      text("graphs/cluster_formation.json"),
      text("expected_items.json"),
      text("delivered_items.json"),
    ]);
    const summary = objectOf("match_summary.json", parseJson("match_summary.json", summaryText));
    const formation = objectOf("cluster_formation.json", parseJson("cluster_formation.json", clustersText));
    const expectedItems = arrayOf<Item>("expected_items.json", parseJson("expected_items.json", expectedText));
    const deliveredItems = arrayOf<Item>("delivered_items.json", parseJson("delivered_items.json", deliveredText));
    const [propertySections, associations] = await optional;
    return {
      expectedUrl,
      deliveredUrl,
      matches: listOr<Match>(summary.matches),
      clusters: listOr<Cluster>(formation.clusters),
      missingIds: listOr<string>(formation.missing_items_final),
      extraIds: listOr<string>(formation.extra_items_final),
      expectedItems,
      deliveredItems,
      propertySections,
      associations,
    };
  } catch (err) {
    void optional.catch(() => undefined);
    throw new Error(kLoadFailurePrefix + (err instanceof Error ? err.message : String(err)));
  }
}
