// Step 2 of the workflow: capture the built page at the chosen design's size, store it in the
// user's folder, and choose a capture from the library for the comparison.
import { useLayoutEffect, useRef, useState } from "react";
import type { LibraryImage } from "../../services/imageLibrary";
import { useImageLibrary, useStorageFacade } from "../../services/useImageLibrary";
import { BusyButton, ImageGrid, Spinner, StepFooter, useAppContext } from "../dashboard";
import { useCapture } from "./useCapture";

export interface WebCaptureProps {
  userEmail?: string | null;
  onNavigateBack: () => void;
  onNavigateNext: () => void;
}

const kGuide: [string, string][] = [
  ["Select a Figma frame first", "Go to Step 1 and import or select a Figma frame to set the capture dimensions."],
  ["Enter the website URL", "Paste the URL of the website you want to capture in the field above."],
  ["Click Capture", "Hit the capture button and we'll screenshot the website with your Figma dimensions."],
];

function badge(status: string, capturing: boolean): string | null {
  if (status.includes("✅")) return "SUCCESS";
  if (status.includes("❌")) return "ERROR";
  return capturing ? "PROCESSING" : null;
}

function CaptureGuide() {
  return (
    <div>
      <h4 className="mb-3 text-sm font-semibold">How to capture a website?</h4>
      <ol className="grid grid-cols-3 gap-4 text-sm">
        {kGuide.map(([title, text]) => (
          <li key={title}>
            <p className="font-medium">{title}</p>
            <p className="text-[#8E8E93]">{text}</p>
          </li>
        ))}
      </ol>
    </div>
  );
}

export function WebCapture({ userEmail, onNavigateBack, onNavigateNext }: WebCaptureProps) {
  const ctx = useAppContext();
  const [address, setAddress] = useState("");
  const [selected, setSelected] = useState<string | null>(null);
  const service = useStorageFacade(userEmail);
  const library = useImageLibrary(service, "web-extracts");

  const select = (item: LibraryImage) => {
    setSelected(item.name);
    ctx.setSelectedWebCaptureImageMetadata({
      name: item.name,
      width: item.width ?? 0,
      height: item.height ?? 0,
      size: item.size,
      lastModified: item.lastModified,
      url: item.url,
      contentType: item.contentType,
    });
    ctx.setSelectedWebCaptureImagePath(`web-extracts/${item.name}`);
  };

  // The capture just stored is only listed when the facade's cache is bypassed.
  const reloadAndSelect = async () => {
    if (!service) return;
    const items = await library.load({ forceRefresh: true, sizeFirst: true });
    if (items.length > 0) select(items[0]);
  };

  const run = useCapture({ email: userEmail, width: ctx.selectedImageWidth, height: ctx.selectedImageHeight, reloadAndSelect });
  const shownBadge = badge(run.status, run.capturing);
  // The newest line of the status is the one that matters (a failed upload ends it), and the box
  // is shorter than a whole capture's report: keep its end in view.
  const statusBox = useRef<HTMLPreElement>(null);
  useLayoutEffect(() => {
    const box = statusBox.current;
    if (box) box.scrollTop = box.scrollHeight;
  }, [run.status]);

  let gallery;
  if (library.loading) {
    gallery = (
      <p className="flex items-center gap-2 text-sm text-[#8E8E93]">
        <Spinner /> Loading captures...
      </p>
    );
  } else if (library.error) gallery = <p className="text-sm text-red-600">⚠ {library.error}</p>;
  else if (service && library.items.length > 0)
    gallery = <ImageGrid items={library.items} kind="Web capture" selectedName={selected} onSelect={select} />;
  else gallery = <CaptureGuide />;

  return (
    <div className="mx-auto w-full max-w-5xl p-8" data-step="web-capture">
      <p className="text-sm">Enter the website URL and capture a screenshot with the dimensions from your Figma frame.</p>
      <div className="mt-4 flex gap-2">
        <input
          type="url"
          aria-label="Website URL"
          value={address}
          disabled={run.capturing}
          placeholder="https://example.com"
          onChange={(e) => setAddress(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void run.capture(address, "enter");
          }}
          className="flex-1 rounded-md border border-neutral-300 px-3 py-2 text-sm dark:border-neutral-700 dark:bg-neutral-900"
        />
        <BusyButton
          busy={run.capturing}
          disabled={run.capturing || address.trim() === ""}
          onClick={() => void run.capture(address, "button")}
          idle="Capture"
          working="Capturing..."
        />
      </div>
      {run.marker && (
        <section aria-label="Latest Capture" className="mt-6 rounded-xl border border-neutral-200 p-4 dark:border-neutral-800">
          <div className="flex items-center gap-2">
            <h3 className="font-semibold">Latest Capture</h3>
            {shownBadge && (
              <span className="rounded bg-neutral-100 px-1.5 py-0.5 text-xs font-semibold dark:bg-neutral-800">{shownBadge}</span>
            )}
          </div>
          <p className="mt-1 truncate text-sm">{address}</p>
          <pre ref={statusBox} data-capture-status="" className="mt-2 h-32 overflow-y-auto whitespace-pre-wrap text-xs">
            {run.status}
          </pre>
        </section>
      )}
      <section className="mt-8" aria-label="Capture library">
        <h3 className="mb-3 font-semibold">Capture library</h3>
        {gallery}
      </section>
      <StepFooter onBack={onNavigateBack} onNext={onNavigateNext} nextEnabled={selected !== null} />
    </div>
  );
}
