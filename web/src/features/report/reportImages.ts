// The page's side of the report's image worker: one worker per report, holding the two decoded
// result images until the report is done.
import type { Boxes, Crops, CropsWithDifference } from "./canvasImages";
import type { PlacedImage } from "./surface";

export type ImagesRequest =
  | { kind: "open"; expected: Uint8Array; delivered: Uint8Array }
  | { kind: "crops" | "cropsWithDifference"; boxes: Boxes; pad: number };

export type ImagesReply = { id: number; result: unknown; error?: undefined } | { id: number; error: string; result?: undefined };

export class ReportImages {
  private readonly worker = new Worker(new URL("./reportImages.worker.ts", import.meta.url), { type: "module" });
  private readonly waiting = new Map<number, { resolve: (value: unknown) => void; reject: (err: Error) => void }>();
  private next = 1;

  constructor() {
    this.worker.onmessage = (event: MessageEvent<ImagesReply>) => {
      const waiter = this.waiting.get(event.data.id);
      this.waiting.delete(event.data.id);
      if (event.data.error !== undefined) waiter?.reject(new Error(event.data.error));
      else waiter?.resolve(event.data.result);
    };
    this.worker.onerror = (event) => this.failAll(new Error(event.message || "The report's image worker failed"));
  }

  private ask<T>(request: ImagesRequest): Promise<T> {
    const id = this.next++;
    return new Promise<T>((resolve, reject) => {
      this.waiting.set(id, { resolve: resolve as (value: unknown) => void, reject });
      this.worker.postMessage({ id, request });
    });
  }

  private failAll(err: Error): void {
    for (const waiter of this.waiting.values()) waiter.reject(err);
    this.waiting.clear();
  }

  /** Decodes the two images in the worker and resolves with their whole-page pictures. */
  open(expected: Uint8Array, delivered: Uint8Array): Promise<[PlacedImage, PlacedImage]> {
    return this.ask({ kind: "open", expected, delivered });
  }

  crops(boxes: Boxes, pad: number): Promise<Crops> {
    return this.ask({ kind: "crops", boxes, pad });
  }

  cropsWithDifference(boxes: Boxes, pad: number): Promise<CropsWithDifference> {
    return this.ask({ kind: "cropsWithDifference", boxes, pad });
  }

  close(): void {
    this.worker.terminate();
    this.failAll(new Error("The report's images are closed"));
  }
}
