// Canvas work of the report: the result images decoded from their bytes (never from the signed
// URLs, so no canvas is tainted), crops around a box and the difference image of two crops. It
// runs in the report's worker (reportImages.worker.ts): decoding and scaling a page tens of
// thousands of pixels tall takes seconds that the page's own thread must not spend.
//
// Pictures of pages go into the PDF as JPEG: the generator embeds JPEG bytes as they are, while a
// PNG is inflated, split into colour and alpha and stored uncompressed in script (seconds per
// crop on a large comparison, and a PDF of a hundred megabytes). The difference image goes as its
// plain pixels: its flat colours and one-pixel edges are the point of it, which JPEG would smear,
// and taking pixels costs the generator one pass where a PNG costs it an inflate first.
import type { Box } from "../results/types";
import { cropOf, differenceImage, differenceRegion, fitScale, type Crop, type Pixels } from "./crops";
import type { PlacedImage } from "./surface";

export interface LoadedImage {
  /** Decoded once; every crop is drawn from it. */
  image: ImageBitmap;
  width: number;
  height: number;
}

type AnyCanvas = HTMLCanvasElement | OffscreenCanvas;
type AnyContext = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

export async function decodeImage(bytes: Uint8Array, type = "image/png"): Promise<LoadedImage> {
  try {
    const image = await createImageBitmap(new Blob([bytes as BlobPart], { type }));
    return { image, width: image.width, height: image.height };
  } catch {
    throw new Error("An image of the comparison could not be decoded");
  }
}

function canvasOf(width: number, height: number): [OffscreenCanvas, OffscreenCanvasRenderingContext2D] {
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Canvas 2D is not available");
  return [canvas, context];
}

// High enough that text in a crop keeps clean edges.
const kJpegQuality = 0.92;

type EncodedFormat = "PNG" | "JPEG";

/** The format the bytes are in, by their signature. */
function formatOfBytes(data: Uint8Array): EncodedFormat | null {
  if (data[0] === 0xff && data[1] === 0xd8 && data[2] === 0xff) return "JPEG";
  if (data[0] === 0x89 && data[1] === 0x50 && data[2] === 0x4e && data[3] === 0x47) return "PNG";
  return null;
}

/** The canvas encoded for the PDF; a web view that cannot write the type asked for hands back PNG, which the bytes then say. */
export async function placed(canvas: AnyCanvas, format: EncodedFormat): Promise<PlacedImage> {
  const type = format === "JPEG" ? "image/jpeg" : "image/png";
  const blob =
    "convertToBlob" in canvas
      ? await canvas.convertToBlob({ type, quality: kJpegQuality })
      : await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, type, kJpegQuality));
  if (!blob) throw new Error("A picture of the report could not be encoded");
  const data = new Uint8Array(await blob.arrayBuffer());
  return { data, format: formatOfBytes(data) ?? format, width: canvas.width, height: canvas.height };
}

// A4's printable height at about 250 dpi: the whole page never shows larger than that.
const kWholeImageMaxSide = 2400;
// A crop shows at most 90 mm wide; its difference image is computed pixel by pixel in script.
const kCropMaxSide = 1000;

export async function wholeImage(loaded: LoadedImage, maxWidth = 1200): Promise<PlacedImage> {
  const scale = Math.min(maxWidth / loaded.width, fitScale([loaded], kWholeImageMaxSide), 1);
  const [canvas, context] = canvasOf(Math.max(1, Math.round(loaded.width * scale)), Math.max(1, Math.round(loaded.height * scale)));
  // Scaled by the bitmap's own filter: a canvas draws a page tens of thousands of pixels tall
  // down to a column of a page with a plain bilinear filter, which leaves lines out.
  const scaled = scale === 1 ? loaded.image : await createImageBitmap(loaded.image, { resizeWidth: canvas.width, resizeHeight: canvas.height, resizeQuality: "medium" });
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.drawImage(scaled, 0, 0, canvas.width, canvas.height);
  // Only a bitmap made here is ours to close: the shared decoded image still serves every crop.
  if (scaled !== loaded.image) scaled.close();
  return placed(canvas, "JPEG");
}

