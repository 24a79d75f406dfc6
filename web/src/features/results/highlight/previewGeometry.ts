// Where an element sits in the preview card's 280×160 crop: 40 image pixels of margin round it,
// the whole padded box fitted into the frame and centred.
import type { Box } from "../types";

export const kFrame = { width: 280, height: 160 };
const kMargin = 40;

export interface CropPlacement {
  scale: number;
  shiftX: number;
  shiftY: number;
  element: Box;
}

export function placeInFrame(box: Box): CropPlacement {
  const paddedWidth = box.width + 2 * kMargin;
  const paddedHeight = box.height + 2 * kMargin;
  const scale = Math.min(kFrame.width / paddedWidth, kFrame.height / paddedHeight);
  const shiftX = -((box.x - kMargin) * scale - (kFrame.width - paddedWidth * scale) / 2);
  const shiftY = -((box.y - kMargin) * scale - (kFrame.height - paddedHeight * scale) / 2);
  return {
    scale,
    shiftX,
    shiftY,
    element: { x: box.x * scale + shiftX, y: box.y * scale + shiftY, width: box.width * scale, height: box.height * scale },
  };
}
