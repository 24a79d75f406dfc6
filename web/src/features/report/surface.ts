// The drawing calls the report makes, so the layout can be checked against a recording surface
// and drawn by jsPDF in the application.
export interface PdfSurface {
  text(text: string | string[], x: number, y: number, options?: { align?: "left" | "center" | "right"; maxWidth?: number }): void;
  setFontSize(size: number): void;
  setFont(family: string, style: "normal" | "bold"): void;
  setTextColor(r: number, g: number, b: number): void;
  setFillColor(r: number, g: number, b: number): void;
  setDrawColor(r: number, g: number, b: number): void;
  setLineWidth(width: number): void;
  /** Width of `text` in the current font and size, in millimetres. */
  getTextWidth(text: string): number;
  rect(x: number, y: number, w: number, h: number, style?: "F" | "S" | "FD"): void;
  roundedRect(x: number, y: number, w: number, h: number, rx: number, ry: number, style?: "F" | "S" | "FD"): void;
  line(x1: number, y1: number, x2: number, y2: number): void;
  addImage(data: Uint8Array | RgbaPixels, format: ImageFormat, x: number, y: number, w: number, h: number): void;
  addPage(): void;
  setPage(page: number): void;
  getNumberOfPages(): number;
}

export type ImageFormat = "PNG" | "JPEG" | "RGBA";

export interface RgbaPixels {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

/** An image for the PDF: encoded bytes, or plain pixels (which the generator takes without decoding anything). */
export type PlacedImage =
  | { data: Uint8Array; format: "PNG" | "JPEG"; width: number; height: number }
  | { data: Uint8ClampedArray; format: "RGBA"; width: number; height: number };

/** What the generator's addImage takes for `image`. */
export const imageSource = (image: PlacedImage): Uint8Array | RgbaPixels =>
  image.format === "RGBA" ? { data: image.data, width: image.width, height: image.height } : image.data;
