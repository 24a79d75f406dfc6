// Canvas work of the report: the result images decoded from their bytes (never from the signed
// URLs, so no canvas is tainted), crops around a box and the difference image of two crops.
import type { Box } from "../results/types";
import { cropOf, differenceImage, fitScale, type Crop, type Pixels } from "./crops";
import type { PlacedImage } from "./surface";

export interface LoadedImage {
  /** Decoded once: an image element may be decoded again for every crop drawn from it. */
  image: CanvasImageSource;
  /** The encoded image, for scaled decoding off the main thread. */
  blob?: Blob;
  width: number;
  height: number;
}

const kObjectUrlLifetimeMs = 1000;

export function decodeImage(bytes: Uint8Array, type = "image/png"): Promise<LoadedImage> {
  const blob = new Blob([bytes as BlobPart], { type });
  const url = URL.createObjectURL(blob);
  setTimeout(() => URL.revokeObjectURL(url), kObjectUrlLifetimeMs);
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      const size = { width: image.naturalWidth || 64, height: image.naturalHeight || 64 };
      const bitmap = typeof createImageBitmap === "function" ? createImageBitmap(blob) : Promise.reject(new Error("no bitmaps"));
      bitmap.then(
        (decoded) => resolve({ image: decoded, blob, ...size }),
        () => resolve({ image, blob, ...size }),
      );
    };
    image.onerror = () => reject(new Error("An image of the comparison could not be decoded"));
    image.src = url;
  });
}

function canvasOf(width: number, height: number): [HTMLCanvasElement, CanvasRenderingContext2D] {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Canvas 2D is not available");
  return [canvas, context];
}

export function placed(canvas: HTMLCanvasElement): PlacedImage {
  return { dataUrl: canvas.toDataURL("image/png"), width: canvas.width, height: canvas.height };
}

// A4's printable height at about 250 dpi: the whole page never shows larger than that.
const kWholeImageMaxSide = 2400;
// A crop shows at most 90 mm wide; its difference image is computed pixel by pixel in script.
const kCropMaxSide = 1000;

// Scaling a page-sized image down on a canvas decodes and filters it on the page's own thread
// (many seconds for a page tens of thousands of pixels tall, with the page frozen); the browser
// decodes straight to the smaller size elsewhere when it can.
async function scaledSource(loaded: LoadedImage, width: number, height: number): Promise<CanvasImageSource> {
  if (!loaded.blob || typeof createImageBitmap !== "function" || (width === loaded.width && height === loaded.height)) return loaded.image;
  try {
    return await createImageBitmap(loaded.blob, { resizeWidth: width, resizeHeight: height, resizeQuality: "medium" });
  } catch {
    return loaded.image;
  }
}

export async function wholeImage(loaded: LoadedImage, maxWidth = 1200): Promise<PlacedImage> {
  const scale = Math.min(maxWidth / loaded.width, fitScale([loaded], kWholeImageMaxSide), 1);
  const [canvas, context] = canvasOf(Math.max(1, Math.round(loaded.width * scale)), Math.max(1, Math.round(loaded.height * scale)));
  const source = await scaledSource(loaded, canvas.width, canvas.height);
  context.drawImage(source, 0, 0, canvas.width, canvas.height);
  // Only a bitmap decoded here for this size is ours to close: the shared decoded image still
  // serves every crop after this.
  if (source !== loaded.image && "close" in source) source.close();
  return placed(canvas);
}

/** The crop's pixels on a white ground, drawn `scale` times its size. */
function cropCanvas(loaded: LoadedImage, crop: Crop, scale: number): HTMLCanvasElement {
  const [canvas, context] = canvasOf(Math.max(1, Math.round(crop.width * scale)), Math.max(1, Math.round(crop.height * scale)));
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.drawImage(loaded.image, crop.sx, crop.sy, crop.width, crop.height, 0, 0, canvas.width, canvas.height);
  return canvas;
}

function pixelsOf(canvas: HTMLCanvasElement): Pixels {
  const data = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height).data;
  return { data, width: canvas.width, height: canvas.height };
}

export function diffCanvas(expected: HTMLCanvasElement, delivered: HTMLCanvasElement): HTMLCanvasElement {
  const diff = differenceImage(pixelsOf(expected), pixelsOf(delivered));
  const [canvas, context] = canvasOf(diff.width, diff.height);
  context.putImageData(new ImageData(diff.data as Uint8ClampedArray<ArrayBuffer>, diff.width, diff.height), 0, 0);
  context.strokeStyle = "rgba(143,143,190,0.5)";
  context.lineWidth = 2;
  context.strokeRect(1, 1, diff.width - 2, diff.height - 2);
  return canvas;
}

export function cropsAround(
  expected: LoadedImage,
  delivered: LoadedImage,
  boxes: { expected?: Box | null; delivered?: Box | null },
  pad: number,
): { expected: PlacedImage | null; delivered: PlacedImage | null; diff: PlacedImage | null } {
  // A box outside its image has no crop.
  const eCrop = boxes.expected ? cropOf(boxes.expected, pad, expected.width, expected.height) : null;
  const dCrop = boxes.delivered ? cropOf(boxes.delivered, pad, delivered.width, delivered.height) : null;
  // One scale for both sides, so the difference image still lays them over each other.
  const scale = fitScale([eCrop, dCrop].filter((c): c is Crop => c !== null), kCropMaxSide);
  const e = eCrop && cropCanvas(expected, eCrop, scale);
  const d = dCrop && cropCanvas(delivered, dCrop, scale);
  return { expected: e && placed(e), delivered: d && placed(d), diff: e && d ? placed(diffCanvas(e, d)) : null };
}
