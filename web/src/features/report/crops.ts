// Crops of both images around a box and the difference image of two crops, as pure geometry and
// pixel arithmetic so they can be checked without a canvas.
import type { Box } from "../results/types";

export interface Crop {
  sx: number;
  sy: number;
  width: number;
  height: number;
}

/**
 * The region of an image `imageWidth`×`imageHeight` around `box`, padded by `pad` and clamped to
 * the image; null when nothing of it lies inside (a box measured beyond the image).
 */
export function cropOf(box: Box, pad: number, imageWidth: number, imageHeight: number): Crop | null {
  const sx = Math.max(0, Math.floor(box.x - pad));
  const sy = Math.max(0, Math.floor(box.y - pad));
  const right = Math.min(imageWidth, Math.ceil(box.x + box.width + pad));
  const bottom = Math.min(imageHeight, Math.ceil(box.y + box.height + pad));
  const width = right - sx;
  const height = bottom - sy;
  if (!(width > 0 && height > 0)) return null;
  return { sx, sy, width, height };
}

export interface Pixels {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

const kDark = [30, 30, 40];
const kMissing = [255, 30, 160];
const kAdded = [0, 220, 255];
const kChanged = [255, 200, 0];
const kFaded = [60, 60, 60];
export const kDiffMargin = 40;

function pixelAt(p: Pixels, x: number, y: number): [number, number, number] {
  if (x >= p.width || y >= p.height) return [255, 255, 255];
  const i = (y * p.width + x) * 4;
  return [p.data[i], p.data[i + 1], p.data[i + 2]];
}

const isInk = (c: number[]) => c.some((v) => v < 220);
const isWhite = (c: number[]) => c.every((v) => v >= 240);
const ramp = (to: number[], t: number) => kDark.map((d, i) => Math.round(d + (to[i] - d) * t));

/** The colour of one pixel of the difference image from the two sides' pixels. */
export function diffColor(e: number[], d: number[]): number[] {
  if (isWhite(e) && isWhite(d)) return kDark;
  const h = Math.max(...e.map((v, i) => Math.abs(v - d[i])));
  if (h <= 25) return kFaded;
  if (isInk(e) && !isInk(d)) return ramp(kMissing, Math.min(1, h / 60));
  if (isInk(d) && !isInk(e)) return ramp(kAdded, Math.min(1, h / 60));
  return ramp(kChanged, Math.min(1, h / 50));
}

/** The difference image: both crops on white, 40 px larger than the larger of them each way. */
export function differenceImage(expected: Pixels, delivered: Pixels): Pixels {
  const width = Math.ceil(Math.max(expected.width, delivered.width) + kDiffMargin);
  const height = Math.ceil(Math.max(expected.height, delivered.height) + kDiffMargin);
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b] = diffColor(pixelAt(expected, x, y), pixelAt(delivered, x, y));
      const i = (y * width + x) * 4;
      data[i] = r;
      data[i + 1] = g;
      data[i + 2] = b;
      data[i + 3] = 255;
    }
  }
  return { data, width, height };
}
