// What the workflow's image libraries (design frames, captures) share: which listed blobs are
// images, their order, and each image's pixel size once it has loaded.
import type { BlobListItem } from "./nativeAzureBlobService";
import { sortNewestFirst } from "./nativeAzureBlobService";

/** A listed image with its pixel size once known. */
export interface LibraryImage extends BlobListItem {
  width?: number;
  height?: number;
}

const kImageEndings = [".png", ".jpg", ".jpeg", ".svg"];

export function isImageName(name: string): boolean {
  const lower = name.toLowerCase();
  return kImageEndings.some((ending) => lower.endsWith(ending));
}

/** The images among `blobs`, newest first. */
export function keepImagesNewestFirst(blobs: BlobListItem[]): LibraryImage[] {
  return sortNewestFirst(blobs.filter((b) => isImageName(b.name)));
}

/** Loads `url` as an image and resolves with its natural size; rejects when it cannot load. */
export function loadImageSize(url: string): Promise<{ width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
    image.onerror = () => reject(new Error(`Image could not be loaded: ${url.split("?")[0]}`));
    image.src = url;
  });
}

/** `item` with its pixel size, or unchanged when the image does not load. */
export async function withSize(item: LibraryImage): Promise<LibraryImage> {
  try {
    return { ...item, ...(await loadImageSize(item.url)) };
  } catch {
    return item;
  }
}

/** The last path segment of a blob name. */
export function lastSegment(name: string): string {
  return name.slice(name.lastIndexOf("/") + 1);
}

export function sizeInKb(bytes: number): string {
  return `${Math.round(bytes / 1024)}KB`;
}
