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
 * The region of an image `imageWidth`×`imageHeight` around `box`: from `pad` above and left of it
 * (not before the image's start), `pad` wider on each side, cut at the image's far edges. Null when
 * nothing of it lies inside (a box measured beyond the image).
 */
export function cropOf(box: Box, pad: number, imageWidth: number, imageHeight: number): Crop | null {
  const sx = Math.max(0, box.x - pad);
  const sy = Math.max(0, box.y - pad);
  const width = Math.min(imageWidth - sx, box.width + 2 * pad);
  const height = Math.min(imageHeight - sy, box.height + 2 * pad);
  if (!(width > 0 && height > 0)) return null;
  return { sx, sy, width, height };
}

/**
 * The difference image's size for two boxes: the larger box each way plus `pad` on every side.
 * Both sides are copied into it unscaled from `pad` above and left of their box, so a shift
 * between the two shows as such.
 */
export function differenceRegion(expected: Box, delivered: Box, pad: number): { width: number; height: number; expected: Crop; delivered: Crop } {
  const width = Math.ceil(Math.max(expected.width, delivered.width) + 2 * pad);
  const height = Math.ceil(Math.max(expected.height, delivered.height) + 2 * pad);
  const from = (box: Box): Crop => ({ sx: Math.max(0, box.x - pad), sy: Math.max(0, box.y - pad), width, height });
  return { width, height, expected: from(expected), delivered: from(delivered) };
}

/**
 * The factor that brings `sizes` within `maxSide` pixels on every side (never enlarging). The
 * report shows a whole page at most a page tall and a crop at most a column wide, so rasterising more than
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
// The frame: the accent colour at half opacity, two pixels wide along the edge.
const kBorder = [143, 143, 190];
const kBorderAlpha = 0.5;
const kBorderWidth = 2;

const isInk = (r: number, g: number, b: number) => r < 220 || g < 220 || b < 220;
const isWhite = (r: number, g: number, b: number) => r >= 240 && g >= 240 && b >= 240;

function put(out: Uint8ClampedArray, at: number, r: number, g: number, b: number): void {
  out[at] = Math.round(r);
  out[at + 1] = Math.round(g);
  out[at + 2] = Math.round(b);
}

// Writes the colour of one pixel of the difference image at `at`. Scalars rather than arrays: a
// large section's difference image has millions of pixels.
function diffInto(out: Uint8ClampedArray, at: number, er: number, eg: number, eb: number, dr: number, dg: number, db: number): void {
  if (isWhite(er, eg, eb) && isWhite(dr, dg, db)) return put(out, at, kDark[0], kDark[1], kDark[2]);
  const h = Math.max(Math.abs(er - dr), Math.abs(eg - dg), Math.abs(eb - db));
  if (h <= 25) {
    // Alike on both sides: the delivered pixel, greyed and dimmed so the differences stand out.
    const faded = Math.round(0.2 * Math.round(0.299 * dr + 0.587 * dg + 0.114 * db) + 40);
    return put(out, at, faded, faded, faded);
  }
  const eInk = isInk(er, eg, eb);
  const dInk = isInk(dr, dg, db);
  if (eInk && !dInk) {
    const t = Math.min(1, h / 60);
    return put(out, at, 255 * t + 60 * (1 - t), 30 * t + 40 * (1 - t), 160 * t + 60 * (1 - t));
  }
  if (dInk && !eInk) {
    const t = Math.min(1, h / 60);
    return put(out, at, 40 * (1 - t), 220 * t + 50 * (1 - t), 255 * t + 60 * (1 - t));
  }
  const t = Math.min(1, h / 50);
  put(out, at, 255 * t + 60 * (1 - t), 200 * t + 55 * (1 - t), 40 * (1 - t));
}

/** The colour of one pixel of the difference image from the two sides' pixels. */
export function diffColor(e: number[], d: number[]): number[] {
  const out = new Uint8ClampedArray(3);
  diffInto(out, 0, e[0], e[1], e[2], d[0], d[1], d[2]);
  return [...out];
}

/**
 * The difference image of two copies of the same region (a copy smaller than the other is white
 * beyond its edges), opaque, framed by a two-pixel border along its edge.
 */
export function differenceImage(expected: Pixels, delivered: Pixels): Pixels {
  const width = Math.max(expected.width, delivered.width);
  const height = Math.max(expected.height, delivered.height);
  const data = new Uint8ClampedArray(width * height * 4);
  const e = expected.data;
  const d = delivered.data;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const ei = x < expected.width && y < expected.height ? (y * expected.width + x) * 4 : -1;
      const di = x < delivered.width && y < delivered.height ? (y * delivered.width + x) * 4 : -1;
      const at = (y * width + x) * 4;
      diffInto(
        data, at,
        ei < 0 ? 255 : e[ei], ei < 0 ? 255 : e[ei + 1], ei < 0 ? 255 : e[ei + 2],
        di < 0 ? 255 : d[di], di < 0 ? 255 : d[di + 1], di < 0 ? 255 : d[di + 2],
      );
      if (x < kBorderWidth || y < kBorderWidth || x >= width - kBorderWidth || y >= height - kBorderWidth) {
        for (let c = 0; c < 3; c++) data[at + c] = Math.round(data[at + c] * (1 - kBorderAlpha) + kBorder[c] * kBorderAlpha);
      }
      data[at + 3] = 255;
    }
  }
  return { data, width, height };
}
