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

/**
 * The factor that brings `sizes` within `maxSide` pixels on every side (never enlarging). The
 * report shows a whole page at most a page tall and a crop at most 90 mm, so rasterising more than
 * that only costs time and memory; a page tens of thousands of pixels tall would also pass the
 * browser's canvas limits and lose the report.
 */
export function fitScale(sizes: readonly { width: number; height: number }[], maxSide: number): number {
  const longest = Math.max(0, ...sizes.map((s) => Math.max(s.width, s.height)));
  return longest > maxSide ? maxSide / longest : 1;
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

const isInk = (r: number, g: number, b: number) => r < 220 || g < 220 || b < 220;
const isWhite = (r: number, g: number, b: number) => r >= 240 && g >= 240 && b >= 240;

function put(out: Uint8ClampedArray, at: number, c: readonly number[], t = 1): void {
  out[at] = Math.round(kDark[0] + (c[0] - kDark[0]) * t);
  out[at + 1] = Math.round(kDark[1] + (c[1] - kDark[1]) * t);
  out[at + 2] = Math.round(kDark[2] + (c[2] - kDark[2]) * t);
}

// Writes the colour of one pixel of the difference image at `at`. Scalars rather than arrays: a
// large section's difference image has millions of pixels.
function diffInto(out: Uint8ClampedArray, at: number, er: number, eg: number, eb: number, dr: number, dg: number, db: number): void {
  if (isWhite(er, eg, eb) && isWhite(dr, dg, db)) return put(out, at, kDark);
  const h = Math.max(Math.abs(er - dr), Math.abs(eg - dg), Math.abs(eb - db));
  if (h <= 25) return put(out, at, kFaded);
  const eInk = isInk(er, eg, eb);
  const dInk = isInk(dr, dg, db);
  if (eInk && !dInk) return put(out, at, kMissing, Math.min(1, h / 60));
  if (dInk && !eInk) return put(out, at, kAdded, Math.min(1, h / 60));
  put(out, at, kChanged, Math.min(1, h / 50));
}

/** The colour of one pixel of the difference image from the two sides' pixels. */
export function diffColor(e: number[], d: number[]): number[] {
  const out = new Uint8ClampedArray(3);
  diffInto(out, 0, e[0], e[1], e[2], d[0], d[1], d[2]);
  return [...out];
}

/** The difference image: both crops on white, 40 px larger than the larger of them each way. */
export function differenceImage(expected: Pixels, delivered: Pixels): Pixels {
  const width = Math.ceil(Math.max(expected.width, delivered.width) + kDiffMargin);
  const height = Math.ceil(Math.max(expected.height, delivered.height) + kDiffMargin);
  const data = new Uint8ClampedArray(width * height * 4);
  const e = expected.data;
  const d = delivered.data;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      // Outside a crop the side is white.
      const ei = x < expected.width && y < expected.height ? (y * expected.width + x) * 4 : -1;
      const di = x < delivered.width && y < delivered.height ? (y * delivered.width + x) * 4 : -1;
      const at = (y * width + x) * 4;
      diffInto(
        data, at,
        ei < 0 ? 255 : e[ei], ei < 0 ? 255 : e[ei + 1], ei < 0 ? 255 : e[ei + 2],
        di < 0 ? 255 : d[di], di < 0 ? 255 : d[di + 1], di < 0 ? 255 : d[di + 2],
      );
      data[at + 3] = 255;
    }
  }
  return { data, width, height };
}