/** The crop's pixels on a white ground, drawn `scale` times its size. */
function cropCanvas(loaded: LoadedImage, crop: Crop, scale: number): OffscreenCanvas {
  const [canvas, context] = canvasOf(Math.max(1, Math.round(crop.width * scale)), Math.max(1, Math.round(crop.height * scale)));
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.drawImage(loaded.image, crop.sx, crop.sy, crop.width, crop.height, 0, 0, canvas.width, canvas.height);
  return canvas;
}

function pixelsOf(canvas: OffscreenCanvas): Pixels {
  const data = (canvas.getContext("2d") as AnyContext).getImageData(0, 0, canvas.width, canvas.height).data;
  return { data, width: canvas.width, height: canvas.height };
}

// The difference image copies both regions pixel for pixel; only a region this large (a section
// the height of several screens) is drawn smaller, both sides by the same factor.
const kDiffMaxSide = 4000;

/** The difference image of the two boxes, from unscaled copies of both regions; null without both boxes. */
function diffImage(expected: LoadedImage, delivered: LoadedImage, boxes: Boxes, pad: number): PlacedImage | null {
  if (!boxes.expected || !boxes.delivered) return null;
  const region = differenceRegion(boxes.expected, boxes.delivered, pad);
  const scale = fitScale([region], kDiffMaxSide);
  const copy = (loaded: LoadedImage, from: Crop) => {
    // Clipped to the image: beyond its edge the copy stays white.
    const clipped = { ...from, width: Math.min(from.width, loaded.width - from.sx), height: Math.min(from.height, loaded.height - from.sy) };
    const [canvas, context] = canvasOf(Math.max(1, Math.round(region.width * scale)), Math.max(1, Math.round(region.height * scale)));
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    if (clipped.width > 0 && clipped.height > 0) {
      context.drawImage(loaded.image, clipped.sx, clipped.sy, clipped.width, clipped.height, 0, 0, clipped.width * scale, clipped.height * scale);
    }
    return pixelsOf(canvas);
  };
  const diff = differenceImage(copy(expected, region.expected), copy(delivered, region.delivered));
  return { data: diff.data, format: "RGBA", width: diff.width, height: diff.height };
}

export interface Crops {
  expected: PlacedImage | null;
  delivered: PlacedImage | null;
}

export type CropsWithDifference = Crops & { diff: PlacedImage | null };

export interface Boxes {
  expected?: Box | null;
  delivered?: Box | null;
}

function cropCanvases(expected: LoadedImage, delivered: LoadedImage, boxes: Boxes, pad: number): [OffscreenCanvas | null, OffscreenCanvas | null] {
  // A box outside its image has no crop.
  const eCrop = boxes.expected ? cropOf(boxes.expected, pad, expected.width, expected.height) : null;
  const dCrop = boxes.delivered ? cropOf(boxes.delivered, pad, delivered.width, delivered.height) : null;
  // One scale for both sides, so the difference image still lays them over each other.
  const scale = fitScale([eCrop, dCrop].filter((c): c is Crop => c !== null), kCropMaxSide);
  return [eCrop && cropCanvas(expected, eCrop, scale), dCrop && cropCanvas(delivered, dCrop, scale)];
}

/** The two crops around the boxes, as a section page shows them. */
export async function cropsAround(expected: LoadedImage, delivered: LoadedImage, boxes: Boxes, pad: number): Promise<Crops> {
  const [e, d] = cropCanvases(expected, delivered, boxes, pad);
  const [ePlaced, dPlaced] = await Promise.all([e && placed(e, "JPEG"), d && placed(d, "JPEG")]);
  return { expected: ePlaced, delivered: dPlaced };
}

/** The two crops and their difference image, for the page of the selection. */
export async function cropsWithDifference(expected: LoadedImage, delivered: LoadedImage, boxes: Boxes, pad: number): Promise<CropsWithDifference> {
  const [e, d] = cropCanvases(expected, delivered, boxes, pad);
  const diff = diffImage(expected, delivered, boxes, pad);
  const [ePlaced, dPlaced] = await Promise.all([e && placed(e, "JPEG"), d && placed(d, "JPEG")]);
  return { expected: ePlaced, delivered: dPlaced, diff };
}
