// The report's pixel work, off the page's thread: decodes the two result images once, then
// answers for the whole-page pictures, the crops and the difference image, as encoded bytes.
/// <reference lib="webworker" />
import { cropsAround, cropsWithDifference, decodeImage, wholeImage, type LoadedImage } from "./canvasImages";
import type { ImagesReply, ImagesRequest } from "./reportImages";
import type { PlacedImage } from "./surface";

declare const self: DedicatedWorkerGlobalScope;

let images: Promise<[LoadedImage, LoadedImage]> | null = null;

const bytesOf = (...placed: (PlacedImage | null)[]) => placed.flatMap((p) => (p ? [p.data.buffer as ArrayBuffer] : []));

async function answer(request: ImagesRequest): Promise<[unknown, ArrayBuffer[]]> {
  if (request.kind === "open") {
    images = Promise.all([decodeImage(request.expected), decodeImage(request.delivered)]);
    const [expected, delivered] = await images;
    const wholes = await Promise.all([wholeImage(expected), wholeImage(delivered)]);
    return [wholes, bytesOf(...wholes)];
  }
  if (!images) throw new Error("The report's images are not open");
  const [expected, delivered] = await images;
  if (request.kind === "crops") {
    const crops = await cropsAround(expected, delivered, request.boxes, request.pad);
    return [crops, bytesOf(crops.expected, crops.delivered)];
  }
  const crops = await cropsWithDifference(expected, delivered, request.boxes, request.pad);
  return [crops, bytesOf(crops.expected, crops.delivered, crops.diff)];
}

self.onmessage = (event: MessageEvent<{ id: number; request: ImagesRequest }>) => {
  const { id, request } = event.data;
  answer(request).then(
    ([result, transfer]) => self.postMessage({ id, result } satisfies ImagesReply, transfer),
    (err: unknown) => self.postMessage({ id, error: err instanceof Error ? err.message : String(err) } satisfies ImagesReply),
  );
};
