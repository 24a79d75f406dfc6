// What the workflow step tests share: a page that thinks it runs on Linux, images that "load"
// with a size (or fail, for addresses containing "broken"), the selection seeded into the
// provider, and a reader of the telemetry the native side was asked to send.
import { act, render } from "@testing-library/react";
import { useEffect, type ReactNode } from "react";
import { vi } from "vitest";
import { AppProvider, useAppContext, type AppContextValue, type ImageRecord } from "../../../src/features/dashboard";

export const email = "ada@example.com";

export async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

export function useFakeClock() {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(Date.UTC(2026, 11, 17, 12, 0, 0));
}

export function pretendLinux() {
  vi.spyOn(navigator, "platform", "get").mockReturnValue("Linux x86_64");
}

/** Images load after a tick with 800×600 (or `sizes[url]`); addresses with "broken" fail. */
export function fakeImages(sizes: Record<string, [number, number]> = {}) {
  class FakeImage {
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    naturalWidth = 0;
    naturalHeight = 0;
    set src(url: string) {
      setTimeout(() => {
        if (url.includes("broken")) return this.onerror?.();
        [this.naturalWidth, this.naturalHeight] = sizes[url] ?? [800, 600];
        this.onload?.();
      }, 0);
    }
  }
  vi.stubGlobal("Image", FakeImage);
}

export function record(name: string, width = 1440, height = 900): ImageRecord {
  return { name, width, height, size: 2048, lastModified: "Thu, 17 Dec 2026 11:00:00 GMT", url: `https://img.test/${name}`, contentType: "image/png" };
}

export type Selection = Partial<Pick<AppContextValue, "selectedImageWidth" | "selectedImageHeight" | "selectedFigmaImagePath" | "selectedFigmaImageMetadata" | "selectedWebCaptureImagePath" | "selectedWebCaptureImageMetadata">>;

// The latest selection, read by tests after the step has written it.
export const seen: { ctx: AppContextValue | null } = { ctx: null };

function Seed({ selection, children }: { selection: Selection; children: ReactNode }) {
  const ctx = useAppContext();
  seen.ctx = ctx;
  useEffect(() => {
    if (selection.selectedImageWidth !== undefined) ctx.setSelectedImageWidth(selection.selectedImageWidth);
    if (selection.selectedImageHeight !== undefined) ctx.setSelectedImageHeight(selection.selectedImageHeight);
    if (selection.selectedFigmaImagePath !== undefined) ctx.setSelectedFigmaImagePath(selection.selectedFigmaImagePath);
    if (selection.selectedFigmaImageMetadata !== undefined) ctx.setSelectedFigmaImageMetadata(selection.selectedFigmaImageMetadata);
    if (selection.selectedWebCaptureImagePath !== undefined) ctx.setSelectedWebCaptureImagePath(selection.selectedWebCaptureImagePath);
    if (selection.selectedWebCaptureImageMetadata !== undefined)
      ctx.setSelectedWebCaptureImageMetadata(selection.selectedWebCaptureImageMetadata);
    // Seeded once, as the earlier steps would have left it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return <>{children}</>;
}

export function renderStep(step: ReactNode, selection: Selection = {}) {
  return render(
    <AppProvider>
      <Seed selection={selection}>{step}</Seed>
    </AppProvider>,
  );
}

/** The telemetry events the page asked the native side to send, as [name, properties, measurements]. */
export function telemetryEvents(calls: { cmd: string; args: Record<string, unknown> }[]) {
  return calls
    .filter((c) => c.cmd === "track_telemetry_event")
    .map((c) => [c.args.eventName, c.args.properties, c.args.measurements] as const);
}

export function telemetryErrors(calls: { cmd: string; args: Record<string, unknown> }[]) {
  return calls
    .filter((c) => c.cmd === "track_telemetry_exception")
    .map((c) => [c.args.message, (c.args.properties as Record<string, string>).context] as const);
}

export const telemetryHandlers = {
  track_telemetry_event: () => null,
  track_telemetry_exception: () => null,
};
