// Canvas work of the report: the result images decoded from their bytes (never from the signed
// URLs, so no canvas is tainted), crops around a box and the difference image of two crops.
import type { Box } from "../results/types";
import { cropOf, differenceImage, type Pixels } from "./crops";
import type { PlacedImage } from "./surface";

export interface LoadedImage {
  image: HTMLImageElement;
  width: number;
  height: number;
}

const kObjectUrlLifetimeMs = 1000;

export function decodeImage(bytes: Uint8Array, type = "image/png"): Promise<LoadedImage> {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
  setTimeout(() => URL.revokeObjectURL(url), kObjectUrlLifetimeMs);
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve({ image, width: image.naturalWidth || 64, height: image.naturalHeight || 64 });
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

export function wholeImage(loaded: LoadedImage, maxWidth = 1200): PlacedImage {
  const scale = Math.min(1, maxWidth / loaded.width);
  const [canvas, context] = canvasOf(Math.max(1, Math.round(loaded.width * scale)), Math.max(1, Math.round(loaded.height * scale)));
  context.drawImage(loaded.image, 0, 0, canvas.width, canvas.height);
  return placed(canvas);
}

/** The crop's pixels on a white ground, or null when the box lies outside the image. */
export function cropCanvas(loaded: LoadedImage, box: Box | null | undefined, pad: number): HTMLCanvasElement | null {
  if (!box) return null;
  const crop = cropOf(box, pad, loaded.width, loaded.height);
  if (!crop) return null;
  const [canvas, context] = canvasOf(crop.width, crop.height);
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, crop.width, crop.height);
  context.drawImage(loaded.image, crop.sx, crop.sy, crop.width, crop.height, 0, 0, crop.width, crop.height);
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
  const e = cropCanvas(expected, boxes.expected, pad);
  const d = cropCanvas(delivered, boxes.delivered, pad);
  return { expected: e && placed(e), delivered: d && placed(d), diff: e && d ? placed(diffCanvas(e, d)) : null };
}
