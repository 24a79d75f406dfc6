// Step 3 of the workflow: review the chosen design and capture, name the comparison and ask the
// backend for it; the reply opens the results.
import { useState } from "react";
import { useStorageFacade } from "../../services/useImageLibrary";
import { BusyButton, useAppContext, type ImageRecord } from "../dashboard";
import type { CompareItemsResponse } from "./comparisonStore";
import { fileNameOf, nameError } from "./request";
import { useComparison } from "./useComparison";

export interface CompareLayoutsProps {
  userEmail?: string | null;
  onNavigateBack: () => void;
  onNavigateHome?: () => void;
  onNavigateToResults: (reply: CompareItemsResponse) => void;
}

const kHelp: [string, string][] = [
  ["Import a Figma frame", "Go to Step 1, share and import a Figma frame that represents the expected design."],
  ["Capture the website", "Go to Step 2, enter the website URL and capture a screenshot with matching dimensions."],
  ["Compare layouts", 'Click "Compare Layouts" and our AI will detect all layout differences.'],
];

function Side(props: {
  heading: string;
  label: string;
  alt: string;
  image: ImageRecord | null;
  emptyTitle: string;
  emptyHint: string;
}) {
  const { image } = props;
  return (
    <section aria-label={props.heading} className="flex-1 rounded-xl border border-neutral-200 p-4 dark:border-neutral-800">
      <h3 className="font-semibold">{props.heading}</h3>
      <p className="mb-3 text-xs text-[#8E8E93]">{props.label}</p>
      {image ? (
        <>
          <img src={image.url} alt={props.alt} className="max-h-80 w-full object-contain object-top" />
          <p className="mt-2 truncate text-sm">{fileNameOf(image.name)}</p>
          {image.width > 0 && image.height > 0 && (
            <p className="text-xs text-[#8E8E93]">
              {image.width} × {image.height}px
            </p>
          )}
        </>
      ) : (
        <div className="py-10 text-center text-sm">
          <p>{props.emptyTitle}</p>
          <p className="text-[#8E8E93]">{props.emptyHint}</p>
        </div>
      )}
    </section>
  );
}

export function CompareLayouts({ userEmail, onNavigateBack, onNavigateToResults }: CompareLayoutsProps) {
  const ctx = useAppContext();
  const [name, setName] = useState("");
  const [nameErrorText, setNameErrorText] = useState("");
  const service = useStorageFacade(userEmail);
  const designPath = ctx.selectedFigmaImagePath;
  const capturePath = ctx.selectedWebCaptureImagePath;
  const run = useComparison({ email: userEmail, designPath, capturePath, service, onNavigateToResults });
  const ready = name.trim() !== "" && !nameErrorText && Boolean(designPath) && Boolean(capturePath) && !run.busy;

  return (
    <div className="mx-auto w-full max-w-5xl p-8" data-step="layout-comparison">
      <p className="text-sm">Review the selected images from the previous steps, then compare layouts.</p>
      <div className="mt-4 flex gap-2">
        <div className="flex-1">
          <input
            type="text"
            aria-label="Comparison name"
            placeholder="Comparison name"
            value={name}
            onChange={(e) => {
              setName(e.target.value);
              setNameErrorText(nameError(e.target.value));
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter" && ready) void run.compare(name);
            }}
            className="w-full rounded-md border border-neutral-300 px-3 py-2 text-sm dark:border-neutral-700 dark:bg-neutral-900"
          />
          {nameErrorText && <p className="mt-1 text-xs text-red-600">{nameErrorText}</p>}
        </div>
        <BusyButton
          busy={run.busy}
          disabled={!ready}
          onClick={() => void run.compare(name)}
          idle="Compare Layouts"
          working="Comparing..."
          className="h-fit"
        />
      </div>
      <div className="mt-6 flex gap-4">
        <Side
          heading="Expected"
          label="Figma Design"
          alt="Selected Figma design"
          image={ctx.selectedFigmaImageMetadata}
          emptyTitle="No Figma image selected"
          emptyHint="Select from Step 1"
        />
        <Side
          heading="Delivered"
          label="Web Capture"
          alt="Selected web capture"
          image={ctx.selectedWebCaptureImageMetadata}
          emptyTitle="No web capture selected"
          emptyHint="Select from Step 2"
        />
      </div>
      {!designPath && !capturePath && !run.holdsReply && (
        <section className="mt-6" aria-label="How to compare layouts?">
          <h4 className="mb-3 text-sm font-semibold">How to compare layouts?</h4>
          <ol className="grid grid-cols-3 gap-4 text-sm">
            {kHelp.map(([title, text]) => (
              <li key={title}>
                <p className="font-medium">{title}</p>
                <p className="text-[#8E8E93]">{text}</p>
              </li>
            ))}
          </ol>
        </section>
      )}
      {run.error && (
        <section role="alert" aria-label="Comparison Error" className="mt-6 rounded-xl border border-red-300 bg-red-50 p-4 dark:bg-red-950/30">
          <h4 className="font-semibold text-red-700">Comparison Error</h4>
          <p className="mt-2 whitespace-pre-line text-sm" data-comparison-error="">
            {run.error}
          </p>
          {run.error.includes("temporarily unavailable") && (
            <BusyButton
              busy={run.busy}
              disabled={run.busy}
              onClick={() => void run.compare(name)}
              idle="Retry Comparison"
              working="Retrying..."
              className="mt-3"
            />
          )}
        </section>
      )}
      <div className="mt-8">
        <button type="button" onClick={onNavigateBack} className="rounded-md border border-neutral-300 px-4 py-2 text-sm dark:border-neutral-700">
          Back
        </button>
      </div>
    </div>
  );
}
